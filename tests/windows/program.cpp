/*
 * Sets up and takes down one running copy of the program for a test. The constructor writes the
 * settings, lets the test fill the folder, moves a catalogue onto a scratch database in a server
 * run, then enters the folder and creates the windows. The destructor destroys the windows before
 * it leaves the folder and drops the database. The environment variables, the current directory,
 * the window pointers and g_server belong to the whole process, so two Programs must not be alive
 * at once.
 */
#include "program.h"

#include <cstdlib>
#include <fstream>
#include <random>

#include <gtest/gtest.h>

#include "ado/providers.h"
#include "catalogue_fixture.h"
#include "catalogue/Unit2.h"
#include "entry/Unit3.h"
#include "signin/Unit1.h"
#include "settings/password.h"
#include "tools/pg_copy.h"
#include "vcl/system.h"

namespace windowstest {

namespace fs = std::filesystem;

namespace {

std::string g_server;

// Asked to run on the server without one: the run fails, saying why (CTest
// adds the server run only where the server's programs are installed).
class ServerEnvironment : public testing::Environment {
public:
    void SetUp() override {
        if (OnServer() && !pgtest::Unavailable().empty()) FAIL() << pgtest::Unavailable();
    }
};
[[maybe_unused]] const testing::Environment* const g_environment =
    testing::AddGlobalTestEnvironment(new ServerEnvironment);

}  // namespace

bool OnServer() { return std::getenv("TORVINKA_TEST_ON_SERVER") != nullptr; }
std::string CurrentServer() { return g_server; }

Program::Program(const std::function<void(const fs::path&)>& prepare, const std::function<void()>& beforeWindows) {
    std::random_device rd;
    dir_ = fs::temp_directory_path() / ("torvinka-windows-" + std::to_string(rd()));
    fs::create_directories(dir_ / "config/torvinka");
    // Written before `prepare` runs, which may append settings of its own to this file.
    settings::WritePasswordHash(dir_ / "config/torvinka/torvinka.conf", settings::HashPassword(kPassword, true));
    setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (dir_ / "nowhere").c_str(), 1);
    if (prepare) prepare(dir_);
    const fs::path file = dir_ / "варбан.mdb";
    if (OnServer() && fs::exists(file)) {
        // The catalogue the test wrote moves onto a database of its own; a test
        // without a catalogue starts as it would without the file.
        server_ = std::make_unique<pgtest::ScratchDatabase>();
        tools::CopyToServer(file, server_->ConnInfo(), {});
        fs::remove(file);
        std::ofstream(dir_ / "config/torvinka/torvinka.conf", std::ios::app) << "database = " << server_->ConnInfo() << "\n";
        g_server = server_->ConnInfo();
    }
    previousDir_ = fs::current_path();
    fs::current_path(dir_);
    vcl::SetSleepFunction([this](unsigned ms) { pauses.push_back(ms); });
    ado::RegisterProviders();  // as the program's start-up does
    if (beforeWindows) beforeWindows();
    TForm2::ReadFirstPhotoAhead();
    vcl::Application->CreateForm(Form1);
    vcl::Application->CreateForm(Form2);
    vcl::Application->CreateForm(Form3);
}

void DestroyWindows() {
    // The reverse of the order of creation. Deleting a null pointer does nothing, so a test may
    // call this before the destructor does.
    delete Form3;
    delete Form2;
    delete Form1;
    Form1 = nullptr;
    Form2 = nullptr;
    Form3 = nullptr;
    vcltest::ProcessEvents();
}

Program::~Program() {
    DestroyWindows();
    vcl::SetSleepFunction(nullptr);
    // Left before it is removed below, where the error code keeps a failed removal from throwing
    // out of the destructor.
    fs::current_path(previousDir_);
    g_server.clear();
    server_.reset();
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

void Program::Start() { Form1->Show(); }

std::string StoredKopecks(const Program& program, const std::string& name) {
    // A price of 3490 reads "349000": whole kopecks give the same text on the file and on the
    // server.
    return ReadDatabase(program.Dir(), "SELECT CAST(Цена * 100 AS INTEGER) FROM Акустика WHERE Наименование = '" +
                                           name + "'");
}

void OutsideChange(const Program& program, const std::string& sql) {
    if (OnServer()) program.ServerExec(sql);
    else WriteDatabase(program.Dir(), sql);
}

std::string FileBytesOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace windowstest
