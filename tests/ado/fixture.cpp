/*
 * Builds the small shop database for each test and tears it down again. SetUp makes a randomly
 * named temporary folder, enters it, writes the file through Exec and only then prepares a
 * connection, whose relative file name depends on the working directory. TearDown goes back to the
 * previous directory before deleting the folder. MakeQuery and OpenQuery give tests queries on
 * that shared connection, so they need SetUp to have run.
 */
#include "fixture.h"

#include "catalogue/categories.h"

#include <fstream>
#include <random>
#include <sstream>

namespace fixture {

void Exec(const std::filesystem::path& file, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    // Copied before sqlite3_free releases the buffer. The handle is closed before the check as
    // well, because a failed ASSERT returns from the function at once.
    const std::string message = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << message;
}

void WriteShopFile(const std::filesystem::path& file) {
    // The raw text starts with a semicolon to separate the generated CREATE TABLE from the INSERT.
    // Being raw, it also keeps the backslash in the last photo name as written.
    Exec(file, catalogue::CategoryTableSql("Акустика") + R"(;
        INSERT INTO "Акустика" VALUES
            (1, 'Колонки Ель 2.0', 1500, 3, 'Деревянный корпус.', 'ель.jpg'),
            (2, 'колонки ёлка', 990.5, 0, '', NULL),
            (3, 'Наушники O''Neill Студия', 2490.99, 7, NULL, 'o.jpg'),
            (4, 'Видеокарта-шутка', NULL, 1, 'Не акустика.', ''),
            (5, 'Акустика Яр', 1500, 2, 'Та же цена, что у первой.', 'яр.jpg'),
            (6, 'ЕЛЬ звуковая', 15999.99, 5, 'Дорогая.', 'мыши\e.jpg');
        CREATE TABLE "Мыши" ("Код" INTEGER PRIMARY KEY, "Наименование" TEXT NOT NULL COLLATE NOCASE);
    )");
}

std::string ReadBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    // A missing or empty file gives an empty string, not an error.
    bytes << in.rdbuf();
    return bytes.str();
}

void ShopTest::SetUp() {
    std::random_device seed;
    dir_ = std::filesystem::temp_directory_path() / ("ado_tests_" + std::to_string(seed()));
    std::filesystem::create_directories(dir_);
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    WriteShopFile(dir_ / "варбан.mdb");
    connection_ = new ado::TADOConnection(&owner_);
    connection_->SetName("ADOConnection1");
    connection_->SetConnectionString(kConnectionString);
}

void ShopTest::TearDown() {
    std::filesystem::current_path(previous_);
    std::error_code ignored;
    // The error_code overload does not throw when the folder cannot be removed, so leftovers do
    // not fail a test.
    std::filesystem::remove_all(dir_, ignored);
}

std::unique_ptr<ado::TADOQuery> ShopTest::MakeQuery(const std::string& sql) {
    auto query = std::make_unique<ado::TADOQuery>(nullptr);
    query->SetName("ADOQuery1");
    query->SetConnection(connection_);
    query->SQL().Add(sql);
    return query;
}

std::unique_ptr<ado::TADOQuery> ShopTest::OpenQuery(const std::string& sql) {
    auto query = MakeQuery(sql);
    query->Open();
    return query;
}

std::vector<std::string> ShopTest::Column(const ado::TDataSet& dataSet, const std::string& column) {
    std::vector<std::string> values;
    const int index = dataSet.FieldIndex(column);
    // Values are taken by row index, so the data set's cursor stays where it is.
    for (int row = 0; row < dataSet.RecordCount(); ++row) values.push_back(dataSet.Value(row, index).ToString());
    return values;
}

}  // namespace fixture
