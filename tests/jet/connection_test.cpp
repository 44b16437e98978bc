// A genuine Access file opened the way the catalogue opens its database: by the
// connection string, in the working directory, through the data layer's queries.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>

#include "ado/adodb.h"
#include "ado/jet/load.h"
#include "ado/sql_scan.h"
#include "ado/sqlite/database.h"

namespace {

namespace fs = std::filesystem;

std::string Bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A working directory holding `source` as "варбан.mdb", entered for the test.
class AccessCatalogue {
public:
    explicit AccessCatalogue(const fs::path& source) {
        dir_ = fs::temp_directory_path() / ("torvinka-access-" + std::to_string(std::random_device{}()));
        fs::create_directories(dir_);
        fs::copy_file(source, dir_ / "варбан.mdb");
        previous_ = fs::current_path();
        fs::current_path(dir_);
        connection = new ado::TADOConnection(&owner);
        query = new ado::TADOQuery(&owner);
        query->SetName("ADOQuery1");
        connection->SetConnectionString("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=варбан.mdb");
        query->SetConnection(connection);
        before_ = Bytes("варбан.mdb");
    }
    ~AccessCatalogue() {
        EXPECT_EQ(Bytes(dir_ / "варбан.mdb"), before_) << "the Access file changed";
        fs::current_path(previous_);
        fs::remove_all(dir_);
    }
    void Run(const std::vector<std::string>& lines) {
        query->Close();
        query->SQL().Clear();
        for (const auto& l : lines) query->SQL().Add(l);
    }
    std::vector<std::string> Column(const std::string& name) {
        std::vector<std::string> values;
        const int c = query->FieldIndex(name);
        for (int r = 0; r < query->RecordCount(); ++r) values.push_back(query->Value(r, c).ToString());
        return values;
    }

    rtl::TComponent owner{nullptr};
    ado::TADOConnection* connection = nullptr;
    ado::TADOQuery* query = nullptr;

private:
    fs::path dir_, previous_;
    std::string before_;
};

fs::path Fixture(const char* name) { return fs::path(TORVINKA_JET_FIXTURES) / name; }

TEST(AccessConnection, TheSampleFileOpensReadOnlyAndRefusesPost) {
    const char* sample = std::getenv("TORVINKA_SAMPLE_MDB");
    if (!sample || !fs::exists(sample))
        GTEST_SKIP() << "no Jet 4 sample here: TORVINKA_SAMPLE_MDB names no file (install Debian's mrtg-contrib)";
    AccessCatalogue access(sample);
    access.connection->SetConnected(true);
    access.Run({"Select * FROM monitor_authenticate"});  // any letter case
    access.query->Open();
    ASSERT_GT(access.query->RecordCount(), 0);
    access.query->Edit();
    try {
        access.query->Post();
        ADD_FAILURE() << "Post wrote to an Access file";
    } catch (const ado::EDatabaseError& e) {
        EXPECT_NE(e.Message().find("только для чтения"), std::string::npos) << e.Message();
        EXPECT_NE(e.Message().find("варбан.mdb"), std::string::npos) << e.Message();
    }
}

TEST(AccessConnection, SearchSortAndValuesWorkAsOnOurOwnFormat) {
    if (!fs::exists(Fixture("jet4-cyrillic-2003.mdb")))
        GTEST_SKIP() << "no Access fixtures here: " << Fixture("jet4-cyrillic-2003.mdb") << " is missing (TORVINKA_FIXTURES_DIR)";
    for (const char* name : {"jet4-cyrillic-2000.mdb", "jet4-cyrillic-2003.mdb"}) {
        SCOPED_TRACE(name);
        AccessCatalogue access(Fixture(name));
        // The catalogue's search: a bound pattern, Cyrillic in any case, by name.
        access.Run({"Select * FROM телевизоры", "WHERE Наименование LIKE :Text ORDER BY Наименование"});
        access.query->Parameters().ParamByName("Text")->SetValue("%телевизор%");
        access.query->Open();
        EXPECT_EQ(access.Column("Наименование"),
                  (std::vector<std::string>{"Ёлочная игрушка-телевизор 100% ", "Телевизор «Рубин» 32\"",
                                            "ТЕЛЕВИЗОР Горизонт"}));
        // Wildcards of the text keep their meaning.
        access.Run({"Select * FROM Холодильники", "WHERE Наименование LIKE :Text ORDER BY Наименование"});
        access.query->Parameters().ParamByName("Text")->SetValue("%зил_ретро%");
        access.query->Open();
        EXPECT_EQ(access.Column("Наименование"), std::vector<std::string>{"холодильник ЗИЛ_ретро"});
        // Money exact, sorted as numbers, shown with a decimal comma.
        access.Run({"Select * FROM Телевизоры"});
        access.query->Open();
        access.query->SetSort("Цена DESC");
        EXPECT_EQ(access.Column("Цена"),
                  (std::vector<std::string>{"922337203685477,5807", "15999,99", "0,0001", "-12,5"}));
        EXPECT_TRUE(access.query->FieldValues("Цена").IsCurrency());
        // Null stays apart from empty text.
        access.query->SetSort("Цена ASC");
        access.query->First();
        EXPECT_TRUE(access.query->FieldValues("Описание").IsNull());
        access.query->Last();
        EXPECT_EQ(access.query->FieldValues("Описание"), rtl::Variant(""));
    }
}

std::uint32_t Get16(const std::string& bytes, std::size_t at) {
    return static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8;
}

constexpr std::size_t kPage = 4096;

// The number of Холодильники's one data page in the fixture's `bytes` (past
// the end when there is none).
std::size_t FridgesDataPage(const std::string& bytes) {
    std::size_t page = 0;
    while (page * kPage < bytes.size() &&
           !(bytes[page * kPage] == 1 && bytes.substr(page * kPage, kPage).find("birusa.jpg") != std::string::npos))
        ++page;
    return page;
}

// The message of the EDatabaseError that `open` raises ("" and a failure if none).
std::string OpenError(const std::function<void()>& open) {
    try {
        open();
    } catch (const ado::EDatabaseError& e) {
        return e.Message();
    }
    ADD_FAILURE() << "opened";
    return {};
}

// Every table a query reads is filled before its rows are loaded, however the
// query names it: each of these counts rows of the fixture's two tables in one
// statement, on a fresh connection so that nothing is filled by an earlier one.
TEST(AccessConnection, EveryTableAQueryReadsHasItsRows) {
    if (!fs::exists(Fixture("jet4-cyrillic-2003.mdb"))) GTEST_SKIP() << "no Access fixtures here";
    const struct {
        const char* how;
        const char* sql;
        std::vector<std::string> rows;
    } cases[] = {
        {"count only", "SELECT count(*) FROM Телевизоры", {"4"}},
        {"any letter case", "SELECT count(*) FROM ХОЛОДИЛЬНИКИ", {"2"}},
        {"subquery", "SELECT Наименование FROM Холодильники WHERE Количество > (SELECT max(Количество) FROM Телевизоры WHERE Количество < 5)",
         {"Холодильник Бирюса"}},
        {"comma join", "SELECT count(*) FROM Телевизоры t, Холодильники h", {"8"}},
        {"join", "SELECT count(*) FROM Телевизоры t JOIN Холодильники h ON h.Количество > t.Количество", {"5"}},
        {"common table expression", "WITH x AS (SELECT * FROM Телевизоры) SELECT count(*) FROM x", {"4"}},
        {"empty table", "SELECT count(*) FROM \"Пустая категория\"", {"0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        AccessCatalogue access(Fixture("jet4-cyrillic-2003.mdb"));
        access.Run({c.sql});
        access.query->Open();
        EXPECT_EQ(access.Column(access.query->FieldName(0)), c.rows);
    }
}

// One table of a copy of the fixture damaged, the way a failing disk leaves
// it: its data page no longer a data page (the rows are lost), or its
// definition page no longer a definition. The file connects, the other tables
// open, and the damaged one fails each time it is opened, by query or by table,
// naming itself and the file.
TEST(AccessConnection, ADamagedTableFailsAloneWhenItIsUsed) {
    if (!fs::exists(Fixture("jet4-cyrillic-2003.mdb"))) GTEST_SKIP() << "no Access fixtures here";
    const std::string genuine = Bytes(Fixture("jet4-cyrillic-2003.mdb"));
    const std::size_t data = FridgesDataPage(genuine);
    ASSERT_LT(data * kPage, genuine.size());
    const std::size_t definition = Get16(genuine, data * kPage + 4);
    ASSERT_EQ(genuine[definition * kPage], 2);

    const fs::path dir = fs::temp_directory_path() / ("torvinka-damaged-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir);
    for (const auto& [what, page] : {std::pair{"rows", data}, std::pair{"definition", definition}}) {
        SCOPED_TRACE(what);
        std::string damaged = genuine;
        damaged[page * kPage] = 0x7f;
        const fs::path file = dir / (std::string(what) + ".mdb");
        std::ofstream(file, std::ios::binary) << damaged;

        AccessCatalogue access(file);
        access.connection->SetConnected(true);
        access.Run({"Select * FROM Телевизоры"});
        access.query->Open();
        EXPECT_EQ(access.query->RecordCount(), 4);
        for (int attempt = 0; attempt < 3; ++attempt) {
            // The category, then its search (which names a column the
            // damaged table's copy may not have).
            access.Run({"Select * FROM Холодильники"});
            if (attempt == 2) {
                access.Run({"Select * FROM холодильники", "WHERE Наименование LIKE :Text ORDER BY Наименование"});
                access.query->Parameters().ParamByName("Text")->SetValue("%з%");
            }
            const std::string message = OpenError([&] { access.query->Open(); });
            EXPECT_NE(message.find("«Холодильники»"), std::string::npos) << message;
            EXPECT_NE(message.find("варбан.mdb"), std::string::npos) << message;
            EXPECT_NE(message.find("повреждён"), std::string::npos) << message;
            EXPECT_FALSE(access.query->Active());
        }
        auto* table = new ado::TADOTable(&access.owner);
        table->SetConnection(access.connection);
        table->SetTableName("холодильники");
        const std::string byTable = OpenError([&] { table->SetActive(true); });
        EXPECT_NE(byTable.find("«Холодильники»"), std::string::npos) << byTable;
        access.Run({"Select * FROM \"Пустая категория\""});
        access.query->Open();
        EXPECT_EQ(access.query->RecordCount(), 0);
    }
    fs::remove_all(dir);
}

// The genuine files here: the Jet 4 sample where installed, the fixtures where present.
std::vector<fs::path> GenuineFiles() {
    std::vector<fs::path> files;
    if (const char* sample = std::getenv("TORVINKA_SAMPLE_MDB"); sample && fs::exists(sample)) files.emplace_back(sample);
    for (const char* name : {"jet4-cyrillic-2000.mdb", "jet4-cyrillic-2003.mdb"})
        if (fs::exists(Fixture(name))) files.push_back(Fixture(name));
    return files;
}

// The connection's Access copy, or null with a failure.
const ado::jet::MemoryCopy* CopyOf(ado::TADOConnection& connection) {
    const ado::jet::MemoryCopy* copy = dynamic_cast<ado::sqlite::Database&>(connection.Database()).AccessCopy();
    if (!copy) ADD_FAILURE() << "no Access copy behind the connection";
    return copy;
}

// Every cell of `result`, row by row.
std::vector<std::vector<rtl::Variant>> Cells(const ado::ResultSet& result) {
    std::vector<std::vector<rtl::Variant>> rows(static_cast<std::size_t>(result.RowCount()));
    for (int r = 0; r < result.RowCount(); ++r)
        for (std::size_t c = 0; c < result.columns.size(); ++c)
            rows[static_cast<std::size_t>(r)].push_back(result.At(r, static_cast<int>(c)));
    return rows;
}

// A whole table read straight from the file, on a fresh connection, is what
// the engine gives from the filled copy, cell for cell and type for type
// (integers, Yes/No, Decimal values as a NUMERIC column makes them, dates,
// exact money, Null apart from empty text, memos), with the same columns; and
// it leaves the copy unfilled.
TEST(AccessConnection, AWholeTableReadStraightIsWhatTheEngineGivesFromTheCopy) {
    const std::vector<fs::path> files = GenuineFiles();
    if (files.empty()) GTEST_SKIP() << "no genuine Access file here: neither TORVINKA_SAMPLE_MDB nor " << Fixture("");
    int compared = 0;
    for (const fs::path& file : files) {
        AccessCatalogue straight(file), copied(file);
        for (const std::string& table : CopyOf(*straight.connection)->TableNames()) {
            SCOPED_TRACE(file.filename().string() + ": " + table);
            const std::string sql = "SELECT * FROM " + ado::sql::QuoteIdentifier(table);
            const ado::ResultSet read = straight.connection->Database().Query(sql, {}, "ADOQuery1");
            EXPECT_TRUE(CopyOf(*straight.connection)->Pending(table)) << "the straight read filled the copy";
            copied.connection->Database().Query("SELECT count(*) FROM " + ado::sql::QuoteIdentifier(table), {}, "ADOQuery1");
            ASSERT_FALSE(CopyOf(*copied.connection)->Pending(table));
            const ado::ResultSet engine = copied.connection->Database().Query(sql, {}, "ADOQuery1");
            EXPECT_EQ(read.columns, engine.columns);
            EXPECT_EQ(read.declaredTypes, engine.declaredTypes);
            EXPECT_EQ(read.table, engine.table);
            EXPECT_EQ(read.keyColumn, engine.keyColumn);
            EXPECT_TRUE(Cells(read) == Cells(engine)) << "the cells differ";
            compared += read.RowCount();
        }
    }
    EXPECT_GT(compared, 0);
}

// A budget lowered below a table stops its straight read with the error the
// engine gives for the same rows: naming the data set, the table, the file
// and the limit.
TEST(AccessConnection, TheBudgetStopsAStraightReadAsItStopsTheEngine) {
    const std::vector<fs::path> files = GenuineFiles();
    if (files.empty()) GTEST_SKIP() << "no genuine Access file here: neither TORVINKA_SAMPLE_MDB nor " << Fixture("");
    struct Restore {
        ~Restore() { ado::SetResultBudget({}); }
    } restore;
    for (const fs::path& file : files) {
        AccessCatalogue access(file);
        const std::string table = CopyOf(*access.connection)->TableNames().front();
        const std::string sql = "SELECT * FROM " + ado::sql::QuoteIdentifier(table);
        const int rows = access.connection->Database().Query(sql, {}, "ADOQuery1").RowCount();
        struct Limit {
            ado::ResultBudget budget;
            std::string text;
        };
        std::vector<Limit> limits{{{0, 1}, "0 МБ"}};
        if (rows > 1) limits.push_back({{rows - 1, 0}, std::to_string(rows - 1) + " строк"});
        for (const Limit& limit : limits) {
            SCOPED_TRACE(file.filename().string() + ": " + limit.text);
            ado::SetResultBudget(limit.budget);
            AccessCatalogue fresh(file);
            const std::string straight = OpenError([&] { fresh.connection->Database().Query(sql, {}, "ADOQuery1"); });
            EXPECT_NE(straight.find("«ADOQuery1» (таблица «" + table + "», файл «варбан.mdb»)"), std::string::npos)
                << straight;
            EXPECT_NE(straight.find(limit.text), std::string::npos) << straight;
            const std::string engine =
                OpenError([&] { fresh.connection->Database().Query(sql + " WHERE 1", {}, "ADOQuery1"); });
            EXPECT_EQ(straight, engine);
        }
        ado::SetResultBudget({});
    }
}

// The tables of the connection's Access file that are not copied yet.
std::vector<std::string> Uncopied(ado::TADOConnection& connection) {
    const ado::jet::MemoryCopy* copy = dynamic_cast<ado::sqlite::Database&>(connection.Database()).AccessCopy();
    std::vector<std::string> names;
    if (!copy) {
        ADD_FAILURE() << "no Access copy behind the connection";
        return names;
    }
    for (const std::string& name : copy->TableNames())
        if (copy->Pending(name)) names.push_back(name);
    return names;
}

// Every cell of an open data set, row by row.
std::vector<std::vector<rtl::Variant>> Cells(const ado::TDataSet& data) {
    std::vector<std::vector<rtl::Variant>> rows(static_cast<std::size_t>(data.RecordCount()));
    for (int r = 0; r < data.RecordCount(); ++r)
        for (int c = 0; c < data.FieldCount(); ++c) rows[static_cast<std::size_t>(r)].push_back(data.Value(r, c));
    return rows;
}

// The catalogue's start on the shop's 100,000-product file: the category query
// and the table component open on Акустика's first row and count, and no
// table is copied; the rows, read straight from the file, copy nothing
// either, nor does a search answered from them; only a statement that needs
// the engine copies the table it reads. The rows are those a query reads from
// a table copied beforehand.
TEST(AccessConnection, OpeningAWholeTableCopiesNothingUntilRowsAreRead) {
    const fs::path packed = Fixture("bench-jet4-100k.mdb.gz");
    if (!fs::exists(packed)) GTEST_SKIP() << packed << " is not here";
    const fs::path unpacked = fs::temp_directory_path() / ("torvinka-100k-" + std::to_string(std::random_device{}()) + ".mdb");
    ASSERT_EQ(std::system(("gzip -dc '" + packed.string() + "' > '" + unpacked.string() + "'").c_str()), 0);
    {
        AccessCatalogue access(unpacked);
        access.connection->SetConnected(true);
        const std::vector<std::string> all = Uncopied(*access.connection);
        ASSERT_EQ(all.size(), 10u);
        access.Run({"Select * from  Акустика"});
        access.query->Open();
        auto* table = new ado::TADOTable(&access.owner);
        table->SetName("ADOTable1");
        table->SetConnection(access.connection);
        table->SetTableName("акустика");
        table->Open();
        EXPECT_EQ(access.query->RecordCount(), 100000);
        EXPECT_EQ(access.query->FieldValues("Наименование"), rtl::Variant("Колонки Свен Ак-1000"));
        EXPECT_EQ(table->FieldValues("Наименование"), rtl::Variant("Колонки Свен Ак-1000"));
        EXPECT_TRUE(access.query->FieldValues("Цена").IsCurrency());
        EXPECT_EQ(Uncopied(*access.connection), all);

        const auto rows = Cells(*access.query);
        access.Run({"Select * FROM Акустика", "WHERE Наименование LIKE :Text ORDER BY Наименование"});
        access.query->Parameters().ParamByName("Text")->SetValue("%ак-100%");
        access.query->Open();
        EXPECT_GT(access.query->RecordCount(), 0);
        EXPECT_EQ(Uncopied(*access.connection), all);
        // A statement for the engine: Акустика is copied, and only it.
        ado::TADOQuery count(&access.owner);
        count.SetConnection(access.connection);
        count.SQL().Add("SELECT count(*) FROM Акустика");
        count.Open();
        EXPECT_EQ(count.Value(0, 0), rtl::Variant(std::int64_t{100000}));
        std::vector<std::string> others = all;
        others.erase(std::find(others.begin(), others.end(), "Акустика"));
        EXPECT_EQ(Uncopied(*access.connection), others);

        // The same rows as a query of a table copied before it opens reads.
        ado::TADOConnection copiedFirst(&access.owner);
        copiedFirst.SetConnectionString(access.connection->ConnectionString());
        ado::TADOQuery before(&access.owner);
        before.SetName("Before");
        before.SetConnection(&copiedFirst);
        before.SQL().Add("SELECT count(*) FROM Акустика");
        before.Open();
        before.SQL().Clear();
        before.SQL().Add("Select * from  Акустика");
        before.Open();
        ASSERT_EQ(before.RecordCount(), 100000);
        EXPECT_TRUE(rows == Cells(before)) << "the rows differ from a copy made at once";
        table->Last();
        EXPECT_EQ(table->RecNo(), 99999);
        EXPECT_EQ(table->FieldValues("Наименование"), before.Value(99999, before.FieldIndex("Наименование")));
    }
    fs::remove(unpacked);
}

// The file replaced by another program between the open and the first read
// of the rows, once the rows have been read ahead: Холодильники's first row
// deleted there (as Access leaves a deleted row), or its data page damaged.
// The rows read ahead are not the file any more: the table is read again. The
// data set never keeps the count or first row it opened on with the other
// rows: the linked controls hear of the new result as of an open, or of the
// close when the rows cannot be read.
TEST(AccessConnection, AFileChangedBeforeTheRowsAreReadShowsOnlyTheNewRows) {
    if (!fs::exists(Fixture("jet4-cyrillic-2003.mdb"))) GTEST_SKIP() << "no Access fixtures here";
    constexpr std::size_t kRowCount = 12, kTableRows = 16;
    const std::string genuine = Bytes(Fixture("jet4-cyrillic-2003.mdb"));
    const std::size_t page = FridgesDataPage(genuine);
    ASSERT_LT(page * kPage, genuine.size());
    const std::size_t base = page * kPage, definition = Get16(genuine, base + 4) * kPage;
    const std::size_t offsets = base + kRowCount + 2;
    std::string deleted = genuine;
    const std::uint32_t first = Get16(genuine, offsets) | 0x8000;
    deleted[offsets] = static_cast<char>(first & 0xff);
    deleted[offsets + 1] = static_cast<char>(first >> 8);
    deleted[definition + kTableRows] = 1;  // the definition's count, 2 before
    std::string damaged = genuine;
    damaged[base] = 0x7f;

    struct Heard : ado::TDataLink {
        std::vector<std::string> events;
        void DataSetOpened() override { events.push_back("opened"); }
        void DataSetClosed() override { events.push_back("closed"); }
        void RecordChanged() override { events.push_back("record"); }
    };
    const struct {
        const char* how;
        const std::string& bytes;
        std::vector<std::string> heard;
    } cases[] = {
        {"first row deleted", deleted, {"opened", "record"}},
        {"data page damaged", damaged, {"closed"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        AccessCatalogue access(Fixture("jet4-cyrillic-2003.mdb"));
        ado::TDataSource source(&access.owner);
        source.SetDataSet(access.query);
        Heard heard;
        source.AddLink(&heard);
        access.Run({"Select * FROM Холодильники"});
        access.query->Open();
        EXPECT_EQ(access.query->RecordCount(), 2);
        EXPECT_EQ(access.query->FieldValues("Наименование"), rtl::Variant("Холодильник Бирюса"));
        heard.events.clear();
        const ado::jet::MemoryCopy* copy = CopyOf(*access.connection);
        ASSERT_NE(copy->ReadingAhead("Холодильники"), ado::jet::MemoryCopy::Reading::None);
        for (int waited = 0; copy->ReadingAhead("Холодильники") != ado::jet::MemoryCopy::Reading::Done; ++waited) {
            ASSERT_LT(waited, 60000) << "the rows were not read ahead in a minute";
            usleep(1000);
        }
        std::ofstream("варбан.mdb", std::ios::binary | std::ios::trunc) << c.bytes;
        if (c.heard.front() == "opened") {
            access.query->FetchRows();
            EXPECT_EQ(access.query->RecordCount(), 1);
            EXPECT_EQ(access.query->RecNo(), 0);
            EXPECT_EQ(access.query->FieldValues("Наименование"), rtl::Variant("холодильник ЗИЛ_ретро"));
        } else {
            const std::string message = OpenError([&] { access.query->FetchRows(); });
            EXPECT_NE(message.find("«Холодильники»"), std::string::npos) << message;
            EXPECT_NE(message.find("варбан.mdb"), std::string::npos) << message;
            EXPECT_FALSE(access.query->Active());
        }
        EXPECT_EQ(heard.events, c.heard);
        source.RemoveLink(&heard);
        std::ofstream("варбан.mdb", std::ios::binary | std::ios::trunc) << genuine;
    }
}

}  // namespace

namespace {

// Before anything is typed into it, an Access file says what to do to change it.
TEST(AccessConnection, AskedWhetherItMayBeChangedTheFileNamesTheConversionCommand) {
    const char* sample = std::getenv("TORVINKA_SAMPLE_MDB");
    if (!sample || !fs::exists(sample))
        GTEST_SKIP() << "no Jet 4 sample here: TORVINKA_SAMPLE_MDB names no file (install Debian's mrtg-contrib)";
    AccessCatalogue access(sample);
    access.Run({"Select * FROM monitor_authenticate"});
    access.query->Open();
    try {
        access.query->CheckModifiable();
        ADD_FAILURE() << "an Access file may be changed";
    } catch (const ado::EDatabaseError& e) {
        EXPECT_NE(e.Message().find("torvinka-mdb-to-sqlite варбан.mdb новый.mdb"), std::string::npos) << e.Message();
    }
}

}  // namespace
