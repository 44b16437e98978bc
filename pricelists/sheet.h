#pragma once
// A price list as read from its file, before anything is made of it: lines of
// cells, each line with the number the user sees it under (the CSV line where
// the record starts, the spreadsheet's row number).

#include <string>
#include <vector>

#include "rtl/sysutils.h"

namespace pricelists {

struct Cell {
    std::string text;     // UTF-8, as written (a stored number as its digits)
    bool number = false;  // the spreadsheet stored a number, not text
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
