#pragma once
// Whole tables a provider has loaded, kept so that the statements a catalogue
// sends about them (ado/sql_scan.h, ReadTableQuery) are answered from the rows
// already on the client while the table has not changed: a load of the whole
// table again gets the same rows and what was built for them, and a search
// finds its rows through the name index of LoadedRows. Both share the loaded
// rows instead of copying them.
//
// Any provider can use it: it answers Database::TableVersion ("has this
// table changed since version X": a file's data version, a server's change
// counter per table) and sends its statements through Answer first. A provider
// that cannot tell when its data change answers nullopt there, and every
// statement goes to its engine.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "ado/provider.h"
#include "ado/dataset/result.h"
#include "ado/sql_scan.h"

namespace ado {

class LoadedTables {
public:
    // For a whole-table load: given the result as described before its first
    // row (its columns and table), the search index to build while the rows
    // arrive (ResultSet::ahead), or null.
    using Follow = std::function<std::shared_ptr<IndexAhead>(const ResultSet& described)>;
    // Runs a statement on the provider's engine and loads its whole result.
    // A loader that can hands each row, once filled, to the index `follow`
    // gives (IndexAhead::Add, End) and puts it in the result's `ahead`; `follow`
    // is empty for other statements.
    using Run = std::function<ResultSet(const std::string& sql, const Parameters& parameters, const Follow& follow)>;

    // Answers `sql`, with `parameters` as bound, when it loads a whole table
    // ("SELECT * FROM t") or is a catalogue search of one ("... WHERE c LIKE
    // :p ORDER BY c"), of a table `database` finds and versions
    // (Database::FindTable, TableVersion); nullopt for any other statement,
    // which the provider then runs itself.
    // - A whole-table load of a table kept at its version now gives the kept
    //   rows again, with the indexes and ranks built for them: nothing is
    //   read. Otherwise `run` loads it, and the result is kept at the version
    //   taken before the load began (Keep).
    // - A search is answered from the table kept at its version now, which
    //   `run` loads (and keeps) first when it is not; nullopt when the kept
    //   rows cannot answer it (Search), and the engine must.
    // So every statement sees the table as it is at that moment, as it would
    // through the engine. The provider's version must change with its own
    // writes (WriteRow) too.
    std::optional<ResultSet> Answer(const Database& database, const std::string& sql, const Parameters& parameters,
                                    const Run& run);

    // Whether Answer would give the kept rows of a whole-table load of
    // `table` (its stored name) at `version`, without reading anything.
    bool Has(const std::string& table, std::uint64_t version) const;

    // The columns the program searches and sorts by: from now on every table
    // kept starts preparing them at once, on threads of its own
    // (LoadedRows::Prepare): the searched ones' folded values and ranks, the
    // sorted ones' ranks.
    void Declare(const ColumnUse& use);

    // Keeps `whole`, the result of "SELECT * FROM table", as `table`'s rows at
    // `version` (what the provider's data were when the load began; any change
    // of the data must change it). Returns the result to hand out, which shares
    // the kept rows. Tables kept earlier that no data set shows any more are
    // let go, so at most one table is held for nothing. The columns declared
    // (Declare), and those that searches have named before (by name, in any
    // table), start being prepared at once, on threads of their own
    // (LoadedRows::Prepare): a program that searches its categories by name
    // finds each new category's names indexed by the time its user types.
    // The index `whole` began while it loaded (ResultSet::ahead) goes with
    // its cells.
    ResultSet Keep(const std::string& table, ResultSet whole, std::uint64_t version);

    // The result of `query` (a search, ReadTableQuery) on `table`, kept at
    // `version`, with `parameters` as bound; nullopt when the table is not kept
    // at that version, the column is not one of its columns by SQLite's rule
    // (ASCII letter case ignored), the parameter is missing or not text, or the
    // column holds other values than text and Null. The engine's answer is
    // then the one to give.
    std::optional<ResultSet> Search(const std::string& table, const sql::TableQuery& query,
                                    const Parameters& parameters, std::uint64_t version) const;

    // Carries `changes`, just written by the provider to result.table, into
    // its kept rows, when they were kept at `before` (the data's version
    // before the write) and every change is an update of a row they hold: the
    // table is then kept at `after`, so that the next search is answered from
    // the rows as they are now. Otherwise the kept rows stay at their old
    // version, and the next use loads the table again.
    void Apply(const ResultSet& result, const std::vector<RowChange>& changes, std::uint64_t before,
               std::uint64_t after);

    // Lets go of the kept tables that no data set shows: called before a load,
    // so that the rows it replaces are freed before the new ones take room.
    void Prune();

    // Lets go of the kept tables whose rows cannot be written back (neither a
    // key column nor rowids were read with them): called when the program
    // starts editing, so that the next load reads what finds each row again.
    void ForgetUnwritable();

    void Clear() { tables_.clear(); }

private:
    struct Table {
        ResultSet shape;  // columns and where they come from, the rows' rowids; no cells
        std::shared_ptr<LoadedRows> rows;
        std::uint64_t version;
    };
    const Table* Find(const std::string& table, std::uint64_t version) const;
    static int ColumnOf(const ResultSet& shape, const std::string& column);
    // A result of all of `kept`'s rows in table order, sharing them.
    static ResultSet Whole(const Table& kept);
    std::map<std::string, Table> tables_;
    // The columns searches have named or the program declared, as written.
    mutable std::set<std::string> searched_;
    std::set<std::string> sorted_;
};

}  // namespace ado
