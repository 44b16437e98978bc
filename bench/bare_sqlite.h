#pragma once
// The bare engine every benchmark measures against: SQLite stepping every row
// of a statement and reading every column, nothing kept.

#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace bench {

// Runs `sql` (with `pattern` bound to its one parameter, if given) and returns
// the number of rows; ends the process on an SQL error.
inline std::int64_t StepEveryRow(sqlite3* db, const char* sql, const std::string* pattern) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "bench: %s\n", sqlite3_errmsg(db));
        std::exit(1);
    }
    if (pattern) sqlite3_bind_text(statement, 1, pattern->c_str(), -1, SQLITE_TRANSIENT);
    std::int64_t rows = 0, sum = 0;
    const int columns = sqlite3_column_count(statement);
    while (sqlite3_step(statement) == SQLITE_ROW) {
        ++rows;
        for (int c = 0; c < columns; ++c) {
            switch (sqlite3_column_type(statement, c)) {
                case SQLITE_INTEGER: sum += sqlite3_column_int64(statement, c); break;
                case SQLITE_FLOAT: sum += static_cast<std::int64_t>(sqlite3_column_double(statement, c)); break;
                case SQLITE_TEXT: sum += *sqlite3_column_text(statement, c) + sqlite3_column_bytes(statement, c); break;
                default: break;
            }
        }
    }
    sqlite3_finalize(statement);
    // The sum keeps the reads from being optimised away.
    volatile std::int64_t sink = sum;
    (void)sink;
    return rows;
}

}  // namespace bench
