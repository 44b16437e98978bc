#pragma once
// Writing the catalogue out as a price list: CSV and XLSX here, PDF in
// pricelists/qt/. Every writer puts the file beside its target and
// renames it over the target only once it is whole.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pricelists/catalogue.h"

namespace pricelists {

// The formats a price list is written in.
enum class Format { Csv, Xlsx, Pdf };
// The format named "csv", "xlsx" or "pdf", in any letter case; nullopt for
// any other name.
std::optional<Format> FormatNamed(std::string_view name);
// The format of a file's name by its extension; raises EPriceListFile naming
// the file when it has none of the three.
Format FormatOfFile(const std::filesystem::path& file);

// The columns of an exported price list, in order.
inline constexpr const char* kExportColumns[] = {"Категория", "Наименование", "Цена", "Количество", "Описание"};

// The CSV text of `list`: UTF-8 with a byte order mark, ";" between cells, a
// decimal comma, CRLF after each line, a cell quoted (its quotes doubled)
// when it holds ";", a quote, a line break or blanks at either end.
void AppendCsv(const std::vector<Listed>& list, std::string& out);

// Writes `target` through `write`, which fills the temporary file it is given
// (beside the target, created empty and exclusively): on success the file is
// flushed to disk and renamed over the target, so the target is either the
// old file or the whole new one; on failure, or an interrupt (SIGINT, SIGTERM,
// SIGHUP) while it runs, the temporary file is removed. Raises EPriceListFile
// naming the target when the folder cannot be written.
void ReplaceFile(const std::filesystem::path& target, const std::function<void(const std::filesystem::path&)>& write);

void WriteCsv(const std::vector<Listed>& list, const std::filesystem::path& target);
// One sheet «Прайс-лист»: a bold header row, frozen; prices and quantities as
// numbers in a money and a whole-number format.
void WriteXlsx(const std::vector<Listed>& list, const std::filesystem::path& target);

}  // namespace pricelists
