#pragma once
// SQLite's failures in Russian. The engine speaks English; the user reads the
// Russian words first and the engine's own text after them in brackets, so
// that nothing the engine said is lost.

#include <string>

struct sqlite3;

namespace ado {

// The Russian text for a failure with result code `code` (primary or extended)
// and the engine's text `engine`, as "<Russian> (<engine>)". A missing table or
// column is named in the Russian part too.
std::string EngineMessage(int code, const std::string& engine);

// The same for the last failure on `db` (sqlite3_extended_errcode and
// sqlite3_errmsg); `db` may be null after a failed open, with `code` then
// giving the failure.
std::string EngineMessage(sqlite3* db, int code = 0);

}  // namespace ado
