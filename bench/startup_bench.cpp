// startup_bench: process start to the sign-in window shown, against bare Qt
// Widgets windows (bench/bare_window, a program linking Qt alone), all on the
// same platform (offscreen unless QT_QPA_PLATFORM says otherwise), in turns.
//
//   startup_bench [--runs=N] [--products=N]
//
// Each run starts a program anew (fork and exec) in a catalogue folder holding
// the benchmark catalogue (N products in the first category, 100,000 by
// default): this executable, which creates the three windows as app/main.cpp
// does and shows the sign-in window; and the baselines: an empty window, and
// the same with one line of text (the fonts found and a text laid out: the
// floor of any window that shows words). Each tells the parent through a pipe
// once its event loop runs with the window shown, and ends; the parent takes
// the time from fork to that word.


#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ado/providers.h"
#include "catalogue/Unit2.h"
#include "entry/Unit3.h"
#include "signin/Unit1.h"
#include "tools/catalogue_maker.h"
#include "vcl/forms.h"
#include "window_start.h"

namespace fs = std::filesystem;

namespace {

int RunProgram(int fd) {
    ado::RegisterProviders();
    vcl::Application->Initialize();
    vcl::Application->CreateForm(Form1);
    vcl::Application->CreateForm(Form2);
    vcl::Application->CreateForm(Form3);
    bench::ReportWhenShown(fd);
    vcl::Application->Run();
    return 0;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (argc == 3 && std::strcmp(argv[1], "--program") == 0) return RunProgram(std::atoi(argv[2]));

    int runs = 9, products = 100000;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--runs=", 7) == 0) runs = std::max(1, std::atoi(argv[i] + 7));
        else if (std::strncmp(argv[i], "--products=", 11) == 0) products = std::max(1, std::atoi(argv[i] + 11));
    const std::string self = fs::canonical("/proc/self/exe").string();
    const std::string bareWindow = TORVINKA_BARE_WINDOW;
    const fs::path dir = fs::temp_directory_path() / ("torvinka-startup-bench-" + std::to_string(getpid()));
    tools::MakeCatalogue(dir, {.benchmark = true, .force = true, .benchmarkProducts = products});
    fs::current_path(dir);

    const std::vector<std::string> program{"--program", "FD"}, bare{"FD"}, label{"FD", "--label"};
    std::vector<double> ours, empty, text;
    // Warm the file and library caches once.
    bench::StartToWindow(self, program), bench::StartToWindow(bareWindow, bare), bench::StartToWindow(bareWindow, label);
    for (int i = 0; i < runs; ++i) {
        ours.push_back(bench::StartToWindow(self, program));
        empty.push_back(bench::StartToWindow(bareWindow, bare));
        text.push_back(bench::StartToWindow(bareWindow, label));
    }
    const std::string what = "to the sign-in window, " + std::to_string(products) + " products";
    std::printf("\n%-66s %9s %9s %7s  %s\n", "start-up (medians)", "ours, ms", "base, ms", "ratio", "target");
    std::printf("%-66s %9.1f %9.1f %7.2f  %s\n", (what + " / bare Qt window").c_str(), Median(ours), Median(empty),
                Median(ours) / Median(empty), "<= 1.5");
    std::printf("%-66s %9.1f %9.1f %7.2f  %s\n", (what + " / bare window, one label").c_str(), Median(ours),
                Median(text), Median(ours) / Median(text), "(floor of a window with text)");
    std::printf("%-66s %9.1f %9.1f %7.2f\n", "bare window, one label / bare Qt window", Median(text), Median(empty),
                Median(text) / Median(empty));
    fs::current_path(fs::temp_directory_path());
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
