// The command line as every command parses it: getopt_long's order, "--",
// values, --help and --version, and the Russian messages of a wrong one.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/command_line.h"

namespace {

constexpr const char* kUsage = "Использование: torvinka-test [--file ФАЙЛ] [--check] ОПЕРАНД...\n";
const cli::Command kCommand{"torvinka-test", kUsage};

// A stream whose text the test reads once it is closed.
class Captured {
public:
    // The stream stores the buffer's address and length through these two pointers when it is
    // flushed or closed, so they are current only after that.
    Captured() : stream_(open_memstream(&buffer_, &size_)) {}
    // The stream is closed before the buffer is freed because closing still writes to it. The
    // buffer is allocated by the C library and left to the caller to free.
    ~Captured() {
        if (stream_) std::fclose(stream_);
        std::free(buffer_);
    }
    std::FILE* Stream() const { return stream_; }
    // Closing flushes what was written, which makes buffer_ and size_ final. Clearing stream_
    // keeps the destructor from closing it twice; Stream() returns null from then on.
    std::string Text() {
        if (stream_) std::fclose(stream_);
        stream_ = nullptr;
        return std::string(buffer_, size_);
    }

private:
    char* buffer_ = nullptr;
    std::size_t size_ = 0;
    // Declared last because members are initialised in declaration order: the initialisers of
    // buffer_ and size_ must run before open_memstream gets their addresses, or they could
    // overwrite what it stored.
    std::FILE* stream_;
};

struct Case {
    std::vector<std::string> words;  // after the command's name
    // Empty when the command should carry on with its arguments; 0 after help or version, 2 after
    // a wrong command line.
    std::optional<int> exitStatus;
    // In the order given on the command line; a key that takes no value is paired with "".
    std::vector<std::pair<std::string, std::string>> options;
    std::vector<std::string> operands;
    std::string out, err;
};

TEST(CommandLine, OptionsOperandsHelpVersionAndErrors) {
    const std::string usage = kUsage;
    // In the --version row parsing ends at that key, so the unknown --nope behind it goes
    // unreported.
    const Case cases[] = {
        {{"--file", "a.conf", "--check"}, std::nullopt, {{"file", "a.conf"}, {"check", ""}}, {}, "", ""},
        {{"--file=b.conf"}, std::nullopt, {{"file", "b.conf"}}, {}, "", ""},
        // GNU order: options after operands; a value may start with a dash.
        {{"ПАПКА", "--check", "--file", "-x"}, std::nullopt, {{"check", ""}, {"file", "-x"}}, {"ПАПКА"}, "", ""},
        // "--" ends the options: what follows is an operand, whatever it reads.
        {{"--", "--help"}, std::nullopt, {}, {"--help"}, "", ""},
        {{"a", "--", "--version", "-"}, std::nullopt, {}, {"a", "--version", "-"}, "", ""},
        {{"--help"}, 0, {}, {}, usage, ""},
        {{"--he"}, 0, {}, {}, usage, ""},  // an unambiguous prefix
        {{"ПАПКА", "--version", "--nope"}, 0, {}, {}, "torvinka-test (Торвинка) " TORVINKA_VERSION "\n", ""},
        {{"--nope"}, 2, {}, {}, "", "torvinka-test: неизвестный ключ «--nope»\n" + usage},
        {{"-x"}, 2, {}, {}, "", "torvinka-test: неизвестный ключ «-x»\n" + usage},
        {{"--file"}, 2, {}, {}, "", "torvinka-test: ключу «--file» нужно значение\n" + usage},
        {{"--check=yes"}, 2, {}, {}, "", "torvinka-test: ключ «--check» не принимает значения\n" + usage},
    };
    for (const Case& c : cases) {
        std::string trace;
        for (const std::string& w : c.words) trace += w + " ";
        SCOPED_TRACE(trace);
        std::vector<std::string> words{"torvinka-test"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        std::vector<char*> argv;
        // The pointers lead into the strings of words, which must not grow or be reassigned from
        // here on. The closing null is not counted in argc: "--file a.conf --check" gives 4 with
        // the command's name.
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        Captured out, err;
        const cli::Parsed parsed = cli::Parse(static_cast<int>(words.size()), argv.data(), kCommand,
                                              {{"file", true}, {"check"}}, out.Stream(), err.Stream());
        EXPECT_EQ(parsed.exitStatus, c.exitStatus);
        // Rows that end in help, version or an error leave their options and operands unchecked:
        // the --version row lists no operand although ПАПКА was given.
        if (!c.exitStatus) {
            EXPECT_EQ(parsed.arguments.options, c.options);
            EXPECT_EQ(parsed.arguments.operands, c.operands);
        }
        // Both streams are compared in every row, so a successful parse must also print nothing.
        EXPECT_EQ(out.Text(), c.out);
        EXPECT_EQ(err.Text(), c.err);
    }
}

TEST(CommandLine, TheLastValueGivenCounts) {
    std::vector<std::string> words{"torvinka-test", "--file", "a", "--file=b"};
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const cli::Parsed parsed = cli::Parse(4, argv.data(), kCommand, {{"file", true}, {"check"}});
    ASSERT_FALSE(parsed.exitStatus);
    EXPECT_EQ(parsed.arguments.Value("file"), "b");
    // A key that is declared but not given has neither a value nor a presence.
    EXPECT_FALSE(parsed.arguments.Value("check"));
    EXPECT_FALSE(parsed.arguments.Has("check"));
}

TEST(CommandLine, AWrongCommandLineTheCommandFindsIsMessageAndUsage) {
    Captured err;
    // The returned 2 is the same exit status that Parse gives for the errors it finds itself.
    EXPECT_EQ(cli::UsageError(kCommand, "не указан ОПЕРАНД", err.Stream()), 2);
    EXPECT_EQ(err.Text(), "torvinka-test: не указан ОПЕРАНД\n" + std::string(kUsage));
}

}  // namespace
