#include "tools/pg_copy.h"

#include <sqlite3.h>

#include <array>
#include <cstdio>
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

// The documented columns, in the order of the schema.
constexpr std::array<const char*, 6> kColumns = {"Код", "Наименование", "Цена", "Количество", "Описание", "Photo"};
constexpr std::size_t kKey = 0, kPrice = 2;

using Row = std::array<rtl::Variant, kColumns.size()>;

// Every row of `table` (as stored in `db`), the documented columns picked by
// name regardless of letter case; a column the table lacks reads as NULL, a
// missing key as the row's place.
std::vector<Row> ReadTable(const ado::Database& db, const std::string& table) {
    const ado::ResultSet result = db.Query("SELECT * FROM " + ado::sql::QuoteIdentifier(table), {}, table);
    std::array<int, kColumns.size()> at;
    at.fill(-1);
    for (std::size_t k = 0; k < kColumns.size(); ++k)
        for (std::size_t c = 0; c < result.columns.size(); ++c)
            if (ado::text::FoldCase(result.columns[c]) == ado::text::FoldCase(kColumns[k])) at[k] = static_cast<int>(c);
    std::vector<Row> rows(static_cast<std::size_t>(result.RowCount()));
    for (int r = 0; r < result.RowCount(); ++r) {
        Row& row = rows[static_cast<std::size_t>(r)];
        for (std::size_t k = 0; k < kColumns.size(); ++k)
            if (at[k] >= 0) row[k] = result.At(r, at[k]);
        if (row[kKey].IsNull()) row[kKey] = rtl::Variant(std::int64_t{r + 1});
    }
    return rows;
}

std::string Columns() {
    std::string list;
    for (const char* c : kColumns) list += (list.empty() ? "" : ", ") + ado::sql::QuoteIdentifier(c);
    return list;
}

// A value as the server takes it; a price kept as a real in the file goes as
// the decimal it displays (15 significant digits), not the binary fraction.
std::optional<std::string> ToServer(const rtl::Variant& value, std::size_t column) {
    if (column == kPrice && value.IsReal()) return rtl::RealText(value.AsReal(), 15);
    return ado::pg::ServerText(value);
}

}  // namespace

void CopyToServer(const fs::path& file, const std::string& conninfo, const CopyOptions& options) {
    std::error_code ec;
    if (!fs::exists(file, ec)) throw std::runtime_error("Файл «" + file.string() + "» не найден");
    try {
        const auto source = ado::sqlite::Database::Open(file.string(), file.string(), true);
        const auto server = ado::pg::Database::Open(conninfo, false);
        std::vector<std::pair<std::string, std::vector<std::optional<std::string>>>> statements;
        for (const auto& category : catalogue::kCategories) {
            const std::string name(category.table);
            const auto from = source->FindTable(name);
            if (!from) throw std::runtime_error("В файле «" + file.string() + "» нет таблицы «" + name + "»");
            const std::vector<Row> rows = ReadTable(*source, *from);

            const auto to = server->FindTable(name);
            const std::string quoted = ado::sql::QuoteIdentifier(to.value_or(name));
            if (!to) {
                statements.push_back({"CREATE TABLE " + quoted +
                                          " (\"Код\" integer PRIMARY KEY, "
                                          "\"Наименование\" text COLLATE \"ru-x-icu\" NOT NULL, \"Цена\" numeric, "
                                          "\"Количество\" integer, \"Описание\" text COLLATE \"ru-x-icu\", "
                                          "\"Photo\" text COLLATE \"ru-x-icu\")",
                                      {}});
            } else {
                const ado::ResultSet count = server->Query("SELECT count(*) FROM " + quoted, {}, name);
                if (count.At(0, 0).AsInteger() > 0) {
                    if (!options.replace)
                        throw std::runtime_error("Таблица «" + *to + "» в базе данных «" + server->Name() +
                                                 "» не пуста; чтобы заменить её строки, укажите --replace");
                    statements.push_back({"TRUNCATE " + quoted, {}});
                }
            }
            // Many rows a statement: a round trip per row would dominate.
            constexpr std::size_t kBatch = 500;
            for (std::size_t first = 0; first < rows.size(); first += kBatch) {
                std::string insert = "INSERT INTO " + quoted + " (" + Columns() + ") VALUES ";
                std::vector<std::optional<std::string>> values;
                for (std::size_t r = first; r < std::min(rows.size(), first + kBatch); ++r) {
                    insert += r == first ? "(" : ", (";
                    for (std::size_t k = 0; k < kColumns.size(); ++k) {
                        values.push_back(ToServer(rows[r][k], k));
                        insert += (k ? ", $" : "$") + std::to_string(values.size());
                    }
                    insert += ")";
                }
                statements.push_back({insert, std::move(values)});
            }
        }
        server->Write(statements);
    } catch (const ado::EDatabaseError& e) {
        throw std::runtime_error(e.what());
    }
}

namespace {

struct SqliteCloser {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};

}  // namespace

void CopyToFile(const std::string& conninfo, const fs::path& file, const CopyOptions& options) {
    std::error_code ec;
    if (fs::exists(file, ec) && !options.replace)
        throw std::runtime_error("Файл «" + file.string() + "» уже есть; чтобы заменить его, укажите --replace");
    std::vector<std::pair<std::string, std::vector<Row>>> tables;
    try {
        const auto server = ado::pg::Database::Open(conninfo, true);
        for (const auto& category : catalogue::kCategories) {
            const std::string name(category.table);
            const auto stored = server->FindTable(name);
            if (!stored)
                throw std::runtime_error("В базе данных «" + server->Name() + "» нет таблицы «" + name + "»");
            tables.emplace_back(name, ReadTable(*server, *stored));
        }
    } catch (const ado::EDatabaseError& e) {
        throw std::runtime_error(e.what());
    }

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
    for (const auto& [name, rows] : tables) {
        const std::string quoted = ado::sql::QuoteIdentifier(name);
        exec(catalogue::CategoryTableSql(name));
        sqlite3_stmt* insert = nullptr;
        const std::string sql = "INSERT INTO " + quoted + " (" + Columns() + ") VALUES (?, ?, ?, ?, ?, ?)";
        if (sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &insert, nullptr) != SQLITE_OK) fail(sqlite3_errmsg(db.get()));
        for (const Row& row : rows) {
            for (std::size_t k = 0; k < kColumns.size(); ++k) {
                const rtl::Variant& v = row[k];
                const int at = static_cast<int>(k + 1);
                if (v.IsNull()) {
                    sqlite3_bind_null(insert, at);
                } else if (v.IsInteger()) {
                    sqlite3_bind_int64(insert, at, v.AsInteger());
                } else if (v.IsCurrency() || v.IsReal()) {
                    // Whole prices as integers, the others as reals, as the
                    // program's own files hold them.
                    const double d = v.ToDouble();
                    if (v.IsCurrency() && v.AsCurrency().scaled % 10000 == 0)
                        sqlite3_bind_int64(insert, at, v.AsCurrency().scaled / 10000);
                    else
                        sqlite3_bind_double(insert, at, d);
                } else {
                    const std::string t = v.ToString();
                    sqlite3_bind_text(insert, at, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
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
    }
    exec("COMMIT");
    db.reset();
    fs::rename(partial, file, ec);
    if (ec) {
        fs::remove(partial, ec);
        throw std::runtime_error("Не удалось записать файл «" + file.string() + "»: " + ec.message());
    }
}

}  // namespace tools
