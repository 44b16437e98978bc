#include "rtl/classes.h"

#include <algorithm>

namespace rtl {

namespace {

std::map<std::string, ComponentFactory>& Registry() {
    static std::map<std::string, ComponentFactory> registry;
    return registry;
}

TComponent::LayoutLoader& Loader() {
    static TComponent::LayoutLoader loader;
    return loader;
}

}  // namespace

void RegisterComponentClass(const std::string& className, ComponentFactory factory) {
    Registry()[className] = std::move(factory);
}

bool IsComponentClassRegistered(const std::string& className) { return Registry().count(className) != 0; }

TComponent::TComponent(TComponent* owner) : owner_(owner) {
    if (owner_) owner_->InsertComponent(this);
}

TComponent::~TComponent() {
    DestroyComponents();
    if (owner_) owner_->RemoveComponent(this);
}

void TComponent::DestroyComponents() {
    // The last created go first, as they may refer to earlier ones (a query to
    // its connection).
    while (!components_.empty()) {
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
    for (auto& [fieldName, slot] : fields_)
        if (!slot.filled) reader.Fail(fieldName, "компонент отсутствует в макете");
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
    } else {
        auto it = Registry().find(className);
        if (it == Registry().end()) Fail(name, "неизвестный класс «" + className + "»");
        component = it->second(&root_);
        component->SetName(name);
        try {
            component->SetParentComponent(parent);
        } catch (const EComponentError& e) {
            Fail(name, e.Message());
        }
        if (auto f = root_.fields_.find(name); f != root_.fields_.end()) {
            if (!f->second.assign(component)) Fail(name, "класс «" + className + "» не подходит полю окна");
            f->second.filled = true;
        }
    }
    if (auto props = node.find("properties"); props != node.end()) {
        if (!props->is_object()) Fail(name, "свойства должны быть объектом");
        for (auto it = props->begin(); it != props->end(); ++it)
            if (!component->ReadProperty(it.key(), it.value(), *this))
                Fail(name, "неизвестное свойство «" + it.key() + "»");
    }
    if (auto children = node.find("children"); children != node.end()) {
        if (!children->is_array()) Fail(name, "дочерние элементы должны быть списком");
        for (const auto& child : *children) ReadComponent(child, component);
    }
    return component;
}

int LayoutInt(const LayoutValue& v, LayoutReader& r, const std::string& component, const std::string& property) {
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
