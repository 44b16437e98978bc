#pragma once
// A minimal reading of SQL text, enough to find what the data layer needs
// without parsing SQL: `:name` parameter markers, and the table names that
// follow FROM and JOIN. String literals, quoted identifiers and comments are
// skipped, so a parameter-looking or table-looking piece of a literal is never
// touched.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ado::sql {

// The names of the `:name` markers, without the colon, in order of first
// appearance, each once.
std::vector<std::string> ParameterNames(std::string_view sql);

// `sql` with every table name after FROM or JOIN (and after commas of the same
// FROM list) replaced by the quoted name that `resolve` returns for it; a name
// for which `resolve` returns nothing, a schema-qualified name and a
// table-valued function are left as written. Nothing else of the text changes.
std::string ReplaceTableNames(std::string_view sql,
                              const std::function<std::optional<std::string>(const std::string& name)>& resolve);

// The two statements a catalogue sends about one table, recognised by their
// whole text: "SELECT * FROM t" (column empty) and
// "SELECT * FROM t WHERE c LIKE :p ORDER BY c [ASC]" (the same column twice,
// as written but unquoted; letter case of keywords ignored; a final `;`
// allowed). Anything else, a comment included, is nullopt.
struct TableQuery {
    std::string table;
    std::string column;
    std::string parameter;  // without the colon
};
std::optional<TableQuery> ReadTableQuery(std::string_view sql);

// `sql` with ` COLLATE <collation>` after every ORDER BY term that names no
// collation of its own (subqueries and window orders included), so that text
// is ordered by `collation` whatever the columns declare. Numbers are not
// affected by a collation, and a term that is a column number stays one.
std::string CollateOrderBy(std::string_view sql, std::string_view collation);

// Whether two identifiers name the same thing to SQLite: ASCII letter case
// ignored, nothing else.
bool SameIdentifier(std::string_view a, std::string_view b);
// The pieces of `sql` as the scanner reads them, spaces and comments left out:
// what a provider needs to rewrite text for an engine of another dialect
// without touching literals.
enum class PieceKind { Word, QuotedName, Literal, Parameter, Punct };
struct Piece {
    PieceKind kind;
    std::size_t begin, end;  // byte offsets in `sql`
};
std::vector<Piece> Pieces(std::string_view sql);

// Whether `word` is the SQL keyword `keyword` (upper case ASCII), regardless
// of letter case.
bool IsKeyword(std::string_view word, std::string_view keyword);

// What a Word, QuotedName or Literal piece stands for, quotes taken off and
// doubled quotes made single.
std::string Unquoted(std::string_view piece);

// `name` as an SQL identifier in double quotes.
std::string QuoteIdentifier(std::string_view name);

}  // namespace ado::sql
