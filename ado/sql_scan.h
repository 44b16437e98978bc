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

// `name` as an SQL identifier in double quotes.
std::string QuoteIdentifier(std::string_view name);

}  // namespace ado::sql
