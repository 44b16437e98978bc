#pragma once
// An owned SQLite handle, closed when it goes. Shared by the file provider and
// the Access reader (which hands its in-memory copies back in one); the engine's
// header stays out of it, so a header that passes a handle does not bring
// SQLite to its users.

#include <memory>

struct sqlite3;

namespace ado::sqlite {

struct HandleCloser {
    void operator()(sqlite3* db) const;  // sqlite3_close_v2
};
using Handle = std::unique_ptr<sqlite3, HandleCloser>;

}  // namespace ado::sqlite
