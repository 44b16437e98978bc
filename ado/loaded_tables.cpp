#include "ado/loaded_tables.h"

#include <algorithm>
#include <unordered_map>
#include <numeric>
#include <optional>

#include "ado/dataset/loaded_rows.h"
#include "ado/text/text.h"

namespace ado {

namespace {

// A result describing the same columns as `shape`, without rows.
ResultSet ShapeOf(const ResultSet& shape) {
    ResultSet out;
    out.columns = shape.columns;
    out.declaredTypes = shape.declaredTypes;
    out.table = shape.table;
    out.originColumns = shape.originColumns;
    out.keyColumn = shape.keyColumn;
    out.rowidName = shape.rowidName;
    out.rowids = shape.rowids;  // by row of the kept rows, as the result's rows name them
    out.rowidsSchema = shape.rowidsSchema;
    return out;
}

}  // namespace

void LoadedTables::Prune() {
    std::erase_if(tables_, [](const auto& entry) { return entry.second.rows.use_count() == 1; });
}

void LoadedTables::ForgetUnwritable() {
    std::erase_if(tables_, [](const auto& entry) { return !entry.second.shape.Keyed(); });
}

void LoadedTables::Declare(const ColumnUse& use) {
    searched_.insert(use.searched.begin(), use.searched.end());
    sorted_.insert(use.sorted.begin(), use.sorted.end());
}

ResultSet LoadedTables::Whole(const Table& kept) {
    ResultSet out = ShapeOf(kept.shape);
    out.shared = kept.rows;
    out.rows.resize(static_cast<std::size_t>(kept.rows->Rows()));
    std::iota(out.rows.begin(), out.rows.end(), 0);
    return out;
}

ResultSet LoadedTables::Keep(const std::string& table, ResultSet whole, std::uint64_t version) {
    Prune();
    auto rows = std::make_shared<LoadedRows>(std::move(whole.cells), std::move(whole.ahead));
    whole.cells = CellStore();
    for (const std::string& column : searched_)
        if (const int c = ColumnOf(whole, column); c >= 0) rows->Prepare(c, LoadedRows::Use::Search);
    for (const std::string& column : sorted_)
        if (const int c = ColumnOf(whole, column); c >= 0) rows->Prepare(c, LoadedRows::Use::Sort);
    const Table& kept = tables_[table] = Table{std::move(whole), std::move(rows), version};
    return Whole(kept);
}

std::optional<ResultSet> LoadedTables::Answer(const Database& database, const std::string& sql,
                                              const Parameters& parameters, const Run& run) {
    const std::optional<sql::TableQuery> shape = sql::ReadTableQuery(sql);
    if (!shape) return std::nullopt;
    const std::optional<std::string> stored = database.FindTable(shape->table);
    if (!stored) return std::nullopt;
    const std::optional<std::uint64_t> version = database.TableVersion(*stored);
    if (!version) return std::nullopt;
    // The first searched column of the table, followed while it loads.
    const Follow follow = [&](const ResultSet& described) -> std::shared_ptr<IndexAhead> {
        if (described.table != *stored) return nullptr;
        for (const std::string& column : searched_)
            if (const int c = ColumnOf(described, column); c >= 0) return std::make_shared<IndexAhead>(c);
        return nullptr;
    };
    if (shape->column.empty()) {
        if (const Table* kept = Find(*stored, *version)) return Whole(*kept);
        Prune();
        ResultSet whole = run(sql, parameters, follow);
        if (whole.table != *stored) {  // a view: not kept
            whole.ahead.reset();
            return whole;
        }
        return Keep(*stored, std::move(whole), *version);
    }
    if (!Has(*stored, *version)) {
        Prune();
        ResultSet whole = run("SELECT * FROM " + sql::QuoteIdentifier(*stored), {}, follow);
        if (whole.table == *stored) Keep(*stored, std::move(whole), *version);
    }
    return Search(*stored, *shape, parameters, *version);
}

void LoadedTables::Apply(const ResultSet& result, const std::vector<RowChange>& changes, std::uint64_t before,
                         std::uint64_t after) {
    const auto it = tables_.find(result.table);
    if (it == tables_.end() || it->second.version != before) return;
    Table& kept = it->second;
    // The result's columns may be fewer than the table's, or in another order:
    // each written column is found in the kept table by its name there.
    const auto keptColumn = [&](int column) -> int {
        const std::string& origin = result.originColumns[static_cast<std::size_t>(column)];
        const auto& columns = kept.shape.originColumns;
        const auto found = std::find(columns.begin(), columns.end(), origin);
        return origin.empty() || found == columns.end() ? -1 : static_cast<int>(found - columns.begin());
    };
    // Each result column's place among the kept ones, found once.
    std::vector<int> place(result.columns.size());
    for (std::size_t c = 0; c < place.size(); ++c) place[c] = keptColumn(static_cast<int>(c));
    const int key = result.keyColumn >= 0 ? place[static_cast<std::size_t>(result.keyColumn)] : -1;
    // A table without a key column: its kept rows are found by the rowids read with them.
    const std::vector<std::int64_t>* rowids =
        result.keyColumn < 0 && result.rowids && result.rowidName == kept.shape.rowidName ? kept.shape.rowids.get() : nullptr;
    if (key < 0 && !rowids) return;
    const CellStore& cells = kept.rows->Cells();
    struct Write {
        int row, column;
        const rtl::Variant* value;
    };
    std::vector<Write> writes;
    // The row of each change's key. A price list's changes come in the order
    // of their keys, as the kept rows mostly are: they are found walking both
    // in step, the walk going on by halves. A key the walk does not find is
    // looked up in the rows by integer key (or rowid), made once at the first
    // such key.
    int walked = 0;
    std::unordered_map<std::int64_t, int> rows;
    // The integer key of kept row r (its rowid in a table without a key
    // column), where it has one.
    const auto integerAt = [&](int r) -> std::optional<std::int64_t> {
        if (rowids) return (*rowids)[static_cast<std::size_t>(r)];
        const rtl::Variant& value = cells.At(r, key);
        return value.IsInteger() ? std::optional<std::int64_t>(value.AsInteger()) : std::nullopt;
    };
    const auto rowOf = [&](const rtl::Variant& wanted) {
        if (!wanted.IsInteger()) {
            if (rowids) return -1;
            for (int r = 0; r < cells.Rows(); ++r)
                if (cells.At(r, key) == wanted) return r;
            return -1;
        }
        const std::int64_t k = wanted.AsInteger();
        // On from where the walk stands, by halves: a post on the last of a
        // million rows looks at twenty of them, not at every one before it.
        for (int high = cells.Rows(); walked < high;) {
            const int middle = walked + (high - walked) / 2;
            if (const auto at = integerAt(middle); at && *at < k) walked = middle + 1;
            else high = middle;
        }
        if (walked < cells.Rows() && integerAt(walked) == k) return walked;
        if (rows.empty())
            for (int r = 0; r < cells.Rows(); ++r)
                if (const auto at = integerAt(r)) rows.emplace(*at, r);
        const auto found = rows.find(k);
        return found == rows.end() ? -1 : found->second;
    };
    writes.reserve(changes.size());
    for (const RowChange& change : changes) {
        if (change.insert) return;  // a new row: the kept rows lack it
        const int row = rowOf(change.key);
        if (row < 0) return;
        for (std::size_t i = 0; i < change.columns.size(); ++i) {
            const int column = place[static_cast<std::size_t>(change.columns[i])];
            if (column < 0) return;
            writes.push_back({row, column, &change.values[i]});
        }
    }
    for (const Write& w : writes)
        if (!(cells.At(w.row, w.column) == *w.value)) kept.rows->Set(w.row, w.column, *w.value);
    kept.version = after;
}

const LoadedTables::Table* LoadedTables::Find(const std::string& table, std::uint64_t version) const {
    const auto it = tables_.find(table);
    return it != tables_.end() && it->second.version == version ? &it->second : nullptr;
}

bool LoadedTables::Has(const std::string& table, std::uint64_t version) const { return Find(table, version) != nullptr; }

int LoadedTables::ColumnOf(const ResultSet& shape, const std::string& column) {
    int found = -1;
    for (std::size_t c = 0; c < shape.columns.size(); ++c) {
        if (!sql::SameIdentifier(shape.columns[c], column)) continue;
        if (found >= 0) return -1;  // ambiguous: leave it to the engine
        found = static_cast<int>(c);
    }
    return found;
}

std::optional<ResultSet> LoadedTables::Search(const std::string& table, const sql::TableQuery& query,
                                              const Parameters& parameters, std::uint64_t version) const {
    const Table* kept = Find(table, version);
    if (!kept || query.column.empty()) return std::nullopt;
    const int column = ColumnOf(kept->shape, query.column);
    if (column < 0) return std::nullopt;
    searched_.insert(query.column);
    const std::string name = text::FoldCase(query.parameter);
    const auto it = std::find_if(parameters.begin(), parameters.end(),
                                 [&](const auto& p) { return text::FoldCase(p.first) == name; });
    if (it == parameters.end() || !it->second.IsText()) return std::nullopt;
    const text::LikePattern pattern(it->second.AsText(), 0);
    std::optional<std::vector<int>> rows = kept->rows->Search(column, pattern);
    if (!rows) return std::nullopt;
    ResultSet out = ShapeOf(kept->shape);
    out.shared = kept->rows;
    out.rows = std::move(*rows);
    return out;
}

}  // namespace ado
