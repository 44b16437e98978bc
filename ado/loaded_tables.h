#pragma once
// Whole tables a provider has loaded, kept so that the searches a catalogue
// sends about them (ado/sql_scan.h, ReadTableQuery) are answered from the rows
// already on the client: a search finds its rows through the name index of
// LoadedRows and shares the loaded rows instead of copying them. A provider
// that keeps none (or cannot tell when its data change) simply never calls
// Keep, and every statement goes to its engine.

#include <cstdint>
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
    // Keeps `whole`, the result of "SELECT * FROM table", as `table`'s rows at
    // `version` (what the provider's data were when the load began; any change
    // of the data must change it). Returns the result to hand out, which shares
    // the kept rows. Tables kept earlier that no data set shows any more are
    // let go, so at most one table is held for nothing. The columns that
    // searches have named before (by name, in any table) start being indexed
    // at once, on threads of their own (LoadedRows::Prepare): a program that
    // searches its categories by name finds each new category's names indexed
    // by the time its user types.
    ResultSet Keep(const std::string& table, ResultSet whole, std::uint64_t version);

    // Whether `table` is kept at `version`.
    bool Has(const std::string& table, std::uint64_t version) const;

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

    void Clear() { tables_.clear(); }

private:
    struct Table {
        ResultSet shape;  // columns and where they come from; no rows
        std::shared_ptr<LoadedRows> rows;
        std::uint64_t version;
    };
    const Table* Find(const std::string& table, std::uint64_t version) const;
    static int ColumnOf(const ResultSet& shape, const std::string& column);
    std::map<std::string, Table> tables_;
    // The columns searches have named, as written.
    mutable std::set<std::string> searched_;
};

}  // namespace ado
