#pragma once
// Writes a shop catalogue: the database file with one table per category and
// the pictures its Photo column names. Used by torvinka-make-catalogue and by
// the data layer's benchmark.

#include <filesystem>

namespace tools {

struct CatalogueOptions {
    // 100,000 products in Акустика and 10,000 in every other category, sharing
    // a handful of pictures; otherwise a few dozen products, each with its own.
    bool benchmark = false;
    // Replace an existing database file instead of refusing.
    bool force = false;
    // With benchmark: how many products Акустика holds.
    int benchmarkProducts = 100000;
};

// Writes `dir`/варбан.mdb and `dir`/photo/. The same options give the same
// files. Raises std::runtime_error (Russian message naming the file) when the
// database exists and `force` is off, or when a file cannot be written.
void MakeCatalogue(const std::filesystem::path& dir, const CatalogueOptions& options);

}  // namespace tools
