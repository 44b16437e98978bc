#pragma once
// The rows of a loaded result, shared by the data sets that show them, with
// what makes searching and sorting them cheap, built once per column at the
// first use: each row's rank in the column's order, and for a text column its
// values folded once into one buffer.

#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ado/dataset/result.h"
#include "ado/text/text.h"
#include "rtl/variant.h"

namespace ado {

// The order of values of one column that ORDER BY and Sort follow: Null, then
// numbers by value, then text in the Russian dictionary order (SQLite's order
// of storage classes, with the data layer's collation). Returns <0, 0 or >0.
int CompareValues(const rtl::Variant& a, const rtl::Variant& b);

class IndexAhead;

// Not thread-safe: the indexes are built lazily by whichever caller asks
// first, so one thread (the window's) uses an instance at a time. Prepare
// alone hands work to threads of its own, each of which reads the cells of
// its column and nothing else; a call about a column being prepared waits for
// that work first (Set stops it first).
class LoadedRows {
public:
    // With `ahead`, the index its load built for one column while the rows
    // arrived (IndexAhead): Prepare of that column for a search finishes it
    // instead of building it from nothing.
    explicit LoadedRows(CellStore cells, std::shared_ptr<IndexAhead> ahead = nullptr);
    ~LoadedRows();

    // Starts building what Search(column) needs (Use::Search: the folded
    // values and the ranks) or what Ranks(column) does (Use::Sort) on
    // threads of its own, so that the first search or sort finds it built.
    // Does nothing for a column indexed already or being prepared, or when
    // there are no rows.
    enum class Use { Search, Sort };
    void Prepare(int column, Use use = Use::Search);

    const CellStore& Cells() const { return cells_; }
    int Rows() const { return cells_.Rows(); }

    // Each row's rank by `column`: rows whose values compare equal share a
    // rank, and a smaller rank sorts first (CompareValues). Ranks run from 0 to
    // RankCount(column) - 1. Built at the first call for the column.
    const std::vector<std::uint32_t>& Ranks(int column) const;
    std::uint32_t RankCount(int column) const;
    // Whether Ranks(column) is built already (so that using it costs nothing).
    bool HasRanks(int column) const;

    // The rows whose `column` matches `pattern` as SQL LIKE with the data
    // layer's like() would, in the order of ORDER BY that column (rank, ties
    // in row order, as SQLite's sorter keeps them). nullopt when the column
    // holds anything but text and Null: like() would see a number as SQLite
    // formats it, which the loaded values no longer tell.
    std::optional<std::vector<int>> Search(int column, const text::LikePattern& pattern) const;

    // A change of `column` in `row`, as a post wrote it: every holder of
    // these rows sees it. Drops what was built for the column, and stops its
    // preparation rather than waiting for it to finish.
    void Set(int row, int column, rtl::Variant value);

private:
    friend class IndexAhead;
    struct ColumnIndex;
    // A text column keyed and its parts sorted (IndexAhead's work): what is
    // left of the ranking is the merge.
    struct SortedParts;
    // Waits for Prepare's work on `column` (every column: -1) and takes in
    // what it built. Other columns' work goes on meanwhile: it reads only the
    // cells, and builds indexes no one else sees yet.
    void Await(int column) const;
    ColumnIndex& Index(int column) const;
    // With `sorted`, the column's keys made and their parts sorted already.
    void BuildRanks(int column, ColumnIndex& index, SortedParts* sorted = nullptr) const;
    // Prepare's work for a search of the column that `ahead_` follows.
    std::unique_ptr<ColumnIndex> FinishAhead(int column) const;
    // The folded values' buffer, offsets and flags, sized for `column`.
    void MakeFoldedRoom(int column, ColumnIndex& index) const;
    bool BuildFolded(int column, ColumnIndex& index) const;
    // The same, in parts side by side (IndexAhead's Prepare).
    void BuildFoldedInParts(int column, ColumnIndex& index) const;
    // BuildFolded and BuildRanks at once, on this thread and one more; the
    // result is BuildFolded's.
    bool BuildSearchIndex(int column, ColumnIndex& index) const;

    CellStore cells_;
    mutable std::vector<std::unique_ptr<ColumnIndex>> columns_;
    // Prepare's work: each column and the index being built for it.
    struct Preparation {
        int column;
        std::future<std::unique_ptr<ColumnIndex>> built;
    };
    mutable std::vector<Preparation> preparing_;
    // By column: its work stops early, and what it built is thrown away. All
    // are set by the destructor; one by Set, until the work has stopped.
    std::unique_ptr<std::atomic<bool>[]> stop_;
    std::shared_ptr<IndexAhead> ahead_;
};

// A column's search index (what LoadedRows::Prepare builds for Use::Search)
// built behind a load, while its rows arrive: the loader hands over each row
// once its cells are filled, and a thread of the index's own keys the
// column's values, each part of consecutive rows sorted on a thread as soon
// as it is complete. The LoadedRows made of the load's cells take it, and
// their Prepare merges the parts while it folds the values: the index is
// ready shortly after the load ends instead of a whole build later. The threads start once the load
// passes a few thousand rows (a small table is indexed after its load, as
// without it), and they read the rows through the pointers they were handed:
// a CellStore never moves a loaded value, nor does its move.
//
// The cells must outlive it: whoever holds both destroys this first (its
// destructor stops the work and waits for it), as ResultSet's member order
// does.
class IndexAhead {
public:
    explicit IndexAhead(int column);
    ~IndexAhead();
    IndexAhead(const IndexAhead&) = delete;
    IndexAhead& operator=(const IndexAhead&) = delete;

    // The loader's, in row order: the cells of the next row, filled.
    void Add(const rtl::Variant* row) {
        if (added_ % kChunkRows == 0 && added_ > 0) NextChunk();
        last_->cells[added_ % kChunkRows] = row + column_;
        published_.store(++added_, std::memory_order_release);
    }
    // The loader's: every row is added.
    void End();

private:
    friend class LoadedRows;
    static constexpr int kChunkRows = 4096;
    struct Chunk {
        const rtl::Variant* cells[kChunkRows];
        Chunk* next = nullptr;
    };
    struct Work;
    void NextChunk();
    // Starts the threads that fold and key the rows added.
    void Start();
    // Stops the threads and waits for them.
    void Stop();

    int column_;
    int added_ = 0;
    bool ended_ = false;
    std::atomic<int> published_{0};
    std::vector<std::unique_ptr<Chunk>> chunks_;  // the loader's alone; the threads follow `next`
    Chunk* last_;
    std::unique_ptr<Work> work_;
};

}  // namespace ado
