#include "ado/provider.h"

#include <algorithm>

#include "ado/dataset/db.h"
#include "ado/sql_scan.h"
#include "rtl/textutils.h"

namespace ado {

namespace {

using rtl::AsciiLower;

struct Registered {
    std::string name;    // as registered, for messages
    std::string folded;  // ASCII lower case, for look-up
    ProviderOpen open;
};

std::vector<Registered>& Registry() {
    static std::vector<Registered> registry;
    return registry;
}

}  // namespace

void RegisterProvider(const std::string& name, ProviderOpen open) {
    auto& registry = Registry();
    const std::string folded = AsciiLower(name);
    auto it = std::find_if(registry.begin(), registry.end(), [&](const Registered& r) { return r.folded == folded; });
    if (it != registry.end())
        it->open = std::move(open);
    else
        registry.push_back({name, folded, std::move(open)});
}

const ProviderOpen* FindProvider(const std::string& name) {
    const std::string folded = AsciiLower(name);
    for (const Registered& r : Registry())
        if (r.folded == folded) return &r.open;
    return nullptr;
}

std::vector<std::string> ProviderNames() {
    std::vector<std::string> names;
    for (const Registered& r : Registry()) names.push_back(r.name);
    return names;
}

ResultSet Database::FirstRow(const std::string& table, const std::string& who) const {
    return Query("SELECT * FROM " + sql::QuoteIdentifier(table) + " LIMIT 1", {}, who);
}

std::string UpdateRowStatement(const ResultSet& result, const rtl::Variant& key, const std::vector<int>& columns,
                               const std::string& who, const std::string& keyKind, char placeholder) {
    if (result.table.empty() || result.keyColumn < 0 || key.IsNull())
        throw EDatabaseError("Запись набора данных «" + who + "» нельзя сохранить: строки не связаны с одной таблицей "
                             "по ключу (" + keyKind + ")");
    std::string update = "UPDATE " + sql::QuoteIdentifier(result.table) + " SET ";
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const std::string& origin = result.originColumns[static_cast<std::size_t>(columns[i])];
        if (origin.empty())
            throw EDatabaseError("Поле «" + result.columns[static_cast<std::size_t>(columns[i])] + "» набора данных «" +
                                 who + "» вычисляется запросом и не может быть изменено");
        update += (i ? ", " : "") + sql::QuoteIdentifier(origin) + " = " + placeholder + std::to_string(i + 1);
    }
    return update + " WHERE " + sql::QuoteIdentifier(result.originColumns[static_cast<std::size_t>(result.keyColumn)]) +
           " = " + placeholder + std::to_string(columns.size() + 1);
}

std::optional<std::uint64_t> Database::TableVersion(const std::string& table) const {
    (void)table;
    return std::nullopt;
}

}  // namespace ado
