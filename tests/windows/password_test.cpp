// The consultant password setting: where it is read, how it is compared, how
// the companion command writes it.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <random>
#include <sstream>

#include "rtl/sysutils.h"

#include "settings/password.h"

namespace {

namespace fs = std::filesystem;

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (old_) setenv(name_, old_->c_str(), 1);
        else unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

mode_t ModeOf(const fs::path& file) {
    struct stat st {};
    EXPECT_EQ(stat(file.c_str(), &st), 0) << file;
    return st.st_mode & 07777;
}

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
    EXPECT_FALSE(settings::MatchesHash("", std::nullopt));
    EXPECT_FALSE(settings::MatchesHash("", std::string()));
    EXPECT_FALSE(settings::MatchesHash("48213", std::string("48213")));  // a password in the clear is no hash
    EXPECT_FALSE(settings::MatchesHash("x", std::string(500, '$')));
}

TEST_F(Password, TheFirstFileThatSetsTheKeyWins) {
    const auto hash = settings::HashPassword("48213", true);
    const fs::path user = Write("user.conf", "# nothing here\nother = 1\n");
    const fs::path system = Write("system.conf", std::string("  consultant_password_hash =  ") + hash + "  \n");
    const fs::path shipped = Write("shipped.conf", "consultant_password_hash = wrong\n");
    const auto found = settings::ReadPasswordHash({dir / "missing.conf", user, system, shipped});
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, hash);
    EXPECT_TRUE(settings::MatchesHash("48213", found));
    // An empty value in the user's file overrides, and matches nothing.
    const fs::path emptied = Write("emptied.conf", "consultant_password_hash =\n");
    const auto none = settings::ReadPasswordHash({emptied, system});
    ASSERT_TRUE(none);
    EXPECT_FALSE(settings::MatchesHash("", none));
}

TEST_F(Password, WritingKeepsOtherLinesStoresOnlyTheHashPrivately) {
    const ScopedEnv home("XDG_CONFIG_HOME", dir.string());
    const fs::path file = dir / "sub/torvinka.conf";
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "# comment\nconsultant_password_hash = old\nother = 1\n";
    settings::WritePasswordHash(file, settings::HashPassword("секрет 1", true));
    const std::string text = Read(file);
    EXPECT_NE(text.find("# comment\n"), std::string::npos);
    EXPECT_NE(text.find("other = 1\n"), std::string::npos);
    EXPECT_EQ(text.find("old"), std::string::npos);
    EXPECT_EQ(text.find("секрет"), std::string::npos);
    EXPECT_NE(text.find("$argon2id$"), std::string::npos);
    EXPECT_TRUE(settings::MatchesHash("секрет 1", settings::ReadPasswordHash({file})));
    EXPECT_FALSE(settings::MatchesHash("секрет 1 ", settings::ReadPasswordHash({file})));
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);
}

// A machine-wide file must be readable by every user, or their sign-in would
// silently fall back to the delivered password; the user's own stays private.
TEST_F(Password, TheModeFollowsWhoseFileItIs) {
    const ScopedEnv home("XDG_CONFIG_HOME", (dir / "home/.config").string());
    // A strict umask, as root's often is, must not make the folders it creates private.
    struct Umask {
        mode_t old = umask(077);
        ~Umask() { umask(old); }
    } strict;
    struct Case {
        fs::path file;
        mode_t before;  // 0: no file yet
        mode_t after;
        mode_t folders;  // of the folders the write creates; 0: made by the test
    };
    const Case cases[] = {
        {dir / "home/.config/torvinka/torvinka.conf", 0, 0600, 0700},
        {dir / "home/.config/torvinka/torvinka.conf", 0644, 0600, 0},
        {dir / "etc/xdg/torvinka/torvinka.conf", 0, 0644, 0755},
        {dir / "etc/xdg/torvinka/torvinka.conf", 0600, 0644, 0},  // as the old command left it
        {dir / "home/.config/../elsewhere/torvinka.conf", 0, 0644, 0755},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.string());
        if (c.before) {
            fs::create_directories(c.file.parent_path());
            std::ofstream(c.file) << "other = 1\n";
            ASSERT_EQ(chmod(c.file.c_str(), c.before), 0);
        }
        settings::WritePasswordHash(c.file, settings::HashPassword("48213", true));
        EXPECT_EQ(ModeOf(c.file), c.after);
        if (c.folders) {
            for (fs::path folder = c.file.parent_path(); folder != dir; folder = folder.parent_path())
                if (!folder.filename().empty() && folder.filename() != "..") {
                    EXPECT_EQ(ModeOf(fs::weakly_canonical(folder)), c.folders) << folder;
                }
        }
        EXPECT_TRUE(settings::MatchesHash("48213", settings::ReadPasswordHash({c.file})));
        fs::remove_all(dir / "home");
        fs::remove_all(dir / "etc");
        fs::remove_all(dir / "elsewhere");
    }
}

// Links planted beside the file, under the old temporary name or any other,
// are left alone: the victim keeps its text and the link stays a link.
TEST_F(Password, WritingNeverFollowsALinkPlantedBesideTheFile) {
    const fs::path victim = Write("victim", "не трогать\n");
    ASSERT_EQ(chmod(victim.c_str(), 0640), 0);
    const fs::path conf = dir / "etc/torvinka.conf";
    fs::create_directories(conf.parent_path());
    for (const char* name : {"torvinka.conf.new", ".torvinka.conf.new", "torvinka.conf.tmp"})
        fs::create_symlink(victim, conf.parent_path() / name);
    settings::WritePasswordHash(conf, settings::HashPassword("48213", true));
    EXPECT_EQ(Read(victim), "не трогать\n");
    EXPECT_EQ(ModeOf(victim), 0640u);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(conf.parent_path())) {
        names.push_back(entry.path().filename().string());
        if (entry.path() != conf) {
            EXPECT_TRUE(fs::is_symlink(entry.symlink_status())) << entry.path();
        }
    }
    EXPECT_EQ(names.size(), 4u) << "a temporary file was left behind";
    EXPECT_FALSE(fs::is_symlink(conf));
    EXPECT_TRUE(settings::MatchesHash("48213", settings::ReadPasswordHash({conf})));
}

// A settings file that is there but cannot be read is an error naming it, not
// a silent step to the next file (which would put the delivered password in force).
TEST_F(Password, AFileThatCannotBeReadIsAnErrorNamingIt) {
    const fs::path shipped = Write("shipped.conf", std::string("consultant_password_hash = ") +
                                                     settings::HashPassword("48213", true) + "\n");
    struct Case {
        const char* what;
        fs::path file;
        const char* reason;
    };
    std::vector<Case> cases{{"a folder in its place", dir / "folder.conf", "это папка, а не файл"}};
    fs::create_directories(dir / "folder.conf");
    // Root reads a file whatever its mode, so this case can only be made for
    // an ordinary user.
    if (geteuid() != 0) {
        const fs::path locked = Write("locked.conf", "consultant_password_hash = x\n");
        ASSERT_EQ(chmod(locked.c_str(), 0), 0);
        cases.push_back({"no permission", locked, "доступ запрещён"});
    } else {
        std::cout << "[   NOTE   ] running as root: the no-permission case cannot be made\n";
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            settings::ReadPasswordHash({c.file, shipped});
            ADD_FAILURE() << "read past " << c.file;
        } catch (const rtl::Exception& e) {
            EXPECT_EQ(e.Message(), "Не удалось прочитать файл настроек «" + c.file.string() + "»: " + c.reason);
        }
        // Writing would lose the lines it cannot read: refused the same way.
        EXPECT_THROW(settings::WritePasswordHash(c.file, "x"), rtl::Exception);
    }
    // Absent files, and a path through something that is no folder, are passed over.
    const auto found = settings::ReadPasswordHash({dir / "absent.conf", shipped / "sub.conf", shipped});
    EXPECT_TRUE(settings::MatchesHash("48213", found));
}

// The user's file before the machine's before the program's own default, and
// another install's data folder last; relative XDG entries are invalid and skipped.
TEST(SettingsFiles, AreConsultedUserMachineProgramThenOtherInstalls) {
    const ScopedEnv home("XDG_CONFIG_HOME", "/u");
    const ScopedEnv config("XDG_CONFIG_DIRS", "/m1:relative:/m2");
    const ScopedEnv data("XDG_DATA_DIRS", "/d1:also/relative");
    const auto files = settings::ConfigurationFiles();
    ASSERT_EQ(files.size(), 6u);
    EXPECT_EQ(files[0], "/u/torvinka/torvinka.conf");
    EXPECT_EQ(files[1], "/m1/torvinka/torvinka.conf");
    EXPECT_EQ(files[2], "/m2/torvinka/torvinka.conf");
    // This test binary is in the build tree: its folder's parent stands for the
    // prefix, with the data folder the build was configured with.
    EXPECT_EQ(files[3].filename(), "torvinka.conf");
    EXPECT_EQ(files[3].parent_path().filename(), "torvinka");
    EXPECT_EQ(files[4].filename(), "torvinka.conf");
    EXPECT_EQ(files[4].parent_path(), fs::read_symlink("/proc/self/exe").parent_path());
    EXPECT_EQ(files[5], "/d1/torvinka/torvinka.conf");
}

TEST(ShippedSetting, HoldsTheDeliveredPasswordAsAHashOnly) {
    const fs::path shipped = fs::path(TORVINKA_SOURCE_DIR) / "app/torvinka.conf";
    const auto hash = settings::ReadPasswordHash({shipped});
    ASSERT_TRUE(hash);
    EXPECT_TRUE(settings::MatchesHash("48213", hash));
    std::ifstream in(shipped);
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_EQ(s.str().find("48213"), std::string::npos);
}

}  // namespace
