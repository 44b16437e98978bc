#pragma once
// Components: named objects owned by another component, created by class name
// from a stored layout, with their event handlers bound by name.

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "rtl/sysutils.h"

namespace rtl {

class TObject {
public:
    virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;

// A value read from a layout file.
using LayoutValue = nlohmann::ordered_json;

class TComponent;

// What a component sees while its layout is read: the root (the form) whose
// published methods the handlers are bound to, and the layout's name for messages.
class LayoutReader {
public:
    LayoutReader(TComponent& root, std::string layoutName)
        : root_(root), layoutName_(std::move(layoutName)) {}

    TComponent& Root() const { return root_; }
    const std::string& LayoutName() const { return layoutName_; }

    // The root's published method `name` as a handler of type Event.
    // Throws EComponentError when the root has no such method or its signature differs.
    template <class Event>
    Event Method(const std::string& name, const std::string& component) const;

    // Reads `node` (an object with "class", "name", "properties", "children") and
    // every child into components owned by the root. Returns the created component.
    TComponent* ReadComponent(const LayoutValue& node, TComponent* parent);

    [[noreturn]] void Fail(const std::string& component, const std::string& what) const;

    // Whether `property` of `component` is one the layer keeps without
    // implementing it (see RegisterFixedProperty). Such a property is accepted
    // only at one of its registered values; any other fails naming the
    // component and the property. Called for every stored property before the
    // component reads it, and by components for the parts of a compound
    // property ("Font.Charset", "Options.dgMultiSelect").
    bool CheckFixed(const TComponent& component, const std::string& property, const LayoutValue& value) const;

private:
    TComponent& root_;
    std::string layoutName_;
};

class TComponent : public TObject {
public:
    explicit TComponent(TComponent* owner);
    ~TComponent() override;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    const std::string& Name() const { return name_; }
    virtual void SetName(const std::string& name) { name_ = name; }
    TComponent* Owner() const { return owner_; }

    int ComponentCount() const { return static_cast<int>(components_.size()); }
    TComponent* Components(int index) const { return components_.at(static_cast<std::size_t>(index)); }
    // The owned component called `name`, or nullptr. Names compare exactly.
    TComponent* FindComponent(std::string_view name) const;

    // Layout streaming. ReadProperty handles one stored property and returns false
    // for a name it does not know (the reader then reports it); derived classes
    // handle theirs and defer to the base for the rest.
    virtual bool ReadProperty(const std::string& name, const LayoutValue& value, LayoutReader& reader);
    // Called with the layout element that holds this component in the layout
    // (a form, panel or menu); the default accepts only the root.
    virtual void SetParentComponent(TComponent* parent);
    // Called once every component of the layout has been read.
    virtual void Loaded() {}
    // Whether the layout reader is reading this component: from its creation
    // by the reader (its constructor included) until its stored properties
    // are read (PropertiesRead).
    bool ReadingLayout() const { return readingLayout_; }

    // A token that expires when the component is destroyed: lets a caller that ran
    // a handler find out whether the component still exists before touching it.
    std::weak_ptr<void> AliveToken() const { return alive_; }

    // Published methods: handlers that layouts bind by name.
    template <class Class, class... Args>
    void Publish(const std::string& name, void (Class::*method)(Args...)) {
        auto* self = static_cast<Class*>(this);
        methods_[name] = std::function<void(Args...)>(
            [self, method](Args... args) { (self->*method)(std::forward<Args>(args)...); });
    }
    const std::any* MethodAddress(const std::string& name) const;

    // Published fields: member pointers that the layout reader fills with the
    // component of the same name, checking its class.
    template <class T>
    void PublishField(const std::string& name, T*& field) {
        fields_[name] = FieldSlot{[&field](TComponent* c) {
                                      auto* typed = dynamic_cast<T*>(c);
                                      if (typed) field = typed;
                                      return typed != nullptr;
                                  },
                                  false};
    }
    // Reads the layout of the given name (found by the layout loader installed
    // with SetLayoutLoader) into this component and checks that every published
    // field was filled.
    void LoadLayout(const std::string& layoutName);

    using LayoutLoader = std::function<LayoutValue(const std::string& layoutName)>;
    static void SetLayoutLoader(LayoutLoader loader);

protected:
    // Called by the layout reader once this component's stored properties are
    // read, before its children are.
    virtual void PropertiesRead() {}
    // Destroys the owned components, the last created first. A derived class
    // whose resources its components use (a window's widgets) calls it before
    // releasing them.
    void DestroyComponents();

private:
    friend class LayoutReader;
    struct FieldSlot {
        std::function<bool(TComponent*)> assign;
        bool filled;
    };
    void InsertComponent(TComponent* c) { components_.push_back(c); }
    void RemoveComponent(TComponent* c);

    std::string name_;
    TComponent* owner_ = nullptr;
    std::vector<TComponent*> components_;
    std::map<std::string, std::any> methods_;
    std::map<std::string, FieldSlot> fields_;
    std::shared_ptr<char> alive_ = std::make_shared<char>(0);
    bool readingLayout_ = false;
};

// Class registry for layouts: class name -> factory.
using ComponentFactory = std::function<TComponent*(TComponent* owner)>;
void RegisterComponentClass(const std::string& className, ComponentFactory factory);
template <class T>
void RegisterComponentClass(const std::string& className) {
    RegisterComponentClass(className, [](TComponent* owner) -> TComponent* { return new T(owner); });
}
bool IsComponentClassRegistered(const std::string& className);

// A stored property that components of some class keep without implementing
// it. `accepted` holds the values at which leaving it out changes nothing: the
// framework's default and the values the delivered layouts store. A list of
// strings (an option set) is compared regardless of order.
void RegisterFixedProperty(std::function<bool(const TComponent&)> appliesTo, const std::string& property,
                           std::vector<LayoutValue> accepted);
// The same for components of class T and every class derived from it.
template <class T>
void RegisterFixedProperty(const std::string& property, std::vector<LayoutValue> accepted) {
    RegisterFixedProperty([](const TComponent& c) { return dynamic_cast<const T*>(&c) != nullptr; }, property,
                          std::move(accepted));
}

template <class Event>
Event LayoutReader::Method(const std::string& name, const std::string& component) const {
    const std::any* method = root_.MethodAddress(name);
    if (!method) Fail(component, "обработчик «" + name + "» не найден");
    if (auto* typed = std::any_cast<Event>(method)) return *typed;
    Fail(component, "обработчик «" + name + "» имеет другую сигнатуру");
}

// Helpers for ReadProperty implementations: read a stored value as a given type
// or report the property as malformed.
int LayoutInt(const LayoutValue& v, LayoutReader& r, const std::string& component, const std::string& property);
bool LayoutBool(const LayoutValue& v, LayoutReader& r, const std::string& component, const std::string& property);
std::string LayoutString(const LayoutValue& v, LayoutReader& r, const std::string& component,
                         const std::string& property);

}  // namespace rtl

using rtl::TComponent;
using rtl::TNotifyEvent;
using rtl::TObject;
