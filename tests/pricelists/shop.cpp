/*
 * Builds a private shop on disk for a test and runs real programs against it. The constructor
 * makes a temporary tree, fills the catalogue and points the settings variables into the tree;
 * programs started by Command inherit them through the environment. Sql and Value go to the
 * catalogue file through SQLite instead, so a test can prepare or check data without the programs
 * under test. The settings file is rewritten whole at each change, so the last call decides. The
 * destructor restores the environment and deletes the tree.
 */
#include "shop.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "tools/catalogue_maker.h"

namespace pltest {

namespace {

// The environment belongs to the whole process. A variable the constructor sets must be listed
// here too, or its old value isn't saved and the change leaks into later tests.
constexpr const char* kEnvironment[] = {"XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_DIRS"};

}  // namespace

Shop::Shop() {
    root_ = fs::temp_directory_path() / ("torvinka-pricelists-" + std::to_string(std::random_device()()));
    folder_ = root_ / "магазин";
    work_ = root_ / "работа";
    fs::create_directories(folder_);
    fs::create_directories(work_);
    fs::create_directories(root_ / "config" / "torvinka");
    tools::MakeCatalogue(folder_, {});
    for (const char* name : kEnvironment) {
        const char* old = std::getenv(name);
        // "\x01" marks a variable that was not set at all, which must be told apart from one set
        // to an empty text; the destructor unsets it again.
        savedEnvironment_.emplace_back(name, old ? old : std::string("\x01"));
    }
    // Only the test's own file counts: no machine's, no shipped one.
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    // No folder named «нет» is made in the tree, so a search there finds no settings.
    setenv("XDG_CONFIG_DIRS", (root_ / "нет").c_str(), 1);
    setenv("XDG_DATA_DIRS", (root_ / "нет").c_str(), 1);
    WriteSettings("", folder_);
}

Shop::~Shop() {
    for (const auto& [name, value] : savedEnvironment_) {
        if (value == "\x01") unsetenv(name.c_str());
        else setenv(name.c_str(), value.c_str(), 1);
    }
    std::error_code ec;
    // The overload with an error code reports failure without throwing, since an exception leaving
    // a destructor would end the program.
    fs::remove_all(root_, ec);
}

void Shop::WriteSettings(const std::string& server, const fs::path& folder) const {
    std::ofstream(root_ / "config" / "torvinka" / "torvinka.conf")
        << "catalogue_folder = " << folder.string() << "\ndatabase = " << server << "\n";
}

// Each of these two resets the other's setting: UseServer goes back to the test's own folder and
// UseFolder clears the server, so calling both doesn't combine them.
void Shop::UseServer(const std::string& conninfo) const { WriteSettings(conninfo, folder_); }
void Shop::UseFolder(const fs::path& folder) const { WriteSettings("", folder); }

void Shop::Sql(const std::string& sql) const {
    sqlite3* db = nullptr;
    sqlite3_open(File().c_str(), &db);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    // The message is copied before sqlite3_free releases it, and the exception waits until the
    // connection is closed.
    const std::string message = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    if (rc != SQLITE_OK) throw std::runtime_error(sql + ": " + message);
}

std::string Shop::Value(const std::string& sql) const {
    sqlite3* db = nullptr;
    // Opened read-only, so a query can't change the catalogue and a missing file isn't created by
    // looking at it.
    sqlite3_open_v2(File().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* s = nullptr;
    std::string value = "(нет строки)";
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
        value = sqlite3_column_type(s, 0) == SQLITE_NULL ? "∅" : reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    sqlite3_finalize(s);
    sqlite3_close(db);
    return value;
}

Run Shop::Command(const std::string& command, const std::vector<std::string>& args) const {
    const fs::path out = root_ / "stdout", err = root_ / "stderr";
    const pid_t pid = fork();
    if (pid == 0) {
        // Done in the child, so the test's own working folder stays as it was. A relative command
        // path is therefore looked up from work_.
        if (chdir(work_.c_str()) != 0) _exit(127);
        const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(o, 1);
        dup2(e, 2);
        std::vector<char*> argv{const_cast<char*>(command.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(command.c_str(), argv.data());
        // Reached when execv fails. _exit leaves out the exit handlers and buffered output that
        // the child copied from the test process.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    Run run;
    // A program killed by a signal gives 128 plus its number, as shells report it: 11 becomes 139.
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // Output goes to files rather than pipes, so a program that prints a lot can't stall while the
    // parent is still waiting for it.
    run.out = ReadAll(out);
    run.err = ReadAll(err);
    return run;
}

std::string Failure(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no error)";
}

fs::path Fixture(const std::string& name) { return fs::path(TORVINKA_PRICELIST_FILES) / name; }

std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

int Occurrences(const std::string& text, const std::string& needle) {
    int n = 0;
    // The search goes on after the match found, so "aa" occurs twice in "aaaa", not three times.
    for (std::size_t at = 0; (at = text.find(needle, at)) != std::string::npos; at += needle.size()) ++n;
    return n;
}

}  // namespace pltest
