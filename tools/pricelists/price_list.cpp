/*
 * Turns a supplier's sheet into a plan of catalogue changes, and the plan into Russian text;
 * nothing here writes to the catalogue. FindHeader maps columns to fields, then MakePlan takes the
 * lines below it one by one, finds the category, parses the values and looks the name up in a
 * ByKey index of that category's products. Each line ends as one action: add, change, unchanged,
 * refused or skipped. Names meet through MatchKey, so case, spacing and ё/е do not matter. Report
 * reads the finished plan alone.
 */
#include "tools/pricelists/price_list.h"

#include <map>
#include <cstring>
#include <functional>

#include "ado/text/text.h"
#include "rtl/textutils.h"
#include "tools/pricelists/amounts.h"

namespace pricelists {

namespace {

// Must equal the number of Field values: MakePlan walks header.column up to it.
constexpr int kFields = 5;
// How far down a supplier's title rows may push the header.
constexpr int kHeaderSearchLines = 20;

// Blanks made one plain space, none around: what headers and names are
// compared by (no-break spaces included, as spreadsheets write them).
void AppendCollapsedBlanks(std::string_view text, std::string& out) {
    // `out` may already hold text, so "nothing written yet" is measured from here and not from an
    // empty string.
    const std::size_t start = out.size();
    bool blank = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // A no-break space is the two bytes C2 A0 in UTF-8; the length test keeps a C2 at the very
        // end from reading past the text.
        const bool nbsp = c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xA0;
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || nbsp) {
            if (nbsp) ++i;
            // A blank is only remembered here and written before the next visible character.
            // Leading blanks are not remembered and trailing ones are never written: "  a \t b "
            // becomes "a b".
            blank = out.size() > start;
            continue;
        }
        if (blank) out += ' ', blank = false;
        out += static_cast<char>(c);
    }
}

std::string CollapseBlanks(std::string_view text) {
    std::string out;
    AppendCollapsedBlanks(text, out);
    return out;
}

// MatchKey appended to `out`, through `collapsed` (room reused from name to name).
void AppendMatchKey(std::string_view name, std::string& collapsed, std::string& out) {
    // clear() leaves the string's room in place, which is why the caller passes it in.
    collapsed.clear();
    AppendCollapsedBlanks(name, collapsed);
    // Only the part appended from here on has its ё replaced. Both letters take two bytes in
    // UTF-8, so the length stays the same and the search can step on by 2.
    const std::size_t start = out.size();
    ado::text::AppendFoldCase(collapsed, out);
    // ё (folded from Ё too) is е for matching: suppliers write either.
    for (std::size_t at = start; (at = out.find("ё", at)) != std::string::npos; at += 2) out.replace(at, 2, "е");
}

// The headers each field is known by, folded.
struct Known {
    Field field;
    std::string_view header;
};
// FieldOf compares for equality with a folded title, so entries must be in lower case with single
// blanks; a header in another form would never match.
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

// The whole title must match: "ЦЕНА,  руб." is the price, but "Цена за упаковку" is no known field
// and gives nullopt.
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
        // Bytes of the form 10xxxxxx continue a UTF-8 character, so only first bytes are counted
        // and no character is cut in half. The ellipsis appears only when one more character
        // begins: with a limit of 2 "абв" gives "аб…", while "аб" stays whole.
        if ((c & 0xC0) != 0x80 && count++ == characters) return out + "…";
        // Line breaks become spaces to keep a message on one line.
        out += c == '\n' || c == '\r' ? ' ' : static_cast<char>(c);
    }
    return out;
}

// The products of one category by match key, and the lines naming each key:
// an open-addressed table of small slots over the keys, stored one after
// another in one buffer (a category of a hundred thousand products would
// otherwise allocate as many nodes and keys, and a look-up would miss the
// caches at each).
class ByKey {
public:
    struct Named {
        int first = -1, last = -1;  // the first and last product with the key, in the category's order
        int count = 0;              // products with the key: 0 for a key only a line has named
        int line = 0;               // the line that first named it; 0 while none has
    };

    // Indexes `all`, with room for `lines` more keys.
    void Index(const std::vector<Product>& all, std::size_t lines) {
        // Only the address is kept, so the vector must outlive the index and stay unchanged while
        // ProductAt is in use.
        products_ = &all;
        // The size is a power of two, at least twice the expected keys, so a mask can stand in for
        // a division when probing: 1000 products and 500 lines need 3000 slots and get 4096.
        std::size_t size = 64;
        while (size < 2 * (all.size() + lines)) size *= 2;
        slots_.assign(size, Slot{});
        keys_.reserve(all.size() + lines);
        next_.assign(all.size(), -1);
        for (std::size_t p = 0; p < all.size(); ++p) {
            Named& n = Find(all[p].name);
            // Products sharing a key are chained in order. If 3, 7 and 9 share one, first is 3,
            // next_[3] is 7, next_[7] is 9, last is 9 and count is 3.
            if (n.count++ == 0) n.first = static_cast<int>(p);
            else next_[static_cast<std::size_t>(n.last)] = static_cast<int>(p);
            n.last = static_cast<int>(p);
        }
    }
    // The entry of `name`'s match key, made empty when new; valid until the next call.
    Named& Find(std::string_view name) {
        key_.clear();
        AppendMatchKey(name, collapsed_, key_);
        // Keeps at least half the slots empty, so the probe below always meets an empty slot and
        // ends. It must run before the probe, as growing moves the slots.
        if ((keys_.size() + 1) * 2 > slots_.size()) Grow();
        const std::size_t full = std::hash<std::string_view>{}(key_);
        const auto hash = static_cast<std::uint32_t>(full >> 32);
        // Linear probing: the low bits of the hash pick the first slot, and the upper half kept in
        // the slot rules out most other keys without reading their bytes.
        for (std::size_t i = full & (slots_.size() - 1);; i = (i + 1) & (slots_.size() - 1)) {
            Slot& s = slots_[i];
            if (s.key == 0) {
                // The index is stored plus one because 0 marks an empty slot. keys_.size() is read
                // before the push, so it is the new key's index.
                s = Slot{hash, static_cast<std::uint32_t>(keys_.size() + 1)};
                keys_.push_back({bytes_.size(), key_.size(), {}});
                bytes_ += key_;
                return keys_.back().named;
            }
            if (s.hash != hash) continue;
            Key& k = keys_[s.key - 1];
            // Different keys can share the upper half of the hash, so size and bytes decide.
            if (k.size == key_.size() && bytes_.compare(k.offset, k.size, key_) == 0) return k.named;
        }
    }
    const Product& ProductAt(int p) const { return (*products_)[static_cast<std::size_t>(p)]; }
    int Next(int p) const { return next_[static_cast<std::size_t>(p)]; }

private:
    struct Slot {
        std::uint32_t hash = 0;  // the upper half of the key's hash
        std::uint32_t key = 0;   // 1 + its index in keys_; 0 for an empty slot
    };
    struct Key {
        std::size_t offset, size;  // bytes_[offset, offset + size)
        Named named;
    };
    // Doubles the slots and places each used one again. Keys keep their indexes, so a slot is
    // copied as it is.
    void Grow() {
        std::vector<Slot> old(slots_.size() * 2);
        old.swap(slots_);
        for (const Slot& s : old) {
            if (s.key == 0) continue;
            const Key& k = keys_[s.key - 1];
            // The hash is computed again from the key's bytes, since the slot holds only its upper
            // half and the position depends on the low bits.
            std::size_t i = std::hash<std::string_view>{}(std::string_view(bytes_).substr(k.offset, k.size)) & (slots_.size() - 1);
            while (slots_[i].key != 0) i = (i + 1) & (slots_.size() - 1);
            slots_[i] = s;
        }
    }

    const std::vector<Product>* products_ = nullptr;
    std::vector<int> next_;  // by product: the next one with its key, -1 after the last
    std::vector<Slot> slots_;
    std::vector<Key> keys_;
    // bytes_ holds the keys end to end and is addressed by offset, so it may reallocate freely;
    // the other two are scratch strings for Find.
    std::string bytes_, key_, collapsed_;
};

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

// Matches a category by its list text, caption or table name, ignoring case and extra blanks;
// unlike MatchKey it keeps ё and е apart. The result points into kCategories, so two results can
// be compared by address, as MakePlan does.
const catalogue::Category* FindCategory(std::string_view text) {
    // The three names of each category, folded once.
    static const auto names = [] {
        std::vector<std::pair<std::string, const catalogue::Category*>> all;
        for (const catalogue::Category& c : catalogue::kCategories)
            for (std::string_view name : {c.listText, c.caption, c.table}) all.emplace_back(ado::text::FoldCase(name), &c);
        return all;
    }();
    const std::string folded = ado::text::FoldCase(CollapseBlanks(text));
    if (folded.empty()) return nullptr;
    for (const auto& [name, category] : names)
        if (folded == name) return category;
    return nullptr;
}

std::string CategoryNames() {
    std::string names;
    for (const catalogue::Category& c : catalogue::kCategories) names += (names.empty() ? "" : ", ") + Quoted(c.listText);
    return names;
}

// For example "  Ёлка   Белая " gives "елка белая".
std::string MatchKey(std::string_view name) {
    std::string collapsed, key;
    AppendMatchKey(name, collapsed, key);
    return key;
}

// Takes the first line, among the first kHeaderSearchLines, that names the product and at least
// one thing to set. Unknown titles on it are kept in `ignored` for the report; if no line fits, it
// raises EPriceListFile.
Header FindHeader(const Sheet& sheet, const std::string& fileName) {
    const int lines = std::min<int>(static_cast<int>(sheet.lines.size()), kHeaderSearchLines);
    for (int i = 0; i < lines; ++i) {
        const Line& line = sheet.lines[static_cast<std::size_t>(i)];
        // A new Header for each line, so columns recognised in a title row above do not leak into
        // the real header.
        Header header;
        header.line = line.number;
        // `number` is for messages to the user, while `index` is the position in sheet.lines after
        // which MakePlan starts.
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
            // Raised as soon as two cells mean the same field, such as "Цена" and "Стоимость",
            // before it is known whether the line would pass as a header.
            if (column >= 0)
                throw EPriceListFile("Файл «" + fileName + "», строка " + std::to_string(line.number) + ": столбцы " +
                                     Quoted(line.cells[static_cast<std::size_t>(column)].text) + " и " + Quoted(title) +
                                     " означают одно и то же; оставьте один");
            column = static_cast<int>(c);
        }
        // A category column does not count as something to set, so "Товар; Категория" alone is
        // passed over.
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

// Each line goes through the same stages: its shape, its category, its values, then the product it
// names. A later stage relies on the earlier ones having passed, so their order matters. A bad
// line becomes a Refused action and the rest go on; only a fault of the header or a missing
// category column raises.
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
    // An absent field has a negative column and adds nothing. With the name in column 0 and the
    // price in column 3 the width is 4.
    for (int f = 0; f < kFields; ++f) width = std::max(width, header.column[f] + 1);

    // Products of each category by match key, built once per category used,
    // with the line that first named each key.
    std::map<const catalogue::Category*, ByKey> byKey;
    // The category text of the line before, and the category it names: a
    // list names the same few categories on every line.
    std::string lastCategoryText;
    const catalogue::Category* lastCategory = nullptr;
    const auto findCategory = [&](std::string_view text) {
        // An empty remembered text means nothing is cached yet. A failed look-up is cached too, as
        // null.
        if (text != lastCategoryText || lastCategoryText.empty()) {
            lastCategoryText = text;
            lastCategory = FindCategory(text);
        }
        return lastCategory;
    };

    for (std::size_t i = static_cast<std::size_t>(header.index) + 1; i < sheet.lines.size(); ++i) {
        const Line& line = sheet.lines[i];
        Action action;
        action.kind = Action::Kind::Add;  // until a problem or a match says otherwise
        action.line = line.number;
        auto cell = [&](Field f) -> const Cell* {
            const int c = header.Column(f);
            // A line may be shorter than the header; the missing cell then counts as not given.
            if (c < 0 || static_cast<std::size_t>(c) >= line.cells.size()) return nullptr;
            return &line.cells[static_cast<std::size_t>(c)];
        };
        // Valid only for a field the header has, as a negative column would index out of range.
        // The callers ensure it: they have read a cell of that column, or the column is required.
        auto title = [&](Field f) { return header.titles[static_cast<std::size_t>(header.Column(f))]; };
        auto refuse = [&](std::string column, std::string reason) {
            action.kind = Action::Kind::Refused;
            action.problems.push_back({std::move(column), std::move(reason)});
        };

        // Where the format writes every cell, a short line means damage, so it is refused before
        // its values can be read from the wrong columns. In other formats the missing cells are
        // simply absent.
        if (sheet.everyCellWritten && static_cast<int>(line.cells.size()) < width) {
            refuse("", "в строке " + std::to_string(line.cells.size()) + " ячеек из " + std::to_string(width) +
                           " (строка оборвана или разделитель не тот)");
            plan.actions.push_back(std::move(action));
            continue;
        }
        // Surplus empty cells, as trailing separators leave, are tolerated; a single one with text
        // refuses the line.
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
        const std::string_view categoryText = categoryCell ? rtl::TrimmedView(categoryCell->text) : std::string_view();
        if (options.category) {
            action.category = options.category;
            // With a category chosen on the command line, an empty cell means that category. A
            // line of another known category is skipped before its name and values are looked at,
            // and an unknown one is refused.
            const catalogue::Category* named = categoryText.empty() ? options.category : findCategory(categoryText);
            if (named != options.category) {
                if (named) {
                    action.kind = Action::Kind::Skipped;
                    plan.actions.push_back(std::move(action));
                    continue;
                }
                refuse(title(Field::Category), "категории " + Quoted(categoryText) + " нет; есть " + CategoryNames());
            }
        } else if (categoryText.empty()) {
            refuse(title(Field::Category), "категория не указана");
        } else if (!(action.category = findCategory(categoryText))) {
            refuse(title(Field::Category), "категории " + Quoted(categoryText) + " нет; есть " + CategoryNames());
        }

        // The values the line gives.
        const Cell* nameCell = cell(Field::Name);
        const std::string_view name = nameCell ? rtl::TrimmedView(nameCell->text) : std::string_view();
        // A problem here does not end the line, so a missing name and a bad price are reported
        // together.
        if (name.empty()) refuse(title(Field::Name), "наименование не указано");

        std::vector<Change> given;  // the price and the quantity
        // A blank cell gives no change, so the stored price stays as it is; a blank never clears
        // it.
        if (const Cell* c = cell(Field::Price); c && !rtl::TrimmedView(c->text).empty()) {
            std::string why;
            const auto amount = c->number ? AmountFromStoredNumber(c->text, &why) : ParseAmount(c->text, &why);
            if (amount) given.push_back({Field::Price, {}, AmountValue(*amount)});
            else refuse(title(Field::Price), Quoted(c->text) + " — " + why);
        }
        if (const Cell* c = cell(Field::Quantity); c && !rtl::TrimmedView(c->text).empty()) {
            std::string why;
            auto amount = c->number ? AmountFromStoredNumber(c->text, &why) : ParseAmount(c->text, &why);
            std::optional<std::int64_t> quantity;
            // Parsing and the conversion to a quantity both leave their reason in `why`, so the
            // one refusal below serves either failure.
            if (amount) quantity = QuantityFromAmount(*amount, &why);
            if (quantity) given.push_back({Field::Quantity, {}, rtl::Variant(*quantity)});
            else refuse(title(Field::Quantity), Quoted(c->text) + " — " + why);
        }
        // The description as written, made a value only where it is one.
        const Cell* description = cell(Field::Description);
        // Only a cell with no text at all is dropped; the description is not trimmed, so one made
        // of spaces still counts.
        if (description && description->text.empty()) description = nullptr;

        if (action.kind == Action::Kind::Refused) {
            action.name = name;
            plan.actions.push_back(std::move(action));
            continue;
        }

        // The product it names.
        auto [indexed, fresh] = byKey.try_emplace(action.category);
        // Built on first use of the category. The lines from this one on bound how many new keys
        // can still come.
        if (fresh) indexed->second.Index(productsOf(*action.category), sheet.lines.size() - i);
        ByKey::Named& named = indexed->second.Find(name);
        // In the remaining case, one product not yet named, the action takes the catalogue's
        // spelling of the name further down.
        if (named.count != 1 || named.line != 0) action.name = name;
        if (named.line != 0) {
            refuse(title(Field::Name), "товар " + Quoted(action.name) + " уже есть в строке " + std::to_string(named.line));
            plan.actions.push_back(std::move(action));
            continue;
        }
        // Claimed before the count is examined, so when the name is ambiguous a later line
        // repeating it is refused as a duplicate of this one.
        named.line = line.number;
        if (named.count > 1) {
            std::string which;
            for (int p = named.first; p >= 0; p = indexed->second.Next(p)) {
                const Product& product = indexed->second.ProductAt(p);
                which += (which.empty() ? "" : ", ") + Quoted(product.name) + " (код " + product.key.ToString() + ")";
            }
            refuse(title(Field::Name), "подходит больше одного товара: " + which);
        } else if (named.count == 0) {
            // The name travels in action.name and not among the changes; `before` stays empty, as
            // there is no stored value.
            action.kind = Action::Kind::Add;
            action.changes = std::move(given);
            if (description) action.changes.push_back({Field::Description, {}, rtl::Variant(description->text)});
        } else {
            const Product& p = indexed->second.ProductAt(named.first);
            action.key = p.key;
            action.name = p.name;
            for (Change& c : given) {
                const rtl::Variant& stored = c.field == Field::Price ? p.price : p.quantity;
                const auto amount = StoredAmount(stored);
                // Amounts are compared, not variants, so a stored value of another type with the
                // same amount is no change. A stored value that gives no amount is replaced.
                if (!amount || StoredAmount(c.after) != amount) action.changes.push_back({c.field, stored, std::move(c.after)});
            }
            // Compared exactly, so a difference in case or spacing is a change, as is a stored
            // value that is not text.
            if (description && !(p.description.IsText() && p.description.AsText() == description->text))
                action.changes.push_back({Field::Description, p.description, rtl::Variant(description->text)});
            action.kind = action.changes.empty() ? Action::Kind::Unchanged : Action::Kind::Change;
        }
        plan.actions.push_back(std::move(action));
    }
    return plan;
}

std::string Shown(Field field, const rtl::Variant& value) {
    // Null is handled first, for every field, so the conversions below do not meet it.
    if (value.IsNull()) return "пусто";
    if (field == Field::Price) {
        const auto amount = StoredAmount(value);
        // A stored price that cannot be read as an amount is shown quoted, as it stands.
        return amount ? FormatAmount(*amount) : Quoted(value.ToString());
    }
    if (field == Field::Description || field == Field::Name) return Quoted(Shorten(value.ToString(), 60));
    return value.ToString();
}

std::string Report(const Plan& plan) {
    using Kind = Action::Kind;
    // Counted once; the text is appended to one string, as a list of a
    // hundred thousand lines makes as many report lines.
    int counts[5] = {};
    // Kind values index the array directly, so its size must cover every kind.
    for (const Action& a : plan.actions) ++counts[static_cast<int>(a.kind)];
    const auto count = [&](Kind kind) { return counts[static_cast<int>(kind)]; };
    std::string out = "Прайс-лист «" + plan.file + "» (" + plan.format + "), заголовок в строке " +
                      std::to_string(plan.headerLine) + ".\n";
    if (!plan.ignored.empty()) {
        out += "Не используются столбцы:";
        for (const std::string& t : plan.ignored) out.append(" ").append(Quoted(t));
        out += ".\n";
    }
    const auto lineOf = [&](const Action& a) {
        out.append("  строка ").append(std::to_string(a.line));
        if (a.category) out.append(", ").append(a.category->listText);
    };
    // Each call walks all the actions, which groups them by kind and keeps the file's order inside
    // a group. An empty group prints no heading.
    const auto section = [&](Kind kind, const char* title) {
        const int n = count(kind);
        if (n == 0) return;
        out.append(title).append(" (").append(std::to_string(n)).append("):\n");
        for (const Action& a : plan.actions) {
            if (a.kind != kind) continue;
            lineOf(a);
            out.append(": «").append(a.name).append("»");
            for (std::size_t i = 0; i < a.changes.size(); ++i) {
                const Change& c = a.changes[i];
                out.append(i == 0 ? " — " : "; ").append(FieldWord(c.field)).append(" ");
                // A new product has no earlier value, so only the new one is shown.
                if (kind != Kind::Add) out.append(Shown(c.field, c.before)).append(" → ");
                out.append(Shown(c.field, c.after));
            }
            out += '\n';
        }
    };
    section(Kind::Add, "Добавить");
    section(Kind::Change, "Изменить");
    if (const int n = count(Kind::Refused)) {
        out.append("Отклонено (").append(std::to_string(n)).append("):\n");
        for (const Action& a : plan.actions) {
            if (a.kind != Kind::Refused) continue;
            // One output line per problem, while the heading counts refused lines: a single line
            // with two problems shows (1) above two entries.
            for (const Problem& p : a.problems) {
                out.append("  строка ").append(std::to_string(a.line));
                // An empty column marks a problem of the line as a whole, such as a wrong number
                // of cells.
                if (!p.column.empty()) out.append(", столбец ").append(Quoted(p.column));
                out.append(": ").append(p.reason).append("\n");
            }
        }
    }
    out += "Без изменений: " + std::to_string(count(Kind::Unchanged)) + ".\n";
    if (const int n = count(Kind::Skipped)) out += "Пропущено строк других категорий: " + std::to_string(n) + ".\n";
    out += "Итого: добавить " + std::to_string(count(Kind::Add)) + ", изменить " + std::to_string(count(Kind::Change)) +
           ", без изменений " + std::to_string(count(Kind::Unchanged)) + ", отклонено " +
           std::to_string(count(Kind::Refused)) + ".\n";
    return out;
}

}  // namespace pricelists
