// The server provider on the tests' own PostgreSQL server, compared with the
// file provider on the same rows: the same values, the same rows found by a
// search in any letter case, in the same order, the same messages' subjects.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <limits>

#include <filesystem>
#include <fstream>
#include <random>

#include "ado/dataset/db.h"
#include "ado/pg/database.h"
#include "ado/sqlite/database.h"
#include "proxy.h"
#include "server.h"
#include "tools/pg_copy.h"

namespace {

namespace fs = std::filesystem;

using pgtest::Failure;

// The rows of `result` as text, one string per row, cells joined by "|";
// Null shown as "∅" so that it stays apart from an empty text.
std::vector<std::string> Rows(const ado::ResultSet& result) {
    std::vector<std::string> rows;
    for (int r = 0; r < result.RowCount(); ++r) {
        std::string row;
        for (int c = 0; c < static_cast<int>(result.columns.size()); ++c) {
            const rtl::Variant& v = result.At(r, c);
            row += (c ? "|" : "") + (v.IsNull() ? std::string("∅") : v.ToString());
        }
        rows.push_back(row);
    }
    return rows;
}

void Sql(sqlite3* db, const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error ? error : "?";
        sqlite3_free(error);
        throw std::runtime_error(message);
    }
}

// Names that tell the text rules apart: Ё and Е, Latin and Cyrillic case,
// characters whose folding is another letter (Kelvin sign, long s, final
// sigma, dotted İ, ß), wildcards and a backslash in names, exact ties.
const std::vector<std::string> kNames = {
    "Ёлка светодиодная", "елка настольная", "ЕЛКА уличная", "Колонки Ладога", "колонки ладога", "КОЛОНКИ ЛАДОГА",
    "Колонки Ладога", "Kelvin 5K", "kelvin 5k", "\u212Aelvin", "Straße", "STRASSE", "ſtrasse", "ΣΑΣ", "σας",
    "İstanbul", "istanbul", "100% хлопок", "100 процентов", "a_b", "axb", "C:\\путь", "Ъ", "ь", "яблоко", "Яблоко",
    "", "  пробел", "ёж", "еж", "Ёж", "ЕЖ", "Ежевика", "1-2", "12", "tab\tchar", "строка\nвторая"};

class ServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        PGTEST_REQUIRE_SERVER();
        server_ = std::make_unique<pgtest::ScratchDatabase>();
        dir_ = fs::temp_directory_path() / ("torvinka-pg-" + std::to_string(std::random_device()()));
        fs::create_directories(dir_);
        file_ = dir_ / "варбан.mdb";
        sqlite3* db = nullptr;
        sqlite3_open(file_.c_str(), &db);
        Sql(db, "BEGIN");
        for (const char* table : {"Акустика", "Материнки", "Видеокарты", "Винчестеры", "Мониторы", "Клавиатуры",
                                  "Корпуса", "Процессоры", "Мыши", "ОЗУ"})
            Sql(db, std::string("CREATE TABLE \"") + table +
                        "\" (\"Код\" INTEGER PRIMARY KEY, \"Наименование\" TEXT NOT NULL COLLATE NOCASE, \"Цена\" NUMERIC,"
                        " \"Количество\" INTEGER, \"Описание\" TEXT COLLATE NOCASE, \"Photo\" TEXT COLLATE NOCASE)");
        // Rows in an order unlike the names', prices whole, with kopecks and NULL.
        for (std::size_t i = 0; i < kNames.size(); ++i) {
            sqlite3_stmt* s = nullptr;
            sqlite3_prepare_v2(db, "INSERT INTO Акустика VALUES (?, ?, ?, ?, ?, ?)", -1, &s, nullptr);
            sqlite3_bind_int64(s, 1, static_cast<std::int64_t>((i * 7) % kNames.size() + 1));
            sqlite3_bind_text(s, 2, kNames[i].c_str(), -1, SQLITE_TRANSIENT);
            if (i % 3 == 0) sqlite3_bind_int(s, 3, 100 + static_cast<int>(i));
            else if (i % 3 == 1) sqlite3_bind_double(s, 3, 15999.99 + static_cast<double>(i));
            if (i % 4) sqlite3_bind_int(s, 4, static_cast<int>(i));
            if (i % 5 == 1) sqlite3_bind_text(s, 5, "", 0, SQLITE_STATIC);
            else if (i % 5) sqlite3_bind_text(s, 5, "описание", -1, SQLITE_STATIC);
            sqlite3_bind_text(s, 6, "photo\\a.jpg", -1, SQLITE_STATIC);
            if (sqlite3_step(s) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
            sqlite3_finalize(s);
        }
        Sql(db, "COMMIT");
        sqlite3_close(db);
        tools::CopyToServer(file_, server_->ConnInfo(), {});
        fileDb_ = ado::sqlite::Database::Open(file_.string(), "варбан.mdb", false);
        serverDb_ = ado::pg::Database::Open(server_->ConnInfo(), false);
    }
    void TearDown() override {
        std::error_code ec;
        if (!dir_.empty()) fs::remove_all(dir_, ec);
    }

    void ExpectTheFilesSearches();

    std::unique_ptr<pgtest::ScratchDatabase> server_;  // made once the server is known to be there
    fs::path dir_, file_;
    std::unique_ptr<ado::Database> fileDb_;
    std::unique_ptr<ado::pg::Database> serverDb_;
};

TEST_F(ServerTest, EveryStatementOfTheWindowGivesTheFilesRows) {
    const std::vector<std::pair<std::string, ado::Parameters>> statements = {
        {"Select * from  Акустика", {}},
        {"Select * FROM акустика", {}},
        {"SELECT * FROM АКУСТИКА ORDER BY Наименование", {}},
        {"SELECT Наименование, Цена FROM Акустика ORDER BY Цена DESC", {}},
        {"Select * FROM Мыши", {}},
    };
    for (const auto& [sql, parameters] : statements) {
        SCOPED_TRACE(sql);
        EXPECT_EQ(Rows(serverDb_->Query(sql, parameters, "ADOQuery1")), Rows(fileDb_->Query(sql, parameters, "ADOQuery1")));
    }
}

// The search of the window, with every kind of text typed: the same rows, row
// for row in the same order (equal names by key, as the file has them).
// Once from the rows the terminal keeps (the table has the change counter),
// once by the server's own matching (without it).
TEST_F(ServerTest, SearchMatchesTheFilesRowsInTheFilesOrder) {
    for (const bool kept : {true, false}) {
        SCOPED_TRACE(kept ? "from the kept rows" : "on the server");
        if (!kept) server_->Exec("DROP TRIGGER torvinka_changes ON \"Акустика\"");
        ASSERT_EQ(serverDb_->TableVersion("Акустика").has_value(), kept);
        ExpectTheFilesSearches();
    }
}

void ServerTest::ExpectTheFilesSearches() {
    const std::string sql = "Select * FROM Акустика\nWHERE Наименование LIKE :Text ORDER BY Наименование";
    std::vector<std::string> typed = {"ёл", "ЁЛ", "ел", "Е", "колонки", "КОЛОНКИ ладога", "kelvin", "K", "\u212A",
                                      "strasse", "ß", "ss", "Σ", "ς", "σας", "i", "İ", "%", "_", "100%", "a_b",
                                      "\\", "C:\\", "ъ", "Ь", "я", "  ", "ж", "Ж", "ё", "tab\t", "\n", "1-", "нет такого"};
    for (const std::string& name : kNames) typed.push_back(name);
    for (const std::string& text : typed) {
        SCOPED_TRACE("typed «" + text + "»");
        const ado::Parameters p{{"Text", rtl::Variant("%" + text + "%")}};
        const auto onFile = Rows(fileDb_->Query(sql, p, "ADOQuery1"));
        EXPECT_EQ(Rows(serverDb_->Query(sql, p, "ADOQuery1")), onFile);
    }
    // Patterns as the file's LIKE takes them, anchored and with wildcards.
    for (const std::string pattern : {"ё%", "%Ж", "_ж", "Е_", "", "%%", "%a%b%", "k%5k", "___"}) {
        SCOPED_TRACE("pattern «" + pattern + "»");
        const ado::Parameters p{{"Text", rtl::Variant(pattern)}};
        EXPECT_EQ(Rows(serverDb_->Query(sql, p, "q")), Rows(fileDb_->Query(sql, p, "q")));
    }
    const std::string escaped = "SELECT Код FROM Акустика WHERE Наименование LIKE '100!%%' ESCAPE '!' ORDER BY Код";
    EXPECT_EQ(Rows(serverDb_->Query(escaped, {}, "q")), Rows(fileDb_->Query(escaped, {}, "q")));
    EXPECT_EQ(Rows(serverDb_->Query(escaped, {}, "q")).size(), 1u);
}

// A table made by hand, its text in the byte order: sorted as on the file all
// the same.
TEST_F(ServerTest, TextSortsInTheRussianOrderWhateverTheTableDeclares) {
    server_->Exec("CREATE TABLE \"Ручная\" (\"Код\" integer PRIMARY KEY, \"Наименование\" text COLLATE \"C\"); "
                  "INSERT INTO \"Ручная\" SELECT \"Код\", \"Наименование\" FROM \"Акустика\"");
    for (const char* direction : {"", " DESC"}) {
        SCOPED_TRACE(direction);
        EXPECT_EQ(Rows(serverDb_->Query(std::string("SELECT Код, Наименование FROM Ручная ORDER BY Наименование") + direction, {}, "q")),
                  Rows(fileDb_->Query(std::string("SELECT Код, Наименование FROM Акустика ORDER BY Наименование") + direction, {}, "q")));
    }
}

TEST_F(ServerTest, ValuesKeepTheirKinds) {
    const ado::ResultSet r = serverDb_->Query("SELECT * FROM Акустика WHERE Код IN (1, 2, 5) ORDER BY Код", {}, "q");
    ASSERT_EQ(r.RowCount(), 3);
    ASSERT_EQ(r.columns, (std::vector<std::string>{"Код", "Наименование", "Цена", "Количество", "Описание", "Photo"}));
    EXPECT_EQ(r.table, "Акустика");
    EXPECT_EQ(r.keyColumn, 0);
    // Код 1 is row 0 (i = 0): price 100, no quantity, NULL description.
    EXPECT_TRUE(r.At(0, 0).IsInteger());
    EXPECT_EQ(r.At(0, 2).AsCurrency(), rtl::Currency{1000000});
    EXPECT_TRUE(r.At(0, 3).IsNull());
    EXPECT_TRUE(r.At(0, 4).IsNull());
    // Some row has an empty description, kept apart from NULL, and kopecks exactly.
    bool empty = false, kopecks = false;
    const ado::ResultSet all = serverDb_->Query("SELECT * FROM Акустика", {}, "q");
    for (int i = 0; i < all.RowCount(); ++i) {
        const rtl::Variant& d = all.At(i, 4);
        empty = empty || (!d.IsNull() && d.ToString().empty());
        const rtl::Variant& price = all.At(i, 2);
        if (!price.IsNull() && price.AsCurrency().scaled % 10000 == 9900) kopecks = true;
        EXPECT_TRUE(all.At(i, 3).IsNull() || all.At(i, 3).IsInteger());
    }
    EXPECT_TRUE(empty);
    EXPECT_TRUE(kopecks);
}

// Reals and numbers past the money range, read from the server and sent to it
// as parameters. The binary runs once more under ru_RU.UTF-8, where the C
// library would read "3490.5" as 3490 and write 3490,5.
TEST_F(ServerTest, RealsAndLargeNumbersCrossAsTheyAreInEveryLocale) {
    server_->Exec("CREATE TABLE r (id integer PRIMARY KEY, x double precision, n numeric); "
                  "INSERT INTO r VALUES (1, 3490.5, 3490.5), (2, -0.00125, 1e30), (3, 1e300, 'NaN'), "
                  "(4, 'Infinity', -922337203685477.5808), (5, 0.1, 12.34565)");
    const ado::ResultSet r = serverDb_->Query("SELECT x, n FROM r ORDER BY id", {}, "q");
    ASSERT_EQ(r.RowCount(), 5);
    EXPECT_EQ(r.At(0, 0), rtl::Variant(3490.5));
    EXPECT_EQ(r.At(0, 1), rtl::Variant(rtl::Currency{34905000}));
    EXPECT_EQ(r.At(1, 0), rtl::Variant(-0.00125));
    EXPECT_EQ(r.At(1, 1), rtl::Variant(1e30));  // past the money range: a real
    EXPECT_EQ(r.At(2, 0), rtl::Variant(1e300));
    EXPECT_TRUE(std::isnan(r.At(2, 1).AsReal()));
    EXPECT_EQ(r.At(3, 0), rtl::Variant(std::numeric_limits<double>::infinity()));
    EXPECT_EQ(r.At(3, 1), rtl::Variant(rtl::Currency{std::numeric_limits<std::int64_t>::min()}));
    EXPECT_EQ(r.At(4, 0), rtl::Variant(0.1));
    EXPECT_EQ(r.At(4, 1), rtl::Variant(rtl::Currency{123457}));  // half away from zero

    // A parameter goes with a point and every digit it needs to come back the same.
    for (const double x : {3490.5, -0.00125, 0.1}) {
        SCOPED_TRACE(x);
        const ado::ResultSet found = serverDb_->Query("SELECT id FROM r WHERE x = :X", {{"X", rtl::Variant(x)}}, "q");
        EXPECT_EQ(found.RowCount(), 1);
    }
    const ado::ResultSet money =
        serverDb_->Query("SELECT id FROM r WHERE n = :N", {{"N", rtl::Variant(rtl::Currency{34905000})}}, "q");
    EXPECT_EQ(money.RowCount(), 1);
}

TEST_F(ServerTest, TablesAreFoundRegardlessOfLetterCase) {
    server_->Exec("CREATE TABLE \"MixedCase\" (id integer PRIMARY KEY); CREATE TABLE lower_case (id integer)");
    const struct {
        const char* asked;
        const char* stored;
    } cases[] = {{"акустика", "Акустика"}, {"АКУСТИКА", "Акустика"}, {"ОЗУ", "ОЗУ"}, {"озу", "ОЗУ"},
                 {"mixedcase", "MixedCase"}, {"MIXEDCASE", "MixedCase"}, {"LOWER_CASE", "lower_case"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        EXPECT_EQ(serverDb_->FindTable(c.asked), std::optional<std::string>(c.stored));
        EXPECT_NO_THROW(serverDb_->Query(std::string("SELECT * FROM ") + c.asked, {}, "q"));
    }
    EXPECT_EQ(serverDb_->FindTable("pg_class"), std::nullopt);
    EXPECT_EQ(serverDb_->FindTable("Нет"), std::nullopt);
}

TEST_F(ServerTest, ErrorsNameTheServerTheTableAndTheColumn) {
    const std::string missingTable = Failure([&] { serverDb_->Query("SELECT * FROM Нет", {}, "ADOQuery1"); });
    EXPECT_NE(missingTable.find("Таблица «Нет» не найдена"), std::string::npos) << missingTable;
    EXPECT_NE(missingTable.find(server_->Name()), std::string::npos) << missingTable;
    const std::string missingColumn = Failure([&] { serverDb_->Query("SELECT Вес FROM Акустика", {}, "ADOQuery1"); });
    EXPECT_NE(missingColumn.find("Поле «Вес» не найдено"), std::string::npos) << missingColumn;
    EXPECT_NE(missingColumn.find("ADOQuery1"), std::string::npos) << missingColumn;
}

TEST_F(ServerTest, OnlyPostWritesAndItWritesOneRowInATransaction) {
    // Reading runs read-only: a statement that would write is refused.
    const std::string refused = Failure([&] { serverDb_->Query("UPDATE Акустика SET Цена = 0", {}, "ADOQuery1"); });
    EXPECT_NE(refused.find("read-only"), std::string::npos) << refused;

    ado::ResultSet r = serverDb_->Query("SELECT * FROM Акустика WHERE Код = 3", {}, "q");
    serverDb_->WriteRow(r, r.At(0, 0), {2, 3}, {rtl::Variant(rtl::Currency{12345600}), rtl::Variant(std::int64_t{77})}, "q");
    EXPECT_EQ(Rows(serverDb_->Query("SELECT Цена, Количество FROM Акустика WHERE Код = 3", {}, "q")),
              std::vector<std::string>{"1234,56|77"});
    // A failing write leaves the row as it was.
    const std::string failed = Failure([&] {
        serverDb_->WriteRow(r, r.At(0, 0), {1, 3}, {rtl::Variant(), rtl::Variant(std::int64_t{1})}, "q");
    });
    EXPECT_NE(failed.find("Не удалось записать строку в таблицу «Акустика»"), std::string::npos) << failed;
    EXPECT_EQ(Rows(serverDb_->Query("SELECT Количество FROM Акустика WHERE Код = 3", {}, "q")),
              std::vector<std::string>{"77"});
    // A read-only connection writes nothing at all.
    const auto reader = ado::pg::Database::Open(server_->ConnInfo(), true);
    EXPECT_NE(Failure([&] { reader->WriteRow(r, r.At(0, 0), {3}, {rtl::Variant(std::int64_t{1})}, "q"); })
                  .find("только для чтения"),
              std::string::npos);
}

TEST_F(ServerTest, AChangeThroughOneConnectionShowsInTheOtherAtItsNextQuery) {
    const auto other = ado::pg::Database::Open(server_->ConnInfo(), false);
    const std::string sql = "SELECT Количество FROM Акустика WHERE Код = 4";
    EXPECT_EQ(Rows(other->Query(sql, {}, "q")), Rows(serverDb_->Query(sql, {}, "q")));
    ado::ResultSet r = serverDb_->Query("SELECT * FROM Акустика WHERE Код = 4", {}, "q");
    serverDb_->WriteRow(r, r.At(0, 0), {3}, {rtl::Variant(std::int64_t{4242})}, "q");
    EXPECT_EQ(Rows(other->Query(sql, {}, "q")), std::vector<std::string>{"4242"});
    server_->Exec("UPDATE \"Акустика\" SET \"Количество\" = 5 WHERE \"Код\" = 4");
    EXPECT_EQ(Rows(other->Query(sql, {}, "q")), std::vector<std::string>{"5"});
}

// A read on a connection that broke (the server restarted, the link came
// back) connects again at once and is tried once more; only a second failure
// is reported. A write is never tried again.
TEST_F(ServerTest, ADroppedConnectionIsTriedAgainOnceForAReadAndNeverForAWrite) {
    const std::string terminate = "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '" +
                                  server_->Name() + "' AND application_name = 'torvinka'";
    pgtest::Exec("postgres", terminate);
    EXPECT_EQ(serverDb_->Query("SELECT * FROM Акустика WHERE Код < 5", {}, "ADOQuery1").RowCount(), 4);
    pgtest::Exec("postgres", terminate);
    EXPECT_EQ(serverDb_->FindTable("мыши"), std::optional<std::string>("Мыши"));

    // The second try cannot connect either: that failure is the one shown.
    pgtest::Exec("postgres", "ALTER DATABASE " + server_->Name() + " ALLOW_CONNECTIONS false");
    pgtest::Exec("postgres", terminate);
    const std::string refused = Failure([&] { serverDb_->Query("SELECT * FROM Акустика", {}, "ADOQuery1"); });
    pgtest::Exec("postgres", "ALTER DATABASE " + server_->Name() + " ALLOW_CONNECTIONS true");
    EXPECT_NE(refused.find("Не удалось подключиться к базе данных «" + server_->Name()), std::string::npos) << refused;
    EXPECT_NE(refused.find("not currently accepting connections"), std::string::npos) << refused;
    EXPECT_EQ(serverDb_->Query("SELECT * FROM Акустика", {}, "ADOQuery1").RowCount(), static_cast<int>(kNames.size()));

    ado::ResultSet r = serverDb_->Query("SELECT * FROM Акустика WHERE Код = 3", {}, "q");
    pgtest::Exec("postgres", terminate);
    const std::string write = Failure([&] {
        serverDb_->WriteRow(r, r.At(0, 0), {3}, {rtl::Variant(std::int64_t{999})}, "ADOQuery1");
    });
    EXPECT_NE(write.find("Не удалось записать строку в таблицу «Акустика»"), std::string::npos) << write;
    EXPECT_NE(write.find("Связь с базой данных"), std::string::npos) << write;
    // Why it closed, as libpq read it: the server's own last word, or only the end of the connection.
    EXPECT_TRUE(write.find("сервер закрыл соединение по команде администратора") != std::string::npos ||
                write.find("сервер неожиданно закрыл соединение") != std::string::npos)
        << write;
    EXPECT_EQ(Rows(serverDb_->Query("SELECT Количество FROM Акустика WHERE Код = 3", {}, "q")),
              Rows(fileDb_->Query("SELECT Количество FROM Акустика WHERE Код = 3", {}, "q")));
}

// The counter torvinka-pg-copy installs moves with every statement that
// writes the table, whoever writes it, and with a change of its definition;
// a write rolled back leaves it; a table without the trigger has none.
TEST_F(ServerTest, TheChangeCounterMovesWithEveryCommittedWriteAndTheTablesDefinition) {
    const auto counter = [&] { return serverDb_->TableVersion("Акустика"); };
    const std::optional<std::uint64_t> start = counter();
    ASSERT_TRUE(start.has_value());
    EXPECT_EQ(counter(), start);
    EXPECT_EQ(serverDb_->TableVersion("Мыши"), serverDb_->TableVersion("Мыши"));

    std::vector<std::optional<std::uint64_t>> seen = {start};
    const auto changes = [&](const std::string& sql) {
        SCOPED_TRACE(sql);
        server_->Exec(sql);
        const auto now = counter();
        ASSERT_TRUE(now.has_value());
        EXPECT_EQ(std::find(seen.begin(), seen.end(), now), seen.end());
        seen.push_back(now);
    };
    changes("UPDATE \"Акустика\" SET \"Количество\" = 1 WHERE \"Код\" = 1");
    changes("INSERT INTO \"Акустика\" (\"Код\", \"Наименование\") VALUES (1000, 'новая')");
    changes("DELETE FROM \"Акустика\" WHERE \"Код\" = 1000");
    changes("ALTER TABLE \"Акустика\" ADD COLUMN \"Артикул\" text");
    // Another client's write through the provider counts as well.
    const auto other = ado::pg::Database::Open(server_->ConnInfo(), false);
    ado::ResultSet r = other->Query("SELECT * FROM Акустика WHERE Код = 2", {}, "q");
    other->WriteRow(r, r.At(0, 0), {3}, {rtl::Variant(std::int64_t{5})}, "q");
    EXPECT_EQ(std::find(seen.begin(), seen.end(), counter()), seen.end());
    seen.push_back(counter());

    server_->Exec("BEGIN; UPDATE \"Акустика\" SET \"Количество\" = 2; ROLLBACK");
    EXPECT_EQ(counter(), seen.back());
    EXPECT_EQ(serverDb_->TableVersion("Мыши"), serverDb_->TableVersion("Мыши"));

    server_->Exec("ALTER TABLE \"Акустика\" DISABLE TRIGGER torvinka_changes");
    EXPECT_EQ(counter(), std::nullopt);
    server_->Exec("CREATE TABLE \"Ручная\" (\"Код\" integer PRIMARY KEY)");
    EXPECT_EQ(serverDb_->TableVersion("Ручная"), std::nullopt);
}

// Through a relay that counts the bytes, as a terminal on a shop's link: the
// first click reads the category, a click on it again and each keystroke
// while it is unchanged cost a few kilobytes, another client's commit shows
// at the next keystroke, and a search of 20,000 letters never reaches the
// server (where its pattern would take seconds to compile) yet finds what the
// file finds.
TEST_F(ServerTest, AReClickAndAKeystrokeOnAnUnchangedTableSendAFewKilobytes) {
    server_->Exec("INSERT INTO \"Акустика\" SELECT 1000 + g, 'Колонки модель ' || g, 1000 + g, g % 7, "
                  "repeat('описание ', 20), 'photo\\' || g || '.jpg' FROM generate_series(1, 10000) g");
    pgtest::Proxy relay(pgtest::ServerFolder());
    const auto terminal = ado::pg::Database::Open(relay.ConnInfo(server_->Name()), true);
    const std::string click = "Select * from  Акустика";
    const std::string search = "Select * FROM Акустика\nWHERE Наименование LIKE :Text ORDER BY Наименование";
    struct Bytes {
        std::uint64_t from, to;
        int rows;
    };
    const auto measure = [&](const std::string& sql, const ado::Parameters& p) {
        const std::uint64_t from = relay.FromServer(), to = relay.ToServer();
        const int rows = terminal->Query(sql, p, "ADOQuery1").RowCount();
        return Bytes{relay.FromServer() - from, relay.ToServer() - to, rows};
    };
    constexpr std::uint64_t kFew = 64 * 1024;
    const int all = static_cast<int>(kNames.size()) + 10000;
    const Bytes first = measure(click, {});
    EXPECT_EQ(first.rows, all);
    EXPECT_GT(first.from, 1000000u);  // the relay sees the rows go by
    const Bytes again = measure(click, {});
    EXPECT_EQ(again.rows, all);
    EXPECT_LE(again.from, kFew);
    const Bytes letter = measure(search, {{"Text", rtl::Variant("%м%")}});
    EXPECT_GE(letter.rows, 10000);
    EXPECT_LE(letter.from, kFew);
    EXPECT_LE(letter.to, kFew);

    server_->Exec("INSERT INTO \"Акустика\" VALUES (50000, 'Колонки Онега', 990, 3, NULL, NULL)");
    EXPECT_EQ(measure(search, {{"Text", rtl::Variant("%онег%")}}).rows, 1);
    EXPECT_LE(measure(search, {{"Text", rtl::Variant("%онега%")}}).from, kFew);

    std::string longText;
    for (int i = 0; i < 20000; ++i) longText += i % 2 ? "ж" : "Ы";
    const std::string named = "Колонки " + longText + " конец";
    const std::string insert = "INSERT INTO \"Акустика\" (\"Код\", \"Наименование\") VALUES (60000, '" + named + "')";
    server_->Exec(insert);
    sqlite3* db = nullptr;
    sqlite3_open(file_.c_str(), &db);
    Sql(db, insert);
    sqlite3_close(db);
    measure(click, {});  // the category read again after the change
    for (const std::string& typed : {longText, longText + "ж", "ы" + longText.substr(2, 30000)}) {
        const ado::Parameters p{{"Text", rtl::Variant("%" + typed + "%")}};
        const Bytes searched = measure(search, p);
        EXPECT_LE(searched.to, kFew);
        EXPECT_EQ(Rows(terminal->Query(search, p, "ADOQuery1")), Rows(fileDb_->Query(search, p, "ADOQuery1")));
    }
    EXPECT_EQ(measure(search, {{"Text", rtl::Variant("%" + longText + "%")}}).rows, 1);

    // Without the counter nothing is kept, and a long text is still matched
    // on the terminal: the pattern never goes to the server.
    server_->Exec("DROP TRIGGER torvinka_changes ON \"Акустика\"");
    for (const std::string& typed : {longText, longText + "ж"}) {
        const ado::Parameters p{{"Text", rtl::Variant("%" + typed + "%")}};
        EXPECT_LE(measure(search, p).to, kFew);
        EXPECT_EQ(Rows(terminal->Query(search, p, "ADOQuery1")), Rows(fileDb_->Query(search, p, "ADOQuery1")));
    }
    EXPECT_GE(measure(search, {{"Text", rtl::Variant("%м%")}}).from, 10000 * 20u);  // a short one goes to the server
}

TEST(ServerConnection, RefusalsAreClearAndNamePasswordsNowhere) {
    PGTEST_REQUIRE_SERVER();
    const std::string good = pgtest::ConnInfo("postgres");
    const struct {
        std::string conninfo;
        std::string fragment;
    } cases[] = {
        {good + " password=secret", "~/.pgpass"},
        {"postgresql://torvinka:secret@localhost/torvinka", "PGPASSFILE"},
        {"host=/nowhere/at/all dbname=x", "Не удалось подключиться к базе данных «x на сервере /nowhere/at/all"},
        {good + " user=nobody_here", "Не удалось подключиться"},
        {pgtest::ConnInfo("no_such_database"), "no_such_database"},
        {"password=secret dbname='unterminated", "Неверное подключение"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.conninfo);
        const std::string message = Failure([&] { ado::pg::Database::Open(c.conninfo, true); });
        EXPECT_NE(message.find(c.fragment), std::string::npos) << message;
        EXPECT_EQ(message.find("secret"), std::string::npos) << message;
    }
}

// What libpq says about passwords reaches the user in Russian, its own text
// kept in brackets (libpq's own words are English or, in a Russian locale,
// Russian; the server's are English here), and a password file it passed over for its mode is named
// with the command that mends it.
TEST(ServerConnection, PasswordFailuresAreToldInRussianAndAnOpenPasswordFileIsNamed) {
    PGTEST_REQUIRE_SERVER();
    const std::string role = "pw_" + std::to_string(std::random_device()());
    pgtest::Exec("postgres", "CREATE ROLE " + role + " LOGIN PASSWORD 'верный' IN ROLE torvinka_passwords");
    const fs::path dir = fs::temp_directory_path() / ("torvinka-pgpass-" + std::to_string(std::random_device()()));
    fs::create_directories(dir);
    const fs::path file = dir / "pgpass";
    const std::string conninfo = pgtest::ConnInfo("postgres") + " user=" + role + " passfile=" + file.string();
    const auto passfile = [&](const std::string& password, fs::perms mode) {
        std::ofstream(file) << "*:*:*:" << role << ":" << password << "\n";
        fs::permissions(file, mode);
    };
    const auto owner = fs::perms::owner_read | fs::perms::owner_write;
    const struct {
        std::string password;
        fs::perms mode;
        std::vector<std::string> fragments;
        std::vector<std::string> absent;
    } cases[] = {
        {"", owner, {"сервер требует пароль", "fe_sendauth: no password supplied)"}, {"chmod"}},
        {"верный", owner | fs::perms::group_read | fs::perms::others_read,
         {"сервер требует пароль", "Файл паролей «" + file.string() + "» доступен не только владельцу (права 0644)",
          "chmod 600 " + file.string()},
         {}},
        {"неверный", owner,
         {"сервер не принял пароль пользователя «" + role + "»", "password authentication failed", file.string()},
         {"chmod"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.password);
        if (c.password.empty()) {
            std::ofstream(file) << "*:*:*:someone_else:x\n";
            fs::permissions(file, c.mode);
        } else {
            passfile(c.password, c.mode);
        }
        const std::string message = Failure([&] { ado::pg::Database::Open(conninfo, true); });
        EXPECT_EQ(message.rfind("Не удалось подключиться к базе данных «postgres на сервере", 0), 0u) << message;
        for (const std::string& f : c.fragments) EXPECT_NE(message.find(f), std::string::npos) << f << "\n" << message;
        for (const std::string& f : c.absent) EXPECT_EQ(message.find(f), std::string::npos) << f << "\n" << message;
        EXPECT_EQ(message.find("верный"), std::string::npos) << message;
    }
    passfile("верный", owner);
    EXPECT_NO_THROW(ado::pg::Database::Open(conninfo, true));
    pgtest::Exec("postgres", "DROP ROLE " + role);
    fs::remove_all(dir);
}

// A server that takes the connection and never answers: the connection gives
// up by itself (connect_timeout, 5 s unless the text sets one) instead of
// hanging the till.
TEST(ServerConnection, ASilentServerIsGivenUpOn) {
    const fs::path dir = fs::temp_directory_path() / ("torvinka-silent-" + std::to_string(std::random_device()()));
    fs::create_directories(dir);
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = (dir / ".s.PGSQL.5432").string();
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    for (const std::string extra : {"", " connect_timeout=2"}) {
        const std::string message = Failure([&] { ado::pg::Database::Open("host=" + dir.string() + " dbname=x" + extra, true); });
        EXPECT_NE(message.find("Не удалось подключиться к базе данных"), std::string::npos) << message;
        // libpq's own words, in the language of the process's locale.
        EXPECT_TRUE(message.find("timeout") != std::string::npos || message.find("тайм-аут") != std::string::npos)
            << message;
    }
    close(listener);
    fs::remove_all(dir);
}

// A statement the server takes too long over is stopped: 30 s unless the
// connection text or the server sets a limit of its own.
TEST(ServerConnection, StatementsHaveATimeLimit) {
    PGTEST_REQUIRE_SERVER();
    const struct {
        std::string extra;
        std::string limit;
    } cases[] = {{"", "30s"}, {" options='-c statement_timeout=7s'", "7s"}};
    for (const auto& c : cases) {
        const auto db = ado::pg::Database::Open(pgtest::ConnInfo("postgres") + c.extra, true);
        EXPECT_EQ(db->Query("SHOW statement_timeout", {}, "q").At(0, 0).ToString(), c.limit);
        EXPECT_EQ(db->Query("SHOW default_transaction_read_only", {}, "q").At(0, 0).ToString(), "on");
    }
    const auto db = ado::pg::Database::Open(pgtest::ConnInfo("postgres") + " options='-c statement_timeout=200ms'", true);
    const std::string stopped = Failure([&] { db->Query("SELECT pg_sleep(5)", {}, "ADOQuery1"); });
    EXPECT_NE(stopped.find("не выполнил запрос набора данных «ADOQuery1» за отведённое время"), std::string::npos) << stopped;
}

}  // namespace
