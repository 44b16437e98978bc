#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "ado/adodb.h"
#include "ado/dataset/db.h"
#include "ado/jet/load.h"
#include "ado/jet/mdb_file.h"
#include "rtl/variant.h"

using ado::EDatabaseError;
using rtl::Variant;
namespace fs = std::filesystem;

namespace {

using Db = ado::sqlite::Handle;
using Rows = std::vector<std::vector<Variant>>;

Db Load(const fs::path& path) { return ado::jet::LoadIntoMemory(path.string()); }

// The rows of `sql` as variants; a BLOB cell fails the test.
Rows Query(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
        return {};
    }
    Rows rows;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        auto& row = rows.emplace_back();
        for (int i = 0; i < sqlite3_column_count(statement); ++i) {
            switch (sqlite3_column_type(statement, i)) {
                case SQLITE_NULL: row.emplace_back(); break;
                case SQLITE_INTEGER: row.emplace_back(std::int64_t{sqlite3_column_int64(statement, i)}); break;
                case SQLITE_FLOAT: row.emplace_back(sqlite3_column_double(statement, i)); break;
                case SQLITE_TEXT:
                    row.emplace_back(std::string(reinterpret_cast<const char*>(sqlite3_column_text(statement, i)),
                                                 static_cast<std::size_t>(sqlite3_column_bytes(statement, i))));
                    break;
                default: ADD_FAILURE() << sql << ": unexpected BLOB in column " << i; row.emplace_back();
            }
        }
    }
    sqlite3_finalize(statement);
    return rows;
}

std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::size_t CodePoints(std::string_view utf8) {
    std::size_t n = 0;
    for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
    return n;
}

class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "jet_tests-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~TempDir() { fs::remove_all(path_); }
    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
};

// Expects loading `path` to fail with EDatabaseError naming the file; returns
// the message.
std::string LoadError(const fs::path& path) {
    try {
        Load(path);
    } catch (const EDatabaseError& e) {
        EXPECT_NE(e.Message().find("«" + path.string() + "»"), std::string::npos) << e.Message();
        return e.Message();
    }
    ADD_FAILURE() << path << " loaded";
    return {};
}

// Debian's mrtg-contrib sample where that package is installed; CTest names
// it in TORVINKA_SAMPLE_MDB (a CMake cache variable of the same name).
fs::path SamplePath() {
    const char* path = std::getenv("TORVINKA_SAMPLE_MDB");
    return path ? fs::path(path) : fs::path();
}

#define REQUIRE_SAMPLE()                                                                         \
    if (SamplePath().empty() || !fs::exists(SamplePath()))                                      \
    GTEST_SKIP() << "no Jet 4 sample here: TORVINKA_SAMPLE_MDB («" << SamplePath().string()        \
                 << "») names no file (install Debian's mrtg-contrib for its Monitor.mdb)"

const std::string kSampleComment = "Example Circuit Added For Monitor Example To Potential New Clients";

TEST(JetSample, ReadsTheOneTableWithEveryValue) {
    REQUIRE_SAMPLE();
    const std::string before = ReadBytes(SamplePath());
    const Db db = Load(SamplePath());

    EXPECT_EQ(Query(db.get(), "SELECT name FROM sqlite_schema"), (Rows{{"Monitor_Authenticate"}}));
    EXPECT_EQ(Query(db.get(), "SELECT name, type FROM pragma_table_info('Monitor_Authenticate')"),
              (Rows{{"ID", "INTEGER"},
                    {"LineNumber", "NUMERIC"},
                    {"LinePassword", "TEXT"},
                    {"LineSpeed", "NUMERIC"},
                    {"EMail_Address", "TEXT"},
                    {"Graph_Day", "BOOLEAN"},
                    {"Graph_Week", "BOOLEAN"},
                    {"Graph_Month", "BOOLEAN"},
                    {"Graph_Year", "BOOLEAN"},
                    {"Graph_EMail", "BOOLEAN"},
                    {"LastVisit", "DATETIME"},
                    {"Comment", "TEXT"}}));
    // The values mdb-export prints, with the date in ISO form and Yes/No as 1/0.
    EXPECT_EQ(Query(db.get(), "SELECT * FROM Monitor_Authenticate"),
              (Rows{{1, 1234567890, "12345678", 33600, "nobody@sunnyline.co.za", 1, 1, 1, 1, 0,
                     "2000-06-17 20:36:24", kSampleComment}}));
    EXPECT_EQ(ReadBytes(SamplePath()), before);
}

TEST(JetSample, MissingFileIsNamed) {
    TempDir dir;
    const std::string message = LoadError(dir.Path() / "варбан.mdb");
    EXPECT_NE(message.find("Не удалось открыть файл"), std::string::npos) << message;
}

// Damaged copies of the sample: each must give the "damaged" error naming the
// copy, never a crash (run these under AddressSanitizer too).
TEST(JetSample, DamagedFilesAreRefusedByName) {
    REQUIRE_SAMPLE();
    const std::string genuine = ReadBytes(SamplePath());
    ASSERT_EQ(genuine.size() % 4096, 0U);
    std::mt19937 random(20240601);
    const auto randomBytes = [&](std::size_t n) {
        std::string bytes(n, '\0');
        for (char& c : bytes) c = static_cast<char>(random());
        return bytes;
    };
    const auto flipped = [&](std::size_t from, std::size_t to, std::size_t step) {
        std::string bytes = genuine;
        for (std::size_t i = from; i < to; i += step) bytes[i] = static_cast<char>(~bytes[i]);
        return bytes;
    };
    std::string text;
    while (text.size() < genuine.size()) text += "Наименование;Цена;Количество\nТелевизор;15999,99;3\n";

    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"truncated-mid-page", genuine.substr(0, 10000)},
        {"truncated-after-catalog", genuine.substr(0, 4 * 4096)},
        {"text", text},
        {"random", randomBytes(genuine.size())},
        {"random-after-header", genuine.substr(0, 4096) + randomBytes(genuine.size() - 4096)},
        {"catalog-page-flipped", flipped(2 * 4096, 3 * 4096, 1)},
        {"table-pages-flipped", flipped(3 * 4096, genuine.size(), 7)},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir.Path() / (std::string(c.name) + ".mdb");
        WriteBytes(path, c.bytes);
        const std::string message = LoadError(path);
        EXPECT_NE(message.find("повреждён или не является базой Access"), std::string::npos) << message;
    }
}

// Flips bytes at random past the header of `genuine`, `rounds` times: each copy
// either loads or is refused with EDatabaseError naming it; anything else (a
// crash, another exception, a sanitizer report) fails. Returns how many were
// refused.
int LoadRandomlyDamaged(const std::string& genuine, unsigned seed, int rounds, int maxFlips) {
    TempDir dir;
    const fs::path path = dir.Path() / "варбан.mdb";
    std::mt19937 random(seed);
    int refused = 0;
    for (int round = 0; round < rounds; ++round) {
        std::string bytes = genuine;
        const int flips = 1 + static_cast<int>(random() % static_cast<unsigned>(maxFlips));
        for (int i = 0; i < flips; ++i)
            bytes[4096 + random() % (bytes.size() - 4096)] ^= static_cast<char>(1 + random() % 255);
        WriteBytes(path, bytes);
        try {
            Load(path);
        } catch (const EDatabaseError& e) {
            ++refused;
            EXPECT_NE(e.Message().find(path.string()), std::string::npos) << e.Message();
        }
    }
    return refused;
}

TEST(JetSample, RandomDamageNeverEscapesAsAnythingElse) {
    REQUIRE_SAMPLE();
    // Most pages of the sample are catalog and system tables: many rounds hit them.
    EXPECT_GT(LoadRandomlyDamaged(ReadBytes(SamplePath()), 77, 300, 64), 0);
}

// fd 2 sent into a file for the test's lifetime, and put back; Text() is
// what reached it.
class StderrToFile {
public:
    explicit StderrToFile(fs::path file) : file_(std::move(file)) {
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        sink_ = std::fopen(file_.c_str(), "w");
        if (sink_) dup2(fileno(sink_), STDERR_FILENO);
    }
    ~StderrToFile() { Restore(); }
    StderrToFile(const StderrToFile&) = delete;
    StderrToFile& operator=(const StderrToFile&) = delete;
    bool Ok() const { return sink_ != nullptr && saved_ >= 0; }
    std::string Text() {
        Restore();
        return ReadBytes(file_);
    }

private:
    void Restore() {
        if (!sink_) return;
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        std::fclose(sink_);
        sink_ = nullptr;
    }
    fs::path file_;
    std::FILE* sink_ = nullptr;
    int saved_ = -1;
};

// What libmdb prints while it reads goes into the error message, not to stderr.
TEST(JetSample, LibraryWarningsStayOffStderr) {
    REQUIRE_SAMPLE();
    TempDir dir;
    const fs::path damaged = dir.Path() / "short.mdb";
    WriteBytes(damaged, ReadBytes(SamplePath()).substr(0, 4 * 4096));
    StderrToFile captured(dir.Path() / "stderr.txt");
    ASSERT_TRUE(captured.Ok());
    std::string message;
    try {
        Load(damaged);
    } catch (const EDatabaseError& e) {
        message = e.Message();
    }
    EXPECT_EQ(captured.Text(), "");
    EXPECT_NE(message.find("(mdbtools: "), std::string::npos) << message;
}

// The process's environment entries, as pointers: setenv and unsetenv change them.
std::vector<const char*> Environment() {
    std::vector<const char*> entries;
    for (char** e = environ; *e; ++e) entries.push_back(*e);
    return entries;
}

// Files are read on worker threads while the rest of the program runs: an
// open file neither takes stderr from the other threads (nor from its own
// between library calls), nor touches the environment. CTest starts the
// binary with MDBICONV set to a charset other than UTF-8, which libmdb would
// convert text to: the fixtures' Russian text reading right (JetFixture) shows
// the variable removed, and this test that it was done before the first open.
TEST(JetSample, AnOpenFileLeavesStderrAndTheEnvironmentToTheRestOfTheProgram) {
    REQUIRE_SAMPLE();
    TempDir dir;
    const std::vector<const char*> environment = Environment();
    StderrToFile captured(dir.Path() / "stderr.txt");
    ASSERT_TRUE(captured.Ok());
    std::vector<std::string> names;
    {
        ado::jet::MdbFile file(SamplePath().string());
        std::thread other([] { std::fputs("с другого потока\n", stderr); });
        other.join();
        std::fputs("с этого потока\n", stderr);
        names = file.TableNames();
        std::thread reader([&] { ado::jet::MdbFile(SamplePath().string()).TableNames(); });
        std::fputs("пока другой поток читает файл\n", stderr);
        reader.join();
    }
    EXPECT_EQ(captured.Text(), "с другого потока\nс этого потока\nпока другой поток читает файл\n");
    EXPECT_FALSE(names.empty());
    EXPECT_EQ(Environment(), environment);
}

// The shop's Jet 4 files (Access 2000 and 2002-2003 formats, same data).
fs::path FixturePath(const std::string& name) { return fs::path(TORVINKA_JET_FIXTURES) / name; }

class JetFixture : public testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        path_ = FixturePath(GetParam());
        if (!fs::exists(path_)) GTEST_SKIP() << path_ << " is not here";
    }
    fs::path path_;
};

std::string LongDescription() {
    std::string text;
    for (int n = 0; n < 600; ++n) text += "Строка " + std::to_string(n) + " описания; ";
    return text;
}

const Rows& Fridges() {
    static const Rows rows{
        {"Холодильник Бирюса", "20000.0000", 5, "Двухкамерный", "birusa.jpg"},
        {"холодильник ЗИЛ_ретро", "7500.5000", 1, "Ретро 'ЗИЛ' с \"кавычками\"\nи переводом строки", "zil.jpg"}};
    return rows;
}

TEST_P(JetFixture, TablesAndColumnsKeepTheirNames) {
    const Db db = Load(path_);
    EXPECT_EQ(Query(db.get(), "SELECT name FROM sqlite_schema WHERE type = 'table' ORDER BY rowid"),
              (Rows{{"Телевизоры"}, {"Холодильники"}, {"Пустая категория"}}));
    for (const char* table : {"Телевизоры", "Холодильники", "Пустая категория"}) {
        SCOPED_TRACE(table);
        EXPECT_EQ(Query(db.get(), std::string("SELECT name, type FROM pragma_table_info('") + table + "')"),
                  (Rows{{"Наименование", "TEXT"},
                        {"Цена", "CURRENCY TEXT"},
                        {"Количество", "INTEGER"},
                        {"Описание", "TEXT"},
                        {"Photo", "TEXT"}}));
    }
}

TEST_P(JetFixture, EveryValueArrivesExactly) {
    const std::string before = ReadBytes(path_);
    const Db db = Load(path_);
    // Currency as exact text, Null apart from empty text, the trailing blank, the
    // quotes and the line break kept.
    EXPECT_EQ(Query(db.get(), "SELECT * FROM Телевизоры ORDER BY rowid"),
              (Rows{{"Телевизор «Рубин» 32\"", "15999.9900", 3, "Короткое описание. Mixed Latin и кириллица.",
                     "rubin32.jpg"},
                    {"ТЕЛЕВИЗОР Горизонт", "0.0001", 0, LongDescription(), "фото/горизонт.png"},
                    {"Ёлочная игрушка-телевизор 100% ", "-12.5000", -1, Variant(), Variant()},
                    {"plain ascii name", "922337203685477.5807", 2147483647, "", ""}}));
    EXPECT_EQ(Query(db.get(), "SELECT * FROM Холодильники ORDER BY rowid"), Fridges());
    EXPECT_EQ(Query(db.get(), "SELECT count(*) FROM \"Пустая категория\""), (Rows{{0}}));
    EXPECT_EQ(ReadBytes(path_), before);
}

TEST_P(JetFixture, LongMemoArrivesWhole) {
    const Db db = Load(path_);
    const Rows rows = Query(db.get(), "SELECT Описание FROM Телевизоры WHERE Наименование = 'ТЕЛЕВИЗОР Горизонт'");
    ASSERT_EQ(rows.size(), 1U);
    EXPECT_EQ(CodePoints(rows[0][0].AsText()), 12490U);
    EXPECT_GT(rows[0][0].AsText().size(), 16384U);  // past libmdb's default conversion buffer
}

std::uint32_t Get16(const std::string& bytes, std::size_t at) {
    return static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8;
}
void Put16(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 2; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}
void Put32(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

// What Access leaves in a file it has worked on, made here in a copy of the
// fixture's Холодильники (both rows on one Jet 4 data page): a deleted row keeps
// its bytes with the deleted flag (0x8000) on its offset; a row that outgrew its
// page leaves a pointer (flag 0x4000) to its new place, which is itself flagged
// deleted so that a scan meets it once. Either way the definition counts one row.
TEST_P(JetFixture, DeletedAndMovedRowsAsAccessLeavesThem) {
    constexpr std::size_t kPage = 4096, kRowCount = 12, kTableRows = 16;
    const std::string genuine = ReadBytes(path_);
    std::size_t page = 0;
    while (page * kPage < genuine.size() && !(genuine[page * kPage] == 1 &&
                                              genuine.substr(page * kPage, kPage).find("birusa.jpg") != std::string::npos))
        ++page;
    ASSERT_LT(page * kPage, genuine.size());
    const std::size_t base = page * kPage, owner = Get16(genuine, base + 4) * kPage;
    ASSERT_EQ(Get16(genuine, base + kRowCount), 2U);
    const std::size_t offsets = base + kRowCount + 2;
    const std::uint32_t first = Get16(genuine, offsets), second = Get16(genuine, offsets + 2);

    std::string deleted = genuine;
    Put16(deleted, offsets, first | 0x8000);
    Put32(deleted, owner + kTableRows, 1);

    std::string moved = genuine;  // the first row now points to the second's place
    Put32(moved, base + (first & 0x1fff), static_cast<std::uint32_t>(page << 8 | 1));
    Put16(moved, offsets, first | 0x4000);
    Put16(moved, offsets + 2, second | 0x8000);
    Put32(moved, owner + kTableRows, 1);

    TempDir dir;
    for (const auto& [name, bytes] : {std::pair{"deleted", deleted}, std::pair{"moved", moved}}) {
        SCOPED_TRACE(name);
        const fs::path path = dir.Path() / (std::string(name) + ".mdb");
        WriteBytes(path, bytes);
        const Db db = Load(path);
        EXPECT_EQ(Query(db.get(), "SELECT * FROM Холодильники ORDER BY rowid"), Rows{Fridges()[1]});
    }
}

TEST_P(JetFixture, TextColumnsCompareWithNocase) {
    const Db db = Load(path_);
    EXPECT_EQ(Query(db.get(), "SELECT Количество FROM Телевизоры WHERE Photo = 'RUBIN32.JPG'"), (Rows{{3}}));
}

TEST_P(JetFixture, CharsetVariableDoesNotChangeTheText) {
    const std::string started = ReadBytes("/proc/self/environ");
    if (started.rfind("MDBICONV=", 0) != 0 && started.find(std::string("\0MDBICONV=", 10)) == std::string::npos)
        GTEST_SKIP() << "started without MDBICONV: CTest sets it for this binary";
    const Db db = Load(path_);
    EXPECT_EQ(Query(db.get(), "SELECT Наименование FROM Холодильники ORDER BY rowid LIMIT 1"),
              (Rows{{"Холодильник Бирюса"}}));
}

// Random damage on a file with multi-page memos and three tables.
TEST_P(JetFixture, RandomDamageNeverEscapesAsAnythingElse) {
    EXPECT_GT(LoadRandomlyDamaged(ReadBytes(path_), 4242, 200, 32), 0);
}

// Each table of `path` previewed, then filled, on one copy, against a copy
// filled at once: the preview's count is the full copy's, its one row the full
// copy's first (row number included), in the same types, money text and Null;
// the fill after it leaves the table as a fill at once does. Previewing a
// table copies nothing of the others.
void ExpectPreviewsAgreeWithTheCopy(const fs::path& path) {
    const Db whole = Load(path);
    const Db db = ado::jet::OpenMemory(path.string());
    ado::jet::MemoryCopy copy(path.string(), db.get());
    ASSERT_FALSE(copy.TableNames().empty());
    const std::vector<std::string>& names = copy.TableNames();
    for (std::size_t t = 0; t < names.size(); ++t) {
        const std::string& name = names[t];
        SCOPED_TRACE(name);
        const std::string table = "\"" + name + "\"";
        const Rows full = Query(whole.get(), "SELECT rowid, * FROM " + table + " ORDER BY rowid");
        EXPECT_TRUE(copy.Pending(name));
        EXPECT_EQ(copy.Preview(name), full.size());
        EXPECT_EQ(copy.Pending(name), full.size() > 1) << "a table of one row or none is copied whole";
        EXPECT_EQ(Query(db.get(), "SELECT rowid, * FROM " + table),
                  full.empty() ? Rows{} : Rows{full.front()});
        EXPECT_EQ(copy.Preview(name), full.size()) << "asked again";
        for (std::size_t later = t + 1; later < names.size(); ++later) {
            EXPECT_EQ(Query(db.get(), "SELECT count(*) FROM \"" + names[later] + "\""), (Rows{{0}})) << names[later];
        }
        copy.Fill(name);
        EXPECT_FALSE(copy.Pending(name));
        const Rows filled = Query(db.get(), "SELECT rowid, * FROM " + table + " ORDER BY rowid");
        EXPECT_EQ(filled.size(), full.size());
        EXPECT_TRUE(filled == full) << "the rows differ from those of a copy made at once";
        EXPECT_EQ(copy.Preview(name), full.size()) << "once filled";
    }
}

TEST(JetSample, PreviewAgreesWithTheFullCopy) {
    REQUIRE_SAMPLE();
    ExpectPreviewsAgreeWithTheCopy(SamplePath());
}

TEST_P(JetFixture, PreviewAgreesWithTheFullCopy) { ExpectPreviewsAgreeWithTheCopy(path_); }

// The shop's 100,000-product file: ten tables of thousands of rows over many pages.
TEST(JetLargeFile, PreviewAgreesWithTheFullCopy) {
    const fs::path packed = FixturePath("bench-jet4-100k.mdb.gz");
    if (!fs::exists(packed)) GTEST_SKIP() << packed << " is not here";
    TempDir dir;
    const fs::path file = dir.Path() / "100k.mdb";
    ASSERT_EQ(std::system(("gzip -dc '" + packed.string() + "' > '" + file.string() + "'").c_str()), 0);
    ExpectPreviewsAgreeWithTheCopy(file);
}

#ifdef TORVINKA_MDB_TO_SQLITE
// Runs the converter; returns its exit status, with what it printed in `output`.
int Convert(const fs::path& in, const fs::path& out, const fs::path& log, std::string& output) {
    const std::string command = std::string("'") + TORVINKA_MDB_TO_SQLITE + "' '" + in.string() + "' '" + out.string() +
                                "' >'" + log.string() + "' 2>&1";
    const int status = std::system(command.c_str());
    output = ReadBytes(log);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// `column` of every row of `sql` as the program reads it (through the data
// layer, read-only), shown as text.
std::vector<std::string> ProgramReads(const fs::path& file, const std::string& sql, const std::string& column) {
    rtl::TComponent owner(nullptr);
    auto* connection = new ado::TADOConnection(&owner);
    connection->SetConnectionString("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + file.string());
    connection->SetMode(ado::TConnectMode::cmRead);
    auto* query = new ado::TADOQuery(&owner);
    query->SetConnection(connection);
    query->SQL().Add(sql);
    query->Open();
    std::vector<std::string> values;
    const int c = query->FieldIndex(column);
    for (int r = 0; r < query->RecordCount(); ++r) values.push_back(query->Value(r, c).ToString());
    return values;
}

std::string ColumnList(sqlite3* db, const std::string& table, const std::string& leaveOut) {
    std::string list;
    for (const auto& column : Query(db, "SELECT name FROM pragma_table_info('" + table + "')"))
        if (column[0].AsText() != leaveOut) list += (list.empty() ? "\"" : ", \"") + std::string(column[0].AsText()) + "\"";
    return list;
}

// The file written has the catalogue's schema: each table keyed by a new first
// column "Код" numbering the rows in the file's order, then the Access columns
// with prices NUMERIC; every other value as LoadIntoMemory gives it, and every
// price as the program reads it from the Access file. An existing output is
// left alone; a damaged input leaves no output.
void ExpectConverts(const fs::path& in) {
    TempDir dir;
    const fs::path out = dir.Path() / "варбан.db", log = dir.Path() / "log.txt";
    std::string output;
    ASSERT_EQ(Convert(in, out, log, output), 0) << output;

    const Db memory = Load(in);
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open_v2(out.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    const Db file(raw);
    const std::string tables = "SELECT name FROM sqlite_schema WHERE type = 'table' ORDER BY rowid";
    EXPECT_EQ(Query(file.get(), tables), Query(memory.get(), tables));
    for (const auto& row : Query(memory.get(), tables)) {
        const std::string table(row[0].AsText());
        SCOPED_TRACE(table);
        Rows expected{{"Код", "INTEGER", 0, 1}};
        for (auto column : Query(memory.get(), "SELECT name, type, \"notnull\", pk FROM pragma_table_info('" + table + "')")) {
            if (column[1].AsText() == "CURRENCY TEXT") column[1] = Variant("NUMERIC");
            if (column[0].AsText() == "Наименование") column[2] = Variant(std::int64_t{1});
            expected.push_back(column);
        }
        EXPECT_EQ(Query(file.get(), "SELECT name, type, \"notnull\", pk FROM pragma_table_info('" + table + "')"), expected);
        const std::string others = ColumnList(memory.get(), table, "Цена");
        EXPECT_EQ(Query(file.get(), "SELECT Код, " + others + " FROM \"" + table + "\" ORDER BY Код"),
                  Query(memory.get(), "SELECT rowid, " + others + " FROM \"" + table + "\" ORDER BY rowid"));
        if (expected.size() > 3 && expected[3][0].AsText() == "Цена") {
            EXPECT_EQ(ProgramReads(out, "SELECT * FROM \"" + table + "\" ORDER BY Код", "Цена"),
                      ProgramReads(in, "SELECT * FROM \"" + table + "\" ORDER BY rowid", "Цена"));
        }
    }

    const std::string written = ReadBytes(out);
    EXPECT_EQ(Convert(in, out, log, output), 1);
    EXPECT_NE(output.find("уже существует"), std::string::npos) << output;
    EXPECT_EQ(ReadBytes(out), written);

    const fs::path damaged = dir.Path() / "damaged.mdb", none = dir.Path() / "none.db";
    WriteBytes(damaged, ReadBytes(in).substr(0, 10000));
    EXPECT_EQ(Convert(damaged, none, log, output), 1);
    EXPECT_NE(output.find("повреждён"), std::string::npos) << output;
    EXPECT_FALSE(fs::exists(none));
}

// Prices in the converted file are numbers to ordinary SQLite tools: they
// compare and sort as such, each stored exactly (whole as INTEGER, with kopecks
// as REAL, the amount past a double's precision as its exact text).
TEST_P(JetFixture, ConvertedPricesCompareAndSortAsNumbers) {
    TempDir dir;
    const fs::path out = dir.Path() / "варбан.db", log = dir.Path() / "log.txt";
    std::string output;
    ASSERT_EQ(Convert(path_, out, log, output), 0) << output;
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open_v2(out.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    const Db file(raw);
    EXPECT_EQ(Query(file.get(), "SELECT Наименование FROM Холодильники WHERE Цена > 10000"), (Rows{{"Холодильник Бирюса"}}));
    EXPECT_EQ(Query(file.get(), "SELECT Наименование FROM Холодильники WHERE Цена < 10000"),
              (Rows{{"холодильник ЗИЛ_ретро"}}));
    EXPECT_EQ(Query(file.get(), "SELECT Количество FROM Холодильники ORDER BY Цена"), (Rows{{1}, {5}}));
    EXPECT_EQ(Query(file.get(), "SELECT Количество FROM Телевизоры WHERE Цена > 10000 ORDER BY Цена"),
              (Rows{{3}, {2147483647}}));
    EXPECT_EQ(Query(file.get(), "SELECT Количество FROM Телевизоры ORDER BY Цена DESC"),
              (Rows{{2147483647}, {3}, {0}, {-1}}));
    EXPECT_EQ(Query(file.get(), "SELECT typeof(Цена), CAST(Цена AS TEXT) FROM Телевизоры ORDER BY Код"),
              (Rows{{"real", "15999.99"}, {"real", "0.0001"}, {"real", "-12.5"}, {"blob", "922337203685477.5807"}}));
    EXPECT_EQ(Query(file.get(), "SELECT typeof(Цена), Цена FROM Холодильники ORDER BY Код"),
              (Rows{{"integer", 20000}, {"real", 7500.5}}));
    // The program reads them back exactly, as from the Access file.
    EXPECT_EQ(ProgramReads(out, "SELECT * FROM Телевизоры ORDER BY Цена", "Цена"),
              (std::vector<std::string>{"-12,5", "0,0001", "15999,99", "922337203685477,5807"}));
}

// Interrupted half-way, the converter leaves no file under the target's name,
// whatever ends it, so a later run is not refused. It is held half-way
// deterministically: its standard output is a pipe that is already full, so
// the line it writes once the first table is copied blocks it there, with the
// transaction open. A signal it can catch takes its partial copy away too.
TEST_P(JetFixture, AnInterruptedConverterLeavesNothingUnderTheTargetsName) {
    for (const int signal : {SIGTERM, SIGINT, SIGKILL}) {
        SCOPED_TRACE(strsignal(signal));
        TempDir dir;
        const fs::path out = dir.Path() / "варбан.db";
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        fcntl(fds[1], F_SETPIPE_SZ, 4096);
        const std::string fill(static_cast<std::size_t>(fcntl(fds[1], F_GETPIPE_SZ)), 'x');
        ASSERT_EQ(write(fds[1], fill.data(), fill.size()), static_cast<ssize_t>(fill.size()));
        const pid_t child = fork();
        if (child == 0) {
            dup2(fds[1], STDOUT_FILENO);
            // As from a terminal, whatever this test was started from.
            for (const int s : {SIGINT, SIGTERM, SIGHUP}) ::signal(s, SIG_DFL);
            execl(TORVINKA_MDB_TO_SQLITE, "torvinka-mdb-to-sqlite", path_.c_str(), out.c_str(), nullptr);
            _exit(127);
        }
        close(fds[1]);
        const fs::path wchan = "/proc/" + std::to_string(child) + "/wchan";
        bool held = false;
        for (int i = 0; i < 3000 && !held; ++i) {
            held = ReadBytes(wchan).find("pipe_write") != std::string::npos;
            if (!held) usleep(10000);
        }
        EXPECT_TRUE(held) << "the converter was not seen writing its first line";
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir.Path())) names.push_back(entry.path().filename().string());
        ASSERT_EQ(names.size(), 1u);
        EXPECT_EQ(names[0].rfind("варбан.db.part-", 0), 0u) << names[0];

        kill(child, signal);
        int status = 0;
        waitpid(child, &status, 0);
        close(fds[0]);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_FALSE(fs::exists(out));
        // Only SIGKILL, which nothing can catch, may leave the partial copy.
        EXPECT_EQ(fs::exists(dir.Path() / names[0]), signal == SIGKILL);

        std::string output;
        ASSERT_EQ(Convert(path_, out, dir.Path() / "log.txt", output), 0) << output;
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open_v2(out.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        const Db file(raw);
        const Db memory = Load(path_);
        const std::string tables = "SELECT name FROM sqlite_schema WHERE type = 'table' ORDER BY rowid";
        EXPECT_EQ(Query(file.get(), tables), Query(memory.get(), tables));
    }
}

TEST(JetSample, ConverterWritesTheSameDatabase) {
    REQUIRE_SAMPLE();
    ExpectConverts(SamplePath());
}

TEST_P(JetFixture, ConverterWritesTheSameDatabase) { ExpectConverts(path_); }
#endif

INSTANTIATE_TEST_SUITE_P(Access, JetFixture, testing::Values("jet4-cyrillic-2000.mdb", "jet4-cyrillic-2003.mdb"),
                         [](const auto& info) { return info.index == 0 ? std::string("Access2000") : "Access2003"; });

}  // namespace
