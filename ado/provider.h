#pragma once
// What a database engine supplies to the data layer: an open database that
// finds tables, runs a query into a loaded result and writes one edited row.
// The components (ado/adodb.h) see only this interface; each engine lives in a
// folder of its own (ado/sqlite/, …) with its library linked privately there,
// and registers itself by the provider names its connection strings carry.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ado/dataset/db.h"
#include "ado/dataset/result.h"
#include "rtl/variant.h"

namespace ado {

// A query's parameters by name (without the colon), as bound.
using Parameters = std::vector<std::pair<std::string, rtl::Variant>>;

// What a program does with columns of the tables it loads whole, by column
// name (in whichever table has one so named): search them for a text they
// contain, or sort by them. A provider that keeps whole tables
// (ado/loaded_tables.h) prepares these columns on threads of its own after
// every load, so that the first search or sort after a load finds them ready.
struct ColumnUse {
    std::vector<std::string> searched;
    std::vector<std::string> sorted;
};

// An open database. Every failure is an EDatabaseError whose message is
// Russian and names the database (Name()), the table or the column.
class Database {
public:
    virtual ~Database() = default;

    // How messages name this database: the file as the connection string
    // wrote it, or the server.
    virtual const std::string& Name() const = 0;
    // Whether WriteRow is refused whatever is asked.
    virtual bool ReadOnly() const = 0;

    // The stored name of the table or view called `name` regardless of letter
    // case (full Unicode case folding, Cyrillic included), if there is one.
    virtual std::optional<std::string> FindTable(const std::string& name) const = 0;

    // Runs `sql` with `parameters` bound by name and loads its whole result.
    // Table names after FROM/JOIN are matched regardless of letter case. `who`
    // names the data set in messages.
    virtual ResultSet Query(const std::string& sql, const Parameters& parameters, const std::string& who) const = 0;

    // What a data set that reads its rows at the first use opens on: the
    // result's columns and first row (at most), and how many rows the whole
    // result has where the provider knows it without reading them (-1 where
    // it does not); Query gives the whole result later. nullopt (the default)
    // when the provider cannot preview this statement: the caller then runs
    // Query at once.
    struct Preview {
        ResultSet first;
        int rows = -1;
    };
    virtual std::optional<Preview> PreviewQuery(const std::string& sql, const Parameters& parameters,
                                                const std::string& who) const {
        (void)sql, (void)parameters, (void)who;
        return std::nullopt;
    }

    // The first row (at most) of table `table` (its stored name), with its
    // columns: what a table component opens on, so that a missing or
    // unreadable table fails at once while the rows wait for their first
    // read. By default "SELECT * FROM table LIMIT 1" through Query.
    virtual ResultSet FirstRow(const std::string& table, const std::string& who) const;

    // The version of the rows of table `table` (its stored name): a value
    // that changes whenever they may have changed, through this connection or
    // any other. While it stays the same, a provider that keeps whole tables
    // (LoadedTables::Answer) hands out the rows and indexes of its last load
    // of the table again instead of reading them. nullopt (the default): the
    // provider cannot tell, and keeps nothing.
    virtual std::optional<std::uint64_t> TableVersion(const std::string& table) const;

    // Takes note of what the program will do with the columns of the tables
    // loaded from now on (ColumnUse). By default nothing.
    virtual void DeclareColumnUse(const ColumnUse& use) { (void)use; }

    // Takes note of whether the rows loaded from now on may be edited and
    // written back. A provider that must read more than a row's columns to
    // find the row again (a file's rowid, in a table without a key column)
    // reads it only while `editing` holds, so that browsing costs nothing
    // more. Returns whether rows loaded before may lack it, and should be
    // loaded again to be edited. By default nothing, false.
    virtual bool DeclareEditing(bool editing) {
        (void)editing;
        return false;
    }

    // Writes `values` into `columns` (result columns) of the row of
    // result.table whose key is `key`, in one transaction, with no condition
    // on what the row holds (WriteRows with one change and no originals).
    void WriteRow(const ResultSet& result, const rtl::Variant& key, const std::vector<int>& columns,
                  const std::vector<rtl::Variant>& values, const std::string& who) const {
        WriteRows(result, {RowChange{key, columns, values, {}}}, who);
    }

    // Writes `changes` (ado/dataset/result.h) to result.table in one
    // transaction: all of them or, when one fails, none. Returns each
    // change's key, an insert's the one the provider gave the new row. An
    // update whose originals no longer match the stored row raises
    // EUpdateConflict with the row as stored (or none, when it was deleted)
    // and writes nothing. A database that is read-only raises CheckWritable's
    // error. Nothing else of the layer writes.
    std::vector<rtl::Variant> WriteRows(const ResultSet& result, const std::vector<RowChange>& changes,
                                        const std::string& who) const {
        return WriteTables({TableChanges{&result, changes}}, who).front();
    }

    // The same for changes to several tables, in one transaction across
    // them all (an import of a price list of several categories). Returns
    // the keys table by table.
    struct TableChanges {
        const ResultSet* result;  // the table written (result->table) and its columns
        std::vector<RowChange> changes;
    };
    virtual std::vector<std::vector<rtl::Variant>> WriteTables(const std::vector<TableChanges>& tables,
                                                               const std::string& who) const = 0;

    // Raises the error WriteRows would give for any change when this
    // database is read-only (saying why and what to do); nothing otherwise.
    virtual void CheckWritable(const std::string& who) const;
    // The same, and the error any change of `result`'s rows meets when they
    // cannot be found again in one table (no key), saying why and what to do.
    virtual void CheckRowsWritable(const ResultSet& result, const std::string& who) const;

protected:
    // How messages name what a row is written back by ("INTEGER PRIMARY KEY").
    virtual std::string KeyKind() const { return "ключу"; }
};

// What a connection asks a provider for.
struct ConnectRequest {
    std::string connectionString;              // as written, for messages
    std::map<std::string, std::string> parts;  // ParseConnectionString of it
    bool readOnly = false;                     // Mode is cmRead

    // The value of part `key` (lower case), "" when the string has none.
    std::string Part(const std::string& key) const {
        const auto it = parts.find(key);
        return it == parts.end() ? std::string() : it->second;
    }
};

// How an engine's SQL says "holds exactly this value, Null included": `is`
// before the parameter and `after` behind it (a collation, so that text
// compares byte for byte whatever the column declares).
struct SameValue {
    const char* is;
    const char* after;
};

// The UPDATE that Database::WriteRows runs for one change: `columns` (result
// columns) of result.table's row whose key column (or rowid,
// ResultSet::rowidName) equals parameter n+1 (n the number of columns). Parameters are written `placeholder` followed by their
// number from 1: the values in the order of `columns`, then the key, then,
// with `same`, the originals in the order of `columns`, each column required
// to hold its original. Raises EDatabaseError naming `who` when the rows are
// not tied by `keyKind` to one table or a column is computed by the query.
std::string UpdateRowStatement(const ResultSet& result, const rtl::Variant& key, const std::vector<int>& columns,
                               const std::string& who, const std::string& keyKind, char placeholder,
                               const SameValue* same = nullptr);

// The INSERT of a new row into result.table: the key column gets one more
// than the largest key (1 in an empty table), `columns` the parameters 1..n;
// the statement returns the new key (on rows known by their rowid, the rowid
// the engine gives the row). The same checks as UpdateRowStatement.
std::string InsertRowStatement(const ResultSet& result, const std::vector<int>& columns, const std::string& who,
                               const std::string& keyKind, char placeholder);

// The statements Database::WriteTables runs for `tables`: each change's
// index into `texts` (-1 for an update of no column, which runs nothing).
// Consecutive changes of one table alike (both inserts, or both updates with
// or without originals, of the same columns) share one text, so that a write
// of many rows builds, and an engine prepares, one statement for them all.
// The statements are those of InsertRowStatement and UpdateRowStatement
// (with `same` for an update that has originals), and raise their errors.
struct WriteStatements {
    std::vector<std::string> texts;
    std::vector<std::vector<int>> of;  // by table, by change
};
WriteStatements MakeWriteStatements(const std::vector<Database::TableChanges>& tables, const std::string& who,
                                    const std::string& keyKind, char placeholder, const SameValue& same);

// The SELECT of result.table's row whose key equals parameter 1, giving the
// result's columns in their order (Null for a column the query computed):
// what a conflict reports as stored.
std::string RowByKeyStatement(const ResultSet& result, char placeholder);

// The error of a change that found the row changed or deleted elsewhere,
// naming the table, the key and, for each changed column whose stored value
// differs from the original, the value stored now.
EUpdateConflict ConflictError(const ResultSet& result, const RowChange& change,
                              std::optional<std::vector<rtl::Variant>> stored);

// Opens the database a request names, or raises EDatabaseError. Never null.
using ProviderOpen = std::function<std::unique_ptr<Database>(const ConnectRequest& request)>;

// Makes `open` serve connection strings whose Provider is `name` (ASCII letter
// case ignored). Registering a name again replaces its provider.
void RegisterProvider(const std::string& name, ProviderOpen open);

// The provider registered as `name`, or null; and the registered names, in the
// order of registration, for messages.
const ProviderOpen* FindProvider(const std::string& name);
std::vector<std::string> ProviderNames();

}  // namespace ado
