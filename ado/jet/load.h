#pragma once
// Access (Jet/ACE) database files. The provider reads such a file whole into an
// in-memory SQLite database and then treats it like any other, read-only.
//
// What an implementation must hand back so the rest of the layer works
// unchanged: one table per Access table under its Access name; text columns
// declared TEXT COLLATE NOCASE (the connection redefines NOCASE as the Russian
// order, see ado/sqlite/database.h); money columns declared CURRENCY holding the exact
// text Jet reports ("15999.9900"), which the loader turns into rtl::Currency;
// the other numbers as INTEGER or REAL. The connection installs the text
// functions on the handle and keeps it read-only itself.

#include <string>
#include <string_view>

#include "ado/sqlite/handle.h"

namespace ado::jet {

// Whether the first bytes of a file are a Jet 3/4 or ACE header ("Standard Jet
// DB" / "Standard ACE DB" at offset 4). Inline: the data layer checks headers
// without linking the reader.
inline bool IsJetHeader(std::string_view header) {
    if (header.size() < 19) return false;
    const std::string_view signature = header.substr(4, 15);
    return signature == "Standard Jet DB" || signature == "Standard ACE DB";
}

// Reads the Access file at `path` into a new in-memory SQLite database. Raises
// EDatabaseError naming the file, never returns null.
sqlite::Handle LoadIntoMemory(const std::string& path);

}  // namespace ado::jet
