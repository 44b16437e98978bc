#pragma once
// SQLite behind the data layer: an open database file, the text rules installed
// on its handle, queries loaded whole into a ResultSet, and edited rows written
// back.

#include <sqlite3.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ado/result.h"
#include "rtl/variant.h"

namespace ado::sqlite {

// Installs on `db` what makes SQLite compare text as the shop expects; call it
// on every handle before its first statement:
// - like(pattern, value) and like(pattern, value, escape), so the LIKE
//   operator ignores letter case for Cyrillic as for Latin (SQLite's own folds
//   ASCII only), `_` matching one character;
// - NOCASE redefined as the Russian dictionary order (ado/text.h). Our files
//   declare text columns COLLATE NOCASE rather than a collation of our own:
//   other SQLite tools still open and query them (with ASCII NOCASE), where an
//   unknown collation name would make every query on those columns fail. The
//   price: an index on such a column would be ordered by whichever NOCASE built
//   it, so our schema puts no index on text columns.
// Raises EDatabaseError when SQLite refuses.
void InstallTextFunctions(sqlite3* db);

struct HandleCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Handle = std::unique_ptr<sqlite3, HandleCloser>;

// A query's parameters by name (without the colon), as bound.
using Parameters = std::vector<std::pair<std::string, rtl::Variant>>;

// An open database. Reading never writes the file: the handle runs with
// PRAGMA query_only except while WriteRow writes.
class Database {
public:
    // Opens the file at `path`; `fileName` is how messages name it. A SQLite
    // file opens directly (read-only if asked); a Jet file through
    // jet::LoadIntoMemory, always read-only. Never creates a file. Raises
    // EDatabaseError for a missing file, a file that is no database, or a Jet
    // file that cannot be read.
    static std::unique_ptr<Database> Open(const std::string& path, const std::string& fileName, bool readOnly);

    const std::string& FileName() const { return fileName_; }
    bool ReadOnly() const { return readOnly_; }
    sqlite3* Raw() const { return db_.get(); }

    // The stored name of the table or view called `name` regardless of letter
    // case (full Unicode case folding), if there is one.
    std::optional<std::string> FindTable(const std::string& name) const;

    // Runs `sql` and loads its whole result. Table names after FROM/JOIN are
    // matched regardless of letter case first (see Run in sqlite.cpp). `who`
    // names the data set in messages.
    ResultSet Query(const std::string& sql, const Parameters& parameters, const std::string& who) const;

    // Writes `values` into `columns` (result columns) of the row of
    // result.table whose key is `key`, in one transaction.
    void WriteRow(const ResultSet& result, const rtl::Variant& key, const std::vector<int>& columns,
                  const std::vector<rtl::Variant>& values, const std::string& who) const;

private:
    Database(Handle db, std::string fileName, bool readOnly)
        : db_(std::move(db)), fileName_(std::move(fileName)), readOnly_(readOnly) {}
    void Exec(const char* sql) const;

    Handle db_;
    std::string fileName_;
    bool readOnly_;
};

}  // namespace ado::sqlite
