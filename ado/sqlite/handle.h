#pragma once
// An owned SQLite handle, closed when it goes.

#include <sqlite3.h>

#include <memory>

namespace ado::sqlite {

struct HandleCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Handle = std::unique_ptr<sqlite3, HandleCloser>;

}  // namespace ado::sqlite
