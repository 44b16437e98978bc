// A genuine Access file opened the way the catalogue opens its database: by the
// connection string, in the working directory, through the data layer's queries.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>

#include "ado/adodb.h"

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
    constexpr std::size_t kPage = 4096;
    const std::string genuine = Bytes(Fixture("jet4-cyrillic-2003.mdb"));
    std::size_t data = 0;  // Холодильники's one data page
    while (data * kPage < genuine.size() &&
           !(genuine[data * kPage] == 1 && genuine.substr(data * kPage, kPage).find("birusa.jpg") != std::string::npos))
        ++data;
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

}  // namespace
