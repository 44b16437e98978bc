#pragma once
// SQLite behind the data layer: an open database file, the text rules installed
// on its handle, queries loaded whole into a ResultSet, and edited rows written
// back.

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ado/loaded_tables.h"
#include "ado/provider.h"
#include "ado/dataset/result.h"
#include "ado/sqlite_handle/handle.h"
#include "rtl/variant.h"

namespace ado::jet {
class MemoryCopy;
}

namespace ado::sqlite {

// Installs on `db` what makes SQLite compare text as the shop expects; call it
// on every handle before its first statement:
// - like(pattern, value) and like(pattern, value, escape), so the LIKE
//   operator ignores letter case for Cyrillic as for Latin (SQLite's own folds
//   ASCII only), `_` matching one character;
// - the collation kOrderCollation, the Russian dictionary order (ado/text/text.h),
//   which Query applies to every ORDER BY term (sql::CollateOrderBy). Files
//   keep declaring text columns COLLATE NOCASE, so other SQLite tools still
//   open and query them; NOCASE keeps SQLite's meaning, and an index another
//   tool builds on a text column cannot change the order the program shows.
// Raises EDatabaseError when SQLite refuses.
inline constexpr const char* kOrderCollation = "RUSSIAN";
void InstallTextFunctions(sqlite3* db);

// An open database file. Reading never writes the file: the handle runs with
// PRAGMA query_only except while WriteRows writes.
class Database final : public ado::Database {
public:
    // Opens the file at `path`; `fileName` is how messages name it. A SQLite
    // file opens directly (read-only if asked); a Jet file through
    // jet::LoadIntoMemory, always read-only. Never creates a file. Raises
    // EDatabaseError for a missing file, a file that is no database, or a Jet
    // file that cannot be read. A Jet file's tables are filled from the file
    // when a statement for the engine first reads them (jet::MemoryCopy); a
    // whole-table query takes its rows straight from the file (ReadStraight).
    static std::unique_ptr<Database> Open(const std::string& path, const std::string& fileName, bool readOnly);
    ~Database() override;

    const std::string& Name() const override { return fileName_; }
    bool ReadOnly() const override { return readOnly_; }
    sqlite3* Raw() const { return db_.get(); }
    // The copy of an Access file behind this database (which of its tables
    // are copied yet), null for a SQLite file.
    const jet::MemoryCopy* AccessCopy() const { return jet_.get(); }

    std::optional<std::string> FindTable(const std::string& name) const override;
    // Table names after FROM/JOIN are matched regardless of letter case first
    // (see Query in database.cpp). The whole table a catalogue loads is kept,
    // and its searches are answered from it while the file has not changed.
    ResultSet Query(const std::string& sql, const Parameters& parameters, const std::string& who) const override;
    // For a whole-table load ("SELECT * FROM t"): the first row alone, no
    // count (count(*) would read every page of the table). For a table of an
    // Access file not yet copied, the first row and the count its definition
    // gives (as in FirstRow); its rows are read ahead from then on, for the
    // first read of them.
    std::optional<Preview> PreviewQuery(const std::string& sql, const Parameters& parameters,
                                        const std::string& who) const override;
    // For a table of an Access file not yet copied, its previewed first row:
    // opening the table copies nothing.
    ResultSet FirstRow(const std::string& table, const std::string& who) const override;
    // Waits a few seconds for another program's write lock before it gives
    // up; carries what it wrote into the kept table of result.table.
    std::vector<std::vector<rtl::Variant>> WriteTables(const std::vector<TableChanges>& tables,
                                                       const std::string& who) const override;
    // For an Access file: the command that converts it.
    void CheckWritable(const std::string& who) const override;
    // For a WITHOUT ROWID table without an INTEGER PRIMARY KEY: what to do.
    void CheckRowsWritable(const ResultSet& result, const std::string& who) const override;
    // While editing, a whole-table load or a search of a table without an
    // INTEGER PRIMARY KEY reads each row's rowid too (ResultSet::rowids).
    bool DeclareEditing(bool editing) override;
    // The file's data version (DataVersion), whatever the table: SQLite
    // tells a change of the file, not of one table.
    std::optional<std::uint64_t> TableVersion(const std::string& table) const override;
    void DeclareColumnUse(const ColumnUse& use) override;

protected:
    std::string KeyKind() const override { return "INTEGER PRIMARY KEY или rowid"; }

private:
    Database(Handle db, std::string fileName, bool readOnly);
    void Exec(const char* sql) const;
    void FillTablesRead(const std::vector<std::string>& tables) const;
    // Writes the Access copy: `fill` for each of `tables`, query_only lifted meanwhile.
    void WriteCopy(const std::vector<std::string>& tables, const std::function<void(const std::string&)>& fill) const;
    // For a table of the Access file not yet copied: its row count, its first
    // row alone copied (jet::MemoryCopy::Preview); nullopt for any other table.
    std::optional<std::uint64_t> PreviewCopy(const std::string& table) const;
    // For a whole-table query ("SELECT * FROM t") of an Access table that
    // jet::MemoryCopy::ReadsStraight serves: the result the engine would give
    // from the filled copy, its rows read straight from the file (read ahead
    // since the query opened, where they were), the copy left as it is.
    // nullopt for any other statement, which goes to the engine.
    std::optional<ResultSet> ReadStraight(const std::string& sql, const std::string& who) const;
    // Runs `sql` on the engine; `fillTables` false leaves the Access tables it
    // reads as they are (a preview's first row). `follow` (a whole-table load
    // of LoadedTables') gives the index to build while the rows are stepped.
    ResultSet Run(const std::string& sql, const Parameters& parameters, const std::string& who,
                  bool fillTables = true, const LoadedTables::Follow& follow = {}) const;
    // Changes whenever the file's data may have changed: a commit by another
    // connection (PRAGMA data_version) or a write of our own.
    std::uint64_t DataVersion() const;

    Handle db_;
    std::string fileName_;
    bool readOnly_;
    bool editing_ = false;  // DeclareEditing
    // The Access file behind an in-memory copy, null for a SQLite file.
    // Declared after db_: it goes first.
    std::unique_ptr<jet::MemoryCopy> jet_;
    mutable std::uint32_t writes_ = 0;
    mutable LoadedTables loaded_;
};

}  // namespace ado::sqlite
