/*
 * Looks categories up by exact text in the fixed table and builds two texts: the catalogue's
 * connection string and the CREATE TABLE statement of a category. Both builders wrap the value
 * they are given in double quotes and double each quote within it. A lookup hands back a pointer
 * into kCategories itself, valid for the whole run and not to be freed.
 */
#include "catalogue/categories.h"

#include <algorithm>

namespace catalogue {

namespace {

template <class Member>
const Category* FindBy(Member member, std::string_view value) {
    auto it = std::find_if(kCategories.begin(), kCategories.end(), [&](const Category& c) { return c.*member == value; });
    return it == kCategories.end() ? nullptr : &*it;
}

}  // namespace

std::string CatalogueConnectionString(const std::string& server, const std::string& file) {
    const auto quoted = [](const std::string& value) {
        std::string q = "\"";
        // The value a"b becomes "a""b", so a quote or semicolon in it cannot end the Data Source
        // part early.
        for (char c : value) q += c == '"' ? std::string("\"\"") : std::string(1, c);
        return q + "\"";
    };
    // A server wins even when a file is given too.
    if (!server.empty()) return "Provider=PostgreSQL;Data Source=" + quoted(server);
    if (file.empty()) return std::string(kConnectionString);
    return "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + quoted(file);
}

std::string CategoryTableSql(std::string_view table) {
    std::string quoted = "\"";
    for (char c : table) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    quoted += '"';
    // Text columns COLLATE NOCASE, which other SQLite tools know; our
    // connections order text by a collation of their own whatever the columns
    // declare (docs/catalogue-schema.md).
    return "CREATE TABLE " + quoted +
           " (\"Код\" INTEGER PRIMARY KEY, \"Наименование\" TEXT NOT NULL COLLATE NOCASE, \"Цена\" NUMERIC, "
           "\"Количество\" INTEGER, \"Описание\" TEXT COLLATE NOCASE, \"Photo\" TEXT COLLATE NOCASE)";
}

const Category* FindByListText(std::string_view listText) { return FindBy(&Category::listText, listText); }
const Category* FindByTable(std::string_view table) { return FindBy(&Category::table, table); }

// Keeps index and position equal, so kCategories[i] is the category at list position i.
static_assert([] {
    for (std::size_t i = 0; i < kCategories.size(); ++i)
        if (kCategories[i].position != static_cast<int>(i)) return false;
    return true;
}(), "categories are listed in position order");

}  // namespace catalogue
