// torvinka-mdb-to-sqlite IN.mdb OUT.db: copies a genuine Access file into a new
// SQLite file of the program's own format (docs/catalogue-schema.md: the same
// tables and values, each table keyed by "Код", prices as numbers), for a shop
// that keeps its stock with ordinary SQLite tools. Never overwrites OUT, and
// never leaves a part of it under its name: the copy is written beside it and
// moved into place once complete.

#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ado/dataset/db.h"
#include "ado/jet/load.h"
#include "ado/sqlite/messages.h"
#include "rtl/currency.h"
#include "rtl/numbers.h"
#include "rtl/syserror.h"
#include "cli/command_line.h"
#include "ado/sql_scan.h"

namespace {

constexpr const char* kUsage =
    "Использование: torvinka-mdb-to-sqlite ВХОД.mdb ВЫХОД.db\n"
    "Переносит все таблицы файла Access в новый файл SQLite; существующий ВЫХОД не трогает.\n"
    "  --help     показать эту справку\n"
    "  --version  показать версию\n";

struct Closer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, Closer>;

int Fail(const std::string& message) {
    std::fprintf(stderr, "torvinka-mdb-to-sqlite: %s\n", message.c_str());
    return 1;
}

std::string Quoted(const std::string& identifier) { return ado::sql::QuoteIdentifier(identifier); }

// price(text): a money value of the Access file as the catalogue stores
// prices (NUMERIC): INTEGER when whole; REAL when the double reads back as the
// same amount both where the program takes it as money (rounded to 1/10,000)
// and where it shows it as a number (15 significant digits); otherwise, for
// amounts beyond what a double carries (hundreds of billions with a fraction),
// the exact decimal text as a BLOB: NUMERIC affinity would round a TEXT value
// to a REAL, a BLOB it keeps. NULL stays NULL.
void PriceFunction(sqlite3_context* context, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(context);
    const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const std::string text(p ? p : "", static_cast<std::size_t>(sqlite3_value_bytes(argv[0])));
    // The Access reader's exact text of the amount ("15999.9900").
    const auto amount = rtl::Currency::Parse(text);
    if (!amount) return sqlite3_result_error(context, ("не денежное значение «" + text + "»").c_str(), -1);
    const std::int64_t scaled = amount->scaled;
    if (scaled % 10000 == 0) return sqlite3_result_int64(context, scaled / 10000);
    const double real = rtl::ParseReal(text).value_or(0.0);
    if (std::llround(real * 10000.0) == scaled && rtl::Currency::Parse(rtl::RealText(real, 15)) == amount)
        return sqlite3_result_double(context, real);
    sqlite3_result_blob64(context, text.data(), text.size(), SQLITE_TRANSIENT);
}

struct Column {
    std::string name, type;
};

std::vector<Column> ColumnsOf(sqlite3* db, const std::string& table) {
    sqlite3_stmt* raw = nullptr;
    sqlite3_prepare_v2(db, "SELECT name, type FROM pragma_table_info(?1)", -1, &raw, nullptr);
    const Statement statement(raw);
    sqlite3_bind_text(raw, 1, table.c_str(), -1, SQLITE_TRANSIENT);
    std::vector<Column> columns;
    while (sqlite3_step(raw) == SQLITE_ROW)
        columns.push_back({reinterpret_cast<const char*>(sqlite3_column_text(raw, 0)),
                           reinterpret_cast<const char*>(sqlite3_column_text(raw, 1))});
    return columns;
}

// The catalogue's schema (docs/catalogue-schema.md) for one Access table: the
// row's identity "Код" INTEGER PRIMARY KEY (the table's own integer Код, or a
// new first column numbering the rows in the file's order), "Наименование"
// NOT NULL, money as NUMERIC through price(); every other column as the reader
// declares it. Returns the CREATE and the INSERT … SELECT that fills it.
std::pair<std::string, std::string> Conversion(const std::string& table, const std::vector<Column>& columns) {
    bool hasKey = false;
    for (const Column& c : columns) hasKey = hasKey || (c.name == "Код" && c.type == "INTEGER");
    std::string create = "CREATE TABLE converted." + Quoted(table) + " (";
    std::string into = "INSERT INTO converted." + Quoted(table) + " (";
    std::string select = "SELECT ";
    if (!hasKey) create += Quoted("Код") + " INTEGER PRIMARY KEY";
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const Column& c = columns[i];
        std::string type = c.type;
        std::string value = Quoted(c.name);
        if (c.name == "Код" && hasKey) type = "INTEGER PRIMARY KEY";
        else if (c.type.rfind("CURRENCY", 0) == 0) type = "NUMERIC", value = "price(" + value + ")";
        const bool tail = i > 0 || !hasKey;
        // The reader gives text columns as TEXT with their collation; the
        // declared type pragma_table_info reports is the word alone.
        if (type == "TEXT") type = c.name == "Наименование" ? "TEXT NOT NULL COLLATE NOCASE" : "TEXT COLLATE NOCASE";
        create += (tail ? ", " : "") + Quoted(c.name) + " " + type;
        into += (i ? ", " : "") + Quoted(c.name);
        select += (i ? ", " : "") + value;
    }
    return {create + ")", into + ") " + select + " FROM main." + Quoted(table) + " ORDER BY rowid"};
}

bool Exec(sqlite3* db, const std::string& sql) { return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK; }

// Attaches `partial` (which main has just created empty beside `out`) to the
// in-memory copy and writes every table into it in one transaction; messages
// name `out`, the file the user asked for. Returns the exit status, with the
// number of tables copied in `copied`.
int Convert(const std::string& in, const std::string& out, const std::string& partial, std::size_t& copied) {
    const ado::sqlite::Handle db = ado::jet::LoadIntoMemory(in);
    sqlite3* raw = db.get();
    if (sqlite3_create_function_v2(raw, "price", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, PriceFunction, nullptr,
                                   nullptr, nullptr) != SQLITE_OK)
        return Fail(std::string("не удалось подготовить перенос цен: ") + ado::EngineMessage(raw));

    std::vector<std::string> tables;
    {
        sqlite3_stmt* list = nullptr;
        sqlite3_prepare_v2(raw, "SELECT name FROM sqlite_schema WHERE type = 'table' ORDER BY rowid", -1, &list, nullptr);
        const Statement statement(list);
        while (sqlite3_step(list) == SQLITE_ROW) tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(list, 0)));
    }

    sqlite3_stmt* attach = nullptr;
    sqlite3_prepare_v2(raw, "ATTACH ?1 AS converted", -1, &attach, nullptr);
    const Statement attachStatement(attach);
    sqlite3_bind_text(attach, 1, partial.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(attach) != SQLITE_DONE) return Fail("не удалось открыть «" + out + "»: " + ado::EngineMessage(raw));
    // The file is new and goes away whole on any failure: no journal beside it.
    Exec(raw, "PRAGMA converted.journal_mode = OFF");
    if (!Exec(raw, "BEGIN")) return Fail("не удалось начать запись «" + out + "»: " + ado::EngineMessage(raw));
    for (const std::string& table : tables) {
        const auto [create, fill] = Conversion(table, ColumnsOf(raw, table));
        if (!Exec(raw, create) || !Exec(raw, fill)) {
            const std::string engine = ado::EngineMessage(raw);
            Exec(raw, "ROLLBACK");
            return Fail("не удалось перенести таблицу «" + table + "» из «" + in + "» в «" + out + "»: " + engine);
        }
        // A line as each table is done, as it is done.
        std::printf("  %s\n", table.c_str());
        std::fflush(stdout);
    }
    if (!Exec(raw, "COMMIT")) return Fail("не удалось записать «" + out + "»: " + ado::EngineMessage(raw));
    Exec(raw, "DETACH converted");
    copied = tables.size();
    return 0;
}

// The copy being written, for the signal handler to remove: an interrupted
// run leaves nothing behind (only SIGKILL or a crash can leave the partial
// copy, never a file under OUT's name).
char g_partial[4096];

void RemovePartialAndDie(int signal) {
    unlink(g_partial);
    ::signal(signal, SIG_DFL);
    raise(signal);
}

// Moves the complete copy to `out` unless something appeared there meanwhile.
// Returns 0 or errno.
int MoveIntoPlace(const std::string& partial, const std::string& out) {
    if (renameat2(AT_FDCWD, partial.c_str(), AT_FDCWD, out.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system that cannot refuse to replace: a hard link can.
    if (link(partial.c_str(), out.c_str()) != 0) return errno;
    unlink(partial.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const cli::Command command{"torvinka-mdb-to-sqlite", kUsage};
    const cli::Parsed parsed = cli::Parse(argc, argv, command, {});
    if (parsed.exitStatus) return *parsed.exitStatus;
    const std::vector<std::string>& operands = parsed.arguments.operands;
    if (operands.size() != 2) return cli::UsageError(command, "нужны два файла: ВХОД.mdb и ВЫХОД.db");
    const std::string in = operands[0], out = operands[1];
    struct stat existing;
    if (lstat(out.c_str(), &existing) == 0) return Fail("файл «" + out + "» уже существует, перезаписывать его не стану");
    // Beside OUT, so that moving it there is a rename within one file system;
    // created exclusively, with the mode a new file of this user gets.
    std::string partial = out + ".part-XXXXXX";
    if (partial.size() >= sizeof g_partial) return Fail("слишком длинное имя файла «" + out + "»");
    const mode_t mask = umask(0);
    umask(mask);
    const int fd = mkostemp(partial.data(), O_CLOEXEC);
    if (fd < 0) return Fail("не удалось создать файл рядом с «" + out + "»: " + rtl::SystemErrorText(errno));
    std::memcpy(g_partial, partial.c_str(), partial.size() + 1);
    // A signal this process was started ignoring (nohup, a background job)
    // stays ignored.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        struct sigaction started;
        if (sigaction(signal, nullptr, &started) == 0 && started.sa_handler != SIG_IGN) ::signal(signal, RemovePartialAndDie);
    }
    fchmod(fd, 0666 & ~mask);
    close(fd);
    int status = 1;
    std::size_t copied = 0;
    try {
        status = Convert(in, out, partial, copied);
    } catch (const ado::EDatabaseError& e) {
        status = Fail(e.Message());
    }
    if (status == 0) {
        if (const int error = MoveIntoPlace(partial, out); error != 0)
            status = Fail(error == EEXIST ? "файл «" + out + "» появился во время переноса, перезаписывать его не стану"
                                          : "не удалось записать «" + out + "»: " + rtl::SystemErrorText(error));
    }
    if (status != 0) {
        unlink(partial.c_str());
        return status;
    }
    std::printf("Перенесено таблиц: %zu, из «%s» в «%s»\n", copied, in.c_str(), out.c_str());
    return status;
}
