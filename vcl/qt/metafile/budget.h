#pragma once
// The budget one metafile is drawn within, in the renderer process: the
// program gives up on a drawing past the deadline, and the renderer limits
// its own processor time and address space before it reads the file.

#include <cstdint>

namespace vcl::metafile {

constexpr int kCpuSeconds = 1;
constexpr int kDeadlineMilliseconds = 1500;
// Room for Qt's libraries, a 4096 x 4096 picture and libwmf's own bitmap of it.
constexpr std::uint64_t kAddressSpaceBytes = std::uint64_t{1} << 30;

// The renderer's answer on its standard output: kPicture, the width and the
// height (4 bytes each, little-endian) and the pixels (32-bit 0xffRRGGBB,
// rows top to bottom, no padding); or kRefusal and a Russian message.
constexpr char kPicture[2] = {'O', 'K'};
constexpr char kRefusal[2] = {'E', 'R'};

}  // namespace vcl::metafile
