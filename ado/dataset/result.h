#pragma once
// A loaded result: the rows of a query held on the client.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rtl/variant.h"

namespace ado {

class LoadedRows;  // ado/dataset/loaded_rows.h
class IndexAhead;  // ado/dataset/loaded_rows.h

// The cells of a result, row after row, in fixed-size blocks: appending never
// moves a loaded value, and a large result costs one allocation per block
// instead of one per row. The bytes of text cells live in the store's own
// arena, so a text cell costs no allocation of its own either.
class CellStore {
public:
    CellStore() = default;
    explicit CellStore(int columns) : columns_(columns) {}
    // Cells and arena keep their addresses in a move; the store moved from is empty.
    CellStore(CellStore&& other) noexcept
        : columns_(other.columns_),
          rows_(std::exchange(other.rows_, 0)),
          arena_(std::move(other.arena_)),
          blocks_(std::move(other.blocks_)),
          next_(std::exchange(other.next_, nullptr)),
          free_(std::exchange(other.free_, 0)) {}
    CellStore& operator=(CellStore&& other) noexcept {
        if (this == &other) return *this;
        blocks_ = std::move(other.blocks_);  // the cells go before the bytes they refer to
        arena_ = std::move(other.arena_);
        columns_ = other.columns_;
        rows_ = std::exchange(other.rows_, 0);
        next_ = std::exchange(other.next_, nullptr);
        free_ = std::exchange(other.free_, 0);
        return *this;
    }

    int Columns() const { return columns_; }
    int Rows() const { return rows_; }

    // Room for one more row, every cell Null.
    rtl::Variant* AppendRow() {
        if (rows_ % BlockRows() == 0)
            blocks_.push_back(std::make_unique<rtl::Variant[]>(static_cast<std::size_t>(BlockRows() * columns_)));
        return &blocks_.back()[static_cast<std::size_t>((rows_++ % BlockRows()) * columns_)];
    }

    const rtl::Variant& At(int row, int column) const {
        return blocks_[static_cast<std::size_t>(row / BlockRows())]
                      [static_cast<std::size_t>((row % BlockRows()) * columns_ + column)];
    }
    rtl::Variant& At(int row, int column) {
        return const_cast<rtl::Variant&>(static_cast<const CellStore&>(*this).At(row, column));
    }

    // Makes `cell`, one of this store's, the text `bytes`, copied into the arena.
    // Copies of the cell own their text; the cell itself refers to the arena,
    // which lives as long as the store.
    void SetText(rtl::Variant& cell, std::string_view bytes) { cell.ReferToText(Keep(bytes)); }

private:
    // Blocks stay below malloc's mmap threshold (128 KiB): a block of its own
    // mapping would cost a system call and fresh zeroed pages each time.
    static constexpr int kBlockBytes = 64 * 1024;
    int BlockRows() const {
        return std::max(1, kBlockBytes / static_cast<int>(sizeof(rtl::Variant) * static_cast<std::size_t>(std::max(columns_, 1))));
    }
    // Arena chunks are as large as blocks, for the same reason; a text longer
    // than a quarter of that gets a piece of its own, so a chunk wastes little.
    static constexpr std::size_t kChunkBytes = 64 * 1024;
    std::string_view Keep(std::string_view bytes) {
        const std::size_t n = bytes.size();
        if (n == 0) return std::string_view("", 0);
        char* to;
        if (n > kChunkBytes / 4) {
            arena_.push_back(std::make_unique_for_overwrite<char[]>(n));
            to = arena_.back().get();
        } else {
            if (free_ < n) {
                arena_.push_back(std::make_unique_for_overwrite<char[]>(kChunkBytes));
                next_ = arena_.back().get();
                free_ = kChunkBytes;
            }
            to = next_;
            next_ += n;
            free_ -= n;
        }
        std::memcpy(to, bytes.data(), n);
        return std::string_view(to, n);
    }

    int columns_ = 0;
    int rows_ = 0;
    // Declared before the cells, so destroyed after them.
    std::vector<std::unique_ptr<char[]>> arena_;
    std::vector<std::unique_ptr<rtl::Variant[]>> blocks_;
    char* next_ = nullptr;   // the free part of the last chunk
    std::size_t free_ = 0;
};

struct ResultSet {
    std::vector<std::string> columns;
    std::vector<std::string> declaredTypes;  // as the table declares them, "" for expressions
    // The single table every column comes from ("" if none), each column's name
    // in it ("" for an expression), and the result column holding the table's
    // INTEGER PRIMARY KEY (-1 if absent): what an edited row is written back by.
    std::string table;
    std::vector<std::string> originColumns;
    int keyColumn = -1;
    // For a table without such a key that has a rowid, when its rows are
    // loaded to be edited: the name the rowid is read by ("rowid", or
    // "_rowid_" or "oid" when a column takes that name), each row's rowid, by
    // row of `cells` (or of `shared`), and the file's schema version they were
    // read at (a VACUUM renumbers rowids, and moves it). The rowid is no
    // column of the result: the data set and the grid do not see it. Empty
    // (null) when the rows are not known by their rowid.
    std::string rowidName;
    std::shared_ptr<const std::vector<std::int64_t>> rowids;
    std::int64_t rowidsSchema = 0;
    CellStore cells;
    // Instead of cells of its own, a result may show rows that its provider
    // holds loaded already: `shared` holds them (cells is empty then), and
    // `rows` says which of them, in the result's order.
    std::shared_ptr<LoadedRows> shared;
    std::vector<int> rows;
    // The search index a whole-table load builds while its rows arrive, for
    // the LoadedRows its cells become. It reads `cells`: declared after them,
    // so that it is destroyed (its work stopped) first; reset it before
    // assigning over the cells.
    std::shared_ptr<IndexAhead> ahead;

    // Whether each row can be written back by a key: its key column's or its rowid.
    bool Keyed() const { return keyColumn >= 0 || rowids != nullptr; }
    // The key of row `stored` of `cells` (the rows this result describes, by
    // their stored order): the key column's value, or the rowid; Null when
    // the rows have no key.
    rtl::Variant KeyOf(const CellStore& cells, int stored) const {
        if (keyColumn >= 0) return cells.At(stored, keyColumn);
        if (rowids) return rtl::Variant((*rowids)[static_cast<std::size_t>(stored)]);
        return rtl::Variant();
    }

    // The result's rows and their cells, whichever way it holds them.
    int RowCount() const;
    const rtl::Variant& At(int row, int column) const;
};

// One row's change for a provider to write (Database::WriteRows). An UPDATE
// of the row of the result's table whose key is `key`: `columns` (result
// columns) get `values`, but only while each of them still holds its entry of
// `originals`, the value it had when the edit began, so that a change made
// elsewhere meanwhile is never overwritten. `originals` empty: no such
// condition. With `insert`, an INSERT of a new row whose key the provider
// chooses; `key` and `originals` are not used.
struct RowChange {
    rtl::Variant key;
    std::vector<int> columns;
    std::vector<rtl::Variant> values;
    std::vector<rtl::Variant> originals;
    bool insert = false;
};

// How much one loaded result may hold. Set far above any shop's category, so
// that only a runaway query meets it (a view of endless rows, a join without a
// condition); a provider's loader stops there with an error naming the data
// set, rather than taking the machine's memory.
struct ResultBudget {
    std::int64_t rows = 0;
    std::uint64_t bytes = 0;  // cells and their text, as the loader counts them
};
// The budget in force: by default 2,000,000 rows (twenty times the largest
// category measured) and a quarter of the machine's physical memory.
ResultBudget CurrentResultBudget();
// Replaces the budget (tests lower it); a field left 0 takes its default.
void SetResultBudget(ResultBudget budget);

}  // namespace ado
