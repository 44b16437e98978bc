#pragma once
// The price list as A4 pages: a PDF file, and (paint.h) the same pages on any
// paged device, such as a printer. Qt's PDF writer embeds the fonts it uses,
// so Cyrillic prints on any machine.

#include <filesystem>
#include <string>
#include <vector>

#include "pricelists/catalogue.h"
#include "pricelists/export.h"

namespace pricelists {

// Writes `list` (in its order: categories in the list's order, products in
// the Russian order within them) as a PDF price list dated `date`
// ("21.12.2026"), through ReplaceFile. Starts the toolkit without a screen
// when the process has not started it. Returns the number of pages.
int WritePdf(const std::vector<Listed>& list, const std::filesystem::path& target, const std::string& date);

// Writes `list` to `target` in `format` (export.h): CSV, XLSX or PDF.
void WritePriceList(const std::vector<Listed>& list, const std::filesystem::path& target, Format format,
                    const std::string& date);

// Today's date as the price list prints it: "21.12.2026".
std::string Today();

}  // namespace pricelists
