#pragma once
// A running copy of the program for one test: its three windows created in
// their order, in a working directory of the test's own, with a consultant
// password of the test's own, message boxes recorded and pauses counted.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "server.h"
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
    // On the server: the connection text of this program's catalogue.
    std::string ServerConnInfo() const { return server_ ? server_->ConnInfo() : std::string(); }
    // On the server: runs `sql` there as another client would (psql).
    void ServerExec(const std::string& sql) const { server_->Exec(sql); }
    std::string ServerDatabase() const { return server_ ? server_->Name() : std::string(); }
    vcltest::MessageBoxes boxes;
    std::vector<unsigned> pauses;

private:
    std::filesystem::path dir_;
    std::filesystem::path previousDir_;
    std::unique_ptr<pgtest::ScratchDatabase> server_;
};

// The price of a product of Акустика as stored, in kopecks ("" for none), the
// same on the file and on the server.
std::string StoredKopecks(const Program& program, const std::string& name);
// A change another program (or another terminal) makes to the catalogue.
void OutsideChange(const Program& program, const std::string& sql);
// The bytes of a file ("" when it cannot be read).
std::string FileBytesOf(const std::filesystem::path& path);

// Destroys the three windows (those that exist) and clears their references.
void DestroyWindows();

// Whether this run puts every test's catalogue on the tests' PostgreSQL server
// (TORVINKA_TEST_ON_SERVER names the server's folder): the same window tests then run on the file
// and on the server. The program's `database` setting names the server and
// the file is gone; pictures stay in the working directory. A test that
// writes no catalogue runs as on the file.
bool OnServer();
// The server database of the program running now ("" on the file).
std::string CurrentServer();

// A test of what only a server does (other clients, connections): skipped on
// the file.
#define WINDOWS_SERVER_ONLY() \
    if (!windowstest::OnServer()) GTEST_SKIP() << "проверяет работу с сервером"

// A test of the file itself (a damaged or missing file): skipped on the server.
#define WINDOWS_FILE_ONLY() \
    if (windowstest::OnServer()) GTEST_SKIP() << "проверяет сам файл каталога"

}  // namespace windowstest
