// startup_bench: the program started until its sign-in window is first painted
// on a real X server, against bare Qt Widgets windows (bench/bare_window, a
// program linking Qt alone) started and watched the same way, in turns.
//
//   startup_bench [--runs=N] [--products=N]
//
// Starts an Xvfb of its own (and says so and does nothing without one), writes
// the benchmark catalogue (N products in the first category, 100,000 by
// default) into a folder, and starts in that folder, in turns, each anew with
// fork and exec: the program itself (torvinka, with no setting of the user's:
// XDG_CONFIG_HOME is an empty folder for all three, and
// XDG_RUNTIME_DIR one of their own), a bare window with one
// line of text (fonts found and a text laid out: the floor of any window that
// shows words, and the baseline of the target) and an empty bare window. The
// time runs from fork to the X server's first report of a drawing
// (first_paint.h), that is the window's first paint flushed and drawn; the
// window painted is checked to be the expected one (the sign-in window, not a
// message box), then the process is killed. Medians of N turns.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "first_paint.h"
#include "tools/catalogue_maker.h"

namespace fs = std::filesystem;

namespace {

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 9, products = 100000;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--runs=", 7) == 0) runs = std::max(1, std::atoi(argv[i] + 7));
        else if (std::strncmp(argv[i], "--products=", 11) == 0) products = std::max(1, std::atoi(argv[i] + 11));

    bench::Xvfb server;
    if (server.Display().empty()) {
        std::printf("startup_bench: skipped, no X server to measure on: %s\n", server.Why().c_str());
        return 0;
    }
    const fs::path dir = fs::temp_directory_path() / ("torvinka-startup-bench-" + std::to_string(getpid()));
    tools::MakeCatalogue(dir, {.benchmark = true, .force = true, .benchmarkProducts = products});
    const fs::path config = dir / "empty-config", runtime = dir / "runtime";
    fs::create_directories(config);
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    const std::vector<std::string> env{"DISPLAY=" + server.Display(), "QT_QPA_PLATFORM=xcb",
                                       "XDG_CONFIG_HOME=" + config.string(), "XDG_RUNTIME_DIR=" + runtime.string()};
    const std::string program = TORVINKA_PROGRAM, bareWindow = TORVINKA_BARE_WINDOW;
    const bench::ExpectedWindow signIn{"Торвинка 1.0", 400}, bare{"bare_window", 0};
    bench::PaintWatch watch(server.Display());
    const auto ours = [&] { return watch.StartToFirstPaint(program, {}, dir, env, signIn); };
    const auto label = [&] { return watch.StartToFirstPaint(bareWindow, {"none", "--label"}, dir, env, bare); };
    const auto empty = [&] { return watch.StartToFirstPaint(bareWindow, {"none"}, dir, env, bare); };

    std::vector<double> oursMs, labelMs, emptyMs;
    ours(), label(), empty();  // the file and library caches warmed once
    for (int i = 0; i < runs; ++i) {
        oursMs.push_back(ours());
        labelMs.push_back(label());
        emptyMs.push_back(empty());
    }
    const std::string what = "to the sign-in window's first paint, " + std::to_string(products) + " products";
    std::printf("\nstart-up on Xvfb %s, fork to first paint drawn, medians of %d turns\n", server.Display().c_str(), runs);
    std::printf("%-72s %9s %9s %7s  %s\n", "", "ours, ms", "base, ms", "ratio", "target");
    std::printf("%-72s %9.1f %9.1f %7.2f  %s\n", (what + " / bare window, one label").c_str(), Median(oursMs),
                Median(labelMs), Median(oursMs) / Median(labelMs), "<= 1.5");
    std::printf("%-72s %9.1f %9.1f %7.2f\n", (what + " / bare empty window").c_str(), Median(oursMs), Median(emptyMs),
                Median(oursMs) / Median(emptyMs));
    std::printf("%-72s %9.1f %9.1f %7.2f\n", "bare window, one label / bare empty window", Median(labelMs),
                Median(emptyMs), Median(labelMs) / Median(emptyMs));
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
