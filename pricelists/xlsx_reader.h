#pragma once
// XLSX price lists: a zip of XML parts (the workbook, its relationships, the
// shared strings, one part per sheet), read through libzip and libxml2.

#include <string>

#include "pricelists/sheet.h"

namespace pricelists {

// Reads sheet `sheetName` of the workbook `path` (any letter case; "" for the
// first sheet): a cell's number as stored (Cell::number), shared and inline
// strings and formula results as text, rich text joined; each line numbered
// by its row. Raises EPriceListFile naming the file and what fails: not a zip
// or a damaged one, a part missing, XML that does not parse, no such sheet.
Sheet ReadXlsx(const std::string& path, const std::string& sheetName);

// Whether `header` (a file's first bytes) starts a zip archive.
bool LooksLikeZip(std::string_view header);

}  // namespace pricelists
