#pragma once
// Moving a catalogue between a file and a PostgreSQL server: the ten category
// tables with every column each holds, in its type, every row, in one
// transaction on the side written.

#include <filesystem>
#include <string>
#include <vector>

namespace tools {

struct CopyOptions {
    // Empty the server's tables (or replace the file) instead of refusing
    // when they hold rows.
    bool replace = false;
    // Leave out, with a warning, the columns that cannot be copied, instead of
    // refusing the whole copy.
    bool skipColumns = false;
};

// What a copy did: the rows copied per table, in the order copied, and a
// warning for each column left out (only with skipColumns).
struct CopyReport {
    std::vector<std::pair<std::string, int>> tables;
    std::vector<std::string> warnings;
};

// Copies the catalogue file `file` (ours, or a genuine Access file, read
// through the data layer) into the database `conninfo` names. Tables that are
// missing are created with the documented columns and every other column of
// the file in the server's type for it, text in the Russian order (COLLATE
// "ru-x-icu"); existing ones keep their structure and rights. Each table gets
// the change counter terminals check before reusing the rows they keep
// (torvinka_changes, kept by a trigger). Raises std::runtime_error (Russian,
// naming the file, table, column or server) and writes nothing when a table
// holds rows and `replace` is off, when a column cannot be copied (a type the
// server copy has none for, a column an existing table lacks) and
// `skipColumns` is off, or when anything fails.
CopyReport CopyToServer(const std::filesystem::path& file, const std::string& conninfo, const CopyOptions& options);

// Writes the server's catalogue, every column in the file's type for it, into
// a new SQLite file of the program's own format. Refuses an existing file
// unless `replace`, and a column of a type the file has none for unless
// `skipColumns`; the file appears whole or not at all.
CopyReport CopyToFile(const std::string& conninfo, const std::filesystem::path& file, const CopyOptions& options);

// The statements that install the change counter on `tables` (stored names,
// in the schema the connection creates tables in): a table of counters, a
// trigger function that adds one for every statement that writes, and the
// trigger on each table. Running them again changes nothing.
std::vector<std::string> ChangeCounterStatements(const std::vector<std::string>& tables);

}  // namespace tools
