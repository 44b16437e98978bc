#pragma once
// The tests' own PostgreSQL server (tests/pg/server.sh, started by CTest
// before the tests that need it and stopped after them) and scratch databases
// on it, one per test, dropped when the test ends.

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pgtest {

// Why there is no server to test against ("" when there is one): the
// environment names no server folder (TORVINKA_TEST_PG_DIR, or
// TORVINKA_TEST_ON_SERVER for the window tests), or the server
// did not start there (its programs are not installed).
std::string Unavailable();

// What `f` throws (its what()), or "(no error)".
std::string Failure(const std::function<void()>& f);

// The socket folder of the tests' server.
std::string ServerFolder();

// The connection text for database `db` on the tests' server.
std::string ConnInfo(const std::string& db);

// Runs `sql` (several statements allowed) on database `db` as the server's
// superuser; throws std::runtime_error with the server's message.
void Exec(const std::string& db, const std::string& sql);

// A new empty database, dropped (whoever is still connected) on destruction.
class ScratchDatabase {
public:
    ScratchDatabase();
    ~ScratchDatabase();
    ScratchDatabase(const ScratchDatabase&) = delete;
    ScratchDatabase& operator=(const ScratchDatabase&) = delete;

    const std::string& Name() const { return name_; }
    std::string ConnInfo() const { return pgtest::ConnInfo(name_); }
    void Exec(const std::string& sql) const { pgtest::Exec(name_, sql); }

private:
    std::string name_;
};

// The processes serving database `db` on the tests' server for clients
// named `application` (their backends).
std::vector<int> Backends(const std::string& db, const std::string& application = "torvinka");

// Stops (SIGSTOP) or lets go on (SIGCONT) the processes `pids`.
void Freeze(const std::vector<int>& pids);
void Thaw(const std::vector<int>& pids);

// A server of the test's own (server.sh in a folder of its own), for a test
// that stops all its processes: the shared one serves the tests running
// beside it. Let go on and stopped on destruction.
class OwnServer {
public:
    OwnServer();  // throws std::runtime_error when it does not start
    ~OwnServer();
    OwnServer(const OwnServer&) = delete;
    OwnServer& operator=(const OwnServer&) = delete;

    std::string ConnInfo(const std::string& db = "postgres") const;
    // Stops every process of the server, the one that takes connections
    // included, or lets them all go on.
    void Stop();
    void Continue();

private:
    std::string dir_;
    std::vector<int> stopped_;
};

}  // namespace pgtest

// In a test (or an environment's SetUp): skips with the reason when there is
// no server, or fails when TORVINKA_REQUIRE_PG is set (as in CI, where the
// server's programs are installed and the tests must run).
#define PGTEST_REQUIRE_SERVER()                                                \
    do {                                                                       \
        const std::string why_ = pgtest::Unavailable();                        \
        if (!why_.empty()) {                                                   \
            if (std::getenv("TORVINKA_REQUIRE_PG")) FAIL() << why_;            \
            GTEST_SKIP() << why_;                                              \
        }                                                                      \
    } while (0)
