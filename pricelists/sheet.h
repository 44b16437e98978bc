#pragma once
// A price list as read from its file, before anything is made of it: lines of
// cells, each line with the number the user sees it under (the CSV line where
// the record starts, the spreadsheet's row number).

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "rtl/sysutils.h"

namespace pricelists {

struct Cell {
    std::string_view text;  // UTF-8, as written (a stored number as its digits); bytes of its Sheet
    bool number = false;    // the spreadsheet stored a number, not text
};

struct Line {
    int number = 0;
    std::vector<Cell> cells;
};

struct Sheet {
    std::vector<Line> lines;  // empty lines left out
    std::string format;       // for the report: "CSV, Windows-1251, разделитель «;»", "XLSX, лист «Лист1»"
    // CSV writes every cell of a line: a line shorter than its header lost
    // some. A spreadsheet leaves empty cells out, so there it means nothing.
    bool everyCellWritten = false;

    // The cells' bytes are the sheet's: the file's text, and what a reader
    // made of it, kept here (a cell per string would be an allocation per
    // cell, for a list of a hundred thousand lines half a million). A sheet
    // moves with its bytes; it is not copied.
    Sheet() = default;
    Sheet(Sheet&&) = default;
    Sheet& operator=(Sheet&&) = default;
    Sheet(const Sheet&) = delete;
    Sheet& operator=(const Sheet&) = delete;
    // Keeps `text` as long as the sheet lives; its bytes, for cells to refer to.
    std::string_view Keep(std::string text) {
        texts_.push_back(std::move(text));
        return texts_.back();
    }

private:
    std::deque<std::string> texts_;  // a deque: what is kept stays where it is
};

// The file cannot be read as a price list: the message is Russian and names
// the file (and the line or part of it that fails).
class EPriceListFile : public rtl::Exception {
public:
    using rtl::Exception::Exception;
};

// Reads `path` as CSV or XLSX by its first bytes (a zip is XLSX); `sheet`
// picks an XLSX sheet by name ("" for the first). Raises EPriceListFile.
Sheet ReadSheet(const std::string& path, const std::string& sheet);

}  // namespace pricelists
