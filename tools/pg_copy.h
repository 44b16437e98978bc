#pragma once
// Moving a catalogue between a file and a PostgreSQL server: the ten category
// tables with their documented columns (docs/catalogue-schema.md), every row,
// in one transaction on the side written.

#include <filesystem>
#include <string>

namespace tools {

struct CopyOptions {
    // Empty the server's tables (or replace the file) instead of refusing
    // when they hold rows.
    bool replace = false;
};

// Copies the catalogue file `file` (ours, or a genuine Access file, read
// through the data layer) into the database `conninfo` names. Tables that are
// missing are created, text columns in the Russian order (COLLATE "ru-x-icu");
// existing ones keep their structure and rights. Raises std::runtime_error
// (Russian, naming the file, table or server) and writes nothing when a table
// holds rows and `replace` is off, or when anything fails.
void CopyToServer(const std::filesystem::path& file, const std::string& conninfo, const CopyOptions& options);

// Writes the server's catalogue into a new SQLite file of the program's own
// format. Refuses an existing file unless `replace`; the file appears whole
// or not at all.
void CopyToFile(const std::string& conninfo, const std::filesystem::path& file, const CopyOptions& options);

}  // namespace tools
