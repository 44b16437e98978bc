#pragma once
// What a metafile's bytes must satisfy before any drawing library reads them:
// every header field and every record checked against the file's size. Pure
// C++ on bytes: the program checks a file before it hands it to the renderer,
// and the renderer checks it again before libwmf or libemf2svg sees it.

#include <cstdint>
#include <string>
#include <string_view>

namespace vcl::metafile {

// A metafile larger than this is not read at all; one that asks to be drawn
// larger is drawn at this size along its longer side.
constexpr std::uint64_t kMaxFileBytes = std::uint64_t{64} << 20;
constexpr int kMaxSide = 4096;

enum class Kind { Wmf, PlaceableWmf, Emf };

// What the checks found: the kind, and the picture's frame. For a WMF the
// frame in libwmf's device units (points) and its own size in pixels at 96
// dots per inch, both 0 for a standard file that sets no window extent (the
// renderer then asks libwmf what the records draw); for an EMF its own size
// in pixels.
struct Plan {
    Kind kind = Kind::Wmf;
    double frameWidth = 0, frameHeight = 0;
    int width = 0, height = 0;
};

// Checks `bytes` (the whole file) and returns its plan. Raises
// EInvalidGraphic «Метафайл «fileName» повреждён: …» naming what is wrong.
// The contents decide the kind, whatever the file's extension says.
Plan Check(std::string_view bytes, const std::string& fileName);

// The size to draw at: kept within kMaxSide, proportions kept, at least 1 x 1.
void Fit(double width, double height, int& fittedWidth, int& fittedHeight);

}  // namespace vcl::metafile
