// Searches and sorts answered from the loaded rows (LoadedRows, LoadedTables)
// against the same statements answered by the engine.

#include <gtest/gtest.h>

#include <filesystem>
#include <numeric>

#include "ado/dataset/loaded_rows.h"
#include "ado/loaded_tables.h"
#include "ado/sql_scan.h"
#include "fixture.h"

namespace {

using fixture::ShopTest;
using Strings = std::vector<std::string>;

// Names that tell the two ways of answering apart: Ё and Е, letter case, the
// wildcards and the apostrophe as text, blanks, equal names (whose rows must
// come in table order), Null, letters beyond Cyrillic, a combining accent,
// names that agree on their first four or eight letters and then end or go on.
const char* const kNames[] = {
    "Колонки Ель 2.0", "колонки ёлка", "КОЛОНКИ", "Ёлка", "елка", "Елка", "Ель", "Ель", "ель", "O'Neill наушники",
    "Скидка 50% на всё", "провод_USB", "проводаUSB", "  ", " пробел ", "", "Ель", "Speaker ß", "Straße", "🎵 Звук",
    "е\u0301ль", "ЯЩИК", "ящик", "Öl", "öl", "Ель", "a%b", "a_b", "ab",
    "ёлкаа", "ЁЛКА", "колонкиа", "колонкиаб", "Колонкиа", "колонки",
};

// Whether `name` is made of ASCII and basic Cyrillic (U+0400 to U+045F) alone.
bool Plain(std::string_view name) {
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (c < 0x80) continue;
        if ((c != 0xD0 && c != 0xD1) || i + 1 >= name.size()) return false;
        ++i;
    }
    return true;
}

const char* const kTables[] = {"Тексты", "Простые"};

std::string SearchOf(const std::string& table) {
    return "SELECT * FROM " + table + " WHERE Наименование LIKE :P ORDER BY Наименование";
}

class SearchIndexTest : public ShopTest {
protected:
    void SetUp() override {
        ShopTest::SetUp();
        // Тексты holds every name; Простые those of ASCII and basic Cyrillic
        // alone, which are ranked by their letters' primary weights rather
        // than by full collation keys.
        std::string sql;
        for (const char* table : {"Тексты", "Простые"}) {
            const bool plainOnly = std::string(table) == "Простые";
            sql += "CREATE TABLE " + std::string(table) +
                   " (Код INTEGER PRIMARY KEY, Наименование TEXT COLLATE NOCASE, Цена NUMERIC);";
            int code = 0;
            for (const char* name : kNames) {
                ++code;
                if (plainOnly && !Plain(name)) continue;
                std::string quoted;
                for (const char* p = name; *p; ++p) quoted += *p == '\'' ? std::string("''") : std::string(1, *p);
                sql += "INSERT INTO " + std::string(table) + " VALUES (" + std::to_string(code) + ", '" + quoted + "', " +
                       std::to_string(code % 4 == 0 ? 100 : code % 3 * 50) + ");";
            }
            sql += "INSERT INTO " + std::string(table) + " VALUES (100, NULL, NULL);";
        }
        fixture::Exec(dir_ / "варбан.mdb", sql);
    }

    // Every column of every row, as text, in the data set's order.
    static Strings Rows(const ado::TDataSet& dataSet) {
        Strings rows;
        for (int r = 0; r < dataSet.RecordCount(); ++r) {
            std::string row;
            for (int c = 0; c < dataSet.FieldCount(); ++c) row += dataSet.Value(r, c).ToString() + "|";
            rows.push_back(row);
        }
        return rows;
    }
    static Strings Rows(const ado::ResultSet& result) {
        Strings rows;
        for (int r = 0; r < result.RowCount(); ++r) {
            std::string row;
            for (int c = 0; c < static_cast<int>(result.columns.size()); ++c) {
                row += result.At(r, c).ToString() + "|";
            }
            rows.push_back(row);
        }
        return rows;
    }
};

// The patterns: as the catalogue sends them ("%" + text + "%"), and a few it
// would not send, which take the general matcher rather than the scan.
const char* const kPatterns[] = {
    "%к%", "%КоЛ%", "%щщщ%", "%ё%", "%Е%", "%ЕЛЬ%", "%%%", "%_%", "%50%%", "%o'n%", "% %", "%  %", "%_USB%",
    "%е_ка%", "%%", "%ss%", "%ẞ%", "%🎵%", "%е\u0301%", "%ящ%", "%ö%", "%a_b%", "%a%b%",
    "ель", "Ель%", "%ка", "_", "", "%Ель_%", "%\u0301%",
};

const char* const kSearch = "SELECT * FROM Тексты WHERE Наименование LIKE :P ORDER BY Наименование";

TEST_F(SearchIndexTest, KeptRowsAnswerEverySearchAsTheEngineDoes) {
    ado::Database& database = connection_->Database();
    for (const std::string table : kTables) {
        // A comment keeps a statement away from the kept rows: the engine answers it.
        ado::LoadedTables kept;
        kept.Keep(table, database.Query("SELECT * FROM " + table + " -- engine", {}, "t"), 1);
        const auto query = ado::sql::ReadTableQuery(SearchOf(table));
        ASSERT_TRUE(query);
        for (const char* pattern : kPatterns) {
            const ado::Parameters bound{{"p", rtl::Variant(std::string(pattern))}};
            const auto ours = kept.Search(table, *query, bound, 1);
            ASSERT_TRUE(ours) << pattern;
            EXPECT_EQ(Rows(*ours), Rows(database.Query(SearchOf(table) + " -- engine", bound, "t"))) << table << " " << pattern;
        }
    }
    // Another version of the data, a missing parameter or one that is no text:
    // the engine is to answer.
    ado::LoadedTables kept;
    kept.Keep("Тексты", database.Query("SELECT * FROM Тексты -- engine", {}, "t"), 1);
    const auto query = ado::sql::ReadTableQuery(kSearch);
    const ado::Parameters text{{"P", rtl::Variant(std::string("%к%"))}};
    EXPECT_TRUE(kept.Search("Тексты", *query, text, 1));
    EXPECT_FALSE(kept.Search("Тексты", *query, text, 2));
    EXPECT_FALSE(kept.Search("Тексты", *query, {{"Q", rtl::Variant(std::string("%"))}}, 1));
    EXPECT_FALSE(kept.Search("Тексты", *query, {{"P", rtl::Variant(std::int64_t{5})}}, 1));
    EXPECT_FALSE(kept.Search("Мыши", *query, text, 1));
}

// Two categories large enough that their names are indexed on threads of
// their own: Много holds every name, Обычные those of ASCII and basic Cyrillic.
void MakeLargeCategories(const std::filesystem::path& file) {
    std::string sql = "BEGIN;";
    for (const std::string table : {"Много", "Обычные"}) {
        sql += "CREATE TABLE " + table + " (Код INTEGER PRIMARY KEY, Наименование TEXT COLLATE NOCASE, Цена NUMERIC);";
        int code = 0;
        for (int round = 0; code < 24000; ++round)
            for (const char* name : kNames) {
                if (table == "Обычные" && !Plain(name)) continue;
                std::string quoted;
                for (const char* p = name; *p; ++p) quoted += *p == '\'' ? std::string("''") : std::string(1, *p);
                ++code;
                sql += "INSERT INTO " + table + " VALUES (" + std::to_string(code) + ", " +
                       (code % 997 == 0 ? std::string("NULL") : "'" + quoted + " " + std::to_string(round % 50) + "'") +
                       ", " + std::to_string(code % 7) + ");";
            }
    }
    fixture::Exec(file, sql + "COMMIT;");
}

const char* const kLargePatterns[] = {"%к%", "%КоЛ%", "%щщщ%", "%Ель 1%", "%_USB%", "%%", "Ель%", "%🎵%"};

// The first search of a fresh load builds the folded names and the ranks on
// two threads.
TEST_F(SearchIndexTest, TheFirstSearchOfALargeCategoryAnswersAsTheEngineDoes) {
    MakeLargeCategories(dir_ / "варбан.mdb");
    ado::Database& database = connection_->Database();
    const auto query = ado::sql::ReadTableQuery(SearchOf("Много"));
    ASSERT_TRUE(query);
    for (const char* pattern : kLargePatterns) {
        ado::LoadedTables kept;
        kept.Keep("Много", database.Query("SELECT * FROM Много -- engine", {}, "t"), 1);
        const ado::Parameters bound{{"p", rtl::Variant(std::string(pattern))}};
        const auto ours = kept.Search("Много", *query, bound, 1);
        ASSERT_TRUE(ours) << pattern;
        EXPECT_EQ(Rows(*ours), Rows(database.Query(SearchOf("Много") + " -- engine", bound, "t"))) << pattern;
    }
}

// Categories large enough to be indexed while they load, through a connection
// that declared the names searched: Обычные of ASCII and basic Cyrillic in
// three parts (keyed by their letters' ranks as the rows arrive, merged after
// the load), Много with every name (whose keying the load gives up at the
// first name of other letters, ranked after it), Смесь with a number among
// its names (left to the engine). Each answers as the engine does; a post
// while the index is being finished is seen; a table let go meanwhile goes
// quietly.
TEST_F(SearchIndexTest, ACategoryIndexedWhileItLoadsAnswersAsTheEngineDoes) {
    // Every name numbered from 0 in Имена, the plain ones in Простые.
    std::string sql = "BEGIN; CREATE TEMP TABLE Имена (i INTEGER PRIMARY KEY, n TEXT);"
                      "CREATE TEMP TABLE Простые (i INTEGER PRIMARY KEY, n TEXT);";
    int every = 0, plain = 0;
    for (const char* name : kNames) {
        std::string quoted;
        for (const char* p = name; *p; ++p) quoted += *p == '\'' ? std::string("''") : std::string(1, *p);
        sql += "INSERT INTO Имена VALUES (" + std::to_string(every++) + ", '" + quoted + "');";
        if (Plain(name)) sql += "INSERT INTO Простые VALUES (" + std::to_string(plain++) + ", '" + quoted + "');";
    }
    const struct {
        const char* table;
        int rows;
        std::string names;  // of row x, from 0
    } tables[] = {
        {"Обычные", 270000, "(SELECT n FROM Простые WHERE i = x % " + std::to_string(plain) + ")"},
        {"Много", 40000, "(SELECT n FROM Имена WHERE i = x % " + std::to_string(every) + ")"},
        {"Смесь", 20000, "CASE WHEN x = 18000 THEN 18000 ELSE 'Ель ' || x END"},
    };
    for (const auto& t : tables)
        sql += std::string("CREATE TABLE ") + t.table + " (Код INTEGER PRIMARY KEY, Наименование, Цена NUMERIC);" +
               "INSERT INTO " + t.table + " WITH RECURSIVE c(x) AS (SELECT 0 UNION ALL SELECT x + 1 FROM c WHERE x < " +
               std::to_string(t.rows - 1) + ") SELECT x + 1, CASE WHEN x % 997 = 5 THEN NULL ELSE " + t.names +
               " || CASE WHEN x % 3 = 0 THEN '' ELSE ' ' || (x % 50) END END, x % 7 FROM c;";
    fixture::Exec(dir_ / "варбан.mdb", sql + "COMMIT;");
    connection_->SetConnected(false);
    connection_->SetColumnUse({.searched = {"Наименование"}, .sorted = {}});
    ado::Database& database = connection_->Database();
    const auto search = [&](const std::string& table, const std::string& pattern, const char* engine = "") {
        return Rows(database.Query(SearchOf(table) + engine, {{"P", rtl::Variant(pattern)}}, "t"));
    };
    for (const auto& t : tables) {
        EXPECT_EQ(database.Query(std::string("SELECT * FROM ") + t.table, {}, "t").RowCount(), t.rows);
        for (const char* pattern : {"%%", "%к%", "%Ель 1%", "%18%"})
            EXPECT_EQ(search(t.table, pattern), search(t.table, pattern, " -- engine")) << t.table << " " << pattern;
    }

    // A post while the index is being finished.
    {
        const ado::ResultSet rows = database.Query("SELECT * FROM Обычные", {}, "t");
        rows.shared->Set(200000, 1, rtl::Variant(std::string("Щщщит")));
        const ado::ResultSet found = database.Query(SearchOf("Обычные"), {{"P", rtl::Variant(std::string("%щщщ%"))}}, "t");
        ASSERT_EQ(found.RowCount(), 1);
        EXPECT_EQ(found.At(0, 0).AsInteger(), 200001);
    }
    // Let go while being indexed, one table after another.
    for (int round = 0; round < 3; ++round)
        for (const char* table : {"Обычные", "Много"}) EXPECT_GT(database.Query(std::string("SELECT * FROM ") + table, {}, "t").RowCount(), 0);
    EXPECT_EQ(search("Обычные", "%кол%"), search("Обычные", "%кол%", " -- engine"));
}

// Once a search has named a column, every table kept later starts indexing
// that column at once, in the background; searches then answer as the engine
// does, an edit meanwhile is seen, and tables let go while still being
// indexed go quietly.
TEST_F(SearchIndexTest, ColumnsSearchedBeforeAreIndexedAsEachTableIsKept) {
    MakeLargeCategories(dir_ / "варбан.mdb");
    ado::Database& database = connection_->Database();
    const auto load = [&](const std::string& table) { return database.Query("SELECT * FROM " + table + " -- engine", {}, "t"); };
    ado::LoadedTables kept;
    const ado::ResultSet first = kept.Keep("Много", load("Много"), 1);
    EXPECT_FALSE(first.shared->HasRanks(1));  // nothing has been searched yet
    const auto query = ado::sql::ReadTableQuery(SearchOf("Много"));
    ASSERT_TRUE(kept.Search("Много", *query, {{"p", rtl::Variant(std::string("%к%"))}}, 1));

    for (const std::string table : {"Обычные", "Много"}) {
        // What is searched is learnt from a search on the table kept before.
        ado::LoadedTables again;
        again.Keep("Много", load("Много"), 1);
        ASSERT_TRUE(again.Search("Много", *query, {{"p", rtl::Variant(std::string("%ель%"))}}, 1));
        const ado::ResultSet shown = again.Keep(table, load(table), 2);
        EXPECT_TRUE(shown.shared->HasRanks(1)) << table;   // waits for the background work
        EXPECT_FALSE(shown.shared->HasRanks(2)) << table;  // the price was never searched
        const auto search = ado::sql::ReadTableQuery(SearchOf(table));
        for (const char* pattern : kLargePatterns) {
            const ado::Parameters bound{{"p", rtl::Variant(std::string(pattern))}};
            const auto ours = again.Search(table, *search, bound, 2);
            ASSERT_TRUE(ours) << table << " " << pattern;
            EXPECT_EQ(Rows(*ours), Rows(database.Query(SearchOf(table) + " -- engine", bound, "t"))) << table << " " << pattern;
        }
    }

    // Two columns searched before: both are indexed, side by side.
    {
        ado::LoadedTables both;
        both.Keep("Много", load("Много"), 1);
        const std::string byPrice = "SELECT * FROM Много WHERE Цена LIKE :P ORDER BY Цена";
        both.Search("Много", *query, {{"p", rtl::Variant(std::string("%"))}}, 1);
        both.Search("Много", *ado::sql::ReadTableQuery(byPrice), {{"p", rtl::Variant(std::string("%"))}}, 1);
        const ado::ResultSet shown = both.Keep("Обычные", load("Обычные"), 5);
        EXPECT_TRUE(shown.shared->HasRanks(2));
        EXPECT_TRUE(shown.shared->HasRanks(1));
        const ado::Parameters bound{{"p", rtl::Variant(std::string("%КоЛ%"))}};
        const auto found = both.Search("Обычные", *ado::sql::ReadTableQuery(SearchOf("Обычные")), bound, 5);
        ASSERT_TRUE(found);
        EXPECT_EQ(Rows(*found), Rows(database.Query(SearchOf("Обычные") + " -- engine", bound, "t")));
    }

    // An edit made while the index is being built waits for it and is seen.
    ado::LoadedTables edited;
    edited.Keep("Много", load("Много"), 1);
    edited.Search("Много", *query, {{"p", rtl::Variant(std::string("%"))}}, 1);
    const ado::ResultSet rows = edited.Keep("Обычные", load("Обычные"), 3);
    rows.shared->Set(5, 1, rtl::Variant(std::string("Щщщит")));
    const auto search = ado::sql::ReadTableQuery(SearchOf("Обычные"));
    const auto found = edited.Search("Обычные", *search, {{"p", rtl::Variant(std::string("%щщщ%"))}}, 3);
    ASSERT_TRUE(found);
    ASSERT_EQ(found->RowCount(), 1);
    EXPECT_EQ(found->At(0, 1).AsText(), "Щщщит");

    // A price changed while the prices are being ranked: that work stops, the
    // ranks built after it hold the new price, and the names' goes on.
    {
        ado::LoadedTables priced;
        priced.Declare({.searched = {"Наименование"}, .sorted = {"Цена"}});
        const ado::ResultSet rows = priced.Keep("Много", load("Много"), 1);
        rows.shared->Set(0, 2, rtl::Variant(std::int64_t{100}));  // the others cost 0 to 6
        ASSERT_EQ(rows.shared->RankCount(2), 8u);
        EXPECT_EQ(rows.shared->Ranks(2)[0], 7u);
        EXPECT_EQ(rows.shared->Ranks(2)[6], 0u);  // Код 7, price 0
        EXPECT_TRUE(rows.shared->HasRanks(1));
    }

    // Let go while being indexed: the work stops and nothing is left behind.
    for (int i = 0; i < 5; ++i) {
        ado::LoadedTables dropped;
        dropped.Keep("Много", load("Много"), 1);
        dropped.Search("Много", *query, {{"p", rtl::Variant(std::string("%"))}}, 1);
        dropped.Keep("Обычные", load("Обычные"), 4);
    }
}

// While the table's version stays the same, a load of the whole table again
// is the kept rows with what was built for them, read from nowhere; a change
// by another program or our own write loads it afresh. The declared columns
// are prepared after every load, small tables included.
TEST_F(SearchIndexTest, AWholeTableLoadedAgainWhileUnchangedIsTheKeptRowsWithTheirIndexes) {
    ado::Database& database = connection_->Database();
    int loads = 0;
    const ado::LoadedTables::Run run = [&](const std::string& sql, const ado::Parameters& bound,
                                             const ado::LoadedTables::Follow&) {
        ++loads;
        return database.Query(sql + " -- engine", bound, "t");
    };
    ado::LoadedTables kept;
    kept.Declare({.searched = {"Наименование"}, .sorted = {"Наименование", "Цена"}});
    const auto first = kept.Answer(database, "Select * FROM тексты", {}, run);
    ASSERT_TRUE(first);
    EXPECT_EQ(loads, 1);
    EXPECT_TRUE(first->shared->HasRanks(1));
    EXPECT_TRUE(first->shared->HasRanks(2));
    EXPECT_FALSE(first->shared->HasRanks(0));  // Код was not declared

    const auto again = kept.Answer(database, "Select * FROM Тексты", {}, run);
    ASSERT_TRUE(again);
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(again->shared, first->shared);
    EXPECT_EQ(Rows(*again), Rows(database.Query("SELECT * FROM Тексты -- engine", {}, "t")));
    const ado::Parameters bound{{"P", rtl::Variant(std::string("%ель%"))}};
    const auto found = kept.Answer(database, kSearch, bound, run);
    ASSERT_TRUE(found);
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(Rows(*found), Rows(database.Query(std::string(kSearch) + " -- engine", bound, "t")));
    EXPECT_FALSE(kept.Answer(database, "SELECT Код FROM Тексты", {}, run));  // not a shape it answers

    // Another program changes the file: the next load reads it.
    fixture::Exec(dir_ / "варбан.mdb", "UPDATE Тексты SET Наименование = 'Ель новая' WHERE Код = 7;");
    const auto changed = kept.Answer(database, "Select * FROM Тексты", {}, run);
    ASSERT_TRUE(changed);
    EXPECT_EQ(loads, 2);
    EXPECT_NE(changed->shared, first->shared);
    EXPECT_EQ(Rows(*changed), Rows(database.Query("SELECT * FROM Тексты -- engine", {}, "t")));

    // Our own write, through a data set.
    auto edited = OpenQuery("SELECT * FROM Тексты WHERE Код = 8");
    edited->Edit();
    edited->SetFieldValue("Наименование", std::string("Ель проданная"));
    edited->Post();
    const auto written = kept.Answer(database, "Select * FROM Тексты", {}, run);
    ASSERT_TRUE(written);
    EXPECT_EQ(loads, 3);
    EXPECT_EQ(written->At(7, 1).AsText(), "Ель проданная");
}

// A post is carried into the kept rows on the row it wrote, found by its key
// or rowid wherever it lies: in the table's order (rows loaded by SELECT *),
// or out of it (a key column that is not the rowid). A key the kept rows
// lack leaves them at their old version, to be loaded again.
TEST(KeptRowsAfterAPost, TheWrittenRowIsFoundByItsKeyOrRowidInAnyOrder) {
    std::vector<std::int64_t> many(5000);
    std::iota(many.begin(), many.end(), 1);
    const std::vector<std::int64_t> scattered = {50, 3, 900, 1, 77};
    struct Case {
        const char* what;
        std::vector<std::int64_t> keys;
        bool byRowid;
        std::int64_t written;
        int row;  // where the key lies; -1: nowhere
    } cases[] = {
        {"the last of many keys", many, false, 5000, 4999},
        {"the first of many keys", many, false, 1, 0},
        {"keys out of order", scattered, false, 900, 2},
        {"the smallest key out of order", scattered, false, 1, 3},
        {"a key the rows lack", scattered, false, 42, -1},
        {"the last of many rowids", many, true, 5000, 4999},
        {"rowids out of order", scattered, true, 77, 4},
        {"a rowid the rows lack", scattered, true, 4, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ado::ResultSet whole;
        whole.table = "t";
        whole.columns = whole.originColumns = {"Код", "Цена"};
        whole.declaredTypes = {"INTEGER", "NUMERIC"};
        whole.cells = ado::CellStore(2);
        for (std::int64_t key : c.keys) {
            rtl::Variant* row = whole.cells.AppendRow();
            row[0] = rtl::Variant(key);
            row[1] = rtl::Variant(std::int64_t{0});
        }
        if (c.byRowid) {
            whole.rowidName = "rowid";
            whole.rowids = std::make_shared<const std::vector<std::int64_t>>(c.keys);
        } else {
            whole.keyColumn = 0;
        }
        ado::LoadedTables kept;
        const ado::ResultSet shown = kept.Keep("t", std::move(whole), 1);
        kept.Apply(shown, {ado::RowChange{rtl::Variant(c.written), {1}, {rtl::Variant(std::int64_t{7})}, {}}}, 1, 2);
        EXPECT_EQ(kept.Has("t", 2), c.row >= 0);
        EXPECT_EQ(kept.Has("t", 1), c.row < 0);
        for (int r = 0; r < shown.RowCount(); ++r)
            ASSERT_EQ(shown.At(r, 1).AsInteger(), r == c.row ? 7 : 0) << "row " << r;
    }
}

// The connection hands what the program declared to every database it opens;
// a data set opened again on the kept rows starts at the first row.
TEST_F(SearchIndexTest, ADeclaredColumnUseReachesTheDatabaseAndAReopenStartsAtTheFirstRow) {
    connection_->SetConnected(false);
    connection_->SetColumnUse({.searched = {}, .sorted = {"Цена"}});
    EXPECT_TRUE(connection_->Database().Query("Select * FROM Тексты", {}, "t").shared->HasRanks(2));

    auto query = OpenQuery("Select * FROM Тексты");
    query->SetRecNo(5);
    query->SQL().Clear();
    query->SQL().Add("Select * FROM Тексты");
    query->SetActive(true);
    EXPECT_EQ(query->RecNo(), 0);
    EXPECT_EQ(Rows(*query), Rows(connection_->Database().Query("SELECT * FROM Тексты -- engine", {}, "t")));
}

TEST_F(SearchIndexTest, ANumberAmongTheNamesLeavesTheSearchToTheEngine) {
    // A column without a type keeps numbers as numbers, which like() sees as
    // SQLite writes them.
    fixture::Exec(dir_ / "варбан.mdb",
                  "CREATE TABLE Числа (Код INTEGER PRIMARY KEY, Наименование);"
                  "INSERT INTO Числа VALUES (1, 'Товар 12'), (2, 12345), (3, 2.5)");
    const char* search = "SELECT * FROM Числа WHERE Наименование LIKE :P ORDER BY Наименование";
    ado::Database& database = connection_->Database();
    ado::LoadedTables kept;
    kept.Keep("Числа", database.Query("SELECT * FROM Числа -- engine", {}, "t"), 1);
    EXPECT_FALSE(kept.Search("Числа", *ado::sql::ReadTableQuery(search), {{"P", rtl::Variant(std::string("%2%"))}}, 1));
    // Through the connection the search still finds them, as the engine does.
    auto load = OpenQuery("SELECT * FROM Числа");
    auto query = MakeQuery(search);
    query->Parameters().ParamByName("P")->SetValue(std::string("%2%"));
    query->Open();
    EXPECT_EQ(Column(*query, "Код"), (Strings{"3", "2", "1"}));
}

TEST_F(SearchIndexTest, SearchesThroughTheConnectionMatchTheEngine) {
    auto load = OpenQuery("Select * FROM тексты");  // keeps the table
    auto search = MakeQuery(kSearch);
    auto engine = MakeQuery(std::string(kSearch) + " -- engine");
    for (const char* pattern : kPatterns) {
        for (auto* q : {search.get(), engine.get()}) {
            q->Close();
            q->Parameters().ParamByName("P")->SetValue(std::string(pattern));
            q->Open();
        }
        EXPECT_EQ(Rows(*search), Rows(*engine)) << pattern;
    }
}

TEST_F(SearchIndexTest, ChangesToTheFileShowAtTheNextSearch) {
    auto load = OpenQuery("Select * FROM Тексты");
    auto search = MakeQuery(kSearch);
    const auto find = [&](const std::string& pattern) {
        search->Close();
        search->Parameters().ParamByName("P")->SetValue(pattern);
        search->Open();
        return Column(*search, "Код");
    };
    EXPECT_EQ(find("%ящик%"), (Strings{"23", "22"}));
    const Strings shown = Column(*load, "Наименование");

    // Another program changes the file while the catalogue is open.
    fixture::Exec(dir_ / "варбан.mdb",
                  "UPDATE Тексты SET Наименование = 'Ящик новый' WHERE Код = 22;"
                  "INSERT INTO Тексты VALUES (300, 'ящик второй', 1); DELETE FROM Тексты WHERE Код = 23;");
    EXPECT_EQ(find("%ящик%"), (Strings{"300", "22"}));
    // The rows already shown stay as they were loaded (a static cursor).
    EXPECT_EQ(Column(*load, "Наименование"), shown);

    // Our own write, through a data set that shares the kept rows.
    search->Edit();
    search->SetFieldValue("Наименование", std::string("Ящик проданный"));
    search->Post();
    EXPECT_EQ(Column(*search, "Наименование"), (Strings{"Ящик проданный", "Ящик новый"}));
    EXPECT_EQ(Column(*load, "Наименование"), shown);
    EXPECT_EQ(find("%проданный%"), Strings{"300"});
    EXPECT_EQ(find("%второй%"), Strings{});
    EXPECT_EQ(find("%ящик%"), (Strings{"22", "300"}));
}

TEST_F(SearchIndexTest, SortByRankMatchesTheEngineOrder) {
    // A whole table (the rows are placed by their ranks) and a search result
    // (a few rows of a larger table, sorted directly), every column both ways:
    // rows of equal value keep the query's order, descending too, as a stable
    // sort keeps them; the engine keeps them in table order.
    for (const std::string table : kTables) {
        const std::string sources[][2] = {
            {"Select * FROM " + table, ""},
            {"SELECT * FROM " + table + " WHERE Наименование LIKE '%ель%' -- not kept", " WHERE Наименование LIKE '%ель%'"},
        };
        for (const auto& [source, engineWhere] : sources) {
            auto data = OpenQuery(source);
            for (const char* column : {"Наименование", "Цена", "Код"}) {
                for (const char* direction : {" ASC", " DESC"}) {
                    data->SetSort(std::string(column) + direction);
                    auto engine = OpenQuery("SELECT * FROM " + table + engineWhere + " ORDER BY " + column + direction +
                                            " -- engine");
                    EXPECT_EQ(Rows(*data), Rows(*engine)) << source << " by " << column << direction;
                }
            }
        }
    }
}

// Numbers are ranked by keys of their value (integers and money on one
// scale, reals by their bits, integers among reals) where every value of the
// column maps to one, and by comparing values where not (integers past what a
// double holds beside reals, text among numbers): both orders are the
// engine's, ties in table order, in a column large enough to be ranked in
// parts.
TEST_F(SearchIndexTest, NumbersAreRankedInTheEngineOrderWhateverTheirKinds) {
    std::string sql = "BEGIN; CREATE TABLE Числа (Код INTEGER PRIMARY KEY, Деньги CURRENCY, Целые INTEGER, "
                      "Дробные REAL, Смешанные, Вперемешку, Разное);";
    const char* const money[] = {"1490", "1490.5", "-3.25", "NULL", "922337203685477", "0", "12990.9999"};
    const char* const integers[] = {"4611686018427387904", "-4611686018427387904", "0", "-1", "7", "NULL", "7"};
    const char* const reals[] = {"-0.0", "0.0", "1e300", "-1e-300", "2.5", "NULL", "-7"};
    const char* const mixed[] = {"9007199254740993", "9007199254740992.0", "1.5", "1", "NULL", "-2", "1.0"};
    const char* const integers_and_reals[] = {"1490", "0.25", "-3", "NULL", "1490.0", "2", "7.75"};
    const char* const anything[] = {"'текст'", "3", "NULL", "2.5", "'Ель'", "-1", "3"};
    for (int code = 1; code <= 21000; ++code) {
        const auto pick = [&](const char* const* values) { return std::string(values[(code * 7 + code / 7) % 7]); };
        sql += "INSERT INTO Числа VALUES (" + std::to_string(code) + ", " + pick(money) + ", " + pick(integers) + ", " +
               pick(reals) + ", " + pick(mixed) + ", " + pick(integers_and_reals) + ", " + pick(anything) + ");";
    }
    fixture::Exec(dir_ / "варбан.mdb", sql + "COMMIT;");
    auto data = OpenQuery("Select * FROM Числа");
    for (const char* column : {"Деньги", "Целые", "Дробные", "Смешанные", "Вперемешку", "Разное"}) {
        for (const char* direction : {" ASC", " DESC"}) {
            data->SetSort(std::string(column) + direction);
            auto engine = OpenQuery(std::string("SELECT * FROM Числа ORDER BY ") + column + direction + " -- engine");
            EXPECT_EQ(Rows(*data), Rows(*engine)) << column << direction;
        }
    }
}

TEST_F(SearchIndexTest, SortOfASearchResultKeepsItsNameOrderAmongEqualPrices) {
    // Many more rows than the search finds: its sort places the few rows
    // directly until the whole table has been sorted by the column once, and
    // by rank after; both give one order.
    std::string fill;
    for (int code = 1000; code < 1200; ++code) fill += "INSERT INTO Тексты VALUES (" + std::to_string(code) + ", 'Товар', 1);";
    fixture::Exec(dir_ / "варбан.mdb", fill);
    auto load = OpenQuery("Select * FROM Тексты");
    auto search = MakeQuery(kSearch);
    search->Parameters().ParamByName("P")->SetValue(std::string("%ел%"));
    search->Open();
    // Names: " пробел ", "елка", "Елка", "ель", "Ель" four times, "Колонки Ель 2.0".
    EXPECT_EQ(Column(*search, "Код"), (Strings{"15", "5", "6", "9", "7", "8", "17", "26", "1"}));
    EXPECT_EQ(Column(*search, "Цена"), (Strings{"0", "100", "0", "0", "50", "100", "100", "100", "50"}));
    for (int pass = 0; pass < 2; ++pass) {
        search->SetSort("Цена DESC");
        EXPECT_EQ(Column(*search, "Код"), (Strings{"5", "8", "17", "26", "7", "1", "15", "6", "9"})) << pass;
        search->SetSort("Цена ASC");
        EXPECT_EQ(Column(*search, "Код"), (Strings{"15", "6", "9", "7", "1", "5", "8", "17", "26"})) << pass;
        load->SetSort("Цена ASC");
    }
}

}  // namespace

namespace {

TEST_F(ShopTest, TextIsOrderedInTheRussianOrderWhateverTheFileDeclares) {
    // Ё with Е, small before capital, Cyrillic before Latin; the built-in
    // orders would put capitals first, Ё before А and Latin before Cyrillic.
    const Strings russian{"арбуз", "Арбуз", "еж", "Ёж", "ель", "Ель", "Яблоко", "apple", "Apple"};
    struct Case {
        const char* label;
        const char* schema;
    };
    const Case cases[] = {
        {"plain TEXT", "CREATE TABLE Список (Код INTEGER PRIMARY KEY, Наименование TEXT);"},
        {"NOCASE with an index another tool built",
         "CREATE TABLE Список (Код INTEGER PRIMARY KEY, Наименование TEXT COLLATE NOCASE);"},
    };
    for (const Case& c : cases) {
        const std::filesystem::path file = dir_ / (std::string(c.label) + ".db");
        fixture::Exec(file, std::string(c.schema) +
                                "INSERT INTO Список (Наименование) VALUES ('Ель'), ('Ёж'), ('арбуз'), ('Яблоко'),"
                                " ('Apple'), ('ель'), ('Арбуз'), ('еж'), ('apple');");
        // Made after, by a plain SQLite that knows nothing of our order.
        fixture::Exec(file, "CREATE INDEX ПоИмени ON Список(Наименование COLLATE NOCASE);"
                            "CREATE INDEX ПоИмени2 ON Список(Наименование);");
        ado::TADOConnection connection(nullptr);
        connection.SetConnectionString("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + file.string());
        const auto open = [&](const std::string& sql, const char* pattern) {
            auto query = std::make_unique<ado::TADOQuery>(nullptr);
            query->SetConnection(&connection);
            query->SQL().Add(sql);
            if (pattern) query->Parameters().ParamByName("P")->SetValue(std::string(pattern));
            query->Open();
            return query;
        };
        const std::string search = "SELECT * FROM Список WHERE Наименование LIKE :P ORDER BY Наименование";
        EXPECT_EQ(Column(*open("SELECT * FROM Список ORDER BY Наименование", nullptr), "Наименование"), russian) << c.label;
        EXPECT_EQ(Column(*open(search + " -- engine", "%"), "Наименование"), russian) << c.label;
        auto all = open("SELECT * FROM Список", nullptr);
        EXPECT_EQ(Column(*open(search, "%"), "Наименование"), russian) << c.label;
        all->SetSort("Наименование ASC");
        EXPECT_EQ(Column(*all, "Наименование"), russian) << c.label;
        // NOCASE keeps SQLite's meaning, ASCII letters only.
        auto same = open("SELECT (SELECT count(*) FROM Список WHERE Наименование = 'APPLE' COLLATE NOCASE) AS latin,"
                         " (SELECT count(*) FROM Список WHERE Наименование = 'АРБУЗ' COLLATE NOCASE) AS cyrillic",
                         nullptr);
        EXPECT_EQ(Column(*same, "latin"), Strings{"2"}) << c.label;
        EXPECT_EQ(Column(*same, "cyrillic"), Strings{"0"}) << c.label;
    }
}

}  // namespace

namespace {

TEST_F(ShopTest, ColumnNumbersAndCompoundSelectsKeepWorkingUnderTheRussianOrder) {
    const Strings russian{"Акустика Яр", "Видеокарта-шутка", "ёж", "ЕЛЬ звуковая", "колонки ёлка", "Колонки Ель 2.0",
                          "Наушники O'Neill Студия"};
    EXPECT_EQ(Column(*OpenQuery("SELECT Наименование AS n FROM Акустика UNION SELECT 'ёж' ORDER BY 1"), "n"), russian);
    EXPECT_EQ(Column(*OpenQuery("SELECT Наименование AS n FROM Акустика UNION ALL SELECT 'ёж' ORDER BY n DESC"), "n"),
              Strings(russian.rbegin(), russian.rend()));
    EXPECT_EQ(Column(*OpenQuery("SELECT Код, Наименование FROM Акустика ORDER BY 2 DESC LIMIT 2"), "Код"),
              (Strings{"3", "1"}));
}

}  // namespace
