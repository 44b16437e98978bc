#pragma once
// One input through the program's own reading of a picture, for the fuzzers
// (fuzz_<format>, libFuzzer) and the corpus replay in the suite.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace fuzz {

// The formats, as the corpus folders are named.
inline constexpr std::string_view kFormats[] = {"jpeg", "bmp", "ico", "wmf", "emf"};

// Reads `size` bytes at `data` as a picture of `format` the way the program
// does: a JPEG through the decoder, at full size and reduced for the photo
// box; a bitmap or icon through Qt's reader; a WMF or EMF through the checks,
// then the libraries the renderer runs (libwmf; libemf2svg). Returns true
// when the input was read, false when it was refused with the format's own
// error; anything else (another exception, a sanitizer's report, a crash)
// ends the process as a finding.
bool ReadPicture(std::string_view format, const std::uint8_t* data, std::size_t size);

}  // namespace fuzz
