/*
 * Closes an owned connection, deferred by SQLite while statements remain unfinalized.
 */
#include "ado/sqlite_handle/handle.h"

#include <sqlite3.h>

namespace ado::sqlite {

void HandleCloser::operator()(sqlite3* db) const { sqlite3_close_v2(db); }

}  // namespace ado::sqlite
