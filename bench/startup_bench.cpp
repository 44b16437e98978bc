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

#include <QTimer>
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

// Milliseconds from fork to the word of `program` started with `args`, where
// "FD" stands for the pipe's descriptor.
double StartOnce(const std::string& program, const std::vector<std::string>& args) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) std::exit(1);
    const std::string fd = std::to_string(pipeFds[1]);
    std::vector<std::string> words{program};
    for (const std::string& a : args) words.push_back(a == "FD" ? fd : a);
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        execv(program.c_str(), argv.data());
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
        std::fprintf(stderr, "startup_bench: %s ended without showing its window\n", program.c_str());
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
    StartOnce(self, program), StartOnce(bareWindow, bare), StartOnce(bareWindow, label);
    for (int i = 0; i < runs; ++i) {
        ours.push_back(StartOnce(self, program));
        empty.push_back(StartOnce(bareWindow, bare));
        text.push_back(StartOnce(bareWindow, label));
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
