#pragma once
// JPEG pictures, registered with TPicture for ".jpg" and ".jpeg".

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "vcl/pictures.h"

namespace vcl {

// A JPEG picture. Told the size it will be drawn at, it decodes reduced in
// the DCT domain to the smallest of 1/2, 1/4, 1/8 that covers that size, and
// keeps the file's bytes, so that the full pixels can be decoded when
// something needs them (ImageFor a larger size, or the own size). Width() and
// Height() are always the picture's own. Errors are the decoder's own
// (jpeg::EJPEGError, EJPEGFileError, EJPEGSizeError, EJPEGScanError from
// jpeg/decoder.h) and reach the caller unchanged. Loaded off the screen
// (TGraphicSource::offScreen), the file is checked (jpeg::CheckMemory: every
// error a decode would raise, for a little under half its work) and its
// pixels decoded at their first use. A load that reads exactly the bytes of
// the last JPEG loaded, for the same drawn size, shares that picture's pixels
// (or its check) instead of decoding them again.
class TJPEGImage : public TGraphic {
public:
    void Load(const TGraphicSource& source) override;
    std::unique_ptr<TGraphic> Clone() const override;
    std::shared_ptr<const GraphicImage> ImageFor(TDrawSize drawn) const override;

protected:
    std::shared_ptr<const GraphicImage> Develop() const override;

private:
    TDrawSize drawn_;  // what the load was told
    std::shared_ptr<const std::vector<std::uint8_t>> bytes_;  // the file, for a later decode
    std::string fileName_;
    // The full pixels, once decoded after a reduced load; shared by clones.
    std::shared_ptr<std::shared_ptr<const GraphicImage>> full_;
};

// How many times this process has decoded JPEG pixels for a TJPEGImage (its
// loads, and the full pixels decoded after a reduced load), for tests that
// check when a load decodes.
std::uint64_t JpegDecodes();
// How many times it has checked a JPEG file loaded off the screen instead
// (or read ahead).
std::uint64_t JpegChecks();

// Reads ahead, on a thread of its own, the JPEG file that `find` names (run
// on that thread; nullopt when there is none to read) and checks it as a load
// off the screen does. The next load off the screen that reads the same bytes
// under the same name takes that check (waiting for the thread if it has not
// finished), its error included, instead of checking them itself. Only that
// next load looks at it; a read ahead that cannot read its file leaves the
// load to find out.
void ReadJpegAhead(std::function<std::optional<TGraphicSource>()> find);
// Lets the read ahead go unused (waiting for its thread).
void ForgetJpegAhead();

}  // namespace vcl
