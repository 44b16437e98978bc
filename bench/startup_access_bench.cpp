// startup_access_bench: the program started on the shop's 100,000-product
// Access file until its sign-in window is first painted on a real X server,
// against bare Qt Widgets windows (bench/bare_window, a program linking Qt
// alone) started and watched the same way, in turns (first_paint.h, as
// startup_bench does on our own file).
//
// Usage: startup_access_bench [--runs=N] [--program=NAME=PATH]... (--program:
// another build timed in the same turns, as startup_bench does). Needs bench-jet4-100k.mdb.gz in
// TORVINKA_FIXTURES_DIR and an Xvfb, and says so without either.

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "first_paint.h"
#include "tests/jpeg/encoder.h"

namespace {

namespace fs = std::filesystem;

bool Unpack(const fs::path& packed, const fs::path& out) {
    const std::string command = "gzip -dc '" + packed.string() + "' > '" + out.string() + "'";
    return std::system(command.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 5;
    std::vector<bench::Program> programs{{"", TORVINKA_PROGRAM}};
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--runs=", 7) == 0) runs = std::max(1, std::atoi(argv[i] + 7));
        else bench::ReadProgramOption(argv[i], programs);
    const fs::path packed = fs::path(TORVINKA_JET_FIXTURES) / "bench-jet4-100k.mdb.gz";
    if (!fs::exists(packed)) {
        std::printf("startup_access_bench: %s is not here; nothing to measure.\n", packed.c_str());
        return 0;
    }
    if (!bench::XvfbInstalled()) return 0;
    const fs::path folder = fs::temp_directory_path() / ("startup_access_bench_" + std::to_string(getpid()));
    fs::create_directories(folder);
    if (!Unpack(packed, folder / "варбан.mdb")) {
        std::printf("startup_access_bench: could not unpack %s\n", packed.c_str());
        fs::remove_all(folder);
        return 1;
    }
    // The first product's photo, as the shop's folder would hold it.
    jpeg::testing::Samples picture{640, 480, JCS_RGB, std::vector<std::uint8_t>(640 * 480 * 3)};
    for (std::size_t i = 0; i < picture.data.size(); ++i) picture.data[i] = static_cast<std::uint8_t>(i * 7 / 5);
    fs::create_directories(folder / "photo");
    jpeg::testing::WriteFile((folder / "photo" / "p0.jpg").string(), jpeg::testing::Encode(picture, {}));
    bench::CompareStartUps(programs, TORVINKA_BARE_WINDOW, folder, runs,
                           "to the sign-in window's first paint, Access file of 100,000 products");
    fs::remove_all(folder);
    return 0;
}
