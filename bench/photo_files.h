#pragma once
// The photos the benchmarks show: photo-like JPEG files (gradients, a wave and
// grain in every sample) written with the tests' encoder at quality 90.

#include <filesystem>

#include "encoder.h"

namespace bench {

inline void WritePhoto(const std::filesystem::path& path, int width, int height, bool progressive) {
    jpeg::testing::EncodeOptions options;
    options.quality = 90;
    options.progressive = progressive;
    std::filesystem::create_directories(path.parent_path());
    jpeg::testing::WriteFile(path.string(), jpeg::testing::Encode(jpeg::testing::PhotoLike(width, height), options));
}

}  // namespace bench
