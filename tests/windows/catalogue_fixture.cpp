/*
 * Builds small catalogue folders for the window tests and reads single values back. The writers
 * put rows into an SQLite file, варбан.mdb, and JPEGs under the folder's photo subfolder, where a
 * row's photo value names its picture. A statement that fails while a database is being written
 * raises std::runtime_error with SQLite's message and the SQL. Reading back asks the server
 * database when OnServer() is true, and otherwise opens the same file read-only.
 */
#include "catalogue_fixture.h"

#include <sqlite3.h>

#include <stdexcept>

#include "ado/provider.h"
#include "catalogue/categories.h"
#include "catalogue_window.h"
#include "program.h"
#include "encoder.h"

namespace windowstest {

namespace fs = std::filesystem;

namespace {

// An absent value becomes the bare word NULL, an empty one becomes '' and so stays distinct from
// it. Apostrophes are doubled so that they do not end the literal: д'Арк becomes 'д''Арк'.
std::string Quote(const std::optional<std::string>& text) {
    if (!text) return "NULL";
    std::string out = "'";
    for (char c : *text) {
        if (c == '\'') out += '\'';
        out += c;
    }
    return out + "'";
}

// SQLite allocates the error text, so it is copied into a string and freed before the throw.
void Exec(sqlite3* db, const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::string message = error ? error : "?";
        sqlite3_free(error);
        throw std::runtime_error(message + " in " + sql);
    }
}

}  // namespace

void WriteCatalogue(const fs::path& dir, const std::map<std::string, std::vector<Product>>& rows) {
    fs::create_directories(dir);
    sqlite3* db = nullptr;
    if (sqlite3_open((dir / "варбан.mdb").c_str(), &db) != SQLITE_OK) throw std::runtime_error("open");
    // One transaction for all the tables; otherwise SQLite would commit every statement on its
    // own, which is much slower.
    Exec(db, "BEGIN");
    for (const auto& category : catalogue::kCategories) {
        const std::string table = "\"" + std::string(category.table) + "\"";
        Exec(db, catalogue::CategoryTableSql(category.table));
        // The lookup goes from the categories to `rows`, so a key that is no category's table name
        // is ignored without an error.
        auto it = rows.find(std::string(category.table));
        if (it == rows.end()) continue;
        // Price and quantity go in unquoted, as SQL, so "NULL" gives a Null; an empty string there
        // would be a syntax error.
        for (const auto& p : it->second)
            Exec(db, "INSERT INTO " + table + " (\"Наименование\", \"Цена\", \"Количество\", \"Описание\", \"Photo\") VALUES (" +
                         Quote(p.name) + ", " + p.price + ", " + p.quantity + ", " + Quote(p.description) + ", " +
                         Quote(p.photo) + ")");
    }
    Exec(db, "COMMIT");
    sqlite3_close(db);
}

// Unlike WriteCatalogue, this does not create `dir`, which must exist already.
void WriteDatabase(const fs::path& dir, const std::string& sql) {
    sqlite3* db = nullptr;
    if (sqlite3_open((dir / "варбан.mdb").c_str(), &db) != SQLITE_OK) throw std::runtime_error("open");
    Exec(db, sql);
    sqlite3_close(db);
}

void WritePicture(const fs::path& dir, const std::string& relative, int width, int height, std::uint32_t rgb,
                  std::optional<std::uint32_t> rightRgb) {
    jpeg::testing::Samples samples;
    samples.width = width;
    samples.height = height;
    samples.space = JCS_RGB;
    samples.data.resize(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The right half starts at width / 2, rounded down: at width 5 columns 0 and 1 take
            // `rgb`, and 2 to 4 take `rightRgb`.
            const std::uint32_t c = (rightRgb && x >= width / 2) ? *rightRgb : rgb;
            std::uint8_t* p = &samples.data[(static_cast<std::size_t>(y) * width + x) * 3];
            p[0] = (c >> 16) & 0xFF;
            p[1] = (c >> 8) & 0xFF;
            p[2] = c & 0xFF;
        }
    jpeg::testing::EncodeOptions options;
    options.quality = 95;
    const fs::path path = dir / "photo" / relative;
    // `relative` may name a subfolder, as "мыши/m3.jpg" does, so the picture's own parent is
    // created and not just photo.
    fs::create_directories(path.parent_path());
    jpeg::testing::WriteFile(path.string(), jpeg::testing::Encode(samples, options));
}


std::string ReadDatabase(const fs::path& dir, const std::string& sql) {
    if (OnServer()) {
        // Through a connection of its own to the program's server database.
        ado::ConnectRequest request;
        request.connectionString = "Provider=PostgreSQL";
        request.parts["data source"] = CurrentServer();
        const auto db = (*ado::FindProvider("PostgreSQL"))(request);
        const ado::ResultSet result = db->Query(sql, {}, "проверка");
        return result.cells.Rows() ? result.cells.At(0, 0).ToString() : std::string();
    }
    sqlite3* db = nullptr;
    if (sqlite3_open_v2((dir / "варбан.mdb").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // SQLite usually hands out a handle even when opening fails, and it has to be closed too.
        sqlite3_close(db);
        throw std::runtime_error("open");
    }
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        // The message belongs to the connection, so it is copied before the close.
        const std::string message = sqlite3_errmsg(db);
        sqlite3_close(db);
        throw std::runtime_error(message + " in " + sql);
    }
    std::string value;
    // The column text is a null pointer for an SQL Null, from which no string may be built;
    // `value` then stays empty.
    if (sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_text(statement, 0))
        value = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    // The statement goes first: sqlite3_close refuses to close a connection that still has one.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return value;
}

void WriteThreeSpeakersShop(const std::filesystem::path& dir) {
    WriteCatalogue(dir, {{"Акустика",
                          {{"Колонки Ладога", "3490", "12", "Полочные колонки", "red.jpg"},
                           {"Сабвуфер Кедр", "7200", "0", std::nullopt, "green.jpg"},
                           {"Наушники Тайга", "2490.99", "5", "", "blue.jpg"}}},
                         {"Мыши", {{"Мышь Колибри", "700", "1", std::nullopt, std::nullopt}}}});
    WritePicture(dir, "red.jpg", 64, 48, kRed);
    WritePicture(dir, "green.jpg", 64, 48, kGreen);
    WritePicture(dir, "blue.jpg", 64, 48, kBlue);
}

}  // namespace windowstest
