#pragma once
// A running copy of the program for one test: its three windows created in
// their order, in a working directory of the test's own, with a consultant
// password of the test's own, message boxes recorded and pauses counted.

#include <filesystem>
#include <string>
#include <vector>

#include "support.h"

namespace windowstest {

// Mixed case, so that a test can tell letter case apart.
constexpr const char* kPassword = "aB482";

class Program {
public:
    // `prepare` fills the working directory before the windows are created;
    // `beforeWindows` runs in it, with the test's settings in force, just
    // before the first window is created, as start-up's own steps do.
    explicit Program(const std::function<void(const std::filesystem::path&)>& prepare = {},
                     const std::function<void()>& beforeWindows = {});
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Shows the main window as the event loop's start does.
    void Start();

    const std::filesystem::path& Dir() const { return dir_; }
    vcltest::MessageBoxes boxes;
    std::vector<unsigned> pauses;

private:
    std::filesystem::path dir_;
    std::filesystem::path previousDir_;
};

}  // namespace windowstest
