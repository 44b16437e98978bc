/*
 * Builds a form's components from a stored layout and keeps the process-wide tables this needs:
 * factories by class name, fixed properties and the layout loader. LoadLayout fetches the layout
 * and hands it to LayoutReader, which walks it depth first, creating, naming, placing and
 * configuring a component before going on to its children. Whatever the nesting, the root owns the
 * components the reader creates, so its list is flat. Class registrations and the loader must be
 * in place before LoadLayout runs; any mismatch ends the load with an EComponentError.
 */
#include "rtl/classes.h"

#include <algorithm>

namespace rtl {

namespace {

// A function-local static is built on first use, so registrations made from static initialisers
// elsewhere work in whatever order those run.
std::map<std::string, ComponentFactory>& Registry() {
    static std::map<std::string, ComponentFactory> registry;
    return registry;
}

TComponent::LayoutLoader& Loader() {
    static TComponent::LayoutLoader loader;
    return loader;
}

struct FixedProperty {
    std::function<bool(const TComponent&)> appliesTo;
    std::string property;
    std::vector<LayoutValue> accepted;
};

std::vector<FixedProperty>& FixedProperties() {
    static std::vector<FixedProperty> fixed;
    return fixed;
}

// A list of strings in a stable order, so that option sets compare as sets.
LayoutValue Normalised(const LayoutValue& value) {
    // Anything but a list made up wholly of strings comes back unchanged, so its order still
    // counts. ["b","a"] becomes ["a","b"]; duplicates are kept and make lists differ.
    if (!value.is_array() || !std::all_of(value.begin(), value.end(), [](const auto& v) { return v.is_string(); }))
        return value;
    std::vector<std::string> items;
    for (const auto& v : value) items.push_back(v.template get<std::string>());
    std::sort(items.begin(), items.end());
    return LayoutValue(items);
}

std::string Shown(const LayoutValue& value) { return value.is_string() ? value.get<std::string>() : value.dump(); }

}  // namespace

void RegisterFixedProperty(std::function<bool(const TComponent&)> appliesTo, const std::string& property,
                           std::vector<LayoutValue> accepted) {
    FixedProperties().push_back({std::move(appliesTo), property, std::move(accepted)});
}

bool LayoutReader::CheckFixed(const TComponent& component, const std::string& property,
                              const LayoutValue& value) const {
    // The latest registration for the property that applies wins.
    const auto& fixed = FixedProperties();
    // The latest match replaces earlier ones rather than adding to them: values accepted only by
    // an older registration are refused.
    auto entry = std::find_if(fixed.rbegin(), fixed.rend(),
                              [&](const FixedProperty& f) { return f.property == property && f.appliesTo(component); });
    // False means "not a fixed property", which sends the reader on to ReadProperty; a bad value
    // never gets that far, as it throws below.
    if (entry == fixed.rend()) return false;
    const LayoutValue stored = Normalised(value);
    for (const LayoutValue& accepted : entry->accepted)
        if (Normalised(accepted) == stored) return true;
    std::string allowed;
    // Accepted values false and 0 are listed as «false», «0».
    for (const LayoutValue& accepted : entry->accepted) allowed += (allowed.empty() ? "«" : ", «") + Shown(accepted) + "»";
    Fail(component.Name(), "свойство «" + property + "» со значением «" + Shown(value) +
                               "» не поддерживается; допустимо только " + allowed);
}

void RegisterComponentClass(const std::string& className, ComponentFactory factory) {
    Registry()[className] = std::move(factory);
}

bool IsComponentClassRegistered(const std::string& className) { return Registry().count(className) != 0; }

namespace {

// Set while the layout reader's factory makes a component: the first
// component constructed then is the reader's (any it makes in turn is not).
thread_local bool t_madeByReader = false;

}  // namespace

// The exchange reads and clears the flag in one step, before any derived constructor body runs, so
// components created there see false.
TComponent::TComponent(TComponent* owner) : owner_(owner), readingLayout_(std::exchange(t_madeByReader, false)) {
    if (owner_) owner_->InsertComponent(this);
}

// Children go first, while this component is still in its owner's list.
TComponent::~TComponent() {
    DestroyComponents();
    if (owner_) owner_->RemoveComponent(this);
}

void TComponent::DestroyComponents() {
    // The last created go first, as they may refer to earlier ones (a query to
    // its connection).
    while (!components_.empty()) {
        // Unlinked from both sides before the delete: with a null owner_ the destructor skips
        // RemoveComponent and leaves this list alone. The loop looks at the list afresh each time,
        // since a destructor may change it.
        TComponent* last = components_.back();
        components_.pop_back();
        last->owner_ = nullptr;
        delete last;
    }
}

void TComponent::RemoveComponent(TComponent* c) {
    components_.erase(std::remove(components_.begin(), components_.end(), c), components_.end());
}

TComponent* TComponent::FindComponent(std::string_view name) const {
    // Without this an empty name would match the first unnamed component.
    if (name.empty()) return nullptr;
    for (TComponent* c : components_)
        if (c->Name() == name) return c;
    return nullptr;
}

bool TComponent::ReadProperty(const std::string& name, const LayoutValue&, LayoutReader&) {
    (void)name;
    return false;
}

void TComponent::SetParentComponent(TComponent* parent) {
    // A component made by the reader is owned by the root, so by default it may stand only
    // directly under the root element; nesting deeper needs an override.
    if (parent != owner_)
        throw EComponentError("компонент «" + name_ + "» не может находиться внутри «" +
                              (parent ? parent->Name() : std::string()) + "»");
}

const std::any* TComponent::MethodAddress(const std::string& name) const {
    auto it = methods_.find(name);
    return it == methods_.end() ? nullptr : &it->second;
}

void TComponent::SetLayoutLoader(LayoutLoader loader) { Loader() = std::move(loader); }

void TComponent::LoadLayout(const std::string& layoutName) {
    if (!Loader()) throw EComponentError("не задан источник макетов окон для «" + layoutName + "»");
    LayoutValue layout = Loader()(layoutName);
    LayoutReader reader(*this, layoutName);
    reader.ReadComponent(layout, nullptr);
    // Checked only after the whole tree is read, as a field's component may sit at any depth.
    for (auto& [fieldName, slot] : fields_)
        if (!slot.filled) reader.Fail(fieldName, "компонент отсутствует в макете");
    // A copy, because a Loaded handler may create components and so reallocate the list being
    // walked. The root's own Loaded comes last, when its components are ready.
    std::vector<TComponent*> loaded = components_;
    for (TComponent* c : loaded) c->Loaded();
    Loaded();
}

void LayoutReader::Fail(const std::string& component, const std::string& what) const {
    throw EComponentError("Макет окна «" + layoutName_ + "», компонент «" + component + "»: " + what);
}

TComponent* LayoutReader::ReadComponent(const LayoutValue& node, TComponent* parent) {
    if (!node.is_object()) Fail("?", "ожидался объект");
    const std::string className = node.value("class", std::string());
    const std::string name = node.value("name", std::string());
    TComponent* component = nullptr;
    if (parent == nullptr) {
        component = &root_;  // the root element describes the form itself
        // A name the form already has wins over the one in the layout.
        if (root_.Name().empty() && !name.empty()) root_.SetName(name);
    } else {
        auto it = Registry().find(className);
        if (it == Registry().end()) Fail(name, "неизвестный класс «" + className + "»");
        // Raised just before the factory call, for the TComponent constructor to consume, so that
        // even the component's own constructor can see ReadingLayout() as true.
        t_madeByReader = true;
        component = it->second(&root_);
        t_madeByReader = false;
        component->readingLayout_ = true;
        // Named before it is placed, since the refusal from SetParentComponent quotes the name.
        component->SetName(name);
        try {
            component->SetParentComponent(parent);
        } catch (const EComponentError& e) {
            // Rethrown through Fail to add the layout's name to the message.
            Fail(name, e.Message());
        }
        if (auto f = root_.fields_.find(name); f != root_.fields_.end()) {
            // The field is set before the properties are read; assign returns false when the
            // component is not of the field's type.
            if (!f->second.assign(component)) Fail(name, "класс «" + className + "» не подходит полю окна");
            f->second.filled = true;
        }
    }
    if (auto props = node.find("properties"); props != node.end()) {
        if (!props->is_object()) Fail(name, "свойства должны быть объектом");
        // Properties apply in the order stored, which ordered_json keeps. A fixed property that
        // passes CheckFixed is not offered to ReadProperty.
        for (auto it = props->begin(); it != props->end(); ++it)
            if (!CheckFixed(*component, it.key(), it.value()) && !component->ReadProperty(it.key(), it.value(), *this))
                Fail(name, "неизвестное свойство «" + it.key() + "»");
    }
    // Cleared first, so ReadingLayout() is already false inside PropertiesRead. A root that was
    // not itself made by a reader has the flag down and gets no such call.
    if (component->readingLayout_) {
        component->readingLayout_ = false;
        component->PropertiesRead();
    }
    if (auto children = node.find("children"); children != node.end()) {
        if (!children->is_array()) Fail(name, "дочерние элементы должны быть списком");
        for (const auto& child : *children) ReadComponent(child, component);
    }
    return component;
}

int LayoutInt(const LayoutValue& v, LayoutReader& r, const std::string& component, const std::string& property) {
    // The stored type must match, with no conversion: 5 passes, while 5.0 and "5" fail.
    if (!v.is_number_integer()) r.Fail(component, "свойство «" + property + "» должно быть целым числом");
    return v.get<int>();
}

bool LayoutBool(const LayoutValue& v, LayoutReader& r, const std::string& component, const std::string& property) {
    if (!v.is_boolean()) r.Fail(component, "свойство «" + property + "» должно быть логическим");
    return v.get<bool>();
}

std::string LayoutString(const LayoutValue& v, LayoutReader& r, const std::string& component,
                         const std::string& property) {
    if (!v.is_string()) r.Fail(component, "свойство «" + property + "» должно быть строкой");
    return v.get<std::string>();
}

}  // namespace rtl
