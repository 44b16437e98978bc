// startup_bench: the program started until its sign-in window is first painted
// on a real X server, against bare Qt Widgets windows (bench/bare_window, a
// program linking Qt alone) started and watched the same way, in turns.
//
//   startup_bench [--runs=N] [--products=N] [--program=NAME=PATH]...
//
// --program: time that build of the program as well, named NAME in the
// table, in the same turns (another tree's build, to compare in the same
// conditions).
//
// Starts an Xvfb of its own (and says so and does nothing without one), writes
// the benchmark catalogue (N products in the first category, 100,000 by
// default) into a folder, and starts in that folder, in turns, each anew with
// fork and exec: the program itself (torvinka, with no setting of the user's:
// XDG_CONFIG_HOME is an empty folder for all three, and XDG_RUNTIME_DIR one
// of their own), a bare window with one line of text (fonts found and a text
// laid out: the floor of any window that shows words, and the baseline of the
// target) and an empty bare window. The
// time runs from fork to the X server's first report of a drawing
// (first_paint.h), that is the window's first paint flushed and drawn; the
// window painted is checked to be the expected one (the sign-in window, not a
// message box), then the process is killed. Medians of N turns.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "first_paint.h"
#include "tools/catalogue_maker.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    int runs = 9, products = 100000;
    std::vector<bench::Program> programs{{"", TORVINKA_PROGRAM}};
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--runs=", 7) == 0) runs = std::max(1, std::atoi(argv[i] + 7));
        else if (std::strncmp(argv[i], "--products=", 11) == 0) products = std::max(1, std::atoi(argv[i] + 11));
        else bench::ReadProgramOption(argv[i], programs);
    if (!bench::XvfbInstalled()) return 0;
    const fs::path dir = fs::temp_directory_path() / ("torvinka-startup-bench-" + std::to_string(getpid()));
    tools::MakeCatalogue(dir, {.benchmark = true, .force = true, .benchmarkProducts = products});
    bench::CompareStartUps(programs, TORVINKA_BARE_WINDOW, dir, runs,
                           "to the sign-in window's first paint, " + std::to_string(products) + " products");
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
