#pragma once
// An X server of a benchmark's own: Xvfb on the first free display, started
// with the object and ended with it, so that a window is drawn and flushed as
// on a desktop (the offscreen platform never sends a pixel anywhere).

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace bench {

class Xvfb {
public:
    // Starts Xvfb with one screen of `screen` ("WxHxD"); Display() is empty
    // when it could not be started, and Why() says why.
    explicit Xvfb(const std::string& screen = "1920x1200x24") {
        int fds[2];
        if (pipe(fds) != 0) {
            why_ = "no pipe for Xvfb's display number";
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            const int devNull = open("/dev/null", O_WRONLY);
            if (devNull >= 0) dup2(devNull, 2);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
                   "-noreset", static_cast<char*>(nullptr));
            std::_Exit(127);
        }
        close(fds[1]);
        std::string number;
        char c = 0;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (number.empty()) {
            why_ = "Xvfb is not installed or did not start (scripts/setup.sh installs it)";
            Stop();
            return;
        }
        display_ = ":" + number;
        // A benchmark that gives up with std::exit leaves no server behind.
        Running() = pid_;
        static const bool once = (std::atexit([] {
                                      if (Running() > 0) kill(Running(), SIGTERM);
                                  }),
                                  true);
        (void)once;
    }
    ~Xvfb() { Stop(); }
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    const std::string& Display() const { return display_; }
    const std::string& Why() const { return why_; }

private:
    void Stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        if (Running() == pid_) Running() = -1;
        pid_ = -1;
    }
    static pid_t& Running() {
        static pid_t running = -1;
        return running;
    }

    pid_t pid_ = -1;
    std::string display_, why_;
};

}  // namespace bench
