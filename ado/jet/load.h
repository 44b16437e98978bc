#pragma once
// Access (Jet/ACE) database files. The provider copies such a file into an
// in-memory SQLite database and then treats it like any other, read-only: the
// tables and their columns at once, each table's rows when a query that needs
// the engine first reads the table (MemoryCopy). A query of a whole table
// takes its rows straight from the file instead (MemoryCopy::ReadRows), as the
// copy would give them, and leaves the copy as it is.
//
// What an implementation must hand back so the rest of the layer works
// unchanged: one table per Access table under its Access name; text columns
// declared TEXT COLLATE NOCASE (the connection orders text by its own Russian
// collation whatever a column declares, see ado/sqlite/database.h); money columns declared CURRENCY holding the exact
// text Jet reports ("15999.9900"), which the loader turns into rtl::Currency;
// the other numbers as INTEGER or REAL. The connection installs the text
// functions on the handle and keeps it read-only itself.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ado/dataset/result.h"
#include "ado/sqlite_handle/handle.h"

namespace ado::jet {

// Whether the first bytes of a file are a Jet 3/4 or ACE header ("Standard Jet
// DB" / "Standard ACE DB" at offset 4). Inline: the data layer checks headers
// without linking the reader.
inline bool IsJetHeader(std::string_view header) {
    if (header.size() < 19) return false;
    const std::string_view signature = header.substr(4, 15);
    return signature == "Standard Jet DB" || signature == "Standard ACE DB";
}

// A new, empty in-memory SQLite database for the Access file at `path` (named
// in the error should SQLite refuse).
sqlite::Handle OpenMemory(const std::string& path);

// The rows of one table read straight from the file (MemoryCopy::ReadRows):
// one cell per column of the table's copy, each the value a query of the
// filled copy gives (Null, integers, reals, exact money, text; binary data as
// text of its bytes), in the copy's row order.
struct TableRows {
    CellStore cells;
    // Where the rows stopped short of the table: at the budget's row count,
    // or past its bytes (counted as the data layer's loader counts them); None
    // for the whole table.
    enum class Limit { None, Rows, Bytes } limit = Limit::None;
};

// The tables of an Access file in an in-memory SQLite database `db` (which the
// caller owns and keeps open as long as this object), each filled on demand.
//
// Construction reads the file's catalogue and every table's definition and
// creates each table empty, under its Access name. A file whose header or
// catalogue is damaged is refused whole; a table whose own definition or rows
// are damaged is not: it is created empty all the same (its columns unknown,
// with a single placeholder column) and Fill (or Preview, or ReadRows) raises
// its error, naming the table and the file, each time it is asked for. The
// other tables work.
//
// A whole table is also read straight from the file (ReadRows), the copy left
// as it is, and may be read ahead on a thread of its own (ReadAhead). The rest
// is used from one thread at a time, as the connection is.
//
// Fill, Preview and ReadRows reopen the file for each table they read, so
// nothing of libmdb stays open (nor its capture of stderr) between reads.
class MemoryCopy {
public:
    // Raises EDatabaseError naming the file when it cannot be opened or its
    // catalogue cannot be read.
    MemoryCopy(const std::string& path, sqlite3* db);
    // Stops a read ahead (ReadAhead) and waits for its thread.
    ~MemoryCopy();
    MemoryCopy(const MemoryCopy&) = delete;
    MemoryCopy& operator=(const MemoryCopy&) = delete;

    // The user tables, in catalogue order.
    const std::vector<std::string>& TableNames() const { return names_; }

    // Copies the rows of table `name` (the stored name) into its empty copy
    // unless already done, in one transaction. The database must accept
    // writes meanwhile. A name that is not one of the file's tables is
    // ignored. Raises EDatabaseError naming the table and the file.
    void Fill(const std::string& name);
    void FillAll();
    // Whether Fill(name) has anything to do (or to report): false for a table
    // filled already and for a name that is none of the file's tables. A
    // previewed table is still pending: its copy holds its first row only.
    bool Pending(const std::string& name) const {
        const auto it = tables_.find(name);
        return it != tables_.end() && it->second.state != State::Filled;
    }

    // What a query of the whole table opens on, without copying the table:
    // its first row (the one a full copy gives first, read and converted the
    // same way) is copied alone, and the table's row count is returned, the
    // one its definition gives (which a full copy reaches or fails). Reading
    // the copy through SQL then gives that row, until Fill replaces it by the
    // whole table. A table of no rows or one is filled whole here. For a
    // table filled already, its row count. Raises EDatabaseError as Fill
    // does (a damaged definition or first data page, columns changed since
    // connecting), naming the table and the file; a damaged table keeps
    // raising it.
    std::uint64_t Preview(const std::string& name);

    // Whether ReadRows serves table `name`: one of the file's tables, not
    // filled (a filled copy is what the engine's queries see, and is read
    // from), whose definition was read at connecting and has columns.
    bool ReadsStraight(const std::string& name) const;

    // The rows of table `name` read straight from the file, at most `budget`
    // of them (TableRows::Limit says where they stopped; the table is read to
    // its end all the same, so that damage past the budget is reported as a
    // full copy reports it). The copy is not touched: its state and Pending
    // stay as they were. The rows are those of the file as it is when this is
    // called: a read ahead of the table (ReadAhead) is taken when the file has
    // not changed since that read began, and the table is read again
    // otherwise. Raises EDatabaseError as Fill does, naming the table and the
    // file, and the table stays damaged; a table damaged before raises its
    // error. Only for a table ReadsStraight serves.
    TableRows ReadRows(const std::string& name, const ResultBudget& budget);

    // Starts reading table `name` (one ReadsStraight serves) on a thread of
    // its own, for a ReadRows to come, with `budget`: a whole-table query
    // opened on its first row has its rows read while nothing waits for them.
    // One table at a time: a read ahead of another table is stopped and let
    // go. Nothing happens where changes to the file cannot be watched (no
    // inotify): ReadRows then reads the table itself.
    void ReadAhead(const std::string& name, const ResultBudget& budget);
    // Whether table `name` is read ahead: not at all, being read, or read
    // and waiting for its ReadRows.
    enum class Reading { None, Running, Done };
    Reading ReadingAhead(const std::string& name) const;

private:
    enum class State { Empty, First, Filled, Damaged };
    struct Table {
        State state = State::Empty;
        std::vector<std::string> columns;  // "name definition", as created
        std::string error;                 // for State::Damaged
        std::uint64_t rows = 0;            // for State::First and State::Filled
        bool straight = false;             // columns known, which ReadRows reads
    };
    class Ahead;
    // Runs `copy` in one transaction on the table's copy; a failure rolls it
    // back and, for EDatabaseError, leaves the table damaged with that error.
    void Transfer(const std::string& name, Table& table, const std::function<void()>& copy);
    std::string path_;
    sqlite3* db_;
    std::vector<std::string> names_;
    std::map<std::string, Table> tables_;
    std::unique_ptr<Ahead> ahead_;  // the table read ahead, if any
};

// Reads the Access file at `path` whole into a new in-memory SQLite database:
// every table filled, the first damaged one refusing the file. Raises
// EDatabaseError naming the file, never returns null.
sqlite::Handle LoadIntoMemory(const std::string& path);

}  // namespace ado::jet
