/*
 * Checks that a component tree is built from a layout, with named fields filled and handlers
 * bound, and that an owner takes its children down with it. The fixture registers the test classes
 * by name and installs a loader that hands out g_layout, so a test sets g_layout first and then
 * calls LoadLayout on a TSample. The layout's child is named Button1 to meet the field and handler
 * that TSample publishes. Faulty layouts go the same way and must end in an EComponentError.
 */
#include "rtl/classes.h"

#include <gtest/gtest.h>

namespace {

using rtl::LayoutValue;

class TWidgetish : public rtl::TComponent {
public:
    using TComponent::TComponent;
    int Width = 0;
    TNotifyEvent OnClick;
    TComponent* Parent = nullptr;
    // Returns true once the property is taken; the comma operator assigns first and then yields
    // true. Other names go to the base class, so a name unknown there as well, such as Colour,
    // ends as an error.
    bool ReadProperty(const std::string& name, const LayoutValue& value, rtl::LayoutReader& reader) override {
        if (name == "Width") return Width = rtl::LayoutInt(value, reader, Name(), name), true;
        if (name == "OnClick") return OnClick = reader.Method<TNotifyEvent>(value.get<std::string>(), Name()), true;
        return TComponent::ReadProperty(name, value, reader);
    }
    void SetParentComponent(TComponent* parent) override { Parent = parent; }
};

// Registered like TWidgetish but not derived from it, so it can be created and still not fit the
// Button1 field.
class TOther : public rtl::TComponent {
public:
    using TComponent::TComponent;
};

class TSample : public rtl::TComponent {
public:
    // C++ keeps no member names at run time, so the strings given here are what a layout's names
    // are matched with. They must be published before LoadLayout runs.
    TSample() : TComponent(nullptr) {
        PublishField("Button1", Button1);
        Publish("Button1Click", &TSample::Button1Click);
        Publish("WithKey", &TSample::WithKey);
    }
    TWidgetish* Button1 = nullptr;
    int clicks = 0;
    void Button1Click(TObject*) { ++clicks; }
    // The extra parameter makes this a handler that exists but can't be bound to a TNotifyEvent.
    void WithKey(TObject*, char16_t& key) { key = u'x'; }
};

LayoutValue g_layout;

struct Registry : ::testing::Test {
    // Runs before each test of the fixture, so the same names are registered again within one
    // process.
    void SetUp() override {
        rtl::RegisterComponentClass<TWidgetish>("TWidgetish");
        rtl::RegisterComponentClass<TOther>("TOther");
        rtl::TComponent::SetLayoutLoader([](const std::string&) { return g_layout; });
    }
};

LayoutValue Layout(const std::string& childClass, LayoutValue props) {
    return LayoutValue{{"class", "TSample"},
                       {"name", "Sample"},
                       {"children", {{{"class", childClass}, {"name", "Button1"}, {"properties", props}}}}};
}

TEST_F(Registry, CreatesNamedComponentsFillsFieldsAndBindsHandlers) {
    g_layout = Layout("TWidgetish", {{"Width", 75}, {"OnClick", "Button1Click"}});
    TSample sample;
    sample.LoadLayout("Sample");
    ASSERT_NE(sample.Button1, nullptr);
    EXPECT_EQ(sample.FindComponent("Button1"), sample.Button1);
    EXPECT_EQ(sample.Button1->Owner(), &sample);
    EXPECT_EQ(sample.Button1->Parent, &sample);
    EXPECT_EQ(sample.Button1->Width, 75);
    sample.Button1->OnClick(nullptr);
    EXPECT_EQ(sample.clicks, 1);
}

TEST_F(Registry, LayoutFaultsNameTheLayoutAndComponent) {
    struct Case {
        LayoutValue layout;
        const char* fragment;
    };
    const Case cases[] = {
        {Layout("TNoSuchClass", LayoutValue::object()), "неизвестный класс «TNoSuchClass»"},
        {Layout("TWidgetish", {{"Colour", 1}}), "неизвестное свойство «Colour»"},
        {Layout("TWidgetish", {{"OnClick", "Missing"}}), "обработчик «Missing» не найден"},
        {Layout("TWidgetish", {{"OnClick", "WithKey"}}), "другую сигнатуру"},
        {Layout("TWidgetish", {{"Width", "wide"}}), "целым числом"},
        {Layout("TOther", LayoutValue::object()), "не подходит полю окна"},
        {LayoutValue{{"class", "TSample"}, {"name", "Sample"}}, "компонент отсутствует в макете"},
    };
    for (const auto& c : cases) {
        g_layout = c.layout;
        // A new form for each case, so nothing a failed load left behind reaches the next one.
        TSample sample;
        try {
            sample.LoadLayout("Sample");
            ADD_FAILURE() << "no error for " << c.fragment;
        } catch (const rtl::EComponentError& e) {
            EXPECT_NE(e.Message().find("Макет окна «Sample»"), std::string::npos) << e.Message();
            EXPECT_NE(e.Message().find(c.fragment), std::string::npos) << e.Message();
        }
    }
}

TEST(Component, OwnerDestroysOwnedAndExpiresTheirTokens) {
    auto owner = std::make_unique<rtl::TComponent>(nullptr);
    // No delete is needed: passing the owner to the constructor hands the child over to it.
    auto* child = new TOther(owner.get());
    child->SetName("Child");
    std::weak_ptr<void> token = child->AliveToken();
    EXPECT_EQ(owner->FindComponent("Child"), child);
    EXPECT_EQ(owner->FindComponent(""), nullptr);
    // After this child dangles and must not be touched; the weak token is how its end can still be
    // seen.
    owner.reset();
    EXPECT_TRUE(token.expired());
}

}  // namespace
