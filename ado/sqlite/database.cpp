#include "ado/sqlite/database.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <new>
#include <string_view>

#include "ado/dataset/db.h"
#include "ado/dataset/loaded_rows.h"
#include "ado/jet/load.h"
#include "ado/sqlite/messages.h"
#include "ado/sql_scan.h"
#include "ado/text/text.h"

namespace ado::sqlite {

namespace {

struct StatementFinalizer {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

struct CachedPattern {
    text::LikePattern pattern;
    char32_t escape;
};

// like(pattern, value[, escape]). The folded pattern is kept with the statement
// (auxdata of argument 0) for as long as SQLite sees the same pattern, which for
// a bound parameter is the whole run of the statement.
void LikeFunction(sqlite3_context* context, int argc, sqlite3_value** argv) {
    for (int i = 0; i < argc; ++i)
        if (sqlite3_value_type(argv[i]) == SQLITE_NULL) return sqlite3_result_null(context);
    char32_t escape = 0;
    if (argc == 3) {
        // One character, whatever its length in UTF-8.
        const auto* e = sqlite3_value_text(argv[2]);
        const int length = sqlite3_value_bytes(argv[2]);
        int i = 0;
        UChar32 c = -1;
        if (length > 0) U8_NEXT(e, i, length, c);
        if (c < 0 || i != length) return sqlite3_result_error(context, "ESCAPE expression must be a single character", -1);
        escape = static_cast<char32_t>(c);
    }
    auto* cached = static_cast<CachedPattern*>(sqlite3_get_auxdata(context, 0));
    if (!cached || cached->escape != escape) {
        const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
        cached = new CachedPattern{text::LikePattern(std::string_view(p, static_cast<std::size_t>(sqlite3_value_bytes(argv[0]))), escape), escape};
        sqlite3_set_auxdata(context, 0, cached, [](void* p) { delete static_cast<CachedPattern*>(p); });
        // set_auxdata may have freed it at once (out of memory); ask again.
        cached = static_cast<CachedPattern*>(sqlite3_get_auxdata(context, 0));
        if (!cached) return sqlite3_result_error_nomem(context);
    }
    const auto* v = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
    const std::string_view value(v ? v : "", static_cast<std::size_t>(sqlite3_value_bytes(argv[1])));
    sqlite3_result_int(context, cached->pattern.Matches(value) ? 1 : 0);
}

int RussianCollation(void*, int lengthA, const void* a, int lengthB, const void* b) {
    return text::Compare(std::string_view(static_cast<const char*>(a), static_cast<std::size_t>(lengthA)),
                         std::string_view(static_cast<const char*>(b), static_cast<std::size_t>(lengthB)));
}

std::string ReadHeader(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string header(100, '\0');
    in.read(header.data(), static_cast<std::streamsize>(header.size()));
    header.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return header;
}

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

bool IsCurrencyType(std::string type) {
    for (char& c : type) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // "CURRENCY TEXT" too: the Access reader stores money as exact text under a
    // type whose affinity keeps it text (a bare CURRENCY would turn it into a double).
    return type.rfind("CURRENCY", 0) == 0 || type == "MONEY";
}

bool IsNumericType(std::string type) {
    for (char& c : type) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return type == "NUMERIC";
}

void Bind(sqlite3_stmt* statement, int index, const rtl::Variant& value) {
    if (value.IsNull()) {
        sqlite3_bind_null(statement, index);
    } else if (value.IsInteger()) {
        sqlite3_bind_int64(statement, index, value.AsInteger());
    } else if (value.IsReal()) {
        sqlite3_bind_double(statement, index, value.AsReal());
    } else if (value.IsCurrency()) {
        const std::int64_t scaled = value.AsCurrency().scaled;
        if (scaled % 10000 == 0)
            sqlite3_bind_int64(statement, index, scaled / 10000);
        else
            sqlite3_bind_double(statement, index, static_cast<double>(scaled) / 10000.0);
    } else {
        const std::string_view t = value.AsText();
        sqlite3_bind_text(statement, index, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
    }
}

// The engine's failure as our message: a missing table or column is named as
// such, anything else keeps the engine's words after ours.
[[noreturn]] void FailQuery(sqlite3* db, const std::string& fileName, const std::string& who) {
    const std::string engine = sqlite3_errmsg(db);
    if (sqlite3_errcode(db) == SQLITE_NOMEM)
        throw EDatabaseError("Недостаточно памяти для запроса набора данных «" + who + "» к файлу «" + fileName + "»");
    if (StartsWith(engine, "no such table: "))
        throw EDatabaseError("Таблица «" + engine.substr(15) + "» не найдена в файле «" + fileName + "» (" + engine + ")");
    if (StartsWith(engine, "no such column: "))
        throw EDatabaseError("Поле «" + engine.substr(16) + "» не найдено в файле «" + fileName +
                             "» (набор данных «" + who + "»; " + engine + ")");
    throw EDatabaseError("Ошибка запроса набора данных «" + who + "» к файлу «" + fileName + "»: " + EngineMessage(db));
}

// A result that went past the budget: named by its data set, its table and the file.
[[noreturn]] void OverBudget(const std::string& who, const std::string& table, const std::string& fileName,
                             bool rows, const ResultBudget& budget) {
    throw EDatabaseError("Набор данных «" + who + "» (" + (table.empty() ? "" : "таблица «" + table + "», ") +
                         "файл «" + fileName + "») не открыт: результат запроса превысил предел в " +
                         (rows ? std::to_string(budget.rows) + " строк" : std::to_string(budget.bytes >> 20) + " МБ") +
                         ". Столько программа не держит в памяти; проверьте таблицу или запрос.");
}

// The INTEGER PRIMARY KEY of `table`, if it has one (the row's identity).
std::string IntegerKeyOf(sqlite3* db, const char* schema, const std::string& table) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT name, type, pk FROM pragma_table_info(?1, ?2) WHERE pk > 0", -1, &raw, nullptr) != SQLITE_OK)
        return {};
    Statement statement(raw);
    sqlite3_bind_text(raw, 1, table.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(raw, 2, schema, -1, SQLITE_TRANSIENT);
    std::string key;
    int keys = 0;
    while (sqlite3_step(raw) == SQLITE_ROW) {
        ++keys;
        std::string type = reinterpret_cast<const char*>(sqlite3_column_text(raw, 1));
        for (char& c : type) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (type == "INTEGER") key = reinterpret_cast<const char*>(sqlite3_column_text(raw, 0));
    }
    return keys == 1 ? key : std::string();
}

// Whether `table` of the main database was created WITHOUT ROWID.
bool WithoutRowid(sqlite3* db, const std::string& table) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT wr FROM pragma_table_list WHERE schema = 'main' AND name = ?1", -1, &raw,
                           nullptr) != SQLITE_OK)
        return false;
    Statement statement(raw);
    sqlite3_bind_text(raw, 1, table.c_str(), -1, SQLITE_TRANSIENT);
    return sqlite3_step(raw) == SQLITE_ROW && sqlite3_column_int(raw, 0) != 0;
}

// The name `table`'s rowid can be read by: the first of rowid, _rowid_ and
// oid that no column takes; "" for a WITHOUT ROWID table, and when every one
// is taken.
std::string RowidName(sqlite3* db, const std::string& table) {
    if (WithoutRowid(db, table)) return {};
    for (const char* name : {"rowid", "_rowid_", "oid"}) {
        sqlite3_stmt* raw = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT 1 FROM pragma_table_info(?1, 'main') WHERE name = ?2 COLLATE NOCASE", -1,
                               &raw, nullptr) != SQLITE_OK)
            return {};
        Statement statement(raw);
        sqlite3_bind_text(raw, 1, table.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(raw, 2, name, -1, SQLITE_STATIC);
        if (sqlite3_step(raw) != SQLITE_ROW) return name;
    }
    return {};
}

// The file's schema version: it moves with every change of the schema, and
// with a VACUUM, which may give the rows of a table without an INTEGER
// PRIMARY KEY other rowids.
std::int64_t SchemaVersion(sqlite3* db) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA schema_version", -1, &raw, nullptr) != SQLITE_OK) return -1;
    Statement statement(raw);
    return sqlite3_step(raw) == SQLITE_ROW ? sqlite3_column_int64(raw, 0) : -1;
}

// Columns, declared types and where every column comes from; the table and
// its key only when every column comes from one table.
void Describe(sqlite3* db, sqlite3_stmt* statement, ResultSet& result) {
    const int n = sqlite3_column_count(statement);
    std::string table, schema;
    bool oneTable = n > 0;
    for (int c = 0; c < n; ++c) {
        result.columns.emplace_back(sqlite3_column_name(statement, c));
        const char* type = sqlite3_column_decltype(statement, c);
        result.declaredTypes.emplace_back(type ? type : "");
        const char* origin = sqlite3_column_origin_name(statement, c);
        result.originColumns.emplace_back(origin ? origin : "");
        const char* t = sqlite3_column_table_name(statement, c);
        const char* s = sqlite3_column_database_name(statement, c);
        if (!t || !s || (c > 0 && (table != t || schema != s))) oneTable = false;
        else if (c == 0) table = t, schema = s;
    }
    result.cells = CellStore(n);
    if (!oneTable) return;
    result.table = table;
    const std::string key = IntegerKeyOf(db, schema.c_str(), table);
    for (int c = 0; c < n && !key.empty(); ++c)
        if (result.originColumns[static_cast<std::size_t>(c)] == key) result.keyColumn = c;
}

// Steps through every row; returns the last sqlite3_step code (SQLITE_DONE
// when all went well). Calls `overBudget` (which throws) before a row past
// `budget` would be loaded. With `rowids`, the statement gives each row's
// rowid behind the result's columns, and it goes there. The index the result
// builds as it loads (ResultSet::ahead) gets each row once it is filled.
int Load(sqlite3_stmt* statement, ResultSet& result, const ResultBudget& budget,
         const std::function<void()>& overBudget, std::vector<std::int64_t>* rowids = nullptr) {
    const int n = static_cast<int>(result.columns.size());
    std::vector<char> currency(static_cast<std::size_t>(n));
    for (int c = 0; c < n; ++c) currency[static_cast<std::size_t>(c)] = IsCurrencyType(result.declaredTypes[static_cast<std::size_t>(c)]);
    // A NUMERIC column (a price of our own format) may hold an amount too
    // precise for a REAL as its exact decimal in a BLOB, where NUMERIC
    // affinity cannot round it (tools/mdb_to_sqlite.cpp writes such): it reads
    // as that exact amount.
    std::vector<char> numeric(static_cast<std::size_t>(n));
    for (int c = 0; c < n; ++c) numeric[static_cast<std::size_t>(c)] = IsNumericType(result.declaredTypes[static_cast<std::size_t>(c)]);
    const std::uint64_t rowBytes = sizeof(rtl::Variant) * static_cast<std::uint64_t>(n);
    std::uint64_t bytes = 0;
    IndexAhead* const ahead = result.ahead.get();
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        bytes += rowBytes;
        if (result.cells.Rows() >= budget.rows || bytes > budget.bytes) overBudget();
        rtl::Variant* row = result.cells.AppendRow();
        if (rowids) rowids->push_back(sqlite3_column_int64(statement, n));
        for (int c = 0; c < n; ++c) {
            // One sqlite3_column_* call per cell: each such call has a fixed
            // cost (error state, locking) that the sqlite3_value_* reads lack.
            // The value is unprotected, which is safe on a NOMUTEX handle.
            sqlite3_value* value = sqlite3_column_value(statement, c);
            const bool money = currency[static_cast<std::size_t>(c)];
            switch (sqlite3_value_type(value)) {
            case SQLITE_INTEGER: {
                const std::int64_t v = sqlite3_value_int64(value);
                row[c] = money ? rtl::Variant(rtl::Currency{v * 10000}) : rtl::Variant(v);
                break;
            }
            case SQLITE_FLOAT: {
                const double v = sqlite3_value_double(value);
                row[c] = money ? rtl::Variant(rtl::Currency{std::llround(v * 10000.0)}) : rtl::Variant(v);
                break;
            }
            case SQLITE_TEXT:
            case SQLITE_BLOB: {
                const bool exact = money || (numeric[static_cast<std::size_t>(c)] && sqlite3_value_type(value) == SQLITE_BLOB);
                const auto* p = static_cast<const char*>(sqlite3_value_blob(value));
                const std::string_view v(p ? p : "", static_cast<std::size_t>(sqlite3_value_bytes(value)));
                std::optional<rtl::Currency> amount;
                if (exact && (amount = rtl::Currency::Parse(v))) {
                    row[c] = *amount;
                } else {
                    result.cells.SetText(row[c], v);
                    bytes += v.size();
                }
                break;
            }
            default:
                break;  // NULL: the cell already is
            }
        }
        if (ahead) ahead->Add(row);
    }
    if (ahead && rc == SQLITE_DONE) ahead->End();
    return rc;
}

// Authorizer: notes the table of every column read in the main database, and
// allows everything. A table read for its rows alone (count(*), a join's other
// side) comes with an empty column and no database name.
int CollectTablesRead(void* context, int action, const char* table, const char*, const char* schema, const char*) {
    if (action == SQLITE_READ && table && (!schema || std::strcmp(schema, "main") == 0)) {
        auto& tables = *static_cast<std::vector<std::string>*>(context);
        if (std::find(tables.begin(), tables.end(), table) == tables.end()) tables.emplace_back(table);
    }
    return SQLITE_OK;
}

}  // namespace

void InstallTextFunctions(sqlite3* db) {
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    int rc = sqlite3_create_function_v2(db, "like", 2, flags, nullptr, LikeFunction, nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_create_function_v2(db, "like", 3, flags, nullptr, LikeFunction, nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_create_collation_v2(db, kOrderCollation, SQLITE_UTF8, nullptr, RussianCollation, nullptr);
    if (rc != SQLITE_OK)
        throw EDatabaseError("Не удалось настроить сравнение текста в базе данных: " + EngineMessage(db));
}

std::unique_ptr<Database> Database::Open(const std::string& path, const std::string& fileName, bool readOnly) {
    const std::string header = ReadHeader(path);
    Handle db;
    std::unique_ptr<jet::MemoryCopy> copy;
    if (jet::IsJetHeader(header)) {
        db = jet::OpenMemory(path);
        copy = std::make_unique<jet::MemoryCopy>(path, db.get());
        readOnly = true;
    } else {
        sqlite3* raw = nullptr;
        // Never SQLITE_OPEN_CREATE. NOMUTEX: a connection is used by one thread
        // at a time (the window's), so the per-call locking of every
        // sqlite3_column_* would only cost (a tenth of a full load).
        const int flags = (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX;
        const int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
        db.reset(raw);
        if (rc != SQLITE_OK) {
            const std::string engine = EngineMessage(raw, rc);
            std::error_code ignored;
            if (!std::filesystem::exists(path, ignored))
                throw EDatabaseError("Файл базы данных «" + fileName + "» не найден: " + engine);
            throw EDatabaseError("Не удалось открыть файл базы данных «" + fileName + "»: " + engine);
        }
    }
    std::unique_ptr<Database> database(new Database(std::move(db), fileName, readOnly));
    database->jet_ = std::move(copy);
    InstallTextFunctions(database->Raw());
    database->Exec("PRAGMA query_only = 1");
    // Read pages through a memory map rather than a copy per read (it does
    // not write to the file). The page cache stays at SQLite's default: a
    // larger one lets ORDER BY sort a whole category in one piece, which
    // measured slower than SQLite's spilling in cache-sized runs.
    database->Exec("PRAGMA mmap_size = 268435456");
    // SQLite reads the file only at the first statement; read the schema now so
    // that a file which is no database fails here and not at the first query.
    if (sqlite3_exec(database->Raw(), "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) != SQLITE_OK) {
        const std::string engine = EngineMessage(database->Raw());
        if (sqlite3_errcode(database->Raw()) == SQLITE_NOTADB)
            throw EDatabaseError("Файл «" + fileName + "» не является базой данных: " + engine);
        throw EDatabaseError("Не удалось прочитать файл базы данных «" + fileName + "»: " + engine);
    }
    return database;
}

Database::Database(Handle db, std::string fileName, bool readOnly)
    : db_(std::move(db)), fileName_(std::move(fileName)), readOnly_(readOnly) {}

Database::~Database() = default;

void Database::Exec(const char* sql) const {
    if (sqlite3_exec(db_.get(), sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        throw EDatabaseError("Ошибка базы данных в файле «" + fileName_ + "»: " + EngineMessage(db_.get()));
}

std::optional<std::string> Database::FindTable(const std::string& name) const {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db_.get(), "SELECT name FROM sqlite_master WHERE type IN ('table', 'view')", -1, &raw, nullptr) != SQLITE_OK)
        return std::nullopt;
    Statement statement(raw);
    const std::string folded = text::FoldCase(name);
    std::optional<std::string> found;
    while (sqlite3_step(raw) == SQLITE_ROW) {
        std::string stored = reinterpret_cast<const char*>(sqlite3_column_text(raw, 0));
        if (stored == name) return stored;
        if (!found && text::FoldCase(stored) == folded) found = std::move(stored);
    }
    return found;
}

// The copy is written only here, query_only lifted while it fills.
void Database::WriteCopy(const std::vector<std::string>& tables,
                         const std::function<void(const std::string&)>& fill) const {
    Exec("PRAGMA query_only = 0");
    std::string filling;
    try {
        for (const std::string& table : tables) fill(filling = table);
    } catch (const std::bad_alloc&) {
        Exec("PRAGMA query_only = 1");
        throw EDatabaseError("Недостаточно памяти, чтобы прочитать таблицу «" + filling + "» файла «" + fileName_ + "»");
    } catch (...) {
        Exec("PRAGMA query_only = 1");
        throw;
    }
    Exec("PRAGMA query_only = 1");
}

void Database::FillTablesRead(const std::vector<std::string>& tables) const {
    // Most statements read tables filled already: nothing to lift query_only for.
    if (!jet_ || std::none_of(tables.begin(), tables.end(), [this](const std::string& t) { return jet_->Pending(t); }))
        return;
    WriteCopy(tables, [this](const std::string& table) { jet_->Fill(table); });
}

std::optional<std::uint64_t> Database::PreviewCopy(const std::string& table) const {
    if (!jet_ || !jet_->Pending(table)) return std::nullopt;
    std::uint64_t rows = 0;
    WriteCopy({table}, [&](const std::string& name) { rows = jet_->Preview(name); });
    return rows;
}

// Table names in query text: SQLite matches identifiers regardless of case for
// ASCII letters only, so "Select * FROM акустика" would not find "Акустика".
// Before preparing, every table name that follows FROM or JOIN (ado/sql_scan.h
// reads the text, skipping literals, quoted text, comments and parameters) is
// looked up in the schema with full case folding and, when it differs from the
// stored name, replaced by that name in quotes. Nothing else of the text is
// rewritten; a name not in the schema stays as written and SQLite reports it.
//
// A statement that loads a whole table ("SELECT * FROM t") keeps its rows
// (LoadedTables) at the file's data version, and while the version stays the
// same, loading the table again gives those rows, indexed already. A search on
// that table ("SELECT * FROM t WHERE c LIKE :p ORDER BY c") is answered from
// the kept rows; when the version changed, or the table was never loaded, the
// table is loaded (and kept) again first. So every statement still sees the
// file as it is at that moment, as it would through the engine: the same
// rows, in the same order (the engine's sorter keeps rows of equal names in
// table order, as the index does).
//
// The whole table of an Access file is read straight from the file
// (ReadStraight) rather than copied into SQLite and stepped out again.
ResultSet Database::Query(const std::string& sql, const Parameters& parameters, const std::string& who) const {
    const auto run = [&](const std::string& text, const Parameters& bound, const LoadedTables::Follow& follow) {
        if (std::optional<ResultSet> straight = ReadStraight(text, who)) return std::move(*straight);
        return Run(text, bound, who, true, follow);
    };
    if (std::optional<ResultSet> answered = loaded_.Answer(*this, sql, parameters, run)) return std::move(*answered);
    return Run(sql, parameters, who);
}

std::optional<std::uint64_t> Database::TableVersion(const std::string&) const { return DataVersion(); }

void Database::DeclareColumnUse(const ColumnUse& use) { loaded_.Declare(use); }

ResultSet Database::FirstRow(const std::string& table, const std::string& who) const {
    const std::string sql = "SELECT * FROM " + sql::QuoteIdentifier(table) + " LIMIT 1";
    if (const std::optional<std::string> stored = FindTable(table); stored && PreviewCopy(*stored))
        return Run(sql, {}, who, false);
    return Query(sql, {}, who);
}

std::optional<Database::Preview> Database::PreviewQuery(const std::string& sql, const Parameters& parameters,
                                                         const std::string& who) const {
    const std::optional<sql::TableQuery> shape = sql::ReadTableQuery(sql);
    if (!shape || !shape->column.empty()) return std::nullopt;
    const std::optional<std::string> stored = FindTable(shape->table);
    if (!stored) return std::nullopt;
    // Kept and unchanged: Query gives the whole result at once, reading nothing.
    if (loaded_.Has(*stored, DataVersion())) return std::nullopt;
    const std::string table = sql::QuoteIdentifier(*stored);
    Preview preview;
    // An Access table not yet copied gives its first row and the count its
    // definition holds: the copy waits for the first read of its rows.
    const std::optional<std::uint64_t> copyRows = PreviewCopy(*stored);
    if (copyRows && *copyRows > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) return std::nullopt;
    // Its rows are read meanwhile, on a thread of their own: in the
    // catalogue, while the sign-in window waits for its user.
    if (copyRows) jet_->ReadAhead(*stored, CurrentResultBudget());
    preview.first = Run("SELECT * FROM " + table + " LIMIT 1", parameters, who, !copyRows);
    if (preview.first.table != *stored) return std::nullopt;  // a view: loaded at once
    // A file's table is not counted: the rows, read at their first use, tell.
    if (copyRows) preview.rows = static_cast<int>(*copyRows);
    return preview;
}

std::optional<ResultSet> Database::ReadStraight(const std::string& sql, const std::string& who) const {
    if (!jet_) return std::nullopt;
    const std::optional<sql::TableQuery> shape = sql::ReadTableQuery(sql);
    if (!shape || !shape->column.empty()) return std::nullopt;
    const std::optional<std::string> stored = FindTable(shape->table);
    if (!stored || !jet_->ReadsStraight(*stored)) return std::nullopt;
    // The columns as the engine describes the copy's table, its rows left alone.
    const std::string select = "SELECT * FROM " + sql::QuoteIdentifier(*stored);
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db_.get(), select.c_str(), -1, &raw, nullptr) != SQLITE_OK) FailQuery(db_.get(), fileName_, who);
    const Statement statement(raw);
    ResultSet result;
    Describe(db_.get(), raw, result);
    const ResultBudget budget = CurrentResultBudget();
    jet::TableRows rows;
    try {
        rows = jet_->ReadRows(*stored, budget);
    } catch (const std::bad_alloc&) {
        throw EDatabaseError("Недостаточно памяти, чтобы прочитать таблицу «" + *stored + "» файла «" + fileName_ + "»");
    }
    if (rows.limit != jet::TableRows::Limit::None)
        OverBudget(who, *stored, fileName_, rows.limit == jet::TableRows::Limit::Rows, budget);
    result.cells = std::move(rows.cells);
    return result;
}

std::uint64_t Database::DataVersion() const {
    sqlite3_stmt* raw = nullptr;
    std::int64_t dataVersion = -1;
    if (sqlite3_prepare_v2(db_.get(), "PRAGMA data_version", -1, &raw, nullptr) == SQLITE_OK) {
        Statement statement(raw);
        if (sqlite3_step(raw) == SQLITE_ROW) dataVersion = sqlite3_column_int64(raw, 0);
    }
    return (static_cast<std::uint64_t>(dataVersion) << 32) ^ writes_;
}

ResultSet Database::Run(const std::string& sql, const Parameters& parameters, const std::string& who,
                        bool fillTables, const LoadedTables::Follow& follow) const {
    std::vector<std::string> named;  // the tables the text names, as stored, for messages
    const std::string resolved = sql::CollateOrderBy(sql::ReplaceTableNames(sql, [&](const std::string& name) -> std::optional<std::string> {
        auto stored = FindTable(name);
        if (stored) named.push_back(*stored);
        if (stored && *stored == name) return std::nullopt;
        return stored;
    }), kOrderCollation);
    // A Jet file's tables the text names are filled first: a damaged one
    // (whose copy has no columns) then fails with its damage, not with a
    // column SQLite cannot find in it.
    if (fillTables) FillTablesRead(named);
    sqlite3_stmt* raw = nullptr;
    // The tables of a Jet file the statement reads, as SQLite's authorizer
    // reports them while preparing (through views and subqueries too), so that
    // they are filled before the first step.
    std::vector<std::string> tablesRead;
    const bool collect = jet_ && fillTables;
    if (collect) sqlite3_set_authorizer(db_.get(), CollectTablesRead, &tablesRead);
    const int prepared = sqlite3_prepare_v2(db_.get(), resolved.c_str(), static_cast<int>(resolved.size()), &raw, nullptr);
    if (collect) sqlite3_set_authorizer(db_.get(), nullptr, nullptr);
    if (prepared != SQLITE_OK) FailQuery(db_.get(), fileName_, who);
    Statement statement(raw);
    if (!raw) throw EDatabaseError("Запрос набора данных «" + who + "» пуст");
    FillTablesRead(tablesRead);

    const auto bindAll = [&](sqlite3_stmt* to) {
        for (int i = 1; i <= sqlite3_bind_parameter_count(to); ++i) {
            const char* marker = sqlite3_bind_parameter_name(to, i);
            if (!marker || marker[0] != ':')
                throw EDatabaseError("Запрос набора данных «" + who + "» содержит параметр без имени; ожидались «:имя»");
            const std::string name = text::FoldCase(marker + 1);
            auto it = std::find_if(parameters.begin(), parameters.end(),
                                   [&](const auto& p) { return text::FoldCase(p.first) == name; });
            if (it == parameters.end())
                throw EDatabaseError("Параметру «" + std::string(marker + 1) + "» запроса набора данных «" + who +
                                     "» не задано значение");
            Bind(to, i, it->second);
        }
    };
    bindAll(raw);

    ResultSet result;
    Describe(db_.get(), raw, result);
    // While editing, a whole-table load or a search of a table without an
    // INTEGER PRIMARY KEY reads each row's rowid too, behind the table's
    // columns, so that an edited row can be written back by it. Browsing
    // reads the statement as it stands.
    std::vector<std::int64_t> rowids;
    Statement withRowid;
    if (editing_ && !readOnly_ && !result.table.empty() && result.keyColumn < 0)
        if (const std::optional<sql::TableQuery> shape = sql::ReadTableQuery(sql);
            shape && FindTable(shape->table) == result.table) {
            const std::string name = RowidName(db_.get(), result.table);
            const std::vector<sql::Piece> pieces = sql::Pieces(resolved);
            // "SELECT *, rowid FROM …": the star is the statement's second piece.
            if (!name.empty() && pieces.size() > 1 &&
                std::string_view(resolved).substr(pieces[1].begin, pieces[1].end - pieces[1].begin) == "*") {
                const std::string text = resolved.substr(0, pieces[1].end) + ", " + name + resolved.substr(pieces[1].end);
                const int n = static_cast<int>(result.columns.size());
                sqlite3_stmt* rawRowid = nullptr;
                if (sqlite3_prepare_v2(db_.get(), text.c_str(), static_cast<int>(text.size()), &rawRowid, nullptr) ==
                    SQLITE_OK) {
                    withRowid.reset(rawRowid);
                    const char* table = sqlite3_column_table_name(rawRowid, n);
                    if (sqlite3_column_count(rawRowid) == n + 1 && table && result.table == table) {
                        bindAll(rawRowid);
                        result.rowidName = name;
                        result.rowidsSchema = SchemaVersion(db_.get());
                        raw = rawRowid;
                    }
                }
            }
        }
    if (follow) result.ahead = follow(result);
    const ResultBudget budget = CurrentResultBudget();
    const auto overBudget = [&] {
        std::string table = result.table;
        if (table.empty() && !named.empty()) table = named.front();
        OverBudget(who, table, fileName_, result.cells.Rows() >= budget.rows, budget);
    };
    int rc = SQLITE_OK;
    try {
        rc = Load(raw, result, budget, overBudget, result.rowidName.empty() ? nullptr : &rowids);
    } catch (const std::bad_alloc&) {
        result.ahead.reset();  // it reads the cells: stopped before they go
        result = ResultSet();
        throw EDatabaseError("Недостаточно памяти, чтобы открыть набор данных «" + who + "» файла «" + fileName_ + "»");
    }
    if (rc != SQLITE_DONE) FailQuery(db_.get(), fileName_, who);
    if (!result.rowidName.empty()) result.rowids = std::make_shared<const std::vector<std::int64_t>>(std::move(rowids));
    return result;
}

void Database::CheckWritable(const std::string& who) const {
    (void)who;
    if (!readOnly_) return;
    if (jet_)
        throw EDatabaseError("Файл «" + fileName_ + "» открыт только для чтения: это файл Access, а изменять программа "
                             "может только каталог своего формата. Преобразуйте его командой «torvinka-mdb-to-sqlite " +
                             fileName_ + " новый.mdb» и поставьте новый файл на место «" + fileName_ +
                             "» (старый сохраните). Ничего не изменено.");
    throw EDatabaseError("Файл «" + fileName_ + "» открыт только для чтения");
}

void Database::CheckRowsWritable(const ResultSet& result, const std::string& who) const {
    CheckWritable(who);
    if (!result.table.empty() && !result.Keyed() && WithoutRowid(db_.get(), result.table))
        throw EDatabaseError("Запись набора данных «" + who + "» нельзя сохранить: у таблицы «" + result.table +
                             "» файла «" + fileName_ + "» нет ни поля INTEGER PRIMARY KEY, ни rowid (она создана "
                             "WITHOUT ROWID), и программе не по чему найти её строку. Ничего не изменено. Чтобы "
                             "изменять эту таблицу в программе, создайте её заново с полем «Код» INTEGER PRIMARY KEY.");
    ado::Database::CheckRowsWritable(result, who);
}

bool Database::DeclareEditing(bool editing) {
    const bool started = editing && !editing_;
    editing_ = editing;
    if (!started || readOnly_) return false;
    // Kept rows read without their rowids would be handed out again as they are.
    loaded_.ForgetUnwritable();
    return true;
}

namespace {

// How long a write waits for another program's write lock on the file before
// it gives up, telling the user.
constexpr int kWriteLockWaitMs = 3000;

}  // namespace

std::vector<std::vector<rtl::Variant>> Database::WriteTables(const std::vector<TableChanges>& tables,
                                                           const std::string& who) const {
    CheckWritable(who);
    std::vector<std::vector<rtl::Variant>> keys(tables.size());
    bool anything = false;
    for (std::size_t t = 0; t < tables.size(); ++t)
        for (const RowChange& change : tables[t].changes) {
            keys[t].push_back(change.key);
            anything = anything || change.insert || !change.columns.empty();
        }
    if (!anything) return keys;  // nothing changed: nothing to write
    for (const TableChanges& t : tables)
        if (std::any_of(t.changes.begin(), t.changes.end(), [](const RowChange& c) { return c.insert || !c.columns.empty(); }))
            CheckRowsWritable(*t.result, who);
    static constexpr SameValue kSame{"IS", " COLLATE BINARY"};
    const std::string keyKind = KeyKind();
    const WriteStatements statements = MakeWriteStatements(tables, who, keyKind, '?', kSame);
    ++writes_;  // kept tables are stale from here, unless the write is carried into them below
    // The versions of the data just before this write and just after it,
    // read under the write lock, so that no other program's commit can fall
    // between them: our own commit leaves data_version as it is.
    std::uint64_t before = 0, after = 0;

    // The only place the layer writes: lift query_only for one transaction and
    // put it back whatever happens; wait a while for another program's lock.
    Exec("PRAGMA query_only = 0");
    sqlite3_busy_timeout(db_.get(), kWriteLockWaitMs);
    std::string failure;
    std::size_t failedTable = 0;
    std::optional<EUpdateConflict> conflict;
    const auto engineFailure = [&] {
        const int code = sqlite3_errcode(db_.get()) & 0xFF;
        if (code == SQLITE_BUSY || code == SQLITE_LOCKED)
            return "файл занят: другая программа записывает в него уже " + std::to_string(kWriteLockWaitMs / 1000) +
                   " с. Изменение не сохранено и осталось на экране; сохраните его ещё раз позже (" +
                   EngineMessage(db_.get()) + ")";
        return EngineMessage(db_.get());
    };
    if (sqlite3_exec(db_.get(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
        failure = engineFailure();
    } else {
        after = DataVersion();
        before = after ^ writes_ ^ (writes_ - 1);
        for (std::size_t t = 0; t < tables.size() && failure.empty() && !conflict; ++t) {
            const ResultSet& result = *tables[t].result;
            const std::vector<RowChange>& changes = tables[t].changes;
            failedTable = t;
            // Rows known by their rowid are found by it only while no VACUUM
            // (which may renumber them) came between their load and this write.
            if (result.keyColumn < 0 && result.rowids && result.rowidsSchema != SchemaVersion(db_.get()) &&
                std::any_of(changes.begin(), changes.end(), [](const RowChange& c) { return !c.insert && !c.columns.empty(); })) {
                conflict = EUpdateConflict(
                    "Запись таблицы «" + result.table + "» не сохранена: файл «" + fileName_ +
                        "» перестроен другой программой (VACUUM или изменение структуры), пока её изменяли здесь, и "
                        "строки таблицы без поля INTEGER PRIMARY KEY могли получить другие номера (rowid). Изменение "
                        "не сохранено: загрузите строки заново (в каталоге — кнопкой категории) и повторите его.",
                    std::nullopt);
                break;
            }
            // Changes of one kind share their statement: prepared once, reset
            // between rows (a price list changes thousands of rows alike).
            Statement statement;
            int prepared = -1;
            for (std::size_t n = 0; n < changes.size() && failure.empty() && !conflict; ++n) {
                const RowChange& change = changes[n];
                const int text = statements.of[t][n];
                if (text < 0) continue;
                if (prepared == text) {
                    sqlite3_reset(statement.get());
                    sqlite3_clear_bindings(statement.get());
                } else {
                    sqlite3_stmt* raw = nullptr;
                    const std::string& sql = statements.texts[static_cast<std::size_t>(text)];
                    if (sqlite3_prepare_v2(db_.get(), sql.c_str(), static_cast<int>(sql.size()), &raw, nullptr) != SQLITE_OK) {
                        failure = EngineMessage(db_.get());
                        break;
                    }
                    statement.reset(raw);
                    prepared = text;
                }
                sqlite3_stmt* raw = statement.get();
                int parameter = 1;
                for (const rtl::Variant& value : change.values) Bind(raw, parameter++, value);
                if (change.insert) {
                    if (sqlite3_step(raw) != SQLITE_ROW) failure = engineFailure();
                    else keys[t][n] = rtl::Variant(std::int64_t{sqlite3_column_int64(raw, 0)});
                    sqlite3_reset(raw);
                    continue;
                }
                Bind(raw, parameter++, change.key);
                for (const rtl::Variant& original : change.originals) Bind(raw, parameter++, original);
                if (sqlite3_step(raw) != SQLITE_DONE) {
                    failure = engineFailure();
                } else if (sqlite3_changes(db_.get()) != 1) {
                    if (change.originals.empty()) {
                        failure = "строка с ключом " + change.key.ToString() + " не найдена";
                        break;
                    }
                    // Changed or deleted elsewhere: what is stored now.
                    const std::string select = RowByKeyStatement(result, '?');
                    sqlite3_stmt* rawRow = nullptr;
                    std::optional<std::vector<rtl::Variant>> stored;
                    if (sqlite3_prepare_v2(db_.get(), select.c_str(), -1, &rawRow, nullptr) == SQLITE_OK) {
                        Statement row(rawRow);
                        Bind(rawRow, 1, change.key);
                        ResultSet now;
                        Describe(db_.get(), rawRow, now);
                        const int rc = Load(rawRow, now, CurrentResultBudget(), [] {});
                        if (rc == SQLITE_DONE && now.cells.Rows() == 1) {
                            stored.emplace();
                            for (int c = 0; c < now.cells.Columns(); ++c) stored->push_back(now.cells.At(0, c));
                        }
                    }
                    conflict = ConflictError(result, change, std::move(stored));
                }
            }
        }
        if (failure.empty() && !conflict && sqlite3_exec(db_.get(), "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
            failure = engineFailure();
        if (!failure.empty() || conflict) sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
    }
    sqlite3_busy_timeout(db_.get(), 0);
    Exec("PRAGMA query_only = 1");
    if (conflict) throw *conflict;
    if (!failure.empty())
        throw EDatabaseError("Не удалось записать строку в таблицу «" + tables[failedTable].result->table + "» файла «" +
                             fileName_ + "»: " + failure);
    // The kept tables, current before this write, hold it now and stay current.
    for (const TableChanges& t : tables) loaded_.Apply(*t.result, t.changes, before, after);
    return keys;
}

}  // namespace ado::sqlite
