#pragma once
// The shop's product categories: one table per category in the database file,
// one list item and one button per category in the catalogue window. Every
// string is letter for letter what the file and the window use.

#include <array>
#include <string>
#include <string_view>

namespace catalogue {

struct Category {
    int position;                // in the category list, from 0
    std::string_view listText;   // the list item
    std::string_view table;      // the table in the database file
    std::string_view button;     // the button's component name
    std::string_view caption;    // the button's caption
    std::string_view handler;    // the button's OnClick handler
    std::string_view query;      // the text the handler runs
};

// In list order. The caption "Материнсские платы" is spelt so on purpose.
inline constexpr std::array<Category, 10> kCategories{{
    {0, "Акустика", "Акустика", "Button2", "Акустика", "Button2Click", "Select * FROM Акустика"},
    {1, "Материнские платы", "Материнки", "Button1", "Материнсские платы", "Button1Click", "Select * FROM Материнки"},
    {2, "Видеокарты", "Видеокарты", "Button3", "Видеокарты", "Button3Click", "Select * FROM Видеокарты"},
    {3, "Винчестеры", "Винчестеры", "Button4", "Винчестеры", "Button4Click", "Select * FROM Винчестеры"},
    {4, "Мониторы", "Мониторы", "Button7", "Мониторы", "Button7Click", "Select * FROM Мониторы"},
    {5, "Клавиатуры", "Клавиатуры", "Button5", "Клавиатуры", "Button5Click", "Select * FROM Клавиатуры"},
    {6, "Корпуса", "Корпуса", "Button6", "Корпуса", "Button6Click", "Select * FROM Корпуса"},
    {7, "Процессоры", "Процессоры", "Button10", "Процессоры", "Button10Click", "Select * FROM Процессоры"},
    {8, "Мыши", "Мыши", "Button8", "Мыши", "Button8Click", "Select * FROM Мыши"},
    {9, "ОЗУ", "ОЗУ", "Button9", "ОЗУ", "Button9Click", "Select * FROM ОЗУ"},
}};

// The category whose button is the component `button` ("Button7"), found while
// compiling: a name no button has does not compile.
consteval const Category& ByButton(std::string_view button) {
    for (const Category& c : kCategories)
        if (c.button == button) return c;
    throw "no category has this button";
}

// Every one of Button1 … Button10 belongs to exactly one category.
static_assert([] {
    constexpr std::array<std::string_view, 10> kButtons{"Button1", "Button2", "Button3", "Button4", "Button5",
                                                        "Button6", "Button7", "Button8", "Button9", "Button10"};
    for (std::string_view button : kButtons) {
        int owners = 0;
        for (const Category& c : kCategories) owners += c.button == button ? 1 : 0;
        if (owners != 1) return false;
    }
    return true;
}(), "each category button appears once");

// The columns of every category table that the window shows.
inline constexpr std::string_view kNameColumn = "Наименование";
inline constexpr std::string_view kPriceColumn = "Цена";
inline constexpr std::string_view kQuantityColumn = "Количество";
inline constexpr std::string_view kDescriptionColumn = "Описание";
inline constexpr std::string_view kPhotoColumn = "Photo";

inline constexpr std::string_view kDatabaseFile = "варбан.mdb";
inline constexpr std::string_view kConnectionString = "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=варбан.mdb";
// Pictures are named in the Photo column relative to this folder (of the
// working directory), with "\" or "/" between folders.
inline constexpr std::string_view kPhotoDirectory = "photo";

// The connection string the catalogue opens: with `server` (the `database`
// setting) that PostgreSQL server; otherwise the file `file`, by default
// kDatabaseFile in the working directory (kConnectionString). Each value is
// quoted whole (a quote in it doubled), so that nothing in a server's text or
// a path can pose as another part.
std::string CatalogueConnectionString(const std::string& server, const std::string& file = {});

// The CREATE TABLE statement of a category table named `table`, as our files
// declare it (docs/catalogue-schema.md): the sample and benchmark catalogues,
// the converters and the tests all write their tables through it.
std::string CategoryTableSql(std::string_view table);

// The category whose list item reads `listText`, or nullptr.
const Category* FindByListText(std::string_view listText);
// The category whose table is `table` (exact name), or nullptr.
const Category* FindByTable(std::string_view table);

}  // namespace catalogue
