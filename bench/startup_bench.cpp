// startup_bench: process start to the sign-in window shown, against a bare
// Qt Widgets window (QApplication and one QWidget shown), both on the same
// platform (offscreen unless QT_QPA_PLATFORM says otherwise), in turns.
//
//   startup_bench [--runs=N] [--products=N]
//
// Each run starts this program anew (fork and exec) in a catalogue folder
// holding the benchmark catalogue (N products in the first category, 100,000
// by default): as the program, it creates the three windows as app/main.cpp
// does and shows the sign-in window; as the baseline, it shows a bare window.
// Either tells the parent through a pipe once its event loop runs with the
// window shown, and ends; the parent takes the time from fork to that word.

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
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

namespace fs = std::filesystem;

namespace {

// Tells the parent (fd in argv) and ends at once, once the event loop runs.
void ReportWhenShown(int fd) {
    QTimer::singleShot(0, [fd] {
        const char word = '!';
        if (write(fd, &word, 1) != 1) std::_Exit(1);
        std::_Exit(0);
    });
}

int RunProgram(int fd) {
    ado::RegisterProviders();
    vcl::Application->Initialize();
    vcl::Application->CreateForm(Form1);
    vcl::Application->CreateForm(Form2);
    vcl::Application->CreateForm(Form3);
    ReportWhenShown(fd);
    vcl::Application->Run();
    return 0;
}

int RunBare(int fd, int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.resize(400, 300);
    window.show();
    ReportWhenShown(fd);
    return QApplication::exec();
}

double StartOnce(const char* self, const char* mode) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) std::exit(1);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        const std::string fd = std::to_string(pipeFds[1]);
        execl(self, self, mode, fd.c_str(), static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    close(pipeFds[1]);
    char word = 0;
    const bool told = read(pipeFds[0], &word, 1) == 1;
    const auto shown = std::chrono::steady_clock::now();
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!told) {
        std::fprintf(stderr, "startup_bench: the %s run ended without showing its window\n", mode + 2);
        std::exit(1);
    }
    return std::chrono::duration<double, std::milli>(shown - start).count();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (argc == 3 && std::strcmp(argv[1], "--program") == 0) return RunProgram(std::atoi(argv[2]));
    if (argc == 3 && std::strcmp(argv[1], "--bare") == 0) return RunBare(std::atoi(argv[2]), 1, argv);

    int runs = 9, products = 100000;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--runs=", 7) == 0) runs = std::max(1, std::atoi(argv[i] + 7));
        else if (std::strncmp(argv[i], "--products=", 11) == 0) products = std::max(1, std::atoi(argv[i] + 11));
    const std::string self = fs::canonical("/proc/self/exe").string();
    const fs::path dir = fs::temp_directory_path() / ("torvinka-startup-bench-" + std::to_string(getpid()));
    tools::MakeCatalogue(dir, {.benchmark = true, .force = true, .benchmarkProducts = products});
    fs::current_path(dir);

    std::vector<double> ours, bare;
    StartOnce(self.c_str(), "--program");  // warm the file and library caches once
    StartOnce(self.c_str(), "--bare");
    for (int i = 0; i < runs; ++i) {
        ours.push_back(StartOnce(self.c_str(), "--program"));
        bare.push_back(StartOnce(self.c_str(), "--bare"));
    }
    std::printf("\n%-46s %10s %10s %7s  %s\n", "start-up vs bare Qt Widgets window", "ours, ms", "bare, ms", "ratio", "target");
    std::printf("%-46s %10.1f %10.1f %7.2f  %s\n", ("to the sign-in window, " + std::to_string(products) + " products").c_str(),
                Median(ours), Median(bare), Median(ours) / Median(bare), "<= 1.5");
    fs::current_path(fs::temp_directory_path());
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
