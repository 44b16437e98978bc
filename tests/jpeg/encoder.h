#pragma once
// Writes JPEG files with libjpeg's compressor, for the decoder's tests and
// benchmark: every file they read is made at run time.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace jpeg::testing {

// Interleaved samples in `space` (JCS_GRAYSCALE, JCS_RGB or JCS_CMYK), row by row.
struct Samples {
    int width = 0;
    int height = 0;
    J_COLOR_SPACE space = JCS_RGB;
    std::vector<std::uint8_t> data;

    int Components() const { return space == JCS_GRAYSCALE ? 1 : space == JCS_CMYK ? 4 : 3; }
};

struct EncodeOptions {
    int quality = 100;
    bool progressive = false;
    // How the file stores the picture (JCS_YCbCr, JCS_RGB, JCS_YCCK, ...);
    // JCS_UNKNOWN leaves libjpeg's choice for the input space.
    J_COLOR_SPACE stored = JCS_UNKNOWN;
    // Only for CMYK/YCCK: libjpeg writes the Adobe marker unless told not to.
    bool adobeMarker = true;
    // Progressive with this many scans (at least 1 + components, at most
    // 1 + 126 × components): a DC scan, then each component's AC coefficients
    // in single-coefficient bands, refined bit by bit once the bands run out.
    // 0: libjpeg's own progression, when `progressive`.
    int scans = 0;
};

// The compressed file. libjpeg's default error exit ends the process with its
// message; only well-formed samples reach it.
std::vector<std::uint8_t> Encode(const Samples& samples, const EncodeOptions& options);

void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes);

// RGB samples like a product photo: smooth gradients and a wave over the
// whole picture, with grain in every sample, as a shot on a studio background
// compresses: mostly low frequencies, some high ones.
Samples PhotoLike(int width, int height);

}  // namespace jpeg::testing
