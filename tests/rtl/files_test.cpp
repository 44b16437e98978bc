// Opening the files the data names: regular files only, never blocking, and
// beneath their folder whatever links lie in the way.

#include "rtl/files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// A catalogue folder whose photo folder is a link to a shared one, as shops
// keep it, with links of every kind inside:
//   shared/photo/  a.jpg, sub/b.jpg, fifo.jpg (a named pipe)
//   shop/photo -> ../shared/photo
//   outside.jpg, outside/c.jpg, outside.fifo
struct Tree {
    // Declared first because shared and folder are built from it, and members are initialised in
    // the order of declaration.
    fs::path root = fs::path(::testing::TempDir()) / ("rtl_files_" + std::to_string(getpid()));
    fs::path shared = root / "shared/photo";
    // This path goes through the shop/photo link while shared is the real folder. Tests open files
    // by this spelling, and messages must repeat it rather than the resolved one.
    std::string folder = (root / "shop/photo").string();

    Tree() {
        fs::remove_all(root);
        fs::create_directories(shared / "sub");
        fs::create_directories(root / "shop");
        fs::create_directories(root / "outside");
        // A relative target counts from the folder the link is in, so from shop it leads to
        // shared/photo under root.
        fs::create_directory_symlink("../shared/photo", root / "shop/photo");
        Write(shared / "a.jpg", "inside a");
        Write(shared / "sub/b.jpg", "inside b");
        Write(root / "outside.jpg", "outside");
        Write(root / "outside/c.jpg", "outside c");
        EXPECT_EQ(::mkfifo((shared / "fifo.jpg").c_str(), 0600), 0);
        EXPECT_EQ(::mkfifo((root / "outside.fifo").c_str(), 0600), 0);
        Link("a.jpg", "in.jpg");
        // Climbs from sub to photo and no further, so a link with ".." in it can still stay
        // inside. The next one climbs two levels from photo, to root, and so leaves.
        Link("../a.jpg", "sub/up.jpg");
        Link("../../outside.jpg", "out.jpg");
        Link((root / "outside.jpg").string(), "absolute.jpg");
        Link("/etc/passwd", "passwd.jpg");
        Link((root / "outside").string(), "elsewhere");
        // Two reasons to refuse it: with a folder given it lies outside, and without one it is a
        // pipe. Both tests below use it.
        Link((root / "outside.fifo").string(), "pipe-out.jpg");
    }
    ~Tree() { fs::remove_all(root); }

    static void Write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }
    void Link(const std::string& target, const std::string& name) const {
        fs::create_symlink(target, shared / name);
    }
    // Joined as plain text, so ".." parts reach the opener unresolved.
    std::string In(const std::string& rest) const { return folder + "/" + rest; }
};

std::string ReadAll(int fd) {
    std::string text;
    char buffer[256];
    ssize_t got;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(got));
    return text;
}

using Opener = rtl::UniqueFd (*)(const std::string&, const std::string&);

struct Resolver {
    const char* name;
    Opener open;
};
// Both ways of opening go through the same cases, so they must agree on what is refused and on the
// message. The lambda captures nothing and so converts to the plain function pointer Opener.
const Resolver kResolvers[] = {
    {"openat2", [](const std::string& path, const std::string& folder) { return rtl::OpenRegularFile(path, folder); }},
    {"without openat2", rtl::OpenRegularFileBeneathWithoutOpenat2},
};

TEST(OpenBeneath, LinksThatStayInsideWorkAndTheRestIsRefusedNamingTheFile) {
    const Tree tree;
    const std::string outside = "вне папки «" + tree.folder + "»";
    const struct {
        std::string rest;
        std::string read;    // the contents when opened
        std::string error;   // a part of the message otherwise
    } cases[] = {
        {"a.jpg", "inside a", ""},
        {"sub/b.jpg", "inside b", ""},
        {"in.jpg", "inside a", ""},
        {"sub/up.jpg", "inside a", ""},
        {"out.jpg", "", outside},
        {"absolute.jpg", "", outside},
        {"passwd.jpg", "", outside},
        {"elsewhere/c.jpg", "", outside},
        {"../outside.jpg", "", outside},
        {"sub/../../outside.jpg", "", outside},
        {"pipe-out.jpg", "", outside},
        {"fifo.jpg", "", "это не обычный файл, а именованный канал"},
        {"sub", "", "это не обычный файл, а папка"},
        {"missing.jpg", "", std::string(": нет такого файла или папки")},
    };
    // Two of the paths, ../outside.jpg and sub/../../outside.jpg, lead to shared/outside.jpg,
    // which doesn't exist. They must still be refused as outside the folder, not as missing, so
    // the answer tells nothing about what lies beyond it.
    for (const Resolver& resolver : kResolvers) {
        SCOPED_TRACE(resolver.name);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.rest);
            const std::string path = tree.In(c.rest);
            try {
                const rtl::UniqueFd fd = resolver.open(path, tree.folder);
                EXPECT_TRUE(c.error.empty()) << "opened";
                EXPECT_EQ(ReadAll(fd.Get()), c.read);
            } catch (const rtl::EFileOpenError& e) {
                EXPECT_FALSE(c.error.empty()) << e.Message();
                EXPECT_EQ(e.FileName(), path);
                // rfind with position 0 can match just at the start, so this asks whether the
                // message begins with that text.
                EXPECT_EQ(e.Message().rfind("Не удалось открыть файл «" + path + "»: ", 0), 0u) << e.Message();
                EXPECT_NE(e.Message().find(c.error), std::string::npos) << e.Message();
                // The contents of /etc/passwd usually begin with "root:", so this makes sure that
                // no text of a refused file gets into the message.
                EXPECT_EQ(e.Message().find("root:"), std::string::npos) << e.Message();
            }
        }
    }
}

TEST(OpenBeneath, APathNotInTheFolderIsRefused) {
    const Tree tree;
    // The last path begins with the folder's characters but names its neighbour, photox. A bare
    // comparison of prefixes would let it in; the match has to end at a slash. The folder itself
    // is refused as well.
    for (const std::string& path : {(tree.root / "outside.jpg").string(), tree.folder, tree.folder + "x/a.jpg"}) {
        SCOPED_TRACE(path);
        for (const Resolver& resolver : kResolvers) {
            SCOPED_TRACE(resolver.name);
            EXPECT_THROW(resolver.open(path, tree.folder), rtl::EFileOpenError);
        }
    }
}

// Without a folder any regular file opens, links followed; what is not one
// is refused without blocking (a pipe without a writer would hold open() for
// ever) and the descriptor reads in blocking mode.
TEST(OpenRegularFile, OnlyRegularFilesOpenAndReadsBlock) {
    const Tree tree;
    // The same link is refused in the cases above, where a folder is given. Here there is none to
    // stay beneath.
    const rtl::UniqueFd fd = rtl::OpenRegularFile(tree.In("out.jpg"));
    EXPECT_EQ(ReadAll(fd.Get()), "outside");
    // The mode is read back from the open descriptor: a non-blocking flag used while opening must
    // be gone by the time the caller has it.
    EXPECT_EQ(::fcntl(fd.Get(), F_GETFL) & O_NONBLOCK, 0);
    const struct {
        std::string path;
        const char* kind;
    } refused[] = {
        {tree.In("fifo.jpg"), "именованный канал"},
        {tree.In("pipe-out.jpg"), "именованный канал"},
        {"/dev/null", "устройство"},
        {tree.folder, "папка"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.path);
        try {
            rtl::OpenRegularFile(c.path);
            ADD_FAILURE() << "opened";
        } catch (const rtl::EFileOpenError& e) {
            EXPECT_EQ(e.Message(), "Не удалось открыть файл «" + c.path + "»: это не обычный файл, а " +
                                       c.kind + ", изображение из него не загружается");
            // Zero because no system call failed: the file was turned down for its kind, so there
            // is no error number to report.
            EXPECT_EQ(e.SystemError(), 0);
        }
    }
}

}  // namespace
