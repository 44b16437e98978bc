#include "server.h"

#include <libpq-fe.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>

namespace pgtest {

namespace {

std::string Folder() {
    // The window tests name it by the variable that puts them on the server.
    const char* dir = std::getenv("TORVINKA_TEST_PG_DIR");
    if (!dir) dir = std::getenv("TORVINKA_TEST_ON_SERVER");
    return dir ? dir : "";
}

}  // namespace

std::string ServerFolder() { return Folder(); }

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
    pgtest::Exec("postgres", "CREATE DATABASE " + name_);
}

ScratchDatabase::~ScratchDatabase() {
    try {
        pgtest::Exec("postgres", "DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
    } catch (const std::exception&) {
        // The server is gone already: nothing left to drop.
    }
}

}  // namespace pgtest
