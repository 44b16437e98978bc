#include "program.h"

#include <cstdlib>
#include <fstream>
#include <random>

#include "ado/providers.h"
#include "catalogue/Unit2.h"
#include "entry/Unit3.h"
#include "signin/Unit1.h"
#include "signin/password.h"
#include "vcl/system.h"

namespace windowstest {

namespace fs = std::filesystem;

Program::Program(const std::function<void(const fs::path&)>& prepare, const std::function<void()>& beforeWindows) {
    std::random_device rd;
    dir_ = fs::temp_directory_path() / ("torvinka-windows-" + std::to_string(rd()));
    fs::create_directories(dir_ / "config/torvinka");
    signin::WritePasswordHash(dir_ / "config/torvinka/torvinka.conf", signin::HashPassword(kPassword, true));
    setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (dir_ / "nowhere").c_str(), 1);
    if (prepare) prepare(dir_);
    previousDir_ = fs::current_path();
    fs::current_path(dir_);
    vcl::SetSleepFunction([this](unsigned ms) { pauses.push_back(ms); });
    ado::RegisterProviders();  // as the program's start-up does
    if (beforeWindows) beforeWindows();
    vcl::Application->CreateForm(Form1);
    vcl::Application->CreateForm(Form2);
    vcl::Application->CreateForm(Form3);
}

Program::~Program() {
    delete Form3;
    delete Form2;
    delete Form1;
    Form1 = nullptr;
    Form2 = nullptr;
    Form3 = nullptr;
    vcltest::ProcessEvents();
    vcl::SetSleepFunction(nullptr);
    fs::current_path(previousDir_);
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

void Program::Start() { Form1->Show(); }

}  // namespace windowstest
