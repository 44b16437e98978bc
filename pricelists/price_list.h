#pragma once
// What a price list does to the catalogue: its columns found by their
// headers, each line matched to a product of its category by name, and the
// plan that results (added, changed, unchanged, refused), with its report.
// Nothing here touches a database: the products come in, the plan goes out.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/categories.h"
#include "pricelists/sheet.h"
#include "rtl/variant.h"

namespace pricelists {

// The catalogue columns a price list can give.
enum class Field { Name, Price, Quantity, Description, Category };
// The catalogue column's name ("Цена"); Category has none and gives "Категория".
std::string_view FieldColumn(Field field);
// The same as a word inside a sentence of the report: "цена".
std::string_view FieldWord(Field field);

// The category named by its list text, its button caption or its table, in
// any letter case and with the blanks around it ignored; nullptr if none.
const catalogue::Category* FindCategory(std::string_view text);
// "«Акустика», «Материнские платы», …": for messages.
std::string CategoryNames();

// A product's name as lines are matched by: letter case, ё and е, blanks
// around it and runs of blanks inside it do not count.
std::string MatchKey(std::string_view name);

// The header line of a sheet and the cell each field is in (-1: not given).
struct Header {
    int line = 0;  // as Line::number
    int index = 0;  // in Sheet::lines
    int column[5] = {-1, -1, -1, -1, -1};  // by Field
    std::vector<std::string> titles;        // the cells of the header line, as written
    std::vector<std::string> ignored;       // titles of columns no field takes
    int Column(Field f) const { return column[static_cast<int>(f)]; }
};
// Finds the header among the first lines (a supplier's title may stand above
// it): the first line naming a product-name column and at least one of price,
// quantity and description, by the headers the man page lists, in any case.
// Raises EPriceListFile naming the file when there is none or a field's
// column appears twice.
Header FindHeader(const Sheet& sheet, const std::string& fileName);

// A product as the catalogue holds it.
struct Product {
    rtl::Variant key;
    std::string name;
    rtl::Variant price, quantity, description;  // as stored: what a write checks is still there
};

struct Problem {
    std::string column;  // as the file's header writes it
    std::string reason;  // Russian
};

// One value a line gives, before and after (before is Null for an addition).
struct Change {
    Field field;
    rtl::Variant before, after;
};

struct Action {
    enum class Kind { Add, Change, Unchanged, Refused, Skipped };
    Kind kind = Kind::Refused;
    int line = 0;
    const catalogue::Category* category = nullptr;
    std::string name;            // the stored one for a match, the file's (trimmed) for an addition
    rtl::Variant key;            // of the product matched
    std::vector<Change> changes;  // Add: every value given; Change: those that differ
    std::vector<Problem> problems;  // Refused
};

struct Plan {
    std::string file;
    std::string format;  // Sheet::format
    int headerLine = 0;
    std::vector<std::string> ignored;
    std::vector<Action> actions;  // in line order
    int Count(Action::Kind kind) const;
};

struct PlanOptions {
    const catalogue::Category* category = nullptr;  // --category; null: each line's Категория
};

// The products of a category, in any order, as the catalogue holds them now.
using ProductsOf = std::function<const std::vector<Product>&(const catalogue::Category&)>;

class ProductIndex;
class PlanLines;
// The index of a category's products (below).
using IndexOf = std::function<ProductIndex&(const catalogue::Category&)>;
// Matches the lines to the products of their categories, asking `indexOf`
// for each category a line names, in the order the lines first name them.
Plan MakePlan(PlanLines lines, const IndexOf& indexOf);

// The products of one category by the key lines are matched by (MatchKey),
// made in parts on threads; what a plan looks its lines up in. The products
// must stay as they are while the index lives. One plan uses an index: it
// notes there which lines named which products.
class ProductIndex {
public:
    explicit ProductIndex(const std::vector<Product>& products, std::size_t room = 0);  // room: for keys lines add
    ProductIndex(ProductIndex&&) noexcept;
    ~ProductIndex();

private:
    friend Plan MakePlan(PlanLines lines, const IndexOf& indexOf);
    struct Table;
    std::unique_ptr<Table> table_;
};

// The lines of a sheet read for a plan, before any product is looked at:
// the header found, each line's cells checked, its category found, its
// values read and its name keyed, in parts on threads. The sheet must outlive
// the lines (a sheet moves without moving its cells). Raises EPriceListFile
// as MakePlan does for the file.
class PlanLines {
public:
    PlanLines(const Sheet& sheet, const std::string& fileName, const PlanOptions& options);
    PlanLines(PlanLines&&) noexcept;
    ~PlanLines();

private:
    friend Plan MakePlan(PlanLines lines, const IndexOf& indexOf);
    struct Read;
    std::unique_ptr<Read> read_;
};

// Matches every line after the header to the products. Raises EPriceListFile
// when the file has no header, or names no category while `options` names
// none.
Plan MakePlan(const Sheet& sheet, const std::string& fileName, const PlanOptions& options, const ProductsOf& products);

// The report as the commands print it, in Russian: the file, then each line
// that adds, changes or is refused (its line number, category, name, old and
// new values; its column and reason), the count of those unchanged or of
// another category, and the totals.
std::string Report(const Plan& plan);

// A value as the report shows it: an amount with its decimal comma, text in
// «», Null as "пусто".
std::string Shown(Field field, const rtl::Variant& value);

}  // namespace pricelists
