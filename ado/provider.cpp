/*
 * Keeps the registry that maps provider names to openers, and builds the SQL and the messages for
 * writing edited rows back. The UPDATE and INSERT builders both go through WrittenColumns, which
 * raises an error before any text exists if the rows cannot be traced to one table by key, and
 * through KeyName, which chooses between key column and rowid. MakeWriteStatements calls them for
 * a whole batch and shares texts between neighbouring changes. Parameters are numbered by
 * position, so values must be bound in the order the builders use.
 */
#include "ado/provider.h"

#include <algorithm>

#include "ado/dataset/db.h"
#include "ado/sql_scan.h"
#include "rtl/textutils.h"

namespace ado {

namespace {

using rtl::AsciiLower;

struct Registered {
    std::string name;    // as registered, for messages
    std::string folded;  // ASCII lower case, for look-up
    ProviderOpen open;
};

// A static inside a function is built at the first call, so a provider can register even during
// another file's static initialisation.
std::vector<Registered>& Registry() {
    static std::vector<Registered> registry;
    return registry;
}

}  // namespace

void RegisterProvider(const std::string& name, ProviderOpen open) {
    auto& registry = Registry();
    const std::string folded = AsciiLower(name);
    auto it = std::find_if(registry.begin(), registry.end(), [&](const Registered& r) { return r.folded == folded; });
    // Replacing the opener keeps the entry's place and first spelling: registering "postgresql"
    // after "PostgreSQL" still lists "PostgreSQL".
    if (it != registry.end())
        it->open = std::move(open);
    else
        registry.push_back({name, folded, std::move(open)});
}

const ProviderOpen* FindProvider(const std::string& name) {
    const std::string folded = AsciiLower(name);
    // The pointer returned leads into the registry's vector, so it holds only until another
    // provider is registered, which may move the entries.
    for (const Registered& r : Registry())
        if (r.folded == folded) return &r.open;
    return nullptr;
}

std::vector<std::string> ProviderNames() {
    std::vector<std::string> names;
    for (const Registered& r : Registry()) names.push_back(r.name);
    return names;
}

ResultSet Database::FirstRow(const std::string& table, const std::string& who) const {
    return Query("SELECT * FROM " + sql::QuoteIdentifier(table) + " LIMIT 1", {}, who);
}

namespace {

// The checks every written statement makes: the rows are tied to one table
// by its key, and no column written is computed by the query. Returns the
// quoted origin column of each of `columns`.
std::vector<std::string> WrittenColumns(const ResultSet& result, const std::vector<int>& columns, bool keyed,
                                        const std::string& who, const std::string& keyKind) {
    // An update passes `keyed` as false when its row's key is Null; an insert and
    // CheckRowsWritable have no row key to test and pass true. These checks come before the loop
    // so that they also run for an empty `columns`, which is what CheckRowsWritable passes.
    if (result.table.empty() || !keyed)
        throw EDatabaseError("Запись набора данных «" + who + "» нельзя сохранить: строки не связаны с одной таблицей "
                             "по ключу (" + keyKind + ")");
    if (!result.Keyed())
        throw EDatabaseError("Запись набора данных «" + who + "» нельзя сохранить: у таблицы «" + result.table +
                             "» нет ключа, по которому программа находит её строку (" + keyKind +
                             "). Ничего не изменено.");
    std::vector<std::string> quoted;
    for (int column : columns) {
        const std::string& origin = result.originColumns[static_cast<std::size_t>(column)];
        if (origin.empty())
            throw EDatabaseError("Поле «" + result.columns[static_cast<std::size_t>(column)] + "» набора данных «" +
                                 who + "» вычисляется запросом и не может быть изменено");
        quoted.push_back(sql::QuoteIdentifier(origin));
    }
    return quoted;
}

// What the WHERE of a row's statement names it by: its key column, or its rowid.
std::string KeyName(const ResultSet& result) {
    // A negative keyColumn marks rows known by their rowid. rowidName goes into the statement
    // unquoted; a key column is quoted under its name in the table, which may differ from its name
    // in the result.
    if (result.keyColumn < 0) return result.rowidName;
    return sql::QuoteIdentifier(result.originColumns[static_cast<std::size_t>(result.keyColumn)]);
}

std::string Parameter(char placeholder, std::size_t number) { return placeholder + std::to_string(number); }

}  // namespace

void Database::CheckWritable(const std::string& who) const {
    if (ReadOnly()) throw EDatabaseError("База данных «" + Name() + "» открыта только для чтения (набор данных «" + who + "»)");
}

void Database::CheckRowsWritable(const ResultSet& result, const std::string& who) const {
    CheckWritable(who);
    WrittenColumns(result, {}, true, who, KeyKind());
}

std::string UpdateRowStatement(const ResultSet& result, const rtl::Variant& key, const std::vector<int>& columns,
                               const std::string& who, const std::string& keyKind, char placeholder,
                               const SameValue* same) {
    const std::vector<std::string> names = WrittenColumns(result, columns, !key.IsNull(), who, keyKind);
    // With '$', two columns and originals, the values take $1 and $2, the key $3 and the originals
    // $4 and $5.
    const std::size_t n = names.size();
    std::string update = "UPDATE " + sql::QuoteIdentifier(result.table) + " SET ";
    for (std::size_t i = 0; i < n; ++i) update += (i ? ", " : "") + names[i] + " = " + Parameter(placeholder, i + 1);
    update += " WHERE " + KeyName(result) + " = " + Parameter(placeholder, n + 1);
    // With the originals in the WHERE, a row changed elsewhere matches nothing, so the update
    // touches no row instead of overwriting the other change.
    if (same)
        for (std::size_t i = 0; i < n; ++i)
            update += " AND " + names[i] + " " + same->is + " " + Parameter(placeholder, n + 2 + i) + same->after;
    return update;
}

std::string InsertRowStatement(const ResultSet& result, const std::vector<int>& columns, const std::string& who,
                               const std::string& keyKind, char placeholder) {
    const std::vector<std::string> names = WrittenColumns(result, columns, true, who, keyKind);
    const std::string table = sql::QuoteIdentifier(result.table), key = KeyName(result);
    // A row known by its rowid gets the one the engine gives it.
    const bool byRowid = result.keyColumn < 0;
    // If the largest key is 41 the new row gets 42. In an empty table max is NULL, coalesce makes
    // it 0 and the row gets 1.
    std::string into = byRowid ? "" : key, values = byRowid ? "" : "(SELECT coalesce(max(" + key + "), 0) + 1 FROM " + table + ")";
    for (std::size_t i = 0; i < names.size(); ++i) {
        into += (into.empty() ? "" : ", ") + names[i];
        values += (values.empty() ? "" : ", ") + Parameter(placeholder, i + 1);
    }
    // `into` is empty only for a row known by its rowid with no columns given; an empty pair of
    // brackets would not be valid SQL there.
    const std::string rows = into.empty() ? " DEFAULT VALUES" : " (" + into + ") VALUES (" + values + ")";
    return "INSERT INTO " + table + rows + " RETURNING " + key;
}

WriteStatements MakeWriteStatements(const std::vector<Database::TableChanges>& tables, const std::string& who,
                                    const std::string& keyKind, char placeholder, const SameValue& same) {
    WriteStatements statements;
    statements.of.resize(tables.size());
    for (std::size_t t = 0; t < tables.size(); ++t) {
        const ResultSet& result = *tables[t].result;
        // Starts afresh for each table, because a text names its table and cannot serve another.
        const RowChange* last = nullptr;  // the change the last text was built for
        for (const RowChange& change : tables[t].changes) {
            // An UPDATE of no columns would have an empty SET list, so none is built. `last` stays
            // as it was, so the changes on either side can still share a text. An insert without
            // columns goes on, since it still creates a row.
            if (!change.insert && change.columns.empty()) {
                statements.of[t].push_back(-1);
                continue;
            }
            // An update with a Null key never counts as alike. It has to reach UpdateRowStatement,
            // whose check raises the error that sharing a text would skip.
            const bool alike = last && last->insert == change.insert && last->columns == change.columns &&
                               last->originals.empty() == change.originals.empty() &&
                               (change.insert || !change.key.IsNull());
            if (!alike) {
                statements.texts.push_back(
                    change.insert ? InsertRowStatement(result, change.columns, who, keyKind, placeholder)
                                  : UpdateRowStatement(result, change.key, change.columns, who, keyKind, placeholder,
                                                       change.originals.empty() ? nullptr : &same));
                last = &change;
            }
            // Texts are numbered across all tables. Updates of columns {1}, {1}, {2} with keys and
            // no originals get 0, 0, 1, and the next table's first text is 2.
            statements.of[t].push_back(static_cast<int>(statements.texts.size()) - 1);
        }
    }
    return statements;
}

std::string RowByKeyStatement(const ResultSet& result, char placeholder) {
    std::string select = "SELECT ";
    // NULL holds the place of a computed column, so that positions match the result's columns;
    // ConflictError indexes the stored row by them.
    for (std::size_t c = 0; c < result.columns.size(); ++c)
        select += (c ? ", " : "") + (result.originColumns[c].empty() ? std::string("NULL")
                                                                      : sql::QuoteIdentifier(result.originColumns[c]));
    return select + " FROM " + sql::QuoteIdentifier(result.table) + " WHERE " + KeyName(result) + " = " +
           Parameter(placeholder, 1);
}

EUpdateConflict ConflictError(const ResultSet& result, const RowChange& change,
                              std::optional<std::vector<rtl::Variant>> stored) {
    const std::string keyName =
        result.keyColumn >= 0 ? result.columns[static_cast<std::size_t>(result.keyColumn)] : result.rowidName;
    const std::string row = "Запись таблицы «" + result.table + "» (" + keyName + " " + change.key.ToString() + ")";
    if (!stored)
        return EUpdateConflict(row + " удалена в другом месте, пока её изменяли здесь. Изменение не сохранено.",
                               std::nullopt);
    std::string now;
    for (std::size_t i = 0; i < change.columns.size(); ++i) {
        const auto column = static_cast<std::size_t>(change.columns[i]);
        // A column that still holds its original is left out of the message. Without originals,
        // every changed column is listed. `stored` needs a value for each result column, as it is
        // indexed by result column.
        if (i < change.originals.size() && (*stored)[column] == change.originals[i]) continue;
        now += (now.empty() ? "" : ", ") + ("«" + result.columns[column] + "» — «" + DisplayText((*stored)[column]) + "»");
    }
    return EUpdateConflict(row + " изменена в другом месте, пока её изменяли здесь: сейчас сохранено " + now +
                               ". Изменение не сохранено; показаны сохранённые значения.",
                           std::move(stored));
}

std::optional<std::uint64_t> Database::TableVersion(const std::string& table) const {
    (void)table;
    return std::nullopt;
}

}  // namespace ado
