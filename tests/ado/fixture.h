#pragma once
// Small databases written at test time: a temporary folder that is also the
// working directory while a test runs (the connection string names the file
// relative to it), and the shop's schema with a handful of rows.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ado/adodb.h"

namespace fixture {

inline constexpr const char* kConnectionString = "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=варбан.mdb";

// Runs `sql` (several statements allowed) on a new or existing file.
void Exec(const std::filesystem::path& file, const std::string& sql);

// Акустика with six products (Код 1..6) as the tests below expect them, and an
// empty Мыши.
void WriteShopFile(const std::filesystem::path& file);

std::string ReadBytes(const std::filesystem::path& file);

// Expects `f` to raise EDatabaseError whose message contains every fragment.
template <class F>
void ExpectError(F&& f, const std::vector<std::string>& fragments) {
    try {
        f();
        ADD_FAILURE() << "no EDatabaseError; expected one with «" << fragments.front() << "»";
    } catch (const ado::EDatabaseError& e) {
        for (const auto& fragment : fragments)
            EXPECT_NE(e.Message().find(fragment), std::string::npos) << "«" << fragment << "» not in: " << e.Message();
    }
}

// A temporary working directory holding варбан.mdb, and a connection to it.
class ShopTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A query "ADOQuery1" on the connection with the given text; opened by OpenQuery.
    std::unique_ptr<ado::TADOQuery> MakeQuery(const std::string& sql);
    std::unique_ptr<ado::TADOQuery> OpenQuery(const std::string& sql);
    // The values of `column` over all rows, in the data set's order.
    static std::vector<std::string> Column(const ado::TDataSet& dataSet, const std::string& column);

    std::filesystem::path dir_;
    std::filesystem::path previous_;
    rtl::TComponent owner_{nullptr};
    ado::TADOConnection* connection_ = nullptr;
};

}  // namespace fixture
