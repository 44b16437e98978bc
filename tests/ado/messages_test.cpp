// SQLite's failures as the user reads them: Russian first, the engine's words
// after them in brackets.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>

#include "ado/sqlite/messages.h"

namespace {

TEST(EngineMessage, CommonFailuresReadInRussianWithTheEnginesText) {
    struct Case {
        int code;
        const char* engine;
        const char* expected;
    };
    // SQLITE_ERROR covers many failures, so for it the engine's text picks the wording, and the
    // name after the colon is carried into the Russian part. Text that matches no known form gets
    // the general query error, and a code without wording of its own, such as SQLITE_WARNING, the
    // general database error. SQLITE_IOERR_READ is an extended code, 266, whose low byte is 10,
    // SQLITE_IOERR.
    const Case cases[] = {
        {SQLITE_NOTADB, "file is not a database", "файл не является базой данных (file is not a database)"},
        {SQLITE_ERROR, "no such table: Мыши", "нет таблицы «Мыши» (no such table: Мыши)"},
        {SQLITE_ERROR, "no such column: Вес", "нет поля «Вес» (no such column: Вес)"},
        {SQLITE_ERROR, "near \"FORM\": syntax error", "синтаксическая ошибка в запросе (near \"FORM\": syntax error)"},
        {SQLITE_BUSY, "database is locked", "база данных заблокирована другой программой (database is locked)"},
        {SQLITE_CANTOPEN, "unable to open database file",
         "не удаётся открыть файл базы данных (unable to open database file)"},
        {SQLITE_IOERR_READ, "disk I/O error", "ошибка ввода-вывода при работе с файлом (disk I/O error)"},
        {SQLITE_CORRUPT, "database disk image is malformed",
         "файл базы данных повреждён (database disk image is malformed)"},
        {SQLITE_READONLY, "attempt to write a readonly database",
         "база данных открыта только для чтения (attempt to write a readonly database)"},
        {SQLITE_FULL, "database or disk is full", "на диске не осталось места (database or disk is full)"},
        {SQLITE_ERROR, "something new", "ошибка в запросе (something new)"},
        {SQLITE_WARNING, "odd", "ошибка базы данных (odd)"},
    };
    for (const Case& c : cases) EXPECT_EQ(ado::EngineMessage(c.code, c.engine), c.expected) << c.engine;
}

// Lets unique_ptr close a connection on every way out of the test, a failed ASSERT included.
struct Closer {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};

// The engine's real state after a failure, not a code made up by the test.
TEST(EngineMessage, ReadsTheLastFailureOfAConnection) {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    const std::unique_ptr<sqlite3, Closer> db(raw);
    // No error buffer is requested, because the message is to be read from the connection itself.
    // No other call may use the connection before that, or it could replace the recorded failure.
    ASSERT_NE(sqlite3_exec(raw, "SELECT * FROM Процессоры", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(ado::EngineMessage(raw), "нет таблицы «Процессоры» (no such table: Процессоры)");

    // The parent folder does not exist, and SQLite does not create folders, so the open has to
    // fail.
    const auto missing = std::filesystem::temp_directory_path() /
                         ("torvinka-no-folder-" + std::to_string(std::random_device{}())) / "варбан.mdb";
    sqlite3* none = nullptr;
    const int rc = sqlite3_open_v2(missing.c_str(), &none, SQLITE_OPEN_READONLY, nullptr);
    // SQLite usually hands back a handle even when opening fails. It holds the error and still has
    // to be closed, so it gets an owner before the check.
    const std::unique_ptr<sqlite3, Closer> failed(none);
    ASSERT_NE(rc, SQLITE_OK);
    EXPECT_EQ(ado::EngineMessage(none), "не удаётся открыть файл базы данных (unable to open database file)");
    // Without a handle the code alone must be enough, giving the same Russian wording and the same
    // engine text in brackets.
    EXPECT_EQ(ado::EngineMessage(nullptr, rc), "не удаётся открыть файл базы данных (unable to open database file)");
}

}  // namespace
