#pragma once
// The physical limit of a keystroke search, measured in the same run as the
// data layer: the names folded once into one buffer (outside the timing), and
// one memmem pass over it counting the names that contain the folded text. No
// search can read less than that. Also the bare engine opened as the data
// layer opens it, for loads measured against bare stepping.

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ado/text/text.h"

namespace bench {

class FoldedNames {
public:
    explicit FoldedNames(const std::vector<std::string>& names) {
        for (const auto& name : names) buffer_ += ado::text::FoldSimple(name) + '\0';
    }
    // How many names contain `text` regardless of letter case.
    std::size_t Count(const std::string& text) const {
        const std::string needle = ado::text::FoldSimple(text);
        std::size_t count = 0;
        const char* p = buffer_.data();
        const char* end = p + buffer_.size();
        while (p < end) {
            const void* hit = memmem(p, static_cast<std::size_t>(end - p), needle.data(), needle.size());
            if (!hit) break;
            ++count;
            p = static_cast<const char*>(std::memchr(hit, '\0', static_cast<std::size_t>(end - static_cast<const char*>(hit)))) + 1;
        }
        return count;
    }

private:
    std::string buffer_;
};

// The file opened as the data layer opens it: no per-call locking, pages read
// through a memory map, reading only.
inline sqlite3* OpenLikeTheDataLayer(const std::string& file) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK ||
        sqlite3_exec(db, "PRAGMA query_only = 1; PRAGMA mmap_size = 268435456", nullptr, nullptr, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "bench: %s\n", sqlite3_errmsg(db));
        std::exit(1);
    }
    return db;
}

}  // namespace bench
