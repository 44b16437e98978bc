// jet::MemoryCopy and LoadIntoMemory: the user tables of an Access file copied
// into an in-memory SQLite database, names and values kept, table by table (see
// ado/jet/load.h for what the data layer expects of the copy,
// ado/jet/mdb_file.h for how the file is read).

#include <sqlite3.h>

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ado/dataset/db.h"
#include "ado/jet/load.h"
#include "ado/jet/mdb_file.h"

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
std::vector<std::string> ColumnDefinitions(const MdbFile::Table& table) {
    std::vector<std::string> columns;
    for (const ColumnInfo& column : table.Columns()) columns.push_back(Quoted(column.name) + " " + column.definition);
    return columns;
}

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
// caller inserts them: the two take about as long, so together they take half.
// The reader hands over batches of rows through a short queue; a failure on
// its side (the file damaged mid-table) reaches the caller from Next, and the
// caller's failure stops the reader (the destructor waits for it).
class RowReader {
public:
    RowReader(const std::string& path, const std::string& name) : thread_([this, path, name] { Read(path, name); }) {}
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

    // The table's column definitions, once the reader has opened it.
    std::vector<std::string> Columns() {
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

    void Read(const std::string& path, const std::string& name) {
        try {
            MdbFile file(path);
            const auto table = file.OpenTable(name);
            {
                std::lock_guard lock(mutex_);
                columns_ = ColumnDefinitions(*table);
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
    std::vector<std::string> columns_;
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
                case CellKind::Text:
                    rc = sqlite3_bind_text64(raw, index, cell.bytes.data(), cell.bytes.size(), SQLITE_STATIC,
                                             SQLITE_UTF8);
                    break;
                case CellKind::Blob:
                    rc = sqlite3_bind_blob64(raw, index, cell.bytes.data(), cell.bytes.size(), SQLITE_STATIC);
                    break;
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

}  // namespace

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
            table.columns = ColumnDefinitions(*file.OpenTable(name));
        } catch (const EDatabaseError& e) {
            table.state = State::Damaged;
            table.error = e.Message();
        }
        CreateTable(db_, path_, name, table.columns);
    }
    Exec(db_, "COMMIT", "Не удалось завершить перенос файла «" + path_ + "»");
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

    std::uint64_t copied = 0;
    Transfer(name, table, [&] {
        // The previewed first row goes: the whole table follows, from its first row.
        if (table.state == State::First)
            Exec(db_, ("DELETE FROM " + Quoted(name)).c_str(),
                 "Не удалось перенести таблицу «" + name + "» из файла «" + path_ + "» в память");
        RowReader reader(path_, name);
        CheckColumns(reader.Columns(), table.columns, name, path_);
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
