#include "tools/pg_copy.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <optional>
#include <random>
#include <stdexcept>

#include "ado/dataset/db.h"
#include "ado/pg/database.h"
#include "ado/sql_scan.h"
#include "ado/sqlite/database.h"
#include "ado/text/text.h"
#include "catalogue/categories.h"
#include "rtl/numbers.h"

namespace tools {

namespace {

namespace fs = std::filesystem;
using ado::sql::QuoteIdentifier;

// The documented columns, in the order of the schema, and their types on the
// server: they come first in every table, whatever else it has.
struct Documented {
    const char* name;
    const char* serverType;
};
constexpr std::array<Documented, 6> kDocumented = {{{"Код", "integer PRIMARY KEY"},
                                                    {"Наименование", "text COLLATE \"ru-x-icu\" NOT NULL"},
                                                    {"Цена", "numeric"},
                                                    {"Количество", "integer"},
                                                    {"Описание", "text COLLATE \"ru-x-icu\""},
                                                    {"Photo", "text COLLATE \"ru-x-icu\""}}};
constexpr std::size_t kKey = 0, kPrice = 2;

bool Contains(const std::string& upper, const char* word) { return upper.find(word) != std::string::npos; }

std::string AsciiUpper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// The server's type for a column the file declares `declared` (SQLite's
// rules for affinity, and the types the Access reader writes), or nullopt
// when there is none that keeps its values.
std::optional<std::string> ServerTypeFor(const std::string& declared) {
    const std::string upper = AsciiUpper(declared);
    if (Contains(upper, "BOOL")) return "boolean";
    if (Contains(upper, "INT")) return "bigint";
    if (Contains(upper, "CHAR") || Contains(upper, "CLOB") || Contains(upper, "TEXT"))
        return Contains(upper, "CURRENCY") ? "numeric" : "text COLLATE \"ru-x-icu\"";
    if (Contains(upper, "REAL") || Contains(upper, "FLOA") || Contains(upper, "DOUB")) return "double precision";
    if (Contains(upper, "DATE") || Contains(upper, "TIME")) return "timestamp(0)";
    if (Contains(upper, "NUMERIC") || Contains(upper, "DECIMAL") || Contains(upper, "CURRENCY") || Contains(upper, "MONEY"))
        return "numeric";
    return std::nullopt;
}

// The file's type for a column the server reads as `type` (the data layer's
// names of the server's types), or nullopt.
std::optional<std::string> FileTypeFor(const std::string& type) {
    if (type == "smallint" || type == "integer" || type == "bigint") return "INTEGER";
    if (type == "numeric") return "NUMERIC";
    if (type == "real" || type == "double precision") return "REAL";
    if (type == "boolean") return "BOOLEAN";
    if (type == "text" || type == "character varying" || type == "character") return "TEXT COLLATE NOCASE";
    if (type == "timestamp without time zone" || type == "date") return "DATETIME";
    return std::nullopt;
}

// A table as read from one side: its columns and every row.
struct Table {
    std::string name;  // the catalogue's name of it
    ado::ResultSet rows;
};

int ColumnIndex(const ado::ResultSet& result, const std::string& name) {
    const std::string folded = ado::text::FoldCase(name);
    for (std::size_t c = 0; c < result.columns.size(); ++c)
        if (ado::text::FoldCase(result.columns[c]) == folded) return static_cast<int>(c);
    return -1;
}

// A column of the copy: its name on the side written, its definition there,
// and where its values come from (-1: NULL; -2: the row's place, for a key
// the file lacks).
struct Column {
    std::string name;
    std::string definition;
    int source;
};

// Columns that cannot be copied, collected over every table: refused all
// together, or left out with a warning each.
class Uncopyable {
public:
    explicit Uncopyable(bool skip) : skip_(skip) {}
    void Add(const std::string& table, const std::string& column, const std::string& why) {
        problems_.push_back("столбец «" + column + "» таблицы «" + table + "» " + why);
    }
    void Settle(CopyReport& report) const {
        if (problems_.empty()) return;
        if (!skip_) {
            std::string message = "Не все столбцы можно скопировать, ничего не записано:";
            for (const std::string& p : problems_) message += "\n  " + p;
            throw std::runtime_error(message + "\nЧтобы скопировать остальное без этих столбцов, укажите --skip-columns");
        }
        for (const std::string& p : problems_) report.warnings.push_back("пропущен " + p);
    }

private:
    bool skip_;
    std::vector<std::string> problems_;
};

// The value as the server takes it: a price kept as a real in the file goes
// as the decimal it displays (15 significant digits), not the binary fraction.
std::optional<std::string> ToServer(const rtl::Variant& value, bool price) {
    if (price && value.IsReal()) return rtl::RealText(value.AsReal(), 15);
    return ado::pg::ServerText(value);
}

std::string Names(const std::vector<Column>& columns) {
    std::string list;
    for (const Column& c : columns) list += (list.empty() ? "" : ", ") + QuoteIdentifier(c.name);
    return list;
}

}  // namespace

std::vector<std::string> ChangeCounterStatements(const std::vector<std::string>& tables) {
    // The function writes as its owner, whoever writes the table, so that a
    // role that may only change products needs no right on the counters; it
    // names everything with its schema and trusts no search path.
    std::vector<std::string> statements = {
        "CREATE TABLE IF NOT EXISTS torvinka_changes (table_schema text NOT NULL, table_name text NOT NULL, "
        "changes bigint NOT NULL DEFAULT 0, PRIMARY KEY (table_schema, table_name))",
        "GRANT SELECT ON torvinka_changes TO PUBLIC",
        "DO $do$ BEGIN EXECUTE format($f$"
        "CREATE OR REPLACE FUNCTION %1$I.torvinka_count_change() RETURNS trigger LANGUAGE plpgsql "
        "SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $b$ BEGIN "
        "INSERT INTO %1$I.torvinka_changes AS c VALUES (TG_TABLE_SCHEMA, TG_TABLE_NAME, 1) "
        "ON CONFLICT (table_schema, table_name) DO UPDATE SET changes = c.changes + 1; "
        "RETURN NULL; END $b$$f$, current_schema()); END $do$"};
    for (const std::string& table : tables)
        statements.push_back("CREATE OR REPLACE TRIGGER torvinka_changes AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE ON " +
                             QuoteIdentifier(table) + " FOR EACH STATEMENT EXECUTE FUNCTION torvinka_count_change()");
    return statements;
}

CopyReport CopyToServer(const fs::path& file, const std::string& conninfo, const CopyOptions& options) {
    std::error_code ec;
    if (!fs::exists(file, ec)) throw std::runtime_error("Файл «" + file.string() + "» не найден");
    CopyReport report;
    try {
        const auto source = ado::sqlite::Database::Open(file.string(), file.string(), true);
        const auto server = ado::pg::Database::Open(conninfo, false);
        Uncopyable uncopyable(options.skipColumns);
        std::vector<std::string> stored;  // the server's tables, as they will be named
        std::vector<std::pair<std::string, std::vector<std::optional<std::string>>>> tables, rows;
        for (const auto& category : catalogue::kCategories) {
            const std::string name(category.table);
            const auto from = source->FindTable(name);
            if (!from) throw std::runtime_error("В файле «" + file.string() + "» нет таблицы «" + name + "»");
            const ado::ResultSet read = source->Query("SELECT * FROM " + QuoteIdentifier(*from), {}, name);

            // The documented columns first, then every other one the file has.
            std::vector<Column> columns;
            for (const Documented& d : kDocumented) {
                const int at = ColumnIndex(read, d.name);
                columns.push_back({d.name, d.serverType, at >= 0 ? at : &d == &kDocumented[kKey] ? -2 : -1});
            }
            for (std::size_t c = 0; c < read.columns.size(); ++c) {
                const std::string& column = read.columns[c];
                if (std::any_of(kDocumented.begin(), kDocumented.end(),
                                [&](const Documented& d) { return ado::text::FoldCase(d.name) == ado::text::FoldCase(column); }))
                    continue;
                const std::string declared = read.declaredTypes[c];
                if (const auto type = ServerTypeFor(declared))
                    columns.push_back({column, *type, static_cast<int>(c)});
                else
                    uncopyable.Add(name, column,
                                   declared.empty() ? "без объявленного типа" : "типа " + declared + ": на сервере нет типа для него");
            }

            const auto to = server->FindTable(name);
            const std::string quoted = QuoteIdentifier(to.value_or(name));
            stored.push_back(to.value_or(name));
            if (!to) {
                std::string create = "CREATE TABLE " + quoted + " (";
                for (std::size_t c = 0; c < columns.size(); ++c)
                    create += (c ? ", " : "") + QuoteIdentifier(columns[c].name) + " " + columns[c].definition;
                tables.push_back({create + ")", {}});
            } else {
                // An existing table keeps its structure: each column goes into
                // its column of the same name, and one it lacks cannot go.
                const ado::ResultSet there = server->Query("SELECT * FROM " + quoted + " LIMIT 0", {}, name);
                std::erase_if(columns, [&](Column& c) {
                    const int at = ColumnIndex(there, c.name);
                    if (at >= 0) {
                        c.name = there.columns[static_cast<std::size_t>(at)];
                        return false;
                    }
                    if (c.source >= 0) uncopyable.Add(name, c.name, "не найден в таблице «" + *to + "» на сервере");
                    return true;
                });
                const ado::ResultSet count = server->Query("SELECT count(*) FROM " + quoted, {}, name);
                if (count.At(0, 0).AsInteger() > 0) {
                    if (!options.replace)
                        throw std::runtime_error("Таблица «" + *to + "» в базе данных «" + server->Name() +
                                                 "» не пуста; чтобы заменить её строки, укажите --replace");
                    tables.push_back({"TRUNCATE " + quoted, {}});
                }
            }
            // Many rows a statement: a round trip per row would dominate.
            constexpr int kBatch = 500;
            for (int first = 0; first < read.RowCount(); first += kBatch) {
                std::string insert = "INSERT INTO " + quoted + " (" + Names(columns) + ") VALUES ";
                std::vector<std::optional<std::string>> values;
                for (int r = first; r < std::min(read.RowCount(), first + kBatch); ++r) {
                    insert += r == first ? "(" : ", (";
                    for (std::size_t k = 0; k < columns.size(); ++k) {
                        const int at = columns[k].source;
                        values.push_back(at == -2   ? std::optional<std::string>(std::to_string(r + 1))
                                         : at == -1 ? std::nullopt
                                                    : ToServer(read.At(r, at), columns[k].name == kDocumented[kPrice].name));
                        insert += (k ? ", $" : "$") + std::to_string(values.size());
                    }
                    insert += ")";
                }
                rows.push_back({insert, std::move(values)});
            }
            report.tables.emplace_back(name, read.RowCount());
        }
        uncopyable.Settle(report);
        // The tables, then their counters (so that emptying and filling them
        // counts for the terminals that keep their old rows), then the rows.
        for (const std::string& statement : ChangeCounterStatements(stored)) tables.push_back({statement, {}});
        tables.insert(tables.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
        server->Write(tables);
    } catch (const ado::EDatabaseError& e) {
        throw std::runtime_error(e.what());
    }
    return report;
}

namespace {

struct SqliteCloser {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};

}  // namespace

CopyReport CopyToFile(const std::string& conninfo, const fs::path& file, const CopyOptions& options) {
    std::error_code ec;
    if (fs::exists(file, ec) && !options.replace)
        throw std::runtime_error("Файл «" + file.string() + "» уже есть; чтобы заменить его, укажите --replace");
    CopyReport report;
    std::vector<Table> tables;
    std::vector<std::vector<Column>> plans;
    Uncopyable uncopyable(options.skipColumns);
    try {
        const auto server = ado::pg::Database::Open(conninfo, true);
        for (const auto& category : catalogue::kCategories) {
            const std::string name(category.table);
            const auto stored = server->FindTable(name);
            if (!stored)
                throw std::runtime_error("В базе данных «" + server->Name() + "» нет таблицы «" + name + "»");
            Table table{name, server->Query("SELECT * FROM " + QuoteIdentifier(*stored), {}, name)};
            // The documented columns as the file's schema has them; the
            // others after them, each in the file's type for it.
            std::vector<Column> columns;
            for (const Documented& d : kDocumented) columns.push_back({d.name, "", ColumnIndex(table.rows, d.name)});
            for (std::size_t c = 0; c < table.rows.columns.size(); ++c) {
                const std::string& column = table.rows.columns[c];
                if (std::any_of(kDocumented.begin(), kDocumented.end(),
                                [&](const Documented& d) { return ado::text::FoldCase(d.name) == ado::text::FoldCase(column); }))
                    continue;
                const std::string& type = table.rows.declaredTypes[c];
                if (const auto fileType = FileTypeFor(type))
                    columns.push_back({column, *fileType, static_cast<int>(c)});
                else
                    uncopyable.Add(name, column, type.empty() ? "типа, которого программа не читает" : "типа " + type + ": в файле нет типа для него");
            }
            if (columns[kKey].source < 0)
                throw std::runtime_error("В таблице «" + *stored + "» базы данных «" + server->Name() + "» нет столбца «Код»");
            tables.push_back(std::move(table));
            plans.push_back(std::move(columns));
        }
    } catch (const ado::EDatabaseError& e) {
        throw std::runtime_error(e.what());
    }
    uncopyable.Settle(report);

    // Written beside the target and moved over it once complete.
    const fs::path partial = file.string() + ".part-" + std::to_string(std::random_device()());
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(partial.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    std::unique_ptr<sqlite3, SqliteCloser> db(raw);
    const auto fail = [&](const std::string& what) {
        const std::string message = "Не удалось записать файл «" + file.string() + "»: " + what;
        db.reset();
        fs::remove(partial, ec);
        throw std::runtime_error(message);
    };
    if (rc != SQLITE_OK) fail(raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc));
    const auto exec = [&](const std::string& sql) {
        if (sqlite3_exec(db.get(), sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) fail(sqlite3_errmsg(db.get()));
    };
    exec("BEGIN");
    for (std::size_t t = 0; t < tables.size(); ++t) {
        const Table& table = tables[t];
        const std::vector<Column>& columns = plans[t];
        std::string create = catalogue::CategoryTableSql(table.name);
        create.pop_back();  // the closing parenthesis
        for (std::size_t c = kDocumented.size(); c < columns.size(); ++c)
            create += ", " + QuoteIdentifier(columns[c].name) + " " + columns[c].definition;
        exec(create + ")");
        std::string marks;
        for (std::size_t c = 0; c < columns.size(); ++c) marks += c ? ", ?" : "?";
        sqlite3_stmt* insert = nullptr;
        const std::string sql =
            "INSERT INTO " + QuoteIdentifier(table.name) + " (" + Names(columns) + ") VALUES (" + marks + ")";
        if (sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &insert, nullptr) != SQLITE_OK) fail(sqlite3_errmsg(db.get()));
        for (int r = 0; r < table.rows.RowCount(); ++r) {
            for (std::size_t k = 0; k < columns.size(); ++k) {
                const int at = static_cast<int>(k + 1);
                const rtl::Variant v = columns[k].source >= 0 ? table.rows.At(r, columns[k].source) : rtl::Variant();
                if (v.IsNull()) {
                    sqlite3_bind_null(insert, at);
                } else if (v.IsInteger()) {
                    sqlite3_bind_int64(insert, at, v.AsInteger());
                } else if (v.IsCurrency() || v.IsReal()) {
                    // Whole amounts as integers, the others as reals, as the
                    // program's own files hold them.
                    if (v.IsCurrency() && v.AsCurrency().scaled % 10000 == 0)
                        sqlite3_bind_int64(insert, at, v.AsCurrency().scaled / 10000);
                    else
                        sqlite3_bind_double(insert, at, v.ToDouble());
                } else {
                    const std::string s = v.ToString();
                    sqlite3_bind_text(insert, at, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
                }
            }
            const int step = sqlite3_step(insert);
            sqlite3_reset(insert);
            if (step != SQLITE_DONE) {
                sqlite3_finalize(insert);
                fail(sqlite3_errmsg(db.get()));
            }
        }
        sqlite3_finalize(insert);
        report.tables.emplace_back(table.name, table.rows.RowCount());
    }
    exec("COMMIT");
    db.reset();
    fs::rename(partial, file, ec);
    if (ec) {
        fs::remove(partial, ec);
        throw std::runtime_error("Не удалось записать файл «" + file.string() + "»: " + ec.message());
    }
    return report;
}

}  // namespace tools
