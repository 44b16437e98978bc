#include "pricelists/import.h"

#include <algorithm>
#include <array>
#include <exception>
#include <future>
#include <map>
#include <optional>
#include <tuple>

#include "ado/dataset/db.h"
#include "ado/text/text.h"
#include "pricelists/catalogue.h"
#include "pricelists/in_parts.h"

namespace pricelists {

namespace {

// Lists longer than this report their progress.
constexpr std::size_t kProgressLines = 5000;

// The writes of one category: the changes for its table and the action each
// carries out, side by side.
struct TableWrites {
    const catalogue::Category* category;
    std::vector<Action*> actions;
};

int Column(const ado::ResultSet& shape, Field field) {
    const std::string folded = ado::text::FoldCase(FieldColumn(field));
    for (std::size_t c = 0; c < shape.columns.size(); ++c)
        if (ado::text::FoldCase(shape.columns[c]) == folded) return static_cast<int>(c);
    throw ado::EDatabaseError("В таблице «" + shape.table + "» нет поля «" + std::string(FieldColumn(field)) + "»");
}

// The change that carries out `action` on its category's table: an insert of
// the name and the values given, or an update of the values that differ on
// the condition that the row still holds what the report showed.
using FieldColumns = std::array<int, 5>;  // by Field

FieldColumns ColumnsOf(const ado::ResultSet& shape) {
    return {Column(shape, Field::Name), Column(shape, Field::Price), Column(shape, Field::Quantity),
            Column(shape, Field::Description), -1};
}

ado::RowChange ChangeFor(const Action& action, const FieldColumns& columns) {
    ado::RowChange change;
    change.columns.reserve(action.changes.size() + 1);
    change.values.reserve(action.changes.size() + 1);
    if (action.kind != Action::Kind::Add) change.originals.reserve(action.changes.size());
    if (action.kind == Action::Kind::Add) {
        change.insert = true;
        change.columns.push_back(columns[static_cast<int>(Field::Name)]);
        change.values.emplace_back(action.name);
    } else {
        change.key = action.key;
    }
    for (const Change& c : action.changes) {
        change.columns.push_back(columns[static_cast<int>(c.field)]);
        change.values.push_back(c.after);
        if (!change.insert) change.originals.push_back(c.before);
    }
    return change;
}

// Marks refused, and takes out of `tables`, every update whose product no
// longer holds what the report showed (changed or deleted since), reading the
// categories afresh; returns how many.
int RefuseChangedSince(Catalogue& catalogue, std::vector<ado::Database::TableChanges>& tables,
                       std::vector<TableWrites>& writes) {
    catalogue.Forget();
    int refused = 0;
    for (std::size_t t = 0; t < tables.size(); ++t) {
        std::map<std::string, const Product*> now;
        for (const Product& p : catalogue.Products(*writes[t].category)) now.emplace(p.key.ToString(), &p);
        std::vector<ado::RowChange> kept;
        std::vector<Action*> keptActions;
        for (std::size_t n = 0; n < tables[t].changes.size(); ++n) {
            Action& action = *writes[t].actions[n];
            std::string reason;
            if (!tables[t].changes[n].insert) {
                const auto it = now.find(action.key.ToString());
                if (it == now.end()) {
                    reason = "товар удалён из каталога после того, как был составлен отчёт";
                } else {
                    for (const Change& c : action.changes) {
                        const rtl::Variant& stored = c.field == Field::Price      ? it->second->price
                                                     : c.field == Field::Quantity ? it->second->quantity
                                                                                  : it->second->description;
                        if (!(stored == c.before))
                            reason += (reason.empty() ? "" : "; ") + ado::text::FoldCase(FieldColumn(c.field)) + " " +
                                      Shown(c.field, c.before) + " изменено другим пользователем на " +
                                      Shown(c.field, stored);
                    }
                    if (!reason.empty()) reason = "товар изменён после того, как был составлен отчёт: " + reason;
                }
            }
            if (reason.empty()) {
                kept.push_back(std::move(tables[t].changes[n]));
                keptActions.push_back(&action);
                continue;
            }
            action.kind = Action::Kind::Refused;
            action.problems.push_back({"", reason + " (строка не записана)"});
            ++refused;
        }
        tables[t].changes = std::move(kept);
        writes[t].actions = std::move(keptActions);
    }
    return refused;
}

}  // namespace

Import::Import(const std::string& file, const ImportOptions& options, std::FILE* progress)
    : options_(options), progress_(progress) {
    // The file is read, and its lines made ready for matching, on a thread
    // of its own, while here the catalogue is connected and the category
    // named read ahead and indexed: one waits for the file, the other for the
    // database. The errors come in the order of a reading one after the
    // other: the file's, the catalogue's, then what the file's lines lack.
    struct Read {
        Sheet sheet;
        std::optional<PlanLines> lines;
        std::exception_ptr failure;  // of the lines
    };
    std::future<Read> reading = std::async(std::launch::async | std::launch::deferred, [&] {
        Read read{ReadSheet(file, options.sheet), std::nullopt, nullptr};
        try {
            read.lines.emplace(read.sheet, file, PlanOptions{options.category});
        } catch (...) {
            read.failure = std::current_exception();
        }
        return read;
    });
    std::map<const catalogue::Category*, ProductIndex> indexes;
    std::exception_ptr failure;
    try {
        const CatalogueLocation location = FindCatalogue();
        if (!location.file.empty() && IsAccessFile(location.file)) throw EPriceListFile(AccessRefusal(location.file));
        catalogue_ = std::make_unique<Catalogue>(location, true);
        if (options.category) {
            try {
                indexes.emplace(options.category, ProductIndex(catalogue_->Products(*options.category)));
            } catch (const std::exception&) {
                // Read again, and so raised, where the plan needs the products.
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    Read read = reading.get();
    if (failure) std::rethrow_exception(failure);
    if (read.failure) std::rethrow_exception(read.failure);
    if (progress_ && read.sheet.lines.size() <= kProgressLines) progress_ = nullptr;
    if (progress_)
        std::fprintf(progress_, "torvinka-import: прочитано строк: %zu; сверяю с каталогом…\n", read.sheet.lines.size());
    plan_ = MakePlan(std::move(*read.lines), [&](const catalogue::Category& c) -> ProductIndex& {
        auto it = indexes.find(&c);
        if (it == indexes.end()) it = indexes.emplace(&c, ProductIndex(catalogue_->Products(c))).first;
        return it->second;
    });
    outcome_ = options.dryRunNote;
}

Import::~Import() = default;

std::string Import::Report() const {
    std::string report = pricelists::Report(plan_);
    report.append("Каталог: ").append(catalogue_->Location().shown).append(".\n").append(outcome_);
    return report;
}

bool Import::Apply() {
    if (options_.strict && Refused()) {
        outcome_ = "Ничего не записано: есть отклонённые строки, а задан ключ --strict.\n";
        return false;
    }
    // One table's changes per category, in the list's order: the updates in
    // the order of their keys, then the additions in the order of the lines.
    // Rows by key are the table's own order, so each page of it is changed
    // once in a row; in the order of the file (by name) every page would be
    // changed again and again, and written out again each time the engine's
    // cache overflows in the middle of the transaction.
    struct Place {  // sixteen bytes: a hundred thousand of them are sorted
        std::int64_t key;        // of an update by integer key
        std::uint32_t action;    // in the plan: the line's order within a group
        std::uint16_t category;  // in the list's order
        std::uint16_t group;     // 0: an update by integer key, 1: another update, 2: an addition
        bool operator<(const Place& o) const {
            return std::tie(category, group, key, action) < std::tie(o.category, o.group, o.key, o.action);
        }
    };
    std::vector<Place> places;
    for (std::size_t n = 0; n < plan_.actions.size(); ++n) {
        const Action& a = plan_.actions[n];
        if (a.kind != Action::Kind::Add && a.kind != Action::Kind::Change) continue;
        const bool byInteger = a.kind == Action::Kind::Change && a.key.IsInteger();
        places.push_back({byInteger ? a.key.AsInteger() : 0, static_cast<std::uint32_t>(n),
                          static_cast<std::uint16_t>(a.category - catalogue::kCategories.data()),
                          static_cast<std::uint16_t>(a.kind == Action::Kind::Add ? 2 : byInteger ? 0 : 1)});
    }
    std::sort(places.begin(), places.end());
    // The tables, and where each one's places begin; then the changes,
    // made in parts on threads.
    std::vector<ado::Database::TableChanges> tables;
    std::vector<TableWrites> writes;
    std::vector<FieldColumns> columns;
    std::vector<std::size_t> starts;
    for (std::size_t p = 0; p < places.size(); ++p) {
        if (p > 0 && places[p].category == places[p - 1].category) continue;
        const catalogue::Category* category = plan_.actions[places[p].action].category;
        tables.push_back({&catalogue_->Shape(*category), {}});
        writes.push_back({category, {}});
        columns.push_back(ColumnsOf(*tables.back().result));
        starts.push_back(p);
    }
    starts.push_back(places.size());
    for (std::size_t t = 0; t < tables.size(); ++t) {
        tables[t].changes.resize(starts[t + 1] - starts[t]);
        writes[t].actions.resize(starts[t + 1] - starts[t]);
    }
    InParts(places.size(), [&](std::size_t, std::size_t begin, std::size_t end) {
        std::size_t t = static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), begin) - starts.begin()) - 1;
        for (std::size_t p = begin; p < end; ++p) {
            while (p >= starts[t + 1]) ++t;
            Action& a = plan_.actions[places[p].action];
            tables[t].changes[p - starts[t]] = ChangeFor(a, columns[t]);
            writes[t].actions[p - starts[t]] = &a;
        }
    });
    const std::size_t count = places.size();
    if (progress_) std::fprintf(progress_, "torvinka-import: записываю строк: %zu, одной транзакцией…\n", count);
    // The products read for the plan are not needed again (a conflict reads
    // them afresh): a hundred thousand names and descriptions are let go of
    // on a thread of their own while the write waits for the disk.
    std::future<void> lettingGo = std::async(std::launch::async | std::launch::deferred,
                                             [products = catalogue_->Take()]() mutable { products.clear(); });
    bool written = false;
    while (!written) {
        try {
            catalogue_->Database().WriteTables(tables, "прайс-лист");
            written = true;
        } catch (const ado::EUpdateConflict&) {
            // A product changed between the report and the write: its line
            // is refused and the rest written, unless strict.
            if (RefuseChangedSince(*catalogue_, tables, writes) == 0) throw;
            if (options_.strict) break;
        }
    }
    lettingGo.wait();
    if (!written) {
        outcome_ = "Ничего не записано: товары изменены после того, как был составлен отчёт, а задан ключ --strict.\n";
        return false;
    }
    outcome_ = "Записано одной транзакцией: добавлено " + std::to_string(plan_.Count(Action::Kind::Add)) +
               ", изменено " + std::to_string(plan_.Count(Action::Kind::Change)) + ".\n";
    return true;
}

}  // namespace pricelists
