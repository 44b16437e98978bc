#include "ado/jet/mdb_file.h"

// glib first: mdbtools.h uses its types without including it in C++.
#include <glib.h>
#include <mdbtools.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <utility>

#include "ado/dataset/db.h"
#include "ado/jet/load.h"
#include "rtl/syserror.h"

namespace ado::jet {

namespace {

// The declared type of a copied CURRENCY column. SQLite gives a column the
// affinity its declared type spells: a bare "CURRENCY" has NUMERIC affinity,
// which would turn the exact text "922337203685477.5807" into a double. The
// "TEXT" word keeps TEXT affinity; the data layer recognises the type by its
// leading "CURRENCY".
constexpr const char* kCurrencyType = "CURRENCY TEXT";

// A row's offset on its page, and its two flags.
constexpr int kRowOffsetMask = 0x1fff;
constexpr int kDeletedRow = 0x8000;
constexpr int kOverflowRow = 0x4000;
constexpr std::size_t kMemoHeader = 12;  // MDB_MEMO_OVERHEAD

std::uint32_t Le32(const unsigned char* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

std::int64_t Le64(const unsigned char* p) {
    return static_cast<std::int64_t>(std::uint64_t{Le32(p)} | std::uint64_t{Le32(p + 4)} << 32);
}

// libmdb reports trouble with fprintf(stderr) only, and its messages become
// part of our error messages. Files are read on worker threads (each table of
// an Access file on a thread of its own) while the rest of the program goes on
// writing to stderr, so fd 2 and the process's stderr stream are never
// touched: instead libmdb's own reference to the `stderr` variable (its GOT
// slot, filled by the dynamic linker at load) is pointed, once, at a stream of
// our own. That stream hands what the library writes to the capture of the
// calling thread (a LibraryMessages in scope), and to fd 2 on a thread that
// captures nothing. Where the slot cannot be found the library keeps writing
// to the real stderr and our messages lack its last line; nothing else changes.
thread_local std::string* t_messages = nullptr;

ssize_t WriteLibraryMessage(void*, const char* buffer, std::size_t size) {
    if (std::string* messages = t_messages) {
        // Only the last line is shown: a chatty library cannot grow this without end.
        constexpr std::size_t kKeep = 4096;
        if (messages->size() + size > 2 * kKeep) messages->erase(0, messages->size() - std::min(messages->size(), kKeep));
        messages->append(buffer, std::min(size, 2 * kKeep));
        return static_cast<ssize_t>(size);
    }
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = write(STDERR_FILENO, buffer + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(size);
}

std::FILE* g_libraryStderr = nullptr;

struct SlotSearch {
    std::uintptr_t base = 0;
    std::uintptr_t target = 0;  // the address the slot holds: that of `stderr`
    std::vector<std::uintptr_t*> slots;
};

// The words of libmdb's relocated read-only data (its GOT lies there) that
// hold the address of `stderr`.
int FindStderrSlots(dl_phdr_info* info, std::size_t, void* data) {
    auto* search = static_cast<SlotSearch*>(data);
    if (info->dlpi_addr != search->base) return 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_GNU_RELRO) continue;
        auto* word = reinterpret_cast<std::uintptr_t*>(info->dlpi_addr + segment.p_vaddr);
        const std::size_t words = segment.p_memsz / sizeof(std::uintptr_t);
        for (std::size_t w = 0; w < words; ++w)
            if (word[w] == search->target) search->slots.push_back(word + w);
    }
    return 1;
}

// Points libmdb's `stderr` at g_libraryStderr; once per process, before the
// first libmdb call (every call goes through an MdbFile, whose constructor
// calls this first), so no thread is inside the library while its slot changes.
void RouteLibraryMessages() {
    static std::once_flag once;
    std::call_once(once, [] {
        Dl_info library{};
        if (!dladdr(reinterpret_cast<void*>(&mdb_open), &library) || !library.dli_fbase || !library.dli_fname ||
            !std::strstr(library.dli_fname, "libmdb"))
            return;
        static cookie_io_functions_t functions{nullptr, WriteLibraryMessage, nullptr, nullptr};
        std::FILE* stream = fopencookie(nullptr, "w", functions);
        if (!stream) return;
        setvbuf(stream, nullptr, _IONBF, 0);
        SlotSearch search;
        search.base = reinterpret_cast<std::uintptr_t>(library.dli_fbase);
        search.target = reinterpret_cast<std::uintptr_t>(&stderr);
        dl_iterate_phdr(FindStderrSlots, &search);
        if (search.slots.empty()) {
            std::fclose(stream);
            return;
        }
        g_libraryStderr = stream;
        const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
        for (std::uintptr_t* slot : search.slots) {
            void* start = reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(slot) & ~(page - 1));
            if (mprotect(start, page, PROT_READ | PROT_WRITE) != 0) continue;
            *slot = reinterpret_cast<std::uintptr_t>(&g_libraryStderr);
            mprotect(start, page, PROT_READ);
        }
    });
}

// While in scope, what libmdb writes on this thread goes to `messages`.
class LibraryMessages {
public:
    explicit LibraryMessages(std::string& messages) : previous_(std::exchange(t_messages, &messages)) {}
    ~LibraryMessages() { t_messages = previous_; }
    LibraryMessages(const LibraryMessages&) = delete;
    LibraryMessages& operator=(const LibraryMessages&) = delete;

private:
    std::string* previous_;
};

// The last non-empty line of `messages`, or "".
std::string LastLine(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    const auto lineStart = text.find_last_of('\n');
    return lineStart == std::string::npos ? text : text.substr(lineStart + 1);
}

// libmdb converts text to the charset named by MDBICONV, UTF-8 when it is
// unset, and reads the variable at every open; everything above expects
// UTF-8. The variable is removed once, while the program starts (before main,
// when no other thread runs), so that no open has to touch the environment.
const bool g_charsetVariableRemoved = [] {
    if (std::getenv("MDBICONV")) unsetenv("MDBICONV");
    return true;
}();

struct FileCheck {
    std::uint32_t pageSize = 0;
    std::uint64_t length = 0;
};

// What can be told about the file from its bytes before libmdb reads it: a Jet
// or ACE header, a known version, whole pages, and page 2 holding the definition
// of the object catalog (MSysObjects) where the library will look for it.
// Returns the reason for refusing, or "" for a file that looks intact.
std::string CheckLayout(int fd, FileCheck& out) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return rtl::SystemErrorText(errno);
    if (!S_ISREG(st.st_mode)) return "это не обычный файл";
    out.length = static_cast<std::uint64_t>(st.st_size);

    std::array<unsigned char, 0x20> header{};
    if (pread(fd, header.data(), header.size(), 0) != static_cast<ssize_t>(header.size()))
        return "файл короче заголовка базы данных";
    if (!IsJetHeader(std::string_view(reinterpret_cast<const char*>(header.data()), header.size())))
        return "нет заголовка базы Jet";

    const std::uint32_t version = Le32(header.data() + 0x14);
    if (version == MDB_VER_JET3) {
        out.pageSize = 2048;
    } else if (version >= MDB_VER_JET4 && version <= MDB_VER_ACCDB_2019) {
        out.pageSize = 4096;
    } else {
        return "неизвестная версия формата (" + std::to_string(version) + ")";
    }
    if (out.length % out.pageSize != 0)
        return "длина файла (" + std::to_string(out.length) + " байт) не кратна размеру страницы (" +
               std::to_string(out.pageSize) + "), файл обрезан";
    if (out.length < 3 * std::uint64_t{out.pageSize}) return "в файле нет страницы каталога";

    std::array<unsigned char, 2> catalog{};
    if (pread(fd, catalog.data(), catalog.size(), 2 * off_t{out.pageSize}) != 2 || catalog[0] != MDB_PAGE_TABLE ||
        catalog[1] != 0x01)
        return "страница каталога повреждена";
    return {};
}

// How each Jet type is copied: the column definition in SQLite, or nullptr for
// a type that is left out. Text compares as the data layer's own files do
// (ado/jet/load.h: TEXT COLLATE NOCASE; the connection orders text in Russian itself).
const char* ColumnDefinition(int mdbType) {
    switch (mdbType) {
        case MDB_BOOL: return "BOOLEAN";
        case MDB_BYTE:
        case MDB_INT:
        case MDB_LONGINT:
        case MDB_COMPLEX: return "INTEGER";
        case MDB_MONEY: return kCurrencyType;
        case MDB_FLOAT:
        case MDB_DOUBLE: return "REAL";
        case MDB_DATETIME: return "DATETIME";
        case MDB_BINARY: return "BLOB";
        case MDB_TEXT:
        case MDB_MEMO: return "TEXT COLLATE NOCASE";
        case MDB_REPID: return "TEXT";
        case MDB_NUMERIC: return kDecimalType;
        default: return nullptr;
    }
}

bool IsKnownType(int mdbType) { return ColumnDefinition(mdbType) != nullptr || mdbType == MDB_OLE; }

// The fixed byte width a decoder reads, 0 for variable-length types.
int FixedWidth(int mdbType) {
    switch (mdbType) {
        case MDB_BYTE: return 1;
        case MDB_INT: return 2;
        case MDB_LONGINT:
        case MDB_COMPLEX:
        case MDB_FLOAT: return 4;
        case MDB_MONEY:
        case MDB_DOUBLE:
        case MDB_DATETIME: return 8;
        case MDB_REPID: return 16;
        case MDB_NUMERIC: return 17;
        default: return 0;
    }
}

// The usage map is how libmdb finds a table's data pages. libmdb 1.0 reads its
// first byte without checking that there is a map, and for a map of type 1
// calls exit() when a map page it names cannot be read. Returns the reason to
// refuse the table, or "".
std::string CheckUsageMap(const MdbTableDef& def, std::uint64_t pages) {
    const unsigned char* map = def.usage_map;
    if (!map || def.map_sz == 0) return "нет карты страниц";
    if (map[0] == 0 && def.map_sz < 5) return "карта страниц повреждена";
    if (map[0] == 1) {
        for (std::size_t entry = 1; entry + 4 <= def.map_sz; entry += 4) {
            const std::uint32_t page = Le32(map + entry);
            if (page >= pages) return "карта страниц ссылается на страницу " + std::to_string(page) + " за пределами файла";
        }
    }
    return {};
}

// Writes code point `c` at `to` as UTF-8; returns the end.
char* PutUtf8(char* to, std::uint32_t c) {
    if (c < 0x80) {
        *to++ = static_cast<char>(c);
    } else if (c < 0x800) {
        *to++ = static_cast<char>(0xC0 | c >> 6);
        *to++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *to++ = static_cast<char>(0xE0 | c >> 12);
        *to++ = static_cast<char>(0x80 | (c >> 6 & 0x3F));
        *to++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *to++ = static_cast<char>(0xF0 | c >> 18);
        *to++ = static_cast<char>(0x80 | (c >> 12 & 0x3F));
        *to++ = static_cast<char>(0x80 | (c >> 6 & 0x3F));
        *to++ = static_cast<char>(0x80 | (c & 0x3F));
    }
    return to;
}

// Jet 4 text as UTF-8, as libmdb converts it but without iconv and without its
// cut at the binding buffer's size. The text is UTF-16LE, or, after the marker
// FF FE, "compressed": one byte per character (its high byte 0) until a 0 byte
// switches to two bytes per character, and the next 0 byte at a character's
// start back. A character U+0000 ends the text (libmdb hands back a C string);
// a lone surrogate becomes U+FFFD.
void Jet4Text(const unsigned char* p, std::size_t n, std::string& out) {
    // At most 2 bytes of UTF-8 per byte read: a compressed byte is below
    // U+0100, two bytes give at most 3, four (a surrogate pair) give 4, and a
    // lone surrogate's 3 bytes of U+FFFD come from 2.
    out.resize(2 * n + 4);
    char* const begin = out.data();
    char* to = begin;
    std::uint32_t pending = 0;  // a high surrogate waiting for its pair
    bool ended = false;
    const auto emit = [&](std::uint32_t unit) {
        // Latin and Cyrillic first: one or two bytes, nothing pending.
        if (!pending && unit - 1 < 0x7FF) {
            if (unit < 0x80) {
                *to++ = static_cast<char>(unit);
            } else {
                *to++ = static_cast<char>(0xC0 | unit >> 6);
                *to++ = static_cast<char>(0x80 | (unit & 0x3F));
            }
            return;
        }
        if (pending) {
            if (unit >= 0xDC00 && unit <= 0xDFFF) {
                to = PutUtf8(to, 0x10000 + ((pending - 0xD800) << 10) + (unit - 0xDC00));
                pending = 0;
                return;
            }
            to = PutUtf8(to, 0xFFFD);
            pending = 0;
        }
        if (unit < 0x80 && unit != 0) *to++ = static_cast<char>(unit);
        else if (unit == 0) ended = true;
        else if (unit >= 0xD800 && unit <= 0xDBFF) pending = unit;
        else to = PutUtf8(to, unit >= 0xDC00 && unit <= 0xDFFF ? 0xFFFD : unit);
    };
    if (n >= 2 && p[0] == 0xFF && p[1] == 0xFE) {
        bool compressed = true;
        for (std::size_t i = 2; i < n && !ended;) {
            if (p[i] == 0) {
                compressed = !compressed;
                ++i;
            } else if (compressed) {
                emit(p[i++]);
            } else if (i + 1 < n) {
                emit(std::uint32_t{p[i]} | std::uint32_t{p[i + 1]} << 8);
                i += 2;
            } else {
                break;
            }
        }
    } else {
        std::size_t i = 0;
        while (i + 1 < n && !ended) {
            // Four characters at once while all four are Cyrillic (two bytes
            // of UTF-8 each, below U+0800) or all four ASCII (none U+0000),
            // nothing pending: the words of a Russian text.
            if (!pending && i + 8 <= n) {
                const auto w = static_cast<std::uint64_t>(Le64(p + i));
                constexpr std::uint64_t kLane = 0x0001000100010001;
                const auto allNonZero = [](std::uint64_t bits) {
                    // Each lane's bits, at most 0x7FFF, plus 0x7FFF carries into its bit 15 unless 0.
                    return ((bits + 0x7FFF * kLane) & 0x8000 * kLane) == 0x8000 * kLane;
                };
                std::uint64_t bytes = 0;
                int produced = 0;
                if ((w & 0xF800 * kLane) == 0 && allNonZero(w & 0x0780 * kLane)) {
                    // Each lane becomes 110xxxxx 10xxxxxx, first byte low.
                    bytes = ((w & 0x003F * kLane) << 8) | ((w >> 6) & 0x001F * kLane) | 0x80C0 * kLane;
                    produced = 8;
                } else if ((w & 0xFF80 * kLane) == 0 && allNonZero(w)) {
                    const std::uint64_t low = (w | w >> 8) & 0x0000FFFF0000FFFF;
                    bytes = (low | low >> 16) & 0xFFFFFFFF;
                    produced = 4;
                }
                if (produced) {
                    for (int k = 0; k < produced; ++k) to[k] = static_cast<char>(bytes >> (8 * k));
                    to += produced;
                    i += 8;
                    continue;
                }
            }
            emit(std::uint32_t{p[i]} | std::uint32_t{p[i + 1]} << 8);
            i += 2;
        }
    }
    if (pending) to = PutUtf8(to, 0xFFFD);
    out.resize(static_cast<std::size_t>(to - begin));
}

// A row of a Jet 4 page in the file's bytes: where it starts and how long it
// is, as libmdb's mdb_find_row finds it; {nullptr, 0} when the page or row is
// not there.
std::pair<const unsigned char*, std::size_t> PageRow(const unsigned char* file, std::uint64_t length, std::uint32_t pointer) {
    constexpr std::size_t kPage = 4096, kRowCount = 12;
    const std::uint64_t page = pointer >> 8;
    const unsigned row = pointer & 0xff;
    if (page == 0 || (page + 1) * kPage > length) return {nullptr, 0};
    const unsigned char* p = file + page * kPage;
    const unsigned rows = p[kRowCount] | p[kRowCount + 1] << 8;
    if (p[0] != MDB_PAGE_DATA || row >= rows || kRowCount + 2 + 2 * std::size_t{rows} > kPage) return {nullptr, 0};
    const auto offset = [&](unsigned r) { return static_cast<std::size_t>(p[kRowCount + 2 + 2 * r] | p[kRowCount + 3 + 2 * r] << 8) & kRowOffsetMask; };
    const std::size_t start = offset(row), end = row == 0 ? kPage : offset(row - 1);
    if (start > end || end > kPage) return {nullptr, 0};
    return {p + start, end - start};
}

// A string that libmdb allocated with g_malloc.
struct GFree {
    void operator()(char* p) const { g_free(p); }
};
using GString = std::unique_ptr<char, GFree>;

}  // namespace

struct MdbFile::Impl {
    std::string messages;  // what libmdb wrote during our calls (LibraryMessages)
    MdbHandle* mdb = nullptr;
    FileCheck layout;
    // The user tables as the catalog lists them (see ReadCatalog): name and
    // the page of the definition.
    std::vector<std::pair<std::string, unsigned long>> tables;
    bool catalogRead = false;
    // The file's bytes, mapped read-only (and privately: nothing can reach
    // the file through them), for the values read here rather than by libmdb.
    const unsigned char* bytes = nullptr;

    ~Impl() {
        if (mdb) mdb_close(mdb);
        if (bytes) munmap(const_cast<unsigned char*>(bytes), layout.length);
    }
};

struct MdbFile::Table::Impl {
    MdbHandle* mdb = nullptr;
    // The file's bytes when Jet 4 text is decoded here (null: by libmdb).
    const unsigned char* file = nullptr;
    std::string memo;  // a memo gathered from its pages
    std::unique_ptr<MdbCatalogEntry> entry;  // the definition keeps a pointer to it
    MdbTableDef* def = nullptr;
    std::uint64_t fileLength = 0;
    std::vector<int> outputOf;  // table column index -> index in Columns(), -1 when left out
    std::vector<MdbField> fields = std::vector<MdbField>(MDB_MAX_COLS);
    unsigned rowsRead = 0;  // live rows, the definition's count to reach
    unsigned rowOnPage = 0, rowsOnPage = 0;
    std::vector<unsigned char> scanPage;

    ~Impl() {
        if (def) mdb_free_tabledef(def);
    }
};

MdbFile::MdbFile(const std::string& path) : path_(path), d_(std::make_unique<Impl>()) {
    RouteLibraryMessages();
    const LibraryMessages capture(d_->messages);
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw EDatabaseError("Не удалось открыть файл «" + path + "»: " + rtl::SystemErrorText(errno));
    const std::string refusal = CheckLayout(fd, d_->layout);
    if (refusal.empty()) {
        void* mapped = mmap(nullptr, d_->layout.length, PROT_READ, MAP_PRIVATE, fd, 0);
        if (mapped != MAP_FAILED) d_->bytes = static_cast<const unsigned char*>(mapped);
    }
    close(fd);
    if (!refusal.empty()) Damaged(refusal);

    d_->mdb = mdb_open(path.c_str(), MDB_NOFLAGS);
    if (!d_->mdb) Damaged("библиотека mdbtools не смогла его открыть");
    if (d_->mdb->fmt->pg_size != static_cast<ssize_t>(d_->layout.pageSize)) Damaged("размер страницы не совпадает с версией");
}

MdbFile::~MdbFile() {
    const LibraryMessages capture(d_->messages);
    d_.reset();
}

void MdbFile::Damaged(const std::string& what) const {
    std::string message = "Файл «" + path_ + "» повреждён или не является базой Access: " + what;
    if (d_) {
        const std::string library = LastLine(d_->messages);
        if (!library.empty()) message += " (mdbtools: " + library + ")";
    }
    throw EDatabaseError(message);
}

// The catalog is the table MSysObjects, whose definition is on page 2. It is
// read here through the same checked row reader as every other table rather
// than with mdb_read_catalog: that function also parses each object's property
// blob (LvProp), and libmdb 1.0 loops without end, allocating, on a property
// record of length 0. The properties (captions, formats) are not needed.
void MdbFile::ReadCatalog() {
    const auto catalog = OpenDefinition("MSysObjects", 2);
    const auto column = [&](const char* name) {
        for (std::size_t i = 0; i < catalog->Columns().size(); ++i)
            if (catalog->Columns()[i].name == name) return i;
        Damaged(std::string("в каталоге объектов нет столбца ") + name);
    };
    const std::size_t id = column("Id"), name = column("Name"), type = column("Type"), flags = column("Flags");

    bool listsItself = false;
    std::vector<Cell> row;
    while (catalog->Next(row)) {
        if (row[id].kind != CellKind::Integer || row[name].kind != CellKind::Text ||
            row[type].kind != CellKind::Integer || row[flags].kind != CellKind::Integer)
            continue;
        const std::string& objectName = row[name].bytes;
        if (objectName == "MSysObjects") listsItself = true;
        // As mdb_is_user_table tells them: a local table without the system flags.
        const auto objectFlags = static_cast<std::uint32_t>(row[flags].integer);
        if ((row[type].integer & 0x7f) != MDB_TABLE || (objectFlags & 0x80000002) != 0 ||
            g_ascii_strncasecmp(objectName.c_str(), "MSys", 4) == 0)
            continue;
        // A page out of range is the table's damage, not the file's: OpenTable
        // reports it when the table is asked for.
        d_->tables.emplace_back(objectName, static_cast<std::uint32_t>(row[id].integer) & 0x00ffffff);
    }
    // Every Jet catalog lists itself; one that does not was read from garbage.
    if (!listsItself) Damaged("в каталоге объектов нет MSysObjects");
    d_->catalogRead = true;
}

std::vector<std::string> MdbFile::TableNames() {
    const LibraryMessages capture(d_->messages);
    if (!d_->catalogRead) ReadCatalog();
    std::vector<std::string> names;
    for (const auto& table : d_->tables) names.push_back(table.first);
    return names;
}

std::unique_ptr<MdbFile::Table> MdbFile::OpenTable(const std::string& name) {
    const LibraryMessages capture(d_->messages);
    if (!d_->catalogRead) ReadCatalog();
    const std::uint64_t pages = d_->layout.length / d_->layout.pageSize;
    for (const auto& [tableName, page] : d_->tables) {
        if (name != tableName) continue;
        if (page == 0 || page >= pages)
            Damaged("таблица «" + name + "»: её описание на странице " + std::to_string(page) + " за пределами файла");
        return OpenDefinition(name, page);
    }
    Damaged("в каталоге нет таблицы «" + name + "»");
}

std::unique_ptr<MdbFile::Table> MdbFile::OpenDefinition(const std::string& name, unsigned long page) {
    auto d = std::make_unique<Table::Impl>();
    d->mdb = d_->mdb;
    d->entry = std::make_unique<MdbCatalogEntry>();
    d->entry->mdb = d_->mdb;
    d->entry->object_type = MDB_TABLE;
    d->entry->table_pg = page;
    g_strlcpy(d->entry->object_name, name.c_str(), sizeof d->entry->object_name);
    d->fileLength = d_->layout.length;
    if (d_->mdb->f->jet_version != MDB_VER_JET3) d->file = d_->bytes;
    d->def = mdb_read_table(d->entry.get());
    const std::string where = "таблица «" + name + "»: ";
    if (!d->def) Damaged(where + "не удалось прочитать её описание");
    const std::string mapProblem = CheckUsageMap(*d->def, d_->layout.length / d_->layout.pageSize);
    if (!mapProblem.empty()) Damaged(where + mapProblem);
    // libmdb cracks rows into fixed arrays of MDB_MAX_COLS fields.
    if (d->def->num_cols == 0 || d->def->num_cols > MDB_MAX_COLS)
        Damaged(where + "в описании " + std::to_string(d->def->num_cols) + " столбцов");
    // A row takes at least its two-byte offset on a data page.
    if (d->def->num_rows > d->fileLength / 2) Damaged(where + "в описании " + std::to_string(d->def->num_rows) + " строк");
    if (!mdb_read_columns(d->def) || d->def->columns->len != d->def->num_cols)
        Damaged(where + "не удалось прочитать столбцы");

    auto table = std::unique_ptr<Table>(new Table(*this, name, std::move(d)));
    for (unsigned c = 0; c < table->d_->def->num_cols; ++c) {
        auto* col = static_cast<MdbColumn*>(g_ptr_array_index(table->d_->def->columns, c));
        if (col->name[0] == '\0') Damaged(where + "столбец №" + std::to_string(c + 1) + " без имени");
        if (!IsKnownType(col->col_type))
            Damaged(where + "столбец «" + col->name + "» неизвестного типа " + std::to_string(col->col_type));
        const char* definition = ColumnDefinition(col->col_type);
        table->d_->outputOf.push_back(definition ? static_cast<int>(table->columns_.size()) : -1);
        if (definition) table->columns_.push_back({col->name, definition});
    }
    mdb_rewind_table(table->d_->def);
    return table;
}

MdbFile::Table::Table(MdbFile& file, std::string name, std::unique_ptr<Impl> d)
    : file_(file), name_(std::move(name)), d_(std::move(d)) {}

MdbFile::Table::~Table() {
    const LibraryMessages capture(file_.d_->messages);
    d_.reset();
}

std::uint64_t MdbFile::Table::RowCount() const { return d_->def->num_rows; }

// The table is scanned here, page by page, rather than with mdb_fetch_row:
// libmdb 1.0 has the two flags of a row's offset the wrong way round. It returns
// deleted rows (flag 0x8000) as live and skips overflow pointers (0x4000), the
// rows that an update moved to another page. Here deleted rows are skipped and
// pointers followed; a moved row's new place is itself flagged deleted, so the
// scan meets it only through its pointer.
bool MdbFile::Table::Next(std::vector<Cell>& row) {
    const LibraryMessages capture(file_.d_->messages);
    MdbHandle* mdb = d_->mdb;
    MdbTableDef* def = d_->def;
    const int rowCountOffset = mdb->fmt->row_count_offset;
    for (;;) {
        if (d_->rowOnPage >= d_->rowsOnPage) {
            if (!mdb_read_next_dpg(def)) {
                // A data page that cannot be read ends the scan as if the table
                // ended there; the row count of the definition tells.
                if (d_->rowsRead != def->num_rows)
                    Damaged("прочитано " + std::to_string(d_->rowsRead) + " строк из " +
                            std::to_string(def->num_rows));
                return false;
            }
            d_->rowsOnPage = static_cast<unsigned>(mdb_get_int16(mdb->pg_buf, rowCountOffset));
            d_->rowOnPage = 0;
            if (d_->rowsOnPage > static_cast<unsigned>(mdb->fmt->pg_size - rowCountOffset) / 2)
                Damaged("на странице данных " + std::to_string(d_->rowsOnPage) + " строк");
            continue;
        }
        int start = 0;
        std::size_t size = 0;
        if (mdb_find_row(mdb, static_cast<int>(d_->rowOnPage++), &start, &size) != 0)
            Damaged("не удалось найти строку на странице");
        if (start & kDeletedRow) continue;
        if (++d_->rowsRead > def->num_rows) Damaged("строк больше, чем в описании таблицы");
        if (!(start & kOverflowRow)) {
            Decode(start & kRowOffsetMask, size, row);
            return true;
        }

        // The pointer: the moved row's number in its low byte, its page above.
        const auto pageSize = static_cast<std::size_t>(mdb->fmt->pg_size);
        if (size < 4) Damaged("повреждена ссылка на перенесённую строку");
        const std::uint32_t pointer = Le32(mdb->pg_buf + (start & kRowOffsetMask));
        const std::uint32_t page = pointer >> 8;
        if (page == 0 || page >= d_->fileLength / pageSize || mdb_read_alt_pg(mdb, page) != mdb->fmt->pg_size ||
            mdb->alt_pg_buf[0] != MDB_PAGE_DATA || Le32(mdb->alt_pg_buf + 4) != def->entry->table_pg)
            Damaged("ссылка на перенесённую строку ведёт на чужую страницу " + std::to_string(page));
        // Decode reads pg_buf (and, for memos, overwrites alt_pg_buf): the scan's
        // page waits in a copy meanwhile.
        d_->scanPage.assign(mdb->pg_buf, mdb->pg_buf + pageSize);
        std::memcpy(mdb->pg_buf, mdb->alt_pg_buf, pageSize);
        int movedStart = 0;
        std::size_t movedSize = 0;
        if (mdb_find_row(mdb, static_cast<int>(pointer & 0xff), &movedStart, &movedSize) != 0 ||
            (movedStart & kOverflowRow))
            Damaged("ссылка на перенесённую строку ведёт в никуда");
        Decode(movedStart & kRowOffsetMask, movedSize, row);
        std::memcpy(mdb->pg_buf, d_->scanPage.data(), pageSize);
        return true;
    }
}

void MdbFile::Table::Damaged(const std::string& what) const { file_.Damaged("таблица «" + name_ + "»: " + what); }

// Cracks the row at `start` of pg_buf and converts every copied column. libmdb
// reports Null and empty text alike once a row is bound; the cracked fields
// carry the null flags.
void MdbFile::Table::Decode(int start, std::size_t size, std::vector<Cell>& row) {
    MdbHandle* mdb = d_->mdb;
    MdbTableDef* def = d_->def;
    const int fieldCount = mdb_crack_row(def, start, size, d_->fields.data());
    if (fieldCount != static_cast<int>(def->num_cols)) Damaged("строка не разбирается на столбцы");

    const auto pageSize = static_cast<std::size_t>(mdb->fmt->pg_size);
    row.resize(columns_.size());
    for (unsigned i = 0; i < def->num_cols; ++i) {
        const MdbField& field = d_->fields[i];
        if (field.colnum < 0 || field.colnum >= static_cast<int>(def->num_cols))
            Damaged("строка не разбирается на столбцы");
        const int out = d_->outputOf[static_cast<std::size_t>(field.colnum)];
        if (out < 0) continue;
        auto* col = static_cast<MdbColumn*>(g_ptr_array_index(def->columns, field.colnum));
        Cell& cell = row[static_cast<std::size_t>(out)];
        const auto damagedValue = [&](const std::string& what) { Damaged("столбец «" + std::string(col->name) + "»: " + what); };

        // Jet keeps a Yes/No value in the null bit itself: set means Yes.
        if (col->col_type == MDB_BOOL) {
            cell.kind = CellKind::Integer;
            cell.integer = field.is_null ? 0 : 1;
            continue;
        }
        if (field.is_null) {
            cell.kind = CellKind::Null;
            continue;
        }
        if (field.start < 0 || field.siz < 0 || static_cast<std::size_t>(field.start) + field.siz > pageSize ||
            field.siz < FixedWidth(col->col_type))
            damagedValue("значение выходит за пределы страницы");
        const unsigned char* bytes = mdb->pg_buf + field.start;
        const auto width = static_cast<std::size_t>(field.siz);

        switch (col->col_type) {
            case MDB_BYTE:
                cell.kind = CellKind::Integer;
                cell.integer = bytes[0];
                break;
            case MDB_INT:
                cell.kind = CellKind::Integer;
                cell.integer = static_cast<std::int16_t>(bytes[0] | bytes[1] << 8);
                break;
            case MDB_LONGINT:
            case MDB_COMPLEX:
                cell.kind = CellKind::Integer;
                cell.integer = static_cast<std::int32_t>(Le32(bytes));
                break;
            case MDB_FLOAT: {
                float value = 0;
                std::memcpy(&value, bytes, sizeof value);
                cell.kind = CellKind::Real;
                cell.real = value;
                break;
            }
            case MDB_DOUBLE:
                cell.kind = CellKind::Real;
                std::memcpy(&cell.real, bytes, sizeof cell.real);
                break;
            case MDB_MONEY:
                cell.kind = CellKind::Currency;
                cell.integer = Le64(bytes);
                break;
            case MDB_DATETIME: {
                // Days since 1899-12-30; Access allows the years 100 to 9999.
                double days = 0;
                std::memcpy(&days, bytes, sizeof days);
                if (!std::isfinite(days) || days < -657434.0 || days >= 2958466.0)
                    damagedValue("дата вне допустимого диапазона");
                struct tm t {};
                mdb_date_to_tm(days, &t);
                char text[64];
                std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1,
                              t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
                cell.kind = CellKind::Text;
                cell.bytes = text;
                break;
            }
            case MDB_BINARY:
                cell.kind = CellKind::Blob;
                cell.bytes.assign(reinterpret_cast<const char*>(bytes), width);
                break;
            case MDB_NUMERIC: {
                // Passed as libmdb's own binding passes them (its field names are swapped).
                GString text(mdb_numeric_to_string(mdb, field.start, col->col_scale, col->col_prec));
                cell.kind = CellKind::Text;
                cell.bytes = text ? text.get() : "";
                break;
            }
            default: {  // TEXT, MEMO, REPID
                cell.kind = CellKind::Text;
                if (width == 0) {
                    cell.bytes.clear();
                    break;
                }
                // Jet 4 text and memos are decoded here: libmdb's way, through
                // iconv and, for a memo, a read and two page copies per value,
                // cost most of a table's load.
                if (d_->file && col->col_type == MDB_TEXT) {
                    Jet4Text(bytes, width, cell);
                    break;
                }
                if (d_->file && col->col_type == MDB_MEMO && width >= kMemoHeader) {
                    const auto [data, length] = Memo(bytes, width, col->name);
                    Jet4Text(data, length, cell);
                    break;
                }
                // Jet 3 (its own code page) and the rest: libmdb through iconv.
                // The library converts into a buffer of bind_size bytes and cuts
                // what does not fit (16 KB by default: a long memo would lose its
                // end). UTF-8 takes at most 3 bytes for each stored byte.
                std::size_t stored = width;
                if (col->col_type == MDB_MEMO && width >= kMemoHeader) {
                    const std::uint32_t header = Le32(bytes);
                    const std::uint32_t flags = header >> 24;
                    if (flags != 0x80 && flags != 0x40 && flags != 0)
                        damagedValue("повреждён заголовок поля");
                    stored = header & 0x3fffffff;
                    if (stored > d_->fileLength) damagedValue("длина поля больше самого файла");
                }
                const std::size_t defaultSize = mdb->bind_size;
                mdb_set_bind_size(mdb, std::max<std::size_t>(defaultSize, stored * 3 + 64));
                GString text(mdb_col_to_string(mdb, mdb->pg_buf, field.start, col->col_type, field.siz));
                mdb_set_bind_size(mdb, defaultSize);
                cell.bytes = text ? text.get() : "";
                break;
            }
        }
    }
}

// A Jet 4 text's stored bytes into `cell`: as UTF-8, or kept as they are
// (KeepJet4Text).
void MdbFile::Table::Jet4Text(const unsigned char* stored, std::size_t size, Cell& cell) const {
    if (keepJet4Text_) {
        cell.kind = CellKind::Jet4Text;
        cell.bytes.assign(reinterpret_cast<const char*>(stored), size);
    } else {
        ado::jet::Jet4Text(stored, size, cell.bytes);
    }
}

void Jet4TextToUtf8(std::string_view stored, std::string& out) {
    Jet4Text(reinterpret_cast<const unsigned char*>(stored.data()), stored.size(), out);
}

// The bytes of a Jet 4 memo whose field (12 bytes of header, then what is
// inline) is at `field`: inline (flag 0x80), in one row of another page
// (0x40), or in a chain of such rows, each beginning with the pointer to the
// next (0). Every page and length is checked against the file.
std::pair<const unsigned char*, std::size_t> MdbFile::Table::Memo(const unsigned char* field, std::size_t width,
                                                                const char* column) {
    const auto damaged = [&](const std::string& what) { Damaged("столбец «" + std::string(column) + "»: " + what); };
    const std::uint32_t header = Le32(field);
    const std::uint32_t flags = header >> 24;
    const std::size_t length = header & 0x3fffffff;
    if (length > d_->fileLength) damaged("длина поля больше самого файла");
    if (flags == 0x80) {
        if (length > width - kMemoHeader) damaged("длина поля больше самой строки");
        return {field + kMemoHeader, length};
    }
    if (flags != 0x40 && flags != 0) damaged("повреждён заголовок поля");
    std::uint32_t pointer = Le32(field + 4);
    if (flags == 0x40) {
        const auto [row, size] = PageRow(d_->file, d_->fileLength, pointer);
        if (!row || size < length) damaged("поле ссылается на чужую страницу");
        return {row, length};
    }
    d_->memo.clear();
    for (std::uint64_t pages = 0; d_->memo.size() < length; ++pages) {
        const auto [row, size] = PageRow(d_->file, d_->fileLength, pointer);
        if (!row || size < 4 || pages > d_->fileLength / 4096) damaged("цепочка страниц поля повреждена");
        pointer = Le32(row);
        d_->memo.append(reinterpret_cast<const char*>(row) + 4, std::min(size - 4, length - d_->memo.size()));
        if (pointer == 0) break;
    }
    return {reinterpret_cast<const unsigned char*>(d_->memo.data()), d_->memo.size()};
}

}  // namespace ado::jet
