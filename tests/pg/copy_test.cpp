// Moving a catalogue onto the server and back (tools/pg_copy.h and the
// torvinka-pg-copy command), on the tests' own server.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "ado/dataset/db.h"
#include "ado/pg/database.h"
#include "ado/sqlite/database.h"
#include "catalogue/categories.h"
#include "server.h"
#include "tools/catalogue_maker.h"
#include "tools/pg_copy.h"

namespace {

namespace fs = std::filesystem;

// Every table of the catalogue as text, row by row in key order; `key`
// off for a file without the key column (the copy numbers its rows in order).
std::vector<std::string> Catalogue(const ado::Database& db, bool key = true) {
    std::vector<std::string> lines;
    for (const auto& c : catalogue::kCategories) {
        const ado::ResultSet r = db.Query(std::string("SELECT ") + (key ? "Код, " : "") +
                                              "Наименование, Цена, Количество, Описание, Photo FROM " +
                                              std::string(c.table) + (key ? " ORDER BY Код" : ""),
                                          {}, "q");
        for (int row = 0; row < r.RowCount(); ++row) {
            // Each line starts with its table, so a row that landed in the wrong table makes the
            // comparison fail even if its values are right.
            std::string line(c.table);
            for (int col = 0; col < static_cast<int>(r.columns.size()); ++col) {
                const rtl::Variant& v = r.At(row, col);
                // NULL gets a sign of its own; otherwise a NULL that came back as an empty string
                // would compare equal.
                line += "|" + (v.IsNull() ? std::string("∅") : v.ToString());
            }
            lines.push_back(line);
        }
    }
    return lines;
}

using pgtest::Failure;

// Gives each test its own scratch database and a temporary directory with a freshly made
// catalogue, so a test may alter either side without affecting the others.
class CopyTest : public ::testing::Test {
protected:
    void SetUp() override {
        PGTEST_REQUIRE_SERVER();
        server_ = std::make_unique<pgtest::ScratchDatabase>();
        // The random suffix keeps test processes running at the same time out of each other's
        // directories.
        dir_ = fs::temp_directory_path() / ("torvinka-copy-" + std::to_string(std::random_device()()));
        fs::create_directories(dir_);
        tools::MakeCatalogue(dir_, {});
        file_ = dir_ / "варбан.mdb";
    }
    void TearDown() override {
        std::error_code ec;
        // TearDown runs even when SetUp skipped the test, and dir_ is then still empty. The
        // error_code overload keeps a failed clean-up from throwing.
        if (!dir_.empty()) fs::remove_all(dir_, ec);
    }
    // Each call opens a new connection, so a check sees what the copy really committed and not the
    // state of a session kept open. The temporary lives to the end of the full expression, long
    // enough for Catalogue(*Server()).
    std::unique_ptr<ado::Database> Server() const { return ado::pg::Database::Open(server_->ConnInfo(), true); }
    std::unique_ptr<ado::Database> File(const fs::path& file) const {
        return ado::sqlite::Database::Open(file.string(), file.string(), true);
    }

    using ScratchCopy = pgtest::ScratchDatabase;
    std::unique_ptr<pgtest::ScratchDatabase> server_;  // made once the server is known to be there
    fs::path dir_, file_;
};

TEST_F(CopyTest, ThereAndBackKeepsEveryRowAndValue) {
    tools::CopyToServer(file_, server_->ConnInfo(), {});
    const auto original = Catalogue(*File(file_));
    // Two empty catalogues would also compare equal, so the source has to be shown to hold rows
    // first.
    ASSERT_GT(original.size(), 20u);
    EXPECT_EQ(Catalogue(*Server()), original);
    const fs::path back = dir_ / "назад.mdb";
    tools::CopyToFile(server_->ConnInfo(), back, {});
    EXPECT_EQ(Catalogue(*File(back)), original);
    // The file written is of our own format: the same schema, text in NOCASE.
    sqlite3* db = nullptr;
    // The written file is opened with SQLite directly, past the data layer, because the check is
    // on the exact text of the schema.
    sqlite3_open_v2(back.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT sql FROM sqlite_master WHERE name = 'Акустика'", -1, &s, nullptr);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    // The text belongs to the statement and is gone after sqlite3_finalize, so it is compared
    // before that. The match is exact, down to spaces and quotes.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, 0))),
              "CREATE TABLE \"Акустика\" (\"Код\" INTEGER PRIMARY KEY, \"Наименование\" TEXT NOT NULL COLLATE NOCASE, "
              "\"Цена\" NUMERIC, \"Количество\" INTEGER, \"Описание\" TEXT COLLATE NOCASE, \"Photo\" TEXT COLLATE NOCASE)");
    sqlite3_finalize(s);
    sqlite3_close(db);
}

TEST_F(CopyTest, TablesWithRowsAreReplacedOnlyWhenAsked) {
    tools::CopyToServer(file_, server_->ConnInfo(), {});
    // The changed names make the server differ from the file, so a refused copy that wrote
    // anything to this table would show. The grant is there for the check after the replacing
    // copy.
    server_->Exec("GRANT SELECT ON \"Мыши\" TO PUBLIC; UPDATE \"Мыши\" SET \"Наименование\" = 'изменено'");
    const auto changed = Catalogue(*Server());
    const std::string refused = Failure([&] { tools::CopyToServer(file_, server_->ConnInfo(), {}); });
    EXPECT_NE(refused.find("не пуста"), std::string::npos) << refused;
    EXPECT_NE(refused.find("--replace"), std::string::npos) << refused;
    // A refusal has to leave the edited rows in place, not just report an error.
    EXPECT_EQ(Catalogue(*Server()), changed);

    tools::CopyToServer(file_, server_->ConnInfo(), {.replace = true});
    EXPECT_EQ(Catalogue(*Server()), Catalogue(*File(file_)));
    // The table was emptied, not made anew: its rights stay.
    const auto grants = Server()->Query(
        "SELECT count(*) FROM information_schema.role_table_grants WHERE table_name = 'Мыши' AND grantee = 'PUBLIC'", {}, "q");
    // Dropping and creating the table again would lose the grant and give 0 here.
    EXPECT_EQ(grants.At(0, 0).AsInteger(), 1);

    // Back into a file: an existing one is replaced only when asked.
    const std::string exists = Failure([&] { tools::CopyToFile(server_->ConnInfo(), file_, {}); });
    EXPECT_NE(exists.find("--replace"), std::string::npos) << exists;
    EXPECT_NO_THROW(tools::CopyToFile(server_->ConnInfo(), file_, {.replace = true}));
}

// Two failures are tried, a table absent from the file and a value the server rejects; after both,
// the server must hold no table of the copy.
TEST_F(CopyTest, AFailureLeavesTheServerAsItWas) {
    sqlite3* db = nullptr;
    sqlite3_open(file_.c_str(), &db);
    sqlite3_exec(db, "DROP TABLE \"ОЗУ\"", nullptr, nullptr, nullptr);
    // The handle is closed before the copy opens the same file, so no lock or pending change of
    // this connection gets in its way.
    sqlite3_close(db);
    const std::string failed = Failure([&] { tools::CopyToServer(file_, server_->ConnInfo(), {}); });
    EXPECT_NE(failed.find("нет таблицы «ОЗУ»"), std::string::npos) << failed;
    // Finding no table at all shows that the copy is all or nothing: tables created before the
    // failure must not remain.
    EXPECT_EQ(Server()->FindTable("Акустика"), std::nullopt);

    // A value the server refuses in the last table fails the whole copy.
    tools::MakeCatalogue(dir_, {.force = true});
    sqlite3_open(file_.c_str(), &db);
    // SQLite's INTEGER is only an affinity, so the column accepts a word; a PostgreSQL integer
    // column does not, and the error comes from the server while rows are being copied.
    sqlite3_exec(db, "UPDATE \"ОЗУ\" SET \"Количество\" = 'много'", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    const std::string refused = Failure([&] { tools::CopyToServer(file_, server_->ConnInfo(), {}); });
    EXPECT_NE(refused.find("много"), std::string::npos) << refused;
    EXPECT_EQ(Server()->FindTable("Акустика"), std::nullopt);
}

// Columns beyond the documented ones travel in their types both ways; one
// of a type the other side cannot hold refuses the copy, or with
// skipColumns is left out with a warning naming it.
TEST_F(CopyTest, EveryColumnGoesAcrossInItsTypeAndOneThatCannotIsRefusedOrSkipped) {
    sqlite3* db = nullptr;
    sqlite3_open(file_.c_str(), &db);
    // The values are picked to survive exact comparison: 4.25 has an exact binary form, and the
    // day is Код % 9 + 1, from 1 to 9, so the leading 0 gives a valid date (Код 3 gives
    // 2024-03-04). CURRENCY TEXT has text affinity in SQLite, which keeps 1234.5678 from becoming
    // a floating-point number.
    sqlite3_exec(db,
                 "ALTER TABLE \"Мониторы\" ADD COLUMN \"Артикул\" TEXT;"
                 "ALTER TABLE \"Мониторы\" ADD COLUMN \"Гарантия\" INTEGER;"
                 "ALTER TABLE \"Мониторы\" ADD COLUMN \"Вес\" REAL;"
                 "ALTER TABLE \"Мониторы\" ADD COLUMN \"Снят\" BOOLEAN;"
                 "ALTER TABLE \"Мониторы\" ADD COLUMN \"Поступил\" DATETIME;"
                 "ALTER TABLE \"Мониторы\" ADD COLUMN \"Опт\" CURRENCY TEXT;"
                 "UPDATE \"Мониторы\" SET \"Артикул\" = 'М-' || \"Код\", \"Гарантия\" = 36, \"Вес\" = 4.25, "
                 "\"Снят\" = \"Код\" % 2, \"Поступил\" = '2024-03-0' || (\"Код\" % 9 + 1) || ' 10:15:00', \"Опт\" = '1234.5678'",
                 nullptr, nullptr, nullptr);
    sqlite3_close(db);
    // One query serves the source, the server and the returned file, so cells can be compared by
    // row and column number.
    const std::string extra = "SELECT Код, Артикул, Гарантия, Вес, Снят, Поступил, Опт FROM Мониторы ORDER BY Код";
    const auto original = File(file_)->Query(extra, {}, "q");
    ASSERT_GT(original.RowCount(), 1);

    const tools::CopyReport there = tools::CopyToServer(file_, server_->ConnInfo(), {});
    EXPECT_TRUE(there.warnings.empty());
    ASSERT_EQ(there.tables.size(), catalogue::kCategories.size());
    for (const auto& [table, rows] : there.tables)
        EXPECT_EQ(rows, File(file_)->Query("SELECT * FROM " + table, {}, "q").RowCount()) << table;
    const auto onServer = Server()->Query(extra, {}, "q");
    // The key becomes integer while the other INTEGER column becomes bigint.
    EXPECT_EQ(onServer.declaredTypes, (std::vector<std::string>{"integer", "text", "bigint", "double precision", "boolean",
                                                                "timestamp without time zone", "numeric"}));
    // The loops below index all three results by the original's size, so a differing row count on
    // the server stops the test here.
    ASSERT_EQ(onServer.RowCount(), original.RowCount());
    const fs::path back = dir_ / "назад.mdb";
    tools::CopyToFile(server_->ConnInfo(), back, {});
    const auto returned = File(back)->Query(extra, {}, "q");
    for (int r = 0; r < original.RowCount(); ++r)
        for (int c = 0; c < static_cast<int>(original.columns.size()); ++c) {
            SCOPED_TRACE(original.columns[static_cast<std::size_t>(c)] + " row " + std::to_string(r));
            EXPECT_EQ(onServer.At(r, c).ToString(), original.At(r, c).ToString());
            EXPECT_EQ(returned.At(r, c).ToString(), original.At(r, c).ToString());
        }

    // A picture in a BLOB has no way onto the server: nothing is written.
    tools::MakeCatalogue(dir_, {.force = true});
    sqlite3_open(file_.c_str(), &db);
    // One column cannot cross and the other can, so the skipping copy below must drop exactly one
    // and keep Цвет.
    sqlite3_exec(db, "ALTER TABLE \"Мыши\" ADD COLUMN \"Снимок\" BLOB; ALTER TABLE \"Мыши\" ADD COLUMN \"Цвет\" TEXT",
                 nullptr, nullptr, nullptr);
    sqlite3_close(db);
    // The first copy already filled server_, and its tables would cause a refusal of their own.
    ScratchCopy fresh;
    const std::string refused = Failure([&] { tools::CopyToServer(file_, fresh.ConnInfo(), {}); });
    EXPECT_NE(refused.find("«Снимок» таблицы «Мыши»"), std::string::npos) << refused;
    EXPECT_NE(refused.find("--skip-columns"), std::string::npos) << refused;
    EXPECT_EQ(ado::pg::Database::Open(fresh.ConnInfo(), true)->FindTable("Мыши"), std::nullopt);
    const tools::CopyReport skipped = tools::CopyToServer(file_, fresh.ConnInfo(), {.skipColumns = true});
    ASSERT_EQ(skipped.warnings.size(), 1u);
    EXPECT_NE(skipped.warnings[0].find("«Снимок» таблицы «Мыши»"), std::string::npos) << skipped.warnings[0];
    EXPECT_EQ(ado::pg::Database::Open(fresh.ConnInfo(), true)->Query("SELECT * FROM Мыши", {}, "q").columns,
              (std::vector<std::string>{"Код", "Наименование", "Цена", "Количество", "Описание", "Photo", "Цвет"}));

    // An existing table lacking a column of the file refuses it likewise.
    const std::string missing = Failure([&] { tools::CopyToServer(file_, server_->ConnInfo(), {.replace = true}); });
    EXPECT_NE(missing.find("«Цвет» таблицы «Мыши» не найден в таблице «Мыши» на сервере"), std::string::npos) << missing;
}

TEST_F(CopyTest, AGenuineAccessFileGoesOntoTheServerAsTheDataLayerReadsIt) {
    const fs::path archive = fs::path(TORVINKA_JET_FIXTURES) / "bench-jet4-100k.mdb.gz";
    if (!fs::exists(archive)) GTEST_SKIP() << "no Access fixtures here";
    const fs::path access = dir_ / "access.mdb";
    ASSERT_EQ(std::system(("gzip -dc '" + archive.string() + "' > '" + access.string() + "'").c_str()), 0);
    tools::CopyToServer(access, server_->ConnInfo(), {});
    // This file has no key column, so Код is left out on both sides.
    const auto onFile = Catalogue(*File(access), false);
    ASSERT_GT(onFile.size(), 100000u);
    EXPECT_EQ(Catalogue(*Server(), false), onFile);
}

// Runs the built program through the shell and checks its exit codes: 0 for success, 2 for wrong
// arguments, 1 for a copy that failed.
TEST_F(CopyTest, TheCommand) {
    const std::string tool = TORVINKA_PG_COPY;
    const auto run = [&](const std::string& args) {
        const int status = std::system((tool + " " + args + " >/dev/null 2>&1").c_str());
        // std::system returns a wait status, from which the exit code has to be extracted; -1
        // stands for a process that did not exit normally and matches none of the expected codes.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(run("--help"), 0);
    EXPECT_EQ(run("--version"), 0);
    EXPECT_EQ(run(""), 2);
    EXPECT_EQ(run("--to-server only-one"), 2);
    EXPECT_EQ(run("--sideways a b"), 2);
    // The connection string contains spaces, so it is quoted to reach the program as one argument.
    const std::string conninfo = "'" + server_->ConnInfo() + "'";
    const fs::path out = dir_ / "out.txt";
    // Called directly because run discards the output, which is needed here.
    ASSERT_EQ(std::system((tool + " --to-server '" + file_.string() + "' " + conninfo + " > '" + out.string() + "'").c_str()), 0);
    std::ifstream printed(out);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string report((std::istreambuf_iterator<char>(printed)), std::istreambuf_iterator<char>());
    for (const auto& c : catalogue::kCategories) {
        const int rows = File(file_)->Query("SELECT * FROM " + std::string(c.table), {}, "q").RowCount();
        // The closing newline is part of the match, so an expected 12 is not found in a printed
        // 120.
        EXPECT_NE(report.find(std::string(c.table) + ": скопировано строк: " + std::to_string(rows) + "\n"), std::string::npos)
            << report;
    }
    EXPECT_EQ(run("--to-server '" + file_.string() + "' " + conninfo), 1);  // not empty now
    EXPECT_EQ(run("--replace --to-server '" + file_.string() + "' " + conninfo), 0);
    // The source comes first in both directions, so here the connection string precedes the file.
    EXPECT_EQ(run("--to-file " + conninfo + " '" + (dir_ / "b.mdb").string() + "'"), 0);
    EXPECT_EQ(Catalogue(*File(dir_ / "b.mdb")), Catalogue(*File(file_)));
    EXPECT_EQ(run("--to-server '" + file_.string() + "' '" + server_->ConnInfo() + " password=x'"), 1);
}

}  // namespace
