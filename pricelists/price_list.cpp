#include "pricelists/price_list.h"

#include <map>
#include <unordered_map>

#include "ado/text/text.h"
#include "pricelists/amounts.h"
#include "rtl/textutils.h"

namespace pricelists {

namespace {

constexpr int kFields = 5;
// How far down a supplier's title rows may push the header.
constexpr int kHeaderSearchLines = 20;

// Blanks made one plain space, none around: what headers and names are
// compared by (no-break spaces included, as spreadsheets write them).
std::string CollapseBlanks(std::string_view text) {
    std::string out;
    bool blank = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const bool nbsp = c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xA0;
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || nbsp) {
            if (nbsp) ++i;
            blank = !out.empty();
            continue;
        }
        if (blank) out += ' ', blank = false;
        out += static_cast<char>(c);
    }
    return out;
}

// The headers each field is known by, folded.
struct Known {
    Field field;
    std::string_view header;
};
constexpr Known kHeaders[] = {
    {Field::Name, "наименование"},   {Field::Name, "название"},      {Field::Name, "товар"},
    {Field::Name, "наименование товара"},
    {Field::Price, "цена"},          {Field::Price, "цена, руб."},   {Field::Price, "цена, руб"},
    {Field::Price, "цена руб."},     {Field::Price, "цена (руб.)"},  {Field::Price, "цена, ₽"},
    {Field::Price, "стоимость"},
    {Field::Quantity, "количество"}, {Field::Quantity, "кол-во"},    {Field::Quantity, "кол-во, шт."},
    {Field::Quantity, "остаток"},
    {Field::Description, "описание"},
    {Field::Category, "категория"},
};

std::optional<Field> FieldOf(std::string_view title) {
    const std::string folded = ado::text::FoldCase(CollapseBlanks(title));
    for (const Known& k : kHeaders)
        if (folded == k.header) return k.field;
    return std::nullopt;
}

std::string Quoted(std::string_view text) { return "«" + std::string(text) + "»"; }

std::string Shorten(std::string_view text, std::size_t characters) {
    std::string out;
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c & 0xC0) != 0x80 && count++ == characters) return out + "…";
        out += c == '\n' || c == '\r' ? ' ' : static_cast<char>(c);
    }
    return out;
}

}  // namespace

std::string_view FieldWord(Field field) {
    switch (field) {
    case Field::Name: return "наименование";
    case Field::Price: return "цена";
    case Field::Quantity: return "количество";
    case Field::Description: return "описание";
    case Field::Category: break;
    }
    return "категория";
}

std::string_view FieldColumn(Field field) {
    switch (field) {
    case Field::Name: return catalogue::kNameColumn;
    case Field::Price: return catalogue::kPriceColumn;
    case Field::Quantity: return catalogue::kQuantityColumn;
    case Field::Description: return catalogue::kDescriptionColumn;
    case Field::Category: break;
    }
    return "Категория";
}

const catalogue::Category* FindCategory(std::string_view text) {
    const std::string folded = ado::text::FoldCase(CollapseBlanks(text));
    if (folded.empty()) return nullptr;
    for (const catalogue::Category& c : catalogue::kCategories)
        if (folded == ado::text::FoldCase(c.listText) || folded == ado::text::FoldCase(c.caption) ||
            folded == ado::text::FoldCase(c.table))
            return &c;
    return nullptr;
}

std::string CategoryNames() {
    std::string names;
    for (const catalogue::Category& c : catalogue::kCategories) names += (names.empty() ? "" : ", ") + Quoted(c.listText);
    return names;
}

std::string MatchKey(std::string_view name) {
    std::string key = ado::text::FoldCase(CollapseBlanks(name));
    // ё (folded from Ё too) is е for matching: suppliers write either.
    for (std::size_t at; (at = key.find("ё")) != std::string::npos;) key.replace(at, 2, "е");
    return key;
}

Header FindHeader(const Sheet& sheet, const std::string& fileName) {
    const int lines = std::min<int>(static_cast<int>(sheet.lines.size()), kHeaderSearchLines);
    for (int i = 0; i < lines; ++i) {
        const Line& line = sheet.lines[static_cast<std::size_t>(i)];
        Header header;
        header.line = line.number;
        header.index = i;
        for (std::size_t c = 0; c < line.cells.size(); ++c) {
            const std::string& title = line.cells[c].text;
            header.titles.push_back(title);
            const auto field = FieldOf(title);
            if (!field) {
                if (!rtl::Trim(title).empty()) header.ignored.push_back(title);
                continue;
            }
            int& column = header.column[static_cast<int>(*field)];
            if (column >= 0)
                throw EPriceListFile("Файл «" + fileName + "», строка " + std::to_string(line.number) + ": столбцы " +
                                     Quoted(line.cells[static_cast<std::size_t>(column)].text) + " и " + Quoted(title) +
                                     " означают одно и то же; оставьте один");
            column = static_cast<int>(c);
        }
        if (header.Column(Field::Name) >= 0 &&
            (header.Column(Field::Price) >= 0 || header.Column(Field::Quantity) >= 0 ||
             header.Column(Field::Description) >= 0))
            return header;
    }
    std::string first = sheet.lines.empty() ? std::string("файл пуст") : "первая строка: ";
    if (!sheet.lines.empty()) {
        std::string cells;
        for (const Cell& c : sheet.lines.front().cells) cells += (cells.empty() ? "" : "; ") + c.text;
        first += Quoted(Shorten(cells, 80));
    }
    throw EPriceListFile("Файл «" + fileName + "»: не найдена строка заголовков. Нужен столбец «Наименование» "
                         "(или «Название», «Товар») и хотя бы один из «Цена», «Количество», «Описание»; " + first);
}

int Plan::Count(Action::Kind kind) const {
    int n = 0;
    for (const Action& a : actions) n += a.kind == kind;
    return n;
}

Plan MakePlan(const Sheet& sheet, const std::string& fileName, const PlanOptions& options, const ProductsOf& productsOf) {
    const Header header = FindHeader(sheet, fileName);
    if (!options.category && header.Column(Field::Category) < 0)
        throw EPriceListFile("Файл «" + fileName + "»: нет столбца «Категория»; укажите категорию ключом --category");
    Plan plan;
    plan.file = fileName;
    plan.format = sheet.format;
    plan.headerLine = header.line;
    plan.ignored = header.ignored;

    int width = 0;  // cells a line needs for every field it gives
    for (int f = 0; f < kFields; ++f) width = std::max(width, header.column[f] + 1);

    // Products of each category by match key, built once per category used.
    std::map<const catalogue::Category*, std::unordered_multimap<std::string, const Product*>> byKey;
    // The line that first named each product (by category and key).
    std::map<std::pair<const catalogue::Category*, std::string>, int> seen;

    for (std::size_t i = static_cast<std::size_t>(header.index) + 1; i < sheet.lines.size(); ++i) {
        const Line& line = sheet.lines[i];
        Action action;
        action.kind = Action::Kind::Add;  // until a problem or a match says otherwise
        action.line = line.number;
        auto cell = [&](Field f) -> const Cell* {
            const int c = header.Column(f);
            if (c < 0 || static_cast<std::size_t>(c) >= line.cells.size()) return nullptr;
            return &line.cells[static_cast<std::size_t>(c)];
        };
        auto title = [&](Field f) { return header.titles[static_cast<std::size_t>(header.Column(f))]; };
        auto refuse = [&](std::string column, std::string reason) {
            action.kind = Action::Kind::Refused;
            action.problems.push_back({std::move(column), std::move(reason)});
        };

        if (sheet.everyCellWritten && static_cast<int>(line.cells.size()) < width) {
            refuse("", "в строке " + std::to_string(line.cells.size()) + " ячеек из " + std::to_string(width) +
                           " (строка оборвана или разделитель не тот)");
            plan.actions.push_back(std::move(action));
            continue;
        }
        if (sheet.everyCellWritten && line.cells.size() > header.titles.size()) {
            bool extra = false;
            for (std::size_t c = header.titles.size(); c < line.cells.size(); ++c) extra = extra || !line.cells[c].text.empty();
            if (extra) {
                refuse("", "в строке больше ячеек, чем столбцов в заголовке (разделитель внутри значения без кавычек?)");
                plan.actions.push_back(std::move(action));
                continue;
            }
        }

        // The category.
        const Cell* categoryCell = cell(Field::Category);
        const std::string categoryText = categoryCell ? rtl::Trim(categoryCell->text) : std::string();
        if (options.category) {
            action.category = options.category;
            if (!categoryText.empty() && FindCategory(categoryText) != options.category) {
                if (FindCategory(categoryText)) {
                    action.kind = Action::Kind::Skipped;
                    plan.actions.push_back(std::move(action));
                    continue;
                }
                refuse(title(Field::Category), "категории " + Quoted(categoryText) + " нет; есть " + CategoryNames());
            }
        } else if (categoryText.empty()) {
            refuse(title(Field::Category), "категория не указана");
        } else if (!(action.category = FindCategory(categoryText))) {
            refuse(title(Field::Category), "категории " + Quoted(categoryText) + " нет; есть " + CategoryNames());
        }

        // The values the line gives.
        const Cell* nameCell = cell(Field::Name);
        action.name = nameCell ? rtl::Trim(nameCell->text) : std::string();
        if (action.name.empty()) refuse(title(Field::Name), "наименование не указано");

        std::vector<Change> given;
        if (const Cell* c = cell(Field::Price); c && !rtl::Trim(c->text).empty()) {
            std::string why;
            const auto amount = c->number ? AmountFromStoredNumber(c->text, &why) : ParseAmount(c->text, &why);
            if (amount) given.push_back({Field::Price, {}, AmountValue(*amount)});
            else refuse(title(Field::Price), Quoted(c->text) + " — " + why);
        }
        if (const Cell* c = cell(Field::Quantity); c && !rtl::Trim(c->text).empty()) {
            std::string why;
            auto amount = c->number ? AmountFromStoredNumber(c->text, &why) : ParseAmount(c->text, &why);
            std::optional<std::int64_t> quantity;
            if (amount) quantity = QuantityFromAmount(*amount, &why);
            if (quantity) given.push_back({Field::Quantity, {}, rtl::Variant(*quantity)});
            else refuse(title(Field::Quantity), Quoted(c->text) + " — " + why);
        }
        if (const Cell* c = cell(Field::Description); c && !c->text.empty())
            given.push_back({Field::Description, {}, rtl::Variant(c->text)});

        if (action.kind == Action::Kind::Refused) {
            plan.actions.push_back(std::move(action));
            continue;
        }

        // The product it names.
        const std::string key = MatchKey(action.name);
        const auto [first, inserted] = seen.emplace(std::make_pair(action.category, key), line.number);
        if (!inserted) {
            refuse(title(Field::Name), "товар " + Quoted(action.name) + " уже есть в строке " + std::to_string(first->second));
            plan.actions.push_back(std::move(action));
            continue;
        }
        auto [indexed, fresh] = byKey.try_emplace(action.category);
        if (fresh)
            for (const Product& p : productsOf(*action.category)) indexed->second.emplace(MatchKey(p.name), &p);
        const auto [begin, end] = indexed->second.equal_range(key);
        std::vector<const Product*> matches;
        for (auto it = begin; it != end; ++it) matches.push_back(it->second);
        if (matches.size() > 1) {
            std::string which;
            for (const Product* p : matches)
                which += (which.empty() ? "" : ", ") + Quoted(p->name) + " (код " + p->key.ToString() + ")";
            refuse(title(Field::Name), "подходит больше одного товара: " + which);
        } else if (matches.empty()) {
            action.kind = Action::Kind::Add;
            action.changes = std::move(given);
        } else {
            const Product& p = *matches.front();
            action.key = p.key;
            action.name = p.name;
            for (Change& c : given) {
                const rtl::Variant& stored = c.field == Field::Price      ? p.price
                                             : c.field == Field::Quantity ? p.quantity
                                                                          : p.description;
                bool same;
                if (c.field == Field::Description) {
                    same = stored.IsText() && stored.AsText() == c.after.AsText();
                } else {
                    const auto amount = StoredAmount(stored);
                    same = amount && StoredAmount(c.after) == amount;
                }
                if (!same) action.changes.push_back({c.field, stored, c.after});
            }
            action.kind = action.changes.empty() ? Action::Kind::Unchanged : Action::Kind::Change;
        }
        plan.actions.push_back(std::move(action));
    }
    return plan;
}

std::string Shown(Field field, const rtl::Variant& value) {
    if (value.IsNull()) return "пусто";
    if (field == Field::Price) {
        const auto amount = StoredAmount(value);
        return amount ? FormatAmount(*amount) : Quoted(value.ToString());
    }
    if (field == Field::Description || field == Field::Name) return Quoted(Shorten(value.ToString(), 60));
    return value.ToString();
}

std::string Report(const Plan& plan) {
    using Kind = Action::Kind;
    std::string out = "Прайс-лист «" + plan.file + "» (" + plan.format + "), заголовок в строке " +
                      std::to_string(plan.headerLine) + ".\n";
    if (!plan.ignored.empty()) {
        out += "Не используются столбцы:";
        for (const std::string& t : plan.ignored) out += " " + Quoted(t);
        out += ".\n";
    }
    auto where = [](const Action& a) {
        std::string s = "  строка " + std::to_string(a.line);
        if (a.category) s += ", " + std::string(a.category->listText);
        return s;
    };
    auto section = [&](Kind kind, const char* title) {
        const int n = plan.Count(kind);
        if (n == 0) return;
        out += std::string(title) + " (" + std::to_string(n) + "):\n";
        for (const Action& a : plan.actions) {
            if (a.kind != kind) continue;
            out += where(a) + ": " + Quoted(a.name);
            std::string values;
            for (const Change& c : a.changes) {
                values += (values.empty() ? "" : "; ") + std::string(FieldWord(c.field)) + " ";
                values += kind == Kind::Add ? Shown(c.field, c.after) : Shown(c.field, c.before) + " → " + Shown(c.field, c.after);
            }
            out += (values.empty() ? "" : " — " + values) + "\n";
        }
    };
    section(Kind::Add, "Добавить");
    section(Kind::Change, "Изменить");
    if (const int n = plan.Count(Kind::Refused)) {
        out += "Отклонено (" + std::to_string(n) + "):\n";
        for (const Action& a : plan.actions) {
            if (a.kind != Kind::Refused) continue;
            for (const Problem& p : a.problems)
                out += "  строка " + std::to_string(a.line) + (p.column.empty() ? "" : ", столбец " + Quoted(p.column)) +
                       ": " + p.reason + "\n";
        }
    }
    out += "Без изменений: " + std::to_string(plan.Count(Kind::Unchanged)) + ".\n";
    if (const int n = plan.Count(Kind::Skipped)) out += "Пропущено строк других категорий: " + std::to_string(n) + ".\n";
    out += "Итого: добавить " + std::to_string(plan.Count(Kind::Add)) + ", изменить " +
           std::to_string(plan.Count(Kind::Change)) + ", без изменений " + std::to_string(plan.Count(Kind::Unchanged)) +
           ", отклонено " + std::to_string(plan.Count(Kind::Refused)) + ".\n";
    return out;
}

}  // namespace pricelists
