// The consultant password setting: where it is read, how it is compared, how
// the companion command writes it.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "signin/password.h"

namespace {

namespace fs = std::filesystem;

struct Password : ::testing::Test {
    fs::path dir;
    void SetUp() override {
        dir = fs::temp_directory_path() / ("torvinka-password-" + std::to_string(std::random_device{}()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path Write(const std::string& name, const std::string& text) {
        fs::path p = dir / name;
        std::ofstream(p) << text;
        return p;
    }
    static std::string Read(const fs::path& p) {
        std::ifstream in(p);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

TEST_F(Password, AnAbsentEmptyOrMalformedSettingMatchesNothing) {
    EXPECT_FALSE(signin::MatchesHash("", std::nullopt));
    EXPECT_FALSE(signin::MatchesHash("", std::string()));
    EXPECT_FALSE(signin::MatchesHash("48213", std::string("48213")));  // a password in the clear is no hash
    EXPECT_FALSE(signin::MatchesHash("x", std::string(500, '$')));
}

TEST_F(Password, TheFirstFileThatSetsTheKeyWins) {
    const auto hash = signin::HashPassword("48213", true);
    const fs::path user = Write("user.conf", "# nothing here\nother = 1\n");
    const fs::path system = Write("system.conf", std::string("  consultant_password_hash =  ") + hash + "  \n");
    const fs::path shipped = Write("shipped.conf", "consultant_password_hash = wrong\n");
    const auto found = signin::ReadPasswordHash({dir / "missing.conf", user, system, shipped});
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, hash);
    EXPECT_TRUE(signin::MatchesHash("48213", found));
    // An empty value in the user's file overrides, and matches nothing.
    const fs::path emptied = Write("emptied.conf", "consultant_password_hash =\n");
    const auto none = signin::ReadPasswordHash({emptied, system});
    ASSERT_TRUE(none);
    EXPECT_FALSE(signin::MatchesHash("", none));
}

TEST_F(Password, WritingKeepsOtherLinesStoresOnlyTheHashPrivately) {
    const fs::path file = dir / "sub/torvinka.conf";
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "# comment\nconsultant_password_hash = old\nother = 1\n";
    signin::WritePasswordHash(file, signin::HashPassword("секрет 1", true));
    const std::string text = Read(file);
    EXPECT_NE(text.find("# comment\n"), std::string::npos);
    EXPECT_NE(text.find("other = 1\n"), std::string::npos);
    EXPECT_EQ(text.find("old"), std::string::npos);
    EXPECT_EQ(text.find("секрет"), std::string::npos);
    EXPECT_NE(text.find("$argon2id$"), std::string::npos);
    EXPECT_TRUE(signin::MatchesHash("секрет 1", signin::ReadPasswordHash({file})));
    EXPECT_FALSE(signin::MatchesHash("секрет 1 ", signin::ReadPasswordHash({file})));
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);
}

TEST(ShippedSetting, HoldsTheDeliveredPasswordAsAHashOnly) {
    const fs::path shipped = fs::path(TORVINKA_SOURCE_DIR) / "app/torvinka.conf";
    const auto hash = signin::ReadPasswordHash({shipped});
    ASSERT_TRUE(hash);
    EXPECT_TRUE(signin::MatchesHash("48213", hash));
    std::ifstream in(shipped);
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_EQ(s.str().find("48213"), std::string::npos);
}

}  // namespace
