#include "pricelists/price_list.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <map>

#include "ado/text/text.h"
#include "pricelists/amounts.h"
#include "pricelists/in_parts.h"
#include "rtl/textutils.h"

namespace pricelists {

namespace {

constexpr int kFields = 5;
// How far down a supplier's title rows may push the header.
constexpr int kHeaderSearchLines = 20;

// The size of the blank at `i` of `text` (a space, tab, line break or
// no-break space); 0 for anything else.
std::size_t BlankAt(std::string_view text, std::size_t i) {
    const char c = text[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') return 1;
    return c == '\xC2' && i + 1 < text.size() && text[i + 1] == '\xA0' ? 2 : 0;
}

// Blanks made one plain space, none around: what headers and names are
// compared by (no-break spaces included, as spreadsheets write them).
void AppendCollapsedBlanks(std::string_view text, std::string& out) {
    const std::size_t start = out.size();
    for (std::size_t i = 0; i < text.size();) {
        std::size_t end = i;  // a run of what is not blank, copied at once
        while (end < text.size() && BlankAt(text, end) == 0) ++end;
        if (end > i) {
            if (out.size() > start) out += ' ';
            out.append(text.substr(i, end - i));
        }
        for (std::size_t b; end < text.size() && (b = BlankAt(text, end)) != 0;) end += b;
        i = end;
    }
}

std::string CollapseBlanks(std::string_view text) {
    std::string out;
    AppendCollapsedBlanks(text, out);
    return out;
}

// MatchKey appended to `out`: each run of what is not blank folded, one
// space between runs, ё made е.
void AppendMatchKeyInGeneral(std::string_view name, std::string& out) {
    const std::size_t start = out.size();
    for (std::size_t i = 0; i < name.size();) {
        std::size_t end = i;
        while (end < name.size() && BlankAt(name, end) == 0) ++end;
        if (end > i) {
            if (out.size() > start) out += ' ';
            ado::text::AppendFoldCase(name.substr(i, end - i), out);
        }
        for (std::size_t b; end < name.size() && (b = BlankAt(name, end)) != 0;) end += b;
        i = end;
    }
    // ё (folded from Ё too) is е for matching: suppliers write either. Its
    // first byte leads a character, so a pair of bytes found is the letter.
    for (std::size_t at = start; at + 1 < out.size(); ++at)
        if (out[at] == '\xD1' && out[at + 1] == '\x91') out[at] = '\xD0', out[at + 1] = '\xB5';
}

// The same in one pass for names of ASCII and the Cyrillic block (U+0400 to
// U+04FF), where full case folding is the simple one, a character for a
// character of the same length: what almost every name is. Anything else
// goes the general way.
void AppendMatchKey(std::string_view name, std::string& out) {
    // The folding of the block, ё already made е, from the data layer's table.
    static const auto cyrillic = [] {
        std::array<char16_t, 0x100> fold{};
        for (char32_t c = 0; c < fold.size(); ++c) {
            const char32_t folded = ado::text::FoldCodePoint(0x400 + c);
            fold[c] = static_cast<char16_t>(folded == U'ё' ? U'е' : folded);
        }
        return fold;
    }();
    const std::size_t start = out.size();
    out.resize(start + name.size());  // the key is never longer
    char* to = out.data() + start;
    bool blank = false;  // blanks seen since the last character written
    const auto* p = reinterpret_cast<const unsigned char*>(name.data());
    for (std::size_t i = 0, n = name.size(); i < n; ++i) {
        const unsigned char c = p[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || (c == 0xC2 && i + 1 < n && p[i + 1] == 0xA0)) {
            i += c == 0xC2;
            blank = to != out.data() + start;
            continue;
        }
        char32_t folded = c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
        if (c >= 0x80) {
            const bool two = c >= 0xD0 && c <= 0xD3 && i + 1 < n && (p[i + 1] & 0xC0) == 0x80;
            if (two) folded = cyrillic[static_cast<std::size_t>(((c & 0x1F) << 6 | (p[i + 1] & 0x3F)) - 0x400)];
            if (!two || folded < 0x80 || folded >= 0x800) {
                out.resize(start);
                return AppendMatchKeyInGeneral(name, out);
            }
            ++i;
        }
        if (blank) *to++ = ' ', blank = false;
        if (folded < 0x80) {
            *to++ = static_cast<char>(folded);
        } else {
            *to++ = static_cast<char>(0xC0 | (folded >> 6));
            *to++ = static_cast<char>(0x80 | (folded & 0x3F));
        }
    }
    out.resize(static_cast<std::size_t>(to - out.data()));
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

// A match key and where it is kept: `size` bytes at `offset` of the buffer
// of part `part`.
struct Key {
    std::size_t hash = 0, offset = 0, size = 0, part = 0;
};

// Match keys written one after another into one buffer.
class Keys {
public:
    Key Add(std::string_view name) {
        const std::size_t offset = bytes_.size();
        AppendMatchKey(name, bytes_);
        const std::string_view key = std::string_view(bytes_).substr(offset);
        return {std::hash<std::string_view>{}(key), offset, key.size(), 0};
    }
    std::string_view Of(const Key& key) const { return std::string_view(bytes_).substr(key.offset, key.size); }

private:
    std::string bytes_;
};

// The products of one category by match key, and the lines naming each key:
// an open-addressed table of small slots over the keys (a category of a
// hundred thousand products would otherwise allocate as many nodes, and a
// look-up would miss the caches at each).
class ByKey {
public:
    struct Named {
        int first = -1, last = -1;  // the first and last product with the key, in the category's order
        int count = 0;              // products with the key: 0 for a key only a line has named
        int line = 0;               // the line that first named it; 0 while none has
    };

    // Indexes `all`, with room for `lines` more keys: the keys made in
    // parts on threads, then entered here one by one.
    ByKey(const std::vector<Product>& all, std::size_t lines) {
        products_ = &all;
        std::size_t size = 64;
        while (size < 2 * (all.size() + lines)) size *= 2;
        slots_.assign(size, Slot{});
        entries_.reserve(all.size() + lines);
        next_.assign(all.size(), -1);
        std::vector<Key> keys(all.size());
        std::vector<Keys> made(kMaxParts);
        InParts(all.size(), [&](std::size_t part, std::size_t begin, std::size_t end) {
            for (std::size_t p = begin; p < end; ++p) {
                keys[p] = made[part].Add(all[p].name);
                keys[p].part = part;
            }
        });
        for (std::size_t p = 0; p < all.size(); ++p) {
            Named& n = At(Enter(made[keys[p].part].Of(keys[p]), keys[p].hash));
            if (n.count++ == 0) n.first = static_cast<int>(p);
            else next_[static_cast<std::size_t>(n.last)] = static_cast<int>(p);
            n.last = static_cast<int>(p);
        }
    }
    // The entry of `key`, or -1. Only reads: threads may look up at once.
    int Find(std::string_view key, std::size_t hash) const {
        for (std::size_t i = hash & (slots_.size() - 1);; i = (i + 1) & (slots_.size() - 1)) {
            const Slot& s = slots_[i];
            if (s.entry == 0) return -1;
            if (s.hash == Tag(hash) && Same(entries_[s.entry - 1], key)) return static_cast<int>(s.entry - 1);
        }
    }
    // The entry of `key`, made (empty) when there is none.
    int Enter(std::string_view key, std::size_t hash) {
        if ((entries_.size() + 1) * 2 > slots_.size()) Grow();
        for (std::size_t i = hash & (slots_.size() - 1);; i = (i + 1) & (slots_.size() - 1)) {
            Slot& s = slots_[i];
            if (s.entry == 0) {
                s = Slot{Tag(hash), static_cast<std::uint32_t>(entries_.size() + 1)};
                entries_.push_back({hash, bytes_.size(), key.size(), {}});
                bytes_ += key;
                return static_cast<int>(entries_.size() - 1);
            }
            if (s.hash == Tag(hash) && Same(entries_[s.entry - 1], key)) return static_cast<int>(s.entry - 1);
        }
    }
    Named& At(int entry) { return entries_[static_cast<std::size_t>(entry)].named; }
    const Named& At(int entry) const { return entries_[static_cast<std::size_t>(entry)].named; }
    const Product& ProductAt(int p) const { return (*products_)[static_cast<std::size_t>(p)]; }
    int Next(int p) const { return next_[static_cast<std::size_t>(p)]; }

private:
    struct Slot {
        std::uint32_t hash = 0;   // the upper half of the key's hash
        std::uint32_t entry = 0;  // 1 + its index in entries_; 0 for an empty slot
    };
    struct Entry {
        std::size_t hash, offset, size;  // the key is bytes_[offset, offset + size)
        Named named;
    };
    static std::uint32_t Tag(std::size_t hash) { return static_cast<std::uint32_t>(static_cast<std::uint64_t>(hash) >> 32); }
    bool Same(const Entry& e, std::string_view key) const {
        return e.size == key.size() && std::memcmp(bytes_.data() + e.offset, key.data(), key.size()) == 0;
    }
    void Grow() {
        std::vector<Slot> old(slots_.size() * 2);
        old.swap(slots_);
        for (const Slot& s : old) {
            if (s.entry == 0) continue;
            std::size_t i = entries_[s.entry - 1].hash & (slots_.size() - 1);
            while (slots_[i].entry != 0) i = (i + 1) & (slots_.size() - 1);
            slots_[i] = s;
        }
    }

    const std::vector<Product>* products_ = nullptr;
    std::vector<int> next_;  // by product: the next one with its key, -1 after the last
    std::vector<Slot> slots_;
    std::vector<Entry> entries_;
    std::string bytes_;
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

std::string MatchKey(std::string_view name) {
    std::string key;
    AppendMatchKey(name, key);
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
            const std::string_view title = line.cells[c].text;
            header.titles.emplace_back(title);
            const auto field = FieldOf(title);
            if (!field) {
                if (!rtl::TrimmedView(title).empty()) header.ignored.emplace_back(title);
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
        for (const Cell& c : sheet.lines.front().cells) cells.append(cells.empty() ? "" : "; ").append(c.text);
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

namespace {

// A line that names a product, between its reading and its match.
struct Pending {
    bool named = false;                 // the line got as far as naming its product
    std::string_view name;              // as the file writes it, trimmed
    const Cell* description = nullptr;  // the description given, or null
    Key key;                            // of the name
    int entry = -1;                     // the key's entry in its category's ByKey, -1 while it has none
};

}  // namespace

struct ProductIndex::Table {
    ByKey byKey;
};

ProductIndex::ProductIndex(const std::vector<Product>& products, std::size_t room)
    : table_(std::make_unique<Table>(Table{ByKey(products, room)})) {}
ProductIndex::ProductIndex(ProductIndex&&) noexcept = default;
ProductIndex::~ProductIndex() = default;

struct PlanLines::Read {
    Plan plan;                     // every line's action, as far as the file alone decides it
    std::vector<Pending> pending;  // by action
    std::vector<Keys> keys;        // by part
    std::string nameTitle;         // the header of the name column
};

PlanLines::PlanLines(PlanLines&&) noexcept = default;
PlanLines::~PlanLines() = default;

PlanLines::PlanLines(const Sheet& sheet, const std::string& fileName, const PlanOptions& options)
    : read_(std::make_unique<Read>()) {
    const Header header = FindHeader(sheet, fileName);
    if (!options.category && header.Column(Field::Category) < 0)
        throw EPriceListFile("Файл «" + fileName + "»: нет столбца «Категория»; укажите категорию ключом --category");
    Plan& plan = read_->plan;
    plan.file = fileName;
    plan.format = sheet.format;
    plan.headerLine = header.line;
    plan.ignored = header.ignored;

    int width = 0;  // cells a line needs for every field it gives
    for (int f = 0; f < kFields; ++f) width = std::max(width, header.column[f] + 1);
    const auto title = [&](Field f) { return header.titles[static_cast<std::size_t>(header.Column(f))]; };
    read_->nameTitle = title(Field::Name);

    const std::size_t first = static_cast<std::size_t>(header.index) + 1;
    const std::size_t count = sheet.lines.size() - std::min(first, sheet.lines.size());
    plan.actions.resize(count);
    std::vector<Pending>& pending = read_->pending;
    pending.resize(count);
    std::vector<Keys>& keys = read_->keys;
    keys.resize(kMaxParts);

    InParts(count, [&](std::size_t part, std::size_t begin, std::size_t end) {
        // The category text of the line before, and the category it names: a
        // list names the same few categories on every line.
        std::string lastCategoryText;
        const catalogue::Category* lastCategory = nullptr;
        const auto findCategory = [&](std::string_view text) {
            if (text != lastCategoryText || lastCategoryText.empty()) {
                lastCategoryText = text;
                lastCategory = FindCategory(text);
            }
            return lastCategory;
        };
        for (std::size_t n = begin; n < end; ++n) {
            const Line& line = sheet.lines[first + n];
            Action& action = plan.actions[n];
            action.kind = Action::Kind::Add;  // until a problem or a match says otherwise
            action.line = line.number;
            const auto cell = [&](Field f) -> const Cell* {
                const int c = header.Column(f);
                if (c < 0 || static_cast<std::size_t>(c) >= line.cells.size()) return nullptr;
                return &line.cells[static_cast<std::size_t>(c)];
            };
            const auto refuse = [&](std::string column, std::string reason) {
                action.kind = Action::Kind::Refused;
                action.problems.push_back({std::move(column), std::move(reason)});
            };

            if (sheet.everyCellWritten && static_cast<int>(line.cells.size()) < width) {
                refuse("", "в строке " + std::to_string(line.cells.size()) + " ячеек из " + std::to_string(width) +
                               " (строка оборвана или разделитель не тот)");
                continue;
            }
            if (sheet.everyCellWritten && line.cells.size() > header.titles.size()) {
                bool extra = false;
                for (std::size_t c = header.titles.size(); c < line.cells.size(); ++c)
                    extra = extra || !line.cells[c].text.empty();
                if (extra) {
                    refuse("", "в строке больше ячеек, чем столбцов в заголовке (разделитель внутри значения без кавычек?)");
                    continue;
                }
            }

            // The category.
            const Cell* categoryCell = cell(Field::Category);
            const std::string_view categoryText = categoryCell ? rtl::TrimmedView(categoryCell->text) : std::string_view();
            if (options.category) {
                action.category = options.category;
                const catalogue::Category* named = categoryText.empty() ? options.category : findCategory(categoryText);
                if (named != options.category) {
                    if (named) {
                        action.kind = Action::Kind::Skipped;
                        continue;
                    }
                    refuse(title(Field::Category), "категории " + Quoted(categoryText) + " нет; есть " + CategoryNames());
                }
            } else if (categoryText.empty()) {
                refuse(title(Field::Category), "категория не указана");
            } else if (!(action.category = findCategory(categoryText))) {
                refuse(title(Field::Category), "категории " + Quoted(categoryText) + " нет; есть " + CategoryNames());
            }

            // The values the line gives: the price and the quantity as changes
            // for now, the description as written, made a value only where it
            // is one.
            const Cell* nameCell = cell(Field::Name);
            const std::string_view name = nameCell ? rtl::TrimmedView(nameCell->text) : std::string_view();
            if (name.empty()) refuse(title(Field::Name), "наименование не указано");
            if (const Cell* c = cell(Field::Price); c && !rtl::TrimmedView(c->text).empty()) {
                std::string why;
                const auto amount = c->number ? AmountFromStoredNumber(c->text, &why) : ParseAmount(c->text, &why);
                if (amount) action.changes.push_back({Field::Price, {}, AmountValue(*amount)});
                else refuse(title(Field::Price), Quoted(c->text) + " — " + why);
            }
            if (const Cell* c = cell(Field::Quantity); c && !rtl::TrimmedView(c->text).empty()) {
                std::string why;
                auto amount = c->number ? AmountFromStoredNumber(c->text, &why) : ParseAmount(c->text, &why);
                std::optional<std::int64_t> quantity;
                if (amount) quantity = QuantityFromAmount(*amount, &why);
                if (quantity) action.changes.push_back({Field::Quantity, {}, rtl::Variant(*quantity)});
                else refuse(title(Field::Quantity), Quoted(c->text) + " — " + why);
            }
            if (action.kind == Action::Kind::Refused) {
                action.name = name;
                action.changes.clear();
                continue;
            }
            Pending& p = pending[n];
            p.named = true;
            p.name = name;
            if (const Cell* c = cell(Field::Description); c && !c->text.empty()) p.description = c;
            p.key = keys[part].Add(name);
            p.key.part = part;
        }
    });
}

Plan MakePlan(PlanLines lines, const IndexOf& indexOf) {
    PlanLines::Read& read = *lines.read_;
    Plan& plan = read.plan;
    std::vector<Pending>& pending = read.pending;
    const std::vector<Keys>& keys = read.keys;
    const std::size_t count = plan.actions.size();

    // The index of each category a line names, in the order the lines first
    // name them.
    std::map<const catalogue::Category*, ByKey*> byKey;
    for (std::size_t n = 0; n < count; ++n) {
        if (!pending[n].named) continue;
        auto [indexed, fresh] = byKey.try_emplace(plan.actions[n].category, nullptr);
        if (fresh) indexed->second = &indexOf(*plan.actions[n].category).table_->byKey;
    }

    // Each line looked up; a line naming one product is matched to it.
    InParts(count, [&](std::size_t, std::size_t begin, std::size_t end) {
        for (std::size_t n = begin; n < end; ++n) {
            Pending& p = pending[n];
            if (!p.named) continue;
            Action& action = plan.actions[n];
            const ByKey& index = *byKey.find(action.category)->second;
            p.entry = index.Find(keys[p.key.part].Of(p.key), p.key.hash);
            if (p.entry < 0 || index.At(p.entry).count != 1) continue;
            const Product& product = index.ProductAt(index.At(p.entry).first);
            std::vector<Change> given = std::move(action.changes);
            action.changes.clear();
            action.key = product.key;
            action.name = product.name;
            for (Change& c : given) {
                const rtl::Variant& stored = c.field == Field::Price ? product.price : product.quantity;
                const auto amount = StoredAmount(stored);
                if (!amount || StoredAmount(c.after) != amount) action.changes.push_back({c.field, stored, std::move(c.after)});
            }
            if (p.description && !(product.description.IsText() && product.description.AsText() == p.description->text))
                action.changes.push_back({Field::Description, product.description, rtl::Variant(std::string(p.description->text))});
            action.kind = action.changes.empty() ? Action::Kind::Unchanged : Action::Kind::Change;
        }
    });

    // In the order of the lines: a product named again, by the same key, is
    // refused; a name no product has is an addition; one that several have
    // is refused as ambiguous.
    for (std::size_t n = 0; n < count; ++n) {
        Pending& p = pending[n];
        if (!p.named) continue;
        Action& action = plan.actions[n];
        ByKey& index = *byKey.find(action.category)->second;
        const int entry = p.entry >= 0 ? p.entry : index.Enter(keys[p.key.part].Of(p.key), p.key.hash);
        ByKey::Named& named = index.At(entry);
        const auto refuse = [&](std::string reason) {
            action.kind = Action::Kind::Refused;
            action.name = p.name;
            action.key = rtl::Variant();
            action.changes.clear();
            action.problems.push_back({read.nameTitle, std::move(reason)});
        };
        if (named.line != 0) {
            refuse("товар " + Quoted(p.name) + " уже есть в строке " + std::to_string(named.line));
            continue;
        }
        named.line = action.line;
        if (named.count > 1) {
            std::string which;
            for (int product = named.first; product >= 0; product = index.Next(product))
                which += (which.empty() ? "" : ", ") + Quoted(index.ProductAt(product).name) + " (код " +
                         index.ProductAt(product).key.ToString() + ")";
            refuse("подходит больше одного товара: " + which);
        } else if (named.count == 0) {
            action.kind = Action::Kind::Add;
            action.name = p.name;
            if (p.description) action.changes.push_back({Field::Description, {}, rtl::Variant(std::string(p.description->text))});
        }
    }
    return std::move(plan);
}

Plan MakePlan(const Sheet& sheet, const std::string& fileName, const PlanOptions& options, const ProductsOf& productsOf) {
    PlanLines lines(sheet, fileName, options);
    std::map<const catalogue::Category*, ProductIndex> indexes;
    return MakePlan(std::move(lines), [&](const catalogue::Category& c) -> ProductIndex& {
        auto it = indexes.find(&c);
        if (it == indexes.end()) it = indexes.emplace(&c, ProductIndex(productsOf(c), sheet.lines.size())).first;
        return it->second;
    });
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
    // Counted once; the text is appended to one string, as a list of a
    // hundred thousand lines makes as many report lines.
    int counts[5] = {};
    for (const Action& a : plan.actions) ++counts[static_cast<int>(a.kind)];
    const auto count = [&](Kind kind) { return counts[static_cast<int>(kind)]; };
    std::string out = "Прайс-лист «" + plan.file + "» (" + plan.format + "), заголовок в строке " +
                      std::to_string(plan.headerLine) + ".\n";
    if (!plan.ignored.empty()) {
        out += "Не используются столбцы:";
        for (const std::string& t : plan.ignored) out.append(" ").append(Quoted(t));
        out += ".\n";
    }
    // The lines of a section are written in parts on threads, then joined.
    const auto section = [&](Kind kind, const char* title) {
        const int n = count(kind);
        if (n == 0) return;
        out.append(title).append(" (").append(std::to_string(n)).append("):\n");
        std::vector<std::string> parts(kMaxParts);
        InParts(plan.actions.size(), [&](std::size_t part, std::size_t begin, std::size_t end) {
            std::string& text = parts[part];
            for (std::size_t k = begin; k < end; ++k) {
                const Action& a = plan.actions[k];
                if (a.kind != kind) continue;
                text.append("  строка ").append(std::to_string(a.line));
                if (a.category) text.append(", ").append(a.category->listText);
                text.append(": «").append(a.name).append("»");
                for (std::size_t i = 0; i < a.changes.size(); ++i) {
                    const Change& c = a.changes[i];
                    text.append(i == 0 ? " — " : "; ").append(FieldWord(c.field)).append(" ");
                    if (kind != Kind::Add) text.append(Shown(c.field, c.before)).append(" → ");
                    text.append(Shown(c.field, c.after));
                }
                text += '\n';
            }
        });
        std::size_t size = out.size();
        for (const std::string& text : parts) size += text.size();
        out.reserve(size + 4096);  // and the totals after
        for (const std::string& text : parts) out += text;
    };
    section(Kind::Add, "Добавить");
    section(Kind::Change, "Изменить");
    if (const int n = count(Kind::Refused)) {
        out.append("Отклонено (").append(std::to_string(n)).append("):\n");
        for (const Action& a : plan.actions) {
            if (a.kind != Kind::Refused) continue;
            for (const Problem& p : a.problems) {
                out.append("  строка ").append(std::to_string(a.line));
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
