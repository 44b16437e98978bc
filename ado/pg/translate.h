#pragma once
// The layer's SQL (as the windows and the file provider write it) made into a
// statement the server runs with the same meaning:
// - table names after FROM/JOIN looked up regardless of letter case and
//   quoted as stored, and unquoted column names of those tables likewise (the
//   server folds unquoted ASCII names to lower case, the file ignores case);
// - `:name` markers become $1, $2, … with their values bound, never spliced;
// - `x LIKE :p [ESCAPE 'c']` becomes a regular expression match whose pattern
//   is made from the value on the client (ado/text/text.h LikeSteps), so the server
//   matches exactly the rows the file's LIKE does: letter case ignored by
//   simple case folding, `%` and `_` as wildcards, no escape unless asked;
// - a plain SELECT * (or a list of columns) over one table ends its ORDER BY
//   with the table's key, or gains ORDER BY key: the file returns rows of
//   equal sort value, and rows without any order, by key, and the server must
//   not return them in the order it happens to store them;
// - an ORDER BY term that is a text column sorts in the Russian dictionary
//   order (COLLATE "ru-x-icu", ICU's as the file's), NULL first going up and
//   last going down, as in the file, whatever the table declares.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ado/provider.h"

namespace ado::pg {

// What the translation needs to know of a table.
struct TableShape {
    std::string name;                  // as stored
    std::vector<std::string> columns;  // as stored
    std::string key;                   // the integer primary key column, "" if none
    std::map<int, std::string> numbered;  // columns by the server's column number
    std::vector<std::string> texts;       // the columns holding text
    unsigned oid = 0;                     // the server's identifier of the table
};

struct Catalogue {
    // The stored name of the table called `name` regardless of case, if any.
    std::function<std::optional<std::string>(const std::string& name)> findTable;
    // The shape of a table by its stored name (null if it cannot be read).
    std::function<const TableShape*(const std::string& stored)> shape;
};

struct Statement {
    std::string text;
    std::vector<std::optional<std::string>> values;  // $1.. as text; nullopt for NULL
};

// Raises EDatabaseError (naming `who`) for a parameter without a value, a
// marker the server could not take, or a LIKE whose pattern is neither a
// parameter nor a literal.
Statement Translate(std::string_view sql, const Parameters& parameters, const std::string& who, const Catalogue& catalogue);

// The POSIX regular expression (as the server's `~` takes it) that matches
// exactly the texts the LIKE pattern matches.
std::string LikeToRegex(std::string_view pattern, char32_t escape);

// A value as the server reads it in text form: numbers with a point.
std::optional<std::string> ServerText(const rtl::Variant& value);

}  // namespace ado::pg
