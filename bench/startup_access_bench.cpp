// startup_access_bench: the wait from starting the program to its sign-in window on
// the screen, with the shop's 100,000-product Access file as the catalogue,
// against bare Qt Widgets windows (bench/bare_window, a program linking Qt
// alone): an empty one, and one showing a line of text (the floor of any
// window that shows words). All are started anew (a fresh process each time,
// as the user starts it), in turns: "--probe=ours DIR FD" is this executable
// doing what the program's entry does in DIR. Each reports once its window is
// shown and the event loop runs (window_start.h); the time runs from fork to
// that report.
//
// Usage: startup_access_bench [--runs=N]. Needs bench-jet4-100k.mdb.gz in TORVINKA_FIXTURES_DIR
// and says so without it. Runs offscreen unless QT_QPA_PLATFORM says otherwise.

#include <unistd.h>

#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ado/providers.h"
#include "catalogue/Unit2.h"
#include "entry/Unit3.h"
#include "signin/Unit1.h"
#include "tests/jpeg/encoder.h"
#include "vcl/dialogs.h"
#include "vcl/forms.h"
#include "window_start.h"

namespace {

namespace fs = std::filesystem;

// What app/main.cpp does, up to the first turn of the event loop, in
// `folder`; tells the parent through `fd`.
int ProbeOurs(const char* folder, int fd) {
    fs::current_path(folder);
    // A message box would wait for a click: the run fails instead, saying it.
    vcl::SetMessageBoxHook([](const vcl::MessageBoxRequest& box) -> vcl::TModalResult {
        std::fprintf(stderr, "startup_access_bench: the program showed «%s»\n", box.text.c_str());
        _exit(2);
    });
    ado::RegisterProviders();
    vcl::Application->Initialize();
    vcl::Application->CreateForm(Form1);
    vcl::Application->CreateForm(Form2);
    vcl::Application->CreateForm(Form3);
    if (!Form1 || !Form2 || Form2->ADOQuery1->RecordCount() == 0) {
        std::fprintf(stderr, "startup_access_bench: the catalogue did not load\n");
        _exit(1);
    }
    // Timers of no delay fire in order: the check comes before the report.
    QTimer::singleShot(0, [] {
        if (Form1->Visible()) return;
        std::fprintf(stderr, "startup_access_bench: the sign-in window is not shown\n");
        _exit(1);
    });
    bench::ReportWhenShown(fd);
    vcl::Application->Run();
    return 1;
}

bool Unpack(const fs::path& packed, const fs::path& out) {
    const std::string command = "gzip -dc '" + packed.string() + "' > '" + out.string() + "'";
    return std::system(command.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", std::getenv("QT_QPA_PLATFORM") ? std::getenv("QT_QPA_PLATFORM") : "offscreen", 1);
    int runs = 3;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--probe=ours" && i + 2 < argc) return ProbeOurs(argv[i + 1], std::atoi(argv[i + 2]));
        if (arg.rfind("--runs=", 0) == 0) runs = std::max(1, std::atoi(arg.c_str() + 7));
    }

    const fs::path packed = fs::path(TORVINKA_JET_FIXTURES) / "bench-jet4-100k.mdb.gz";
    if (!fs::exists(packed)) {
        std::printf("startup_access_bench: %s is not here; nothing to measure.\n", packed.c_str());
        return 0;
    }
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
    const std::string self = fs::canonical("/proc/self/exe").string();

    const std::string bareWindow = TORVINKA_BARE_WINDOW;
    const std::vector<std::string> bare{"FD"}, label{"FD", "--label"}, ours{"--probe=ours", folder.string(), "FD"};

    // One of each first, so that all find the libraries and the file in the
    // page cache.
    bench::StartToWindow(bareWindow, bare), bench::StartToWindow(bareWindow, label), bench::StartToWindow(self, ours);
    std::printf("%-6s %12s %12s %12s %9s %9s\n", "run", "ours, ms", "bare, ms", "label, ms", "/ bare", "/ label");
    std::vector<double> ratios, floorRatios;
    for (int run = 1; run <= runs; ++run) {
        const double empty = bench::StartToWindow(bareWindow, bare);
        const double text = bench::StartToWindow(bareWindow, label);
        const double program = bench::StartToWindow(self, ours);
        ratios.push_back(program / empty);
        floorRatios.push_back(program / text);
        std::printf("%-6d %12.1f %12.1f %12.1f %9.2f %9.2f\n", run, program, empty, text, program / empty, program / text);
    }
    std::sort(ratios.begin(), ratios.end());
    std::sort(floorRatios.begin(), floorRatios.end());
    std::printf("start-up to the sign-in window, Access file of 100,000 products / bare Qt window: "
                "ratio %.2f to %.2f (target <= 1.5); / bare window with one label: %.2f to %.2f\n",
                ratios.front(), ratios.back(), floorRatios.front(), floorRatios.back());
    fs::remove_all(folder);
    return 0;
}
