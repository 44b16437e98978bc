// jet::LoadIntoMemory: every user table of an Access file copied into a new
// in-memory SQLite database, names and values kept (see ado/jet/load.h for what the
// data layer expects of the copy, ado/jet/mdb_file.h for how the file is read).

#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

#include "ado/db.h"
#include "ado/jet/load.h"
#include "ado/jet/mdb_file.h"

namespace ado::jet {

namespace {

struct Finalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, Finalizer>;

std::string Quoted(const std::string& identifier) {
    std::string quoted = "\"";
    for (char c : identifier) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

// Copies one table. Every SQLite failure names the table and the file.
void CopyTable(MdbFile& file, sqlite3* db, const std::string& name) {
    const auto fail = [&] {
        throw EDatabaseError("Не удалось перенести таблицу «" + name + "» из файла «" + file.Path() +
                             "» в память: " + sqlite3_errmsg(db));
    };
    const auto table = file.OpenTable(name);
    const auto& columns = table->Columns();

    std::string create = "CREATE TABLE " + Quoted(name) + " (";
    std::string insert = "INSERT INTO " + Quoted(name) + " VALUES (";
    for (std::size_t i = 0; i < columns.size(); ++i) {
        create += (i ? ", " : "") + Quoted(columns[i].name) + " " + columns[i].definition;
        insert += i ? ", ?" : "?";
    }
    if (sqlite3_exec(db, (create + ")").c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) fail();
    // A table whose every column was left out exists, but takes no rows.
    if (columns.empty()) return;

    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, (insert + ")").c_str(), -1, &raw, nullptr) != SQLITE_OK) fail();
    const Statement statement(raw);

    // The row's strings stay put until the next Next(), after the step: SQLite
    // may read them in place.
    std::vector<Cell> row;
    while (table->Next(row)) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            const Cell& cell = row[i];
            const int index = static_cast<int>(i) + 1;
            int rc = SQLITE_OK;
            switch (cell.kind) {
                case CellKind::Null: rc = sqlite3_bind_null(raw, index); break;
                case CellKind::Integer: rc = sqlite3_bind_int64(raw, index, cell.integer); break;
                case CellKind::Real: rc = sqlite3_bind_double(raw, index, cell.real); break;
                case CellKind::Text:
                    rc = sqlite3_bind_text64(raw, index, cell.bytes.data(), cell.bytes.size(), SQLITE_STATIC,
                                             SQLITE_UTF8);
                    break;
                case CellKind::Blob:
                    rc = sqlite3_bind_blob64(raw, index, cell.bytes.data(), cell.bytes.size(), SQLITE_STATIC);
                    break;
            }
            if (rc != SQLITE_OK) fail();
        }
        if (sqlite3_step(raw) != SQLITE_DONE) fail();
        sqlite3_reset(raw);
    }
}

}  // namespace

sqlite::Handle LoadIntoMemory(const std::string& path) {
    MdbFile file(path);

    sqlite3* raw = nullptr;
    // NOMUTEX as for the program's own files: one thread uses a connection, and
    // the per-call locking would cost every read of every cell.
    const int rc = sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    sqlite::Handle db(raw);
    if (rc != SQLITE_OK)
        throw EDatabaseError("Не удалось создать базу в памяти для файла «" + path +
                             "»: " + (raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)));

    // One transaction for the whole file: nothing is journalled row by row, and
    // a failure leaves no half-copied database behind (the handle is dropped).
    if (sqlite3_exec(db.get(), "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK)
        throw EDatabaseError("Не удалось начать перенос файла «" + path + "»: " + sqlite3_errmsg(db.get()));
    for (const std::string& name : file.TableNames()) CopyTable(file, db.get(), name);
    if (sqlite3_exec(db.get(), "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
        throw EDatabaseError("Не удалось завершить перенос файла «" + path + "»: " + sqlite3_errmsg(db.get()));
    return db;
}

}  // namespace ado::jet
