#pragma once
// CSV price lists as spreadsheet programs save them.

#include <string>
#include <string_view>

#include "pricelists/sheet.h"

namespace pricelists {

// Reads CSV `bytes` (the file `name`, for messages): UTF-8 with or without a
// byte order mark, UTF-16 with one, or else Windows-1251; the separator ";",
// tab or "," as the first line uses most; quoting as RFC 4180 (a quote doubled
// inside quotes, separators and line breaks inside quotes); CRLF, LF or CR.
// Lines whose cells are all empty are left out. Raises EPriceListFile for a
// quote left open at the end of the file, naming the line it opened on.
Sheet ParseCsv(std::string bytes, const std::string& name);

// The text in UTF-8 from `encoding` as iconv names it ("CP1251", "UTF-16").
// Raises EPriceListFile naming `name` when it cannot be converted.
std::string ToUtf8(std::string_view bytes, const char* encoding, const std::string& name);

}  // namespace pricelists
