#include "ado/provider.h"

#include <algorithm>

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

}  // namespace ado
