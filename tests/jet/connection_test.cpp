// A genuine Access file opened the way the catalogue opens its database: by the
// connection string, in the working directory, through the data layer's queries.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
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

}  // namespace
