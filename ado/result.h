#pragma once
// A loaded result: the rows of a query held on the client.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "rtl/variant.h"

namespace ado {

// The cells of a result, row after row, in fixed-size blocks: appending never
// moves a loaded value, and a large result costs one allocation per block
// instead of one per row.
class CellStore {
public:
    CellStore() = default;
    explicit CellStore(int columns) : columns_(columns) {}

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

private:
    // Blocks stay below malloc's mmap threshold (128 KiB): a block of its own
    // mapping would cost a system call and fresh zeroed pages each time.
    static constexpr int kBlockBytes = 64 * 1024;
    int BlockRows() const {
        return std::max(1, kBlockBytes / static_cast<int>(sizeof(rtl::Variant) * static_cast<std::size_t>(std::max(columns_, 1))));
    }
    int columns_ = 0;
    int rows_ = 0;
    std::vector<std::unique_ptr<rtl::Variant[]>> blocks_;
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
    CellStore cells;
};

}  // namespace ado
