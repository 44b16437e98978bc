/*
 * Gives tests a PostgreSQL server to work on: a shared one whose folder comes from the
 * environment, or one started by a script for a single test. SQL runs over short-lived libpq
 * connections, opened and closed within each call. Scratch databases and own servers last as long
 * as their objects. An own server remembers which processes it stopped by signal, so that it can
 * resume them before shutting down.
 */
#include "server.h"

#include <libpq-fe.h>

#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace pgtest {

namespace {

std::string Folder() {
    // The window tests name it by the variable that puts them on the server.
    const char* dir = std::getenv("TORVINKA_TEST_PG_DIR");
    // Read only when the first variable is unset; a first one set to empty text still wins and
    // gives an empty folder.
    if (!dir) dir = std::getenv("TORVINKA_TEST_ON_SERVER");
    return dir ? dir : "";
}

}  // namespace

std::string ServerFolder() { return Folder(); }

std::string Failure(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no error)";
}

std::string Unavailable() {
    const std::string dir = Folder();
    if (dir.empty()) return "TORVINKA_TEST_PG_DIR не задана: тесты на сервере PostgreSQL запускает ctest";
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::path(dir) / ".s.PGSQL.5432", ec))
        return "сервер PostgreSQL для тестов не запущен в " + dir + " (нет пакета postgresql-15?)";
    return {};
}

std::string ConnInfo(const std::string& db) {
    return "host=" + Folder() + " port=5432 user=torvinka dbname=" + db;
}

void Exec(const std::string& db, const std::string& sql) {
    PGconn* conn = PQconnectdb(ConnInfo(db).c_str());
    std::string failure;
    if (PQstatus(conn) != CONNECTION_OK) {
        // Copied because libpq owns the text and PQfinish frees it; the throw waits until the
        // connection is closed, so that none is leaked.
        failure = PQerrorMessage(conn);
    } else {
        PGresult* r = PQexec(conn, sql.c_str());
        if (PQresultStatus(r) != PGRES_COMMAND_OK && PQresultStatus(r) != PGRES_TUPLES_OK) failure = PQerrorMessage(conn);
        PQclear(r);
    }
    PQfinish(conn);
    if (!failure.empty()) throw std::runtime_error(failure + " in " + sql);
}

ScratchDatabase::ScratchDatabase() {
    std::random_device rd;
    name_ = "test_" + std::to_string(rd()) + "_" + std::to_string(rd());
    // Run from the postgres database, as the new one does not exist yet to connect to. The
    // pgtest:: is needed because the one-argument member Exec hides the free function.
    pgtest::Exec("postgres", "CREATE DATABASE " + name_);
}

ScratchDatabase::~ScratchDatabase() {
    try {
        // FORCE ends other sessions in the database, which would otherwise make the drop fail.
        pgtest::Exec("postgres", "DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
    } catch (const std::exception&) {
        // The server is gone already: nothing left to drop.
    }
}

std::vector<int> Backends(const std::string& db, const std::string& application) {
    std::vector<int> pids;
    PGconn* conn = PQconnectdb(ConnInfo("postgres").c_str());
    const std::string sql = "SELECT pid FROM pg_stat_activity WHERE datname = '" + db + "' AND application_name = '" +
                            application + "'";
    PGresult* r = PQexec(conn, sql.c_str());
    // A failed connection or query leaves the list empty, the same answer as when no process
    // matches.
    for (int i = 0; PQresultStatus(r) == PGRES_TUPLES_OK && i < PQntuples(r); ++i) pids.push_back(std::atoi(PQgetvalue(r, i, 0)));
    PQclear(r);
    PQfinish(conn);
    return pids;
}

void Freeze(const std::vector<int>& pids) {
    for (int pid : pids) kill(pid, SIGSTOP);
}

void Thaw(const std::vector<int>& pids) {
    for (int pid : pids) kill(pid, SIGCONT);
}

OwnServer::OwnServer() {
    dir_ = (std::filesystem::temp_directory_path() / ("torvinka-own-" + std::to_string(std::random_device()()))).string();
    const std::string start = std::string("bash ") + TORVINKA_PG_SERVER_SCRIPT + " start " + dir_ + " >/dev/null 2>&1";
    std::error_code ec;
    if (std::system(start.c_str()) != 0 || !std::filesystem::exists(dir_ + "/.s.PGSQL.5432", ec))
        throw std::runtime_error("the test's own server did not start in " + dir_);
}

OwnServer::~OwnServer() {
    // Stopped processes could not act on the shutdown request, so they are resumed first.
    Continue();
    const std::string stop = std::string("bash ") + TORVINKA_PG_SERVER_SCRIPT + " stop " + dir_ + " >/dev/null 2>&1";
    if (std::system(stop.c_str()) != 0) {}
}

std::string OwnServer::ConnInfo(const std::string& db) const {
    return "host=" + dir_ + " port=5432 user=torvinka dbname=" + db;
}

void OwnServer::Stop() {
    // The server's first process, then every process it started.
    std::ifstream pidFile(dir_ + "/data/postmaster.pid");
    int postmaster = 0;
    pidFile >> postmaster;
    if (postmaster <= 0) throw std::runtime_error("no postmaster.pid in " + dir_);
    stopped_ = {postmaster};
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // pid (comm) state ppid …: the name may hold spaces, the last ')' ends it.
        const auto close = line.rfind(')');
        // A process can end between the listing and the read; its line is then empty and it is
        // skipped.
        if (close == std::string::npos) continue;
        // For "812 (postgres) S 700" the rest is " S 700", so parent is 700, and 812 is added if
        // that is the postmaster.
        std::istringstream rest(line.substr(close + 1));
        std::string state;
        int parent = 0;
        rest >> state >> parent;
        if (parent == postmaster) stopped_.push_back(std::stoi(name));
    }
    Freeze(stopped_);
}

void OwnServer::Continue() {
    Thaw(stopped_);
    // Cleared so that a later call, such as the destructor's, does not signal numbers that other
    // processes may have taken since.
    stopped_.clear();
}

}  // namespace pgtest
