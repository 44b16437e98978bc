// jet::MemoryCopy and LoadIntoMemory: the user tables of an Access file copied
// into an in-memory SQLite database, names and values kept, table by table (see
// ado/jet/load.h for what the data layer expects of the copy,
// ado/jet/mdb_file.h for how the file is read).

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "ado/dataset/db.h"
#include "ado/jet/load.h"
#include "ado/jet/mdb_file.h"
#include "rtl/currency.h"
#include "rtl/startup_gate.h"

namespace ado::jet {

namespace {

struct Finalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, Finalizer>;

std::string Quoted(const std::string& identifier) {
    std::string quoted = "\"";
    for (char c : identifier) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

// "name definition" for each column, as CREATE TABLE takes them.
std::vector<std::string> ColumnDefinitions(const std::vector<ColumnInfo>& info) {
    std::vector<std::string> columns;
    for (const ColumnInfo& column : info) columns.push_back(Quoted(column.name) + " " + column.definition);
    return columns;
}
std::vector<std::string> ColumnDefinitions(const MdbFile::Table& table) { return ColumnDefinitions(table.Columns()); }

// Creates table `name` with `columns`; a table whose every column was left out
// (or whose definition is unreadable) gets one placeholder column, since
// SQLite wants at least one.
void CreateTable(sqlite3* db, const std::string& path, const std::string& name, const std::vector<std::string>& columns) {
    std::string create = "CREATE TABLE " + Quoted(name) + " (";
    for (std::size_t i = 0; i < columns.size(); ++i) create += (i ? ", " : "") + columns[i];
    if (columns.empty()) create += "\"\"";
    if (sqlite3_exec(db, (create + ")").c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        throw EDatabaseError("Не удалось перенести таблицу «" + name + "» из файла «" + path +
                             "» в память: " + sqlite3_errmsg(db));
}

// Rows of one table, read from the file on a thread of their own while the
// caller inserts or converts them: the two take about as long, so together
// they take half. With `keepJet4Text` the caller also turns the Jet 4 text into
// UTF-8 (Jet4TextToUtf8), the larger part of a read. The reader hands over
// batches of rows through a short queue; a failure on its side (the file
// damaged mid-table) reaches the caller from Next, and the caller's failure
// stops the reader (the destructor waits for it).
class RowReader {
public:
    RowReader(const std::string& path, const std::string& name, bool keepJet4Text = false)
        : thread_([this, path, name, keepJet4Text] { Read(path, name, keepJet4Text); }) {}
    ~RowReader() {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    RowReader(const RowReader&) = delete;
    RowReader& operator=(const RowReader&) = delete;

    // The table's columns, once the reader has opened it.
    std::vector<ColumnInfo> Columns() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return opened_ || failure_; });
        if (failure_) std::rethrow_exception(failure_);
        return columns_;
    }

    // The next row into `row`; false at the end of the table.
    bool Next(std::vector<Cell>& row) {
        if (next_ == current_.size()) {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return !queue_.empty() || done_ || failure_; });
            if (failure_) std::rethrow_exception(failure_);
            if (queue_.empty()) return false;
            // The batch read goes back for the reader to fill again: its
            // rows' strings keep their buffers.
            if (!current_.empty()) spare_.push_back(std::move(current_));
            current_ = std::move(queue_.front());
            queue_.pop_front();
            next_ = 0;
            changed_.notify_all();
        }
        row.swap(current_[next_++]);
        return true;
    }

private:
    static constexpr std::size_t kBatchRows = 512, kBatches = 8;

    void Read(const std::string& path, const std::string& name, bool keepJet4Text) {
        try {
            MdbFile file(path);
            const auto table = file.OpenTable(name);
            if (keepJet4Text) table->KeepJet4Text();
            {
                std::lock_guard lock(mutex_);
                columns_ = table->Columns();
                opened_ = true;
            }
            changed_.notify_all();
            std::vector<std::vector<Cell>> batch;
            for (bool more = true; more;) {
                {
                    std::lock_guard lock(mutex_);
                    if (!spare_.empty()) {
                        batch = std::move(spare_.back());
                        spare_.pop_back();
                    }
                }
                batch.resize(kBatchRows);
                std::size_t n = 0;
                while (n < kBatchRows && (more = table->Next(batch[n]))) ++n;
                batch.resize(n);
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return queue_.size() < kBatches || stopped_; });
                if (stopped_) return;
                if (!batch.empty()) queue_.push_back(std::move(batch));
                batch.clear();
                changed_.notify_all();
            }
            std::lock_guard lock(mutex_);
            done_ = true;
        } catch (...) {
            std::lock_guard lock(mutex_);
            failure_ = std::current_exception();
        }
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::vector<std::vector<Cell>>> queue_, spare_;
    std::vector<ColumnInfo> columns_;
    bool opened_ = false, done_ = false, stopped_ = false;
    std::exception_ptr failure_;
    std::vector<std::vector<Cell>> current_;  // the caller's batch
    std::size_t next_ = 0;
    std::thread thread_;  // last: starts once everything above exists
};

// Copies the rows that `next` gives into the empty table `name` with
// `columnCount` columns. Every SQLite failure names the table and the file.
void CopyRows(const std::string& name, std::size_t columnCount, const std::function<bool(std::vector<Cell>&)>& next,
              const std::string& path, sqlite3* db) {
    const auto fail = [&] {
        throw EDatabaseError("Не удалось перенести таблицу «" + name + "» из файла «" + path +
                             "» в память: " + sqlite3_errmsg(db));
    };
    // A table whose every column was left out exists, but takes no rows.
    if (columnCount == 0) return;
    std::string insert = "INSERT INTO " + Quoted(name) + " VALUES (";
    for (std::size_t i = 0; i < columnCount; ++i) insert += i ? ", ?" : "?";

    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, (insert + ")").c_str(), -1, &raw, nullptr) != SQLITE_OK) fail();
    const Statement statement(raw);

    // The row's strings stay put until the next Next(), after the step: SQLite
    // may read them in place.
    std::vector<Cell> row;
    while (next(row)) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            const Cell& cell = row[i];
            const int index = static_cast<int>(i) + 1;
            int rc = SQLITE_OK;
            switch (cell.kind) {
                case CellKind::Null: rc = sqlite3_bind_null(raw, index); break;
                case CellKind::Integer: rc = sqlite3_bind_int64(raw, index, cell.integer); break;
                case CellKind::Real: rc = sqlite3_bind_double(raw, index, cell.real); break;
                case CellKind::Currency: {
                    // The exact text ("15999.9900"), which the column's type keeps as text.
                    const std::string text = rtl::Currency{cell.integer}.FixedText();
                    rc = sqlite3_bind_text64(raw, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
                    break;
                }
                case CellKind::Text:
                    rc = sqlite3_bind_text64(raw, index, cell.bytes.data(), cell.bytes.size(), SQLITE_STATIC,
                                             SQLITE_UTF8);
                    break;
                case CellKind::Blob:
                    rc = sqlite3_bind_blob64(raw, index, cell.bytes.data(), cell.bytes.size(), SQLITE_STATIC);
                    break;
                case CellKind::Jet4Text: {
                    std::string text;
                    Jet4TextToUtf8(cell.bytes, text);
                    rc = sqlite3_bind_text64(raw, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
                    break;
                }
            }
            if (rc != SQLITE_OK) fail();
        }
        if (sqlite3_step(raw) != SQLITE_DONE) fail();
        sqlite3_reset(raw);
    }
}

void Exec(sqlite3* db, const char* sql, const std::string& what) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        throw EDatabaseError(what + ": " + sqlite3_errmsg(db));
}

// The file read at connect may have been replaced since.
void CheckColumns(const std::vector<std::string>& now, const std::vector<std::string>& connected,
                  const std::string& name, const std::string& path) {
    if (now != connected)
        throw EDatabaseError("Файл «" + path + "» повреждён или не является базой Access: таблица «" + name +
                             "»: её столбцы изменились после подключения");
}

// SQLite's NUMERIC affinity, which a Decimal column of the copy applies to
// the text each of its values arrives as: the text becomes an INTEGER or a
// REAL where it spells a number, by the engine's own rules, and stays text
// otherwise. A private in-memory database of one row stores each value in such
// a column and hands back what it stored.
class DecimalAffinity {
public:
    DecimalAffinity(const std::string& name, const std::string& path) : name_(name), path_(path) {
        const int rc = sqlite3_open_v2(":memory:", &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
        if (rc != SQLITE_OK || sqlite3_exec(db_, "CREATE TABLE d (v NUMERIC)", nullptr, nullptr, nullptr) != SQLITE_OK ||
            sqlite3_prepare_v2(db_, "INSERT OR REPLACE INTO d (rowid, v) VALUES (1, ?1) RETURNING v", -1, &store_, nullptr) != SQLITE_OK)
            Fail();
    }
    ~DecimalAffinity() {
        sqlite3_finalize(store_);
        sqlite3_close(db_);
    }
    DecimalAffinity(const DecimalAffinity&) = delete;
    DecimalAffinity& operator=(const DecimalAffinity&) = delete;

    // Makes `cell` (one of `cells`) what the column makes of `text`; returns
    // the bytes of text it keeps.
    std::size_t Apply(const std::string& text, rtl::Variant& cell, CellStore& cells) {
        if (sqlite3_bind_text64(store_, 1, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8) != SQLITE_OK ||
            sqlite3_step(store_) != SQLITE_ROW)
            Fail();
        std::size_t kept = 0;
        switch (sqlite3_column_type(store_, 0)) {
            case SQLITE_INTEGER: cell = rtl::Variant(std::int64_t{sqlite3_column_int64(store_, 0)}); break;
            case SQLITE_FLOAT: cell = rtl::Variant(sqlite3_column_double(store_, 0)); break;
            case SQLITE_NULL: break;
            default: {
                const auto* p = static_cast<const char*>(sqlite3_column_blob(store_, 0));
                const std::string_view stored(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(store_, 0)));
                cells.SetText(cell, stored);
                kept = stored.size();
            }
        }
        sqlite3_reset(store_);
        return kept;
    }

private:
    [[noreturn]] void Fail() const {
        throw EDatabaseError("Не удалось перенести таблицу «" + name_ + "» из файла «" + path_ + "» в память: " +
                             (db_ ? sqlite3_errmsg(db_) : "нет памяти"));
    }
    std::string name_, path_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* store_ = nullptr;
};

// Reads table `name` of the file at `path` straight into cells, converted as
// a query of the filled copy gives them back: SQLite keeps every value the
// copy receives as it is (integers, text, blobs), except that a REAL column
// holds no NaN (bound, it becomes Null) and gives a zero back as +0, and a
// Decimal column applies its affinity (DecimalAffinity). Money, which the
// copy holds as its exact text, is the amount that text spells. The budget is
// counted as the data layer's loader counts it: each row's cells before the
// row is taken, each text's bytes once it is. `stop`, when set, ends the read
// early (its rows are then of no use).
TableRows ReadTable(const std::string& path, const std::string& name, const std::vector<std::string>& connected,
                    const ResultBudget& budget, const std::atomic<bool>* stop) {
    // The file is read on a thread of its own; the Jet 4 text is turned into
    // UTF-8 here, beside it.
    RowReader reader(path, name, true);
    const std::vector<ColumnInfo> info = reader.Columns();
    CheckColumns(ColumnDefinitions(info), connected, name, path);
    const int columns = static_cast<int>(connected.size());
    std::vector<char> decimal(connected.size());
    for (std::size_t c = 0; c < connected.size(); ++c) decimal[c] = info[c].definition == kDecimalType;
    std::optional<DecimalAffinity> affinity;
    if (std::find(decimal.begin(), decimal.end(), 1) != decimal.end()) affinity.emplace(name, path);
    TableRows out;
    out.cells = CellStore(columns);
    const std::uint64_t rowBytes = sizeof(rtl::Variant) * static_cast<std::uint64_t>(columns);
    std::uint64_t bytes = 0;
    std::vector<Cell> row;
    std::string text;
    while (reader.Next(row)) {
        if (stop && stop->load(std::memory_order_relaxed)) break;
        // Past the budget the rows are read on to the end, and dropped.
        if (out.limit != TableRows::Limit::None) continue;
        bytes += rowBytes;
        if (out.cells.Rows() >= budget.rows || bytes > budget.bytes) {
            out.limit = out.cells.Rows() >= budget.rows ? TableRows::Limit::Rows : TableRows::Limit::Bytes;
            continue;
        }
        rtl::Variant* cells = out.cells.AppendRow();
        for (int c = 0; c < columns; ++c) {
            const Cell& cell = row[static_cast<std::size_t>(c)];
            switch (cell.kind) {
                case CellKind::Null: break;
                case CellKind::Integer: cells[c] = rtl::Variant(cell.integer); break;
                case CellKind::Currency: cells[c] = rtl::Variant(rtl::Currency{cell.integer}); break;
                case CellKind::Real:
                    if (!std::isnan(cell.real)) cells[c] = rtl::Variant(cell.real == 0 ? 0.0 : cell.real);
                    break;
                case CellKind::Jet4Text:
                    Jet4TextToUtf8(cell.bytes, text);
                    out.cells.SetText(cells[c], text);
                    bytes += text.size();
                    break;
                case CellKind::Text:
                case CellKind::Blob:
                    if (decimal[static_cast<std::size_t>(c)]) {
                        bytes += affinity->Apply(cell.bytes, cells[c], out.cells);
                        break;
                    }
                    out.cells.SetText(cells[c], cell.bytes);
                    bytes += cell.bytes.size();
                    break;
            }
        }
    }
    return out;
}

bool SameBudget(const ResultBudget& a, const ResultBudget& b) { return a.rows == b.rows && a.bytes == b.bytes; }

// Whether the file at a path is still the one it was when the watch began,
// unchanged: nothing written to it, truncated, moved or deleted here since
// (inotify), and the same file of the same size and times now (which also
// tells a change made over a network share, where inotify hears nothing).
// Reopening the file for its times makes a network share ask its server.
class FileWatch {
public:
    explicit FileWatch(const std::string& path) : path_(path) {
        inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (inotify_ < 0) return;
        constexpr std::uint32_t kChanges = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVE_SELF | IN_DELETE_SELF;
        if (inotify_add_watch(inotify_, path.c_str(), kChanges) < 0) {
            close(inotify_);
            inotify_ = -1;
            return;
        }
        identity_ = Identify(path_);
    }
    ~FileWatch() {
        if (inotify_ >= 0) close(inotify_);
    }
    FileWatch(const FileWatch&) = delete;
    FileWatch& operator=(const FileWatch&) = delete;

    // Whether changes can be told at all.
    bool Watching() const { return inotify_ >= 0 && identity_.has_value(); }

    // False whenever a change cannot be ruled out.
    bool Unchanged() const {
        if (!Watching()) return false;
        alignas(inotify_event) char events[sizeof(inotify_event) + NAME_MAX + 1];
        const ssize_t n = read(inotify_, events, sizeof events);
        if (n >= 0 || errno != EAGAIN) return false;  // an event, or a watch that failed
        return Identify(path_) == identity_;
    }

private:
    struct Identity {
        dev_t device;
        ino_t inode;
        off_t size;
        timespec modified, changed;
        friend bool operator==(const Identity& a, const Identity& b) {
            return a.device == b.device && a.inode == b.inode && a.size == b.size &&
                   a.modified.tv_sec == b.modified.tv_sec && a.modified.tv_nsec == b.modified.tv_nsec &&
                   a.changed.tv_sec == b.changed.tv_sec && a.changed.tv_nsec == b.changed.tv_nsec;
        }
    };
    static std::optional<Identity> Identify(const std::string& path) {
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return std::nullopt;
        struct stat st {};
        const bool known = fstat(fd, &st) == 0;
        close(fd);
        if (!known) return std::nullopt;
        return Identity{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
    }

    std::string path_;
    int inotify_ = -1;
    std::optional<Identity> identity_;
};

}  // namespace

// One table read on a thread of its own (ReadAhead), the file watched from
// before the read began.
class MemoryCopy::Ahead {
public:
    Ahead(const std::string& path, const std::string& name, const std::vector<std::string>& columns,
          const ResultBudget& budget)
        : name_(name), budget_(budget), watch_(path) {
        if (!watch_.Watching()) return;
        thread_ = std::thread([this, path, columns] {
            // Started while the program starts, the read waits for its first
            // window to be drawn (or for its rows to be asked for): until
            // then its pages and its allocations would only slow the window.
            rtl::WaitForStartUp(wanted_, kStartUpWaitAtMost);
            try {
                rows_.set_value(ReadTable(path, name_, columns, budget_, &stop_));
            } catch (...) {
                rows_.set_exception(std::current_exception());
            }
        });
    }
    ~Ahead() {
        stop_ = true;
        Want();
        if (thread_.joinable()) thread_.join();
    }
    Ahead(const Ahead&) = delete;
    Ahead& operator=(const Ahead&) = delete;

    bool Started() const { return thread_.joinable(); }
    const std::string& Name() const { return name_; }
    const ResultBudget& Budget() const { return budget_; }
    bool Done() const { return read_.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }

    // The rows, once read; nullopt when the file may have changed since the
    // read began. Raises what the read raised.
    std::optional<TableRows> Take() {
        Want();
        read_.wait();
        thread_.join();
        if (!watch_.Unchanged()) return std::nullopt;
        return read_.get();
    }

private:
    // The wait at the start-up gate ends: the rows are needed, or not at all.
    void Want() {
        wanted_ = true;
        rtl::WakeStartUpWaiters();
    }

    // Should the program's first window never be drawn, the rows are read
    // all the same, well before a sign-in can have ended.
    static constexpr std::chrono::milliseconds kStartUpWaitAtMost{250};

    std::string name_;
    ResultBudget budget_;
    FileWatch watch_;
    std::atomic<bool> stop_{false}, wanted_{false};
    std::promise<TableRows> rows_;
    std::future<TableRows> read_ = rows_.get_future();
    std::thread thread_;  // last: starts once everything above exists
};

sqlite::Handle OpenMemory(const std::string& path) {
    sqlite3* raw = nullptr;
    // NOMUTEX as for the program's own files: one thread uses a connection, and
    // the per-call locking would cost every read of every cell.
    const int rc = sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    sqlite::Handle db(raw);
    if (rc != SQLITE_OK)
        throw EDatabaseError("Не удалось создать базу в памяти для файла «" + path +
                             "»: " + (raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)));
    return db;
}

MemoryCopy::MemoryCopy(const std::string& path, sqlite3* db) : path_(path), db_(db) {
    MdbFile file(path);
    names_ = file.TableNames();
    // The empty tables in one transaction: nothing is journalled table by table.
    Exec(db_, "BEGIN", "Не удалось начать перенос файла «" + path_ + "»");
    for (const std::string& name : names_) {
        Table& table = tables_[name];
        try {
            const auto definition = file.OpenTable(name);
            table.columns = ColumnDefinitions(*definition);
            table.straight = !definition->Columns().empty();
        } catch (const EDatabaseError& e) {
            table.state = State::Damaged;
            table.error = e.Message();
        }
        CreateTable(db_, path_, name, table.columns);
    }
    Exec(db_, "COMMIT", "Не удалось завершить перенос файла «" + path_ + "»");
}

MemoryCopy::~MemoryCopy() = default;

bool MemoryCopy::ReadsStraight(const std::string& name) const {
    const auto it = tables_.find(name);
    return it != tables_.end() && it->second.straight && it->second.state != State::Filled;
}

TableRows MemoryCopy::ReadRows(const std::string& name, const ResultBudget& budget) {
    const auto it = tables_.find(name);
    if (it == tables_.end())
        throw EDatabaseError("Таблица «" + name + "» не найдена в файле «" + path_ + "»");
    Table& table = it->second;
    if (table.state == State::Damaged) throw EDatabaseError(table.error);
    std::unique_ptr<Ahead> ahead;
    if (ahead_ && ahead_->Name() == name) ahead = std::move(ahead_);
    try {
        if (ahead && SameBudget(ahead->Budget(), budget))
            if (std::optional<TableRows> rows = ahead->Take()) return std::move(*rows);
        return ReadTable(path_, name, table.columns, budget, nullptr);
    } catch (const EDatabaseError& e) {
        table.state = State::Damaged;
        table.error = e.Message();
        throw;
    }
}

MemoryCopy::Reading MemoryCopy::ReadingAhead(const std::string& name) const {
    if (!ahead_ || ahead_->Name() != name) return Reading::None;
    return ahead_->Done() ? Reading::Done : Reading::Running;
}

void MemoryCopy::ReadAhead(const std::string& name, const ResultBudget& budget) {
    if (!ReadsStraight(name)) return;
    const Table& table = tables_.at(name);
    if (table.state == State::Damaged) return;
    if (ahead_ && ahead_->Name() == name && SameBudget(ahead_->Budget(), budget)) return;
    ahead_.reset();
    try {
        auto ahead = std::make_unique<Ahead>(path_, name, table.columns, budget);
        if (ahead->Started()) ahead_ = std::move(ahead);
    } catch (const std::system_error&) {
        // No thread to be had: ReadRows reads the table when it is asked.
    }
}

void MemoryCopy::Transfer(const std::string& name, Table& table, const std::function<void()>& copy) {
    Exec(db_, "BEGIN", "Не удалось начать перенос таблицы «" + name + "» из файла «" + path_ + "»");
    try {
        copy();
        Exec(db_, "COMMIT", "Не удалось завершить перенос таблицы «" + name + "» из файла «" + path_ + "»");
    } catch (const EDatabaseError& e) {
        // Nothing half-copied stays: the table is as it was, and says why.
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        table.state = State::Damaged;
        table.error = e.Message();
        throw;
    } catch (...) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

void MemoryCopy::Fill(const std::string& name) {
    const auto it = tables_.find(name);
    if (it == tables_.end() || it->second.state == State::Filled) return;
    Table& table = it->second;
    if (table.state == State::Damaged) throw EDatabaseError(table.error);
    // Filled, the table is read from its copy: rows read ahead are of no use.
    if (ahead_ && ahead_->Name() == name) ahead_.reset();

    std::uint64_t copied = 0;
    Transfer(name, table, [&] {
        // The previewed first row goes: the whole table follows, from its first row.
        if (table.state == State::First)
            Exec(db_, ("DELETE FROM " + Quoted(name)).c_str(),
                 "Не удалось перенести таблицу «" + name + "» из файла «" + path_ + "» в память");
        RowReader reader(path_, name);
        CheckColumns(ColumnDefinitions(reader.Columns()), table.columns, name, path_);
        const auto next = [&](std::vector<Cell>& row) {
            if (!reader.Next(row)) return false;
            ++copied;
            return true;
        };
        CopyRows(name, table.columns.size(), next, path_, db_);
    });
    table.state = State::Filled;
    table.rows = table.columns.empty() ? 0 : copied;
}

std::uint64_t MemoryCopy::Preview(const std::string& name) {
    const auto it = tables_.find(name);
    if (it == tables_.end())
        throw EDatabaseError("Таблица «" + name + "» не найдена в файле «" + path_ + "»");
    Table& table = it->second;
    if (table.state == State::Damaged) throw EDatabaseError(table.error);
    if (table.state != State::Empty) return table.rows;

    std::uint64_t rows = 0;
    bool whole = false;
    Transfer(name, table, [&] {
        MdbFile file(path_);
        const auto source = file.OpenTable(name);
        CheckColumns(ColumnDefinitions(*source), table.columns, name, path_);
        // A table whose every column was left out takes no rows (CopyRows).
        rows = table.columns.empty() ? 0 : source->RowCount();
        // A table of one row at most is read to its end, which also checks
        // its count; a longer one gives its first row only.
        whole = rows <= 1;
        bool first = true;
        const auto next = [&](std::vector<Cell>& row) {
            if (!first && !whole) return false;
            first = false;
            return source->Next(row);
        };
        CopyRows(name, table.columns.size(), next, path_, db_);
    });
    table.state = whole ? State::Filled : State::First;
    table.rows = rows;
    return rows;
}

void MemoryCopy::FillAll() {
    for (const std::string& name : names_) Fill(name);
}

sqlite::Handle LoadIntoMemory(const std::string& path) {
    sqlite::Handle db = OpenMemory(path);
    MemoryCopy copy(path, db.get());
    copy.FillAll();
    return db;
}

}  // namespace ado::jet
