#pragma once
// How the start-up benchmarks time a program: from fork to the one byte it
// writes, once its event loop runs with its window shown, to a pipe whose
// descriptor it is given on its command line.

#include <QTimer>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace bench {

// In the started program: writes the byte to `fd` and ends at once, at the
// first turn of the event loop.
inline void ReportWhenShown(int fd) {
    QTimer::singleShot(0, [fd] {
        const char word = '!';
        std::_Exit(write(fd, &word, 1) == 1 ? 0 : 1);
    });
}

// Milliseconds from fork to the byte of `program` started with `args`, where
// "FD" stands for the pipe's descriptor. A program that ends without writing
// it ends the benchmark, naming the program.
inline double StartToWindow(const std::string& program, const std::vector<std::string>& args) {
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
        std::fprintf(stderr, "%s ended without showing its window\n", program.c_str());
        std::exit(1);
    }
    return std::chrono::duration<double, std::milli>(shown - start).count();
}

}  // namespace bench
