// Standard controls driven by real input: radio groups, edit boxes and their
// key handler, buttons, progress bars, geometry and names.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QInputMethodEvent>
#include <QTest>
#include <functional>
#include <QLineEdit>
#include <QProgressBar>

#include "support.h"
#include "vcl/comctrls.h"
#include "vcl/forms.h"
#include "vcl/menus.h"
#include "vcl/stdctrls.h"

namespace {

using vcltest::Click;
using vcltest::PressKey;
using vcltest::Type;
using vcltest::WidgetOf;

class TControlsForm : public vcl::TForm {
public:
    // The layout refers to its components and handlers by name, so the fields and methods are
    // registered under those names before LoadLayout, which comes last. A name here must match the
    // string in kLayout exactly.
    explicit TControlsForm(rtl::TComponent* owner) : TForm(owner) {
        PublishField("Radio1", Radio1);
        PublishField("Radio2", Radio2);
        PublishField("Edit1", Edit1);
        PublishField("Button1", Button1);
        PublishField("Bar", Bar);
        PublishField("N2", N2);
        PublishField("Combo", Combo);
        Publish("Radio1Click", &TControlsForm::Radio1Click);
        Publish("Radio2Click", &TControlsForm::Radio2Click);
        Publish("EditKey", &TControlsForm::EditKey);
        Publish("EditChange", &TControlsForm::EditChange);
        Publish("Button1Click", &TControlsForm::Button1Click);
        Publish("N2Click", &TControlsForm::N2Click);
        Publish("ComboChange", &TControlsForm::ComboChange);
        LoadLayout("Controls");
    }
    vcl::TRadioButton *Radio1 = nullptr, *Radio2 = nullptr;
    vcl::TEdit* Edit1 = nullptr;
    vcl::TButton* Button1 = nullptr;
    vcl::TProgressBar* Bar = nullptr;
    vcl::TMenuItem* N2 = nullptr;
    vcl::TComboBox* Combo = nullptr;
    // One log shared by the handlers except EditKey. Tests compare it as a whole, which checks
    // order and count together, and clear it where earlier steps have already written to it.
    std::vector<std::string> events;
    std::u16string keys;
    void Radio1Click(rtl::TObject*) { events.push_back("radio1"); }
    void Radio2Click(rtl::TObject*) { events.push_back("radio2"); }
    // The key is logged as it arrives, before it is changed through the reference, so keys shows
    // what was pressed while the edit box shows what was let through. Setting the key to 0 drops
    // the character.
    void EditKey(rtl::TObject*, char16_t& key) {
        keys += key;
        if (key == u'x') key = 0;  // dropped
        if (key == u'a') key = u'b';  // replaced
    }
    void EditChange(rtl::TObject*) { events.push_back("change:" + Edit1->Text()); }
    void Button1Click(rtl::TObject*) { events.push_back("button"); }
    void N2Click(rtl::TObject*) { events.push_back("menu"); }
    void ComboChange(rtl::TObject*) { events.push_back("combo:" + Combo->Text()); }
};

// The tests rely on several details here: the progress bar precedes the button in tab order,
// neither radio button starts checked, and the combo box's text equals its item 0 although no item
// index is stored.
const char* kLayout = R"({"class": "TControlsForm", "name": "Controls",
  "properties": {"Left": 0, "Top": 0, "Width": 243, "Height": 276, "Caption": "Элементы", "Menu": "MainMenu1"},
  "children": [
    {"class": "TMainMenu", "name": "MainMenu1", "children": [
      {"class": "TMenuItem", "name": "N1", "properties": {"Caption": "Файл"}, "children": [
        {"class": "TMenuItem", "name": "N2", "properties": {"Caption": "Выход", "OnClick": "N2Click"}}]}]},
    {"class": "TProgressBar", "name": "Bar", "properties": {"Left": 32, "Top": 216, "Width": 161, "Height": 17,
       "TabOrder": 0, "Min": 0, "Max": 100}},
    {"class": "TButton", "name": "Button1", "properties": {"Left": 72, "Top": 184, "Width": 75, "Height": 25,
       "TabOrder": 1, "Caption": "Войти", "OnClick": "Button1Click"}},
    {"class": "TRadioButton", "name": "Radio1", "properties": {"Left": 24, "Top": 80, "Width": 113, "Height": 17,
       "TabOrder": 2, "Caption": "Гость", "OnClick": "Radio1Click"}},
    {"class": "TRadioButton", "name": "Radio2", "properties": {"Left": 24, "Top": 112, "Width": 185, "Height": 17,
       "TabOrder": 3, "Caption": "Консультант", "OnClick": "Radio2Click"}},
    {"class": "TEdit", "name": "Edit1", "properties": {"Left": 48, "Top": 152, "Width": 121, "Height": 21,
       "TabOrder": 4, "PasswordChar": "*", "OnKeyPress": "EditKey", "OnChange": "EditChange"}},
    {"class": "TComboBox", "name": "Combo", "properties": {"Left": 48, "Top": 40, "Width": 145, "Height": 26,
       "TabOrder": 5, "Text": "Акустика", "Items": ["Акустика", "Мыши", "ОЗУ"], "OnChange": "ComboChange"}}
  ]})";

// Builds and shows a fresh form for each test, so the event log and control states do not carry
// over. The layout must be added before the form is constructed, because the form's constructor
// loads it by name.
struct ControlsTest : ::testing::Test {
    vcltest::LayoutSource layouts;
    vcltest::MessageBoxes boxes;
    TControlsForm* form = nullptr;
    void SetUp() override {
        layouts.Add("Controls", kLayout);
        form = new TControlsForm(vcl::Application);
        form->Show();
    }
    // The form is deleted while layouts and boxes still exist, since fixture members are destroyed
    // only after TearDown. Processing events afterwards lets pending toolkit work finish before
    // the next test.
    void TearDown() override {
        delete form;
        vcltest::ProcessEvents();
    }
};

TEST_F(ControlsTest, GeometryFollowsTheFrameModelAndNamesReachTheToolkit) {
    // The stored width is that of the outer frame: 243 less 16 for the two sides gives 227.
    EXPECT_EQ(form->ClientWidth(), 227);
    EXPECT_EQ(form->ClientHeight(), 217);  // 276 - 31 - 8 - 20 for the menu bar
    QWidget* window = WidgetOf(*form);
    // The toolkit's window contains the menu bar but not the frame, so its height is the client
    // height plus the bar: 217 + 20 = 237.
    EXPECT_EQ(window->size(), QSize(227, 237));
    QWidget* button = WidgetOf(*form->Button1);
    // The component name goes to objectName and the caption to accessibleName.
    EXPECT_EQ(button->objectName(), "Button1");
    EXPECT_EQ(button->accessibleName(), "Войти");
    // Control positions are relative to the client area below the menu bar.
    EXPECT_EQ(button->mapTo(window, QPoint(0, 0)), QPoint(72, 184 + 20));
    EXPECT_EQ(button->size(), QSize(75, 25));
}

TEST_F(ControlsTest, RadioButtonsFormOneGroupAndReportSelection) {
    EXPECT_FALSE(form->Radio1->Checked());
    EXPECT_FALSE(form->Radio2->Checked());
    Click(WidgetOf(*form->Radio2));
    EXPECT_TRUE(form->Radio2->Checked());
    // Selecting by program runs the click handler just as a mouse click does, and unchecks the
    // other button without an event for it. That makes "radio1" the second and last entry in the
    // log.
    form->Radio1->SetChecked(true);  // by the program
    EXPECT_TRUE(form->Radio1->Checked());
    EXPECT_FALSE(form->Radio2->Checked());
    form->Radio1->SetChecked(true);  // no change, no click
    Click(WidgetOf(*form->Radio1));  // already selected, no click
    EXPECT_EQ(form->events, (std::vector<std::string>{"radio2", "radio1"}));
}

TEST_F(ControlsTest, KeyPressSeesEveryCharacterAndMayDropOrReplaceIt) {
    QWidget* edit = WidgetOf(*form->Edit1);
    form->Edit1->SetFocus();
    Type(edit, "1a2x");
    PressKey(edit, Qt::Key_Backspace);
    PressKey(edit, Qt::Key_Return);
    // The handler also receives Backspace as \b and Enter as \r. With a replaced by b and x
    // dropped, typing leaves "1b2"; Backspace then removes the 2, giving "1b".
    EXPECT_EQ(form->keys, std::u16string(u"1a2x\b\r"));
    EXPECT_EQ(form->Edit1->Text(), "1b");
    auto* line = static_cast<QLineEdit*>(edit);
    EXPECT_EQ(line->echoMode(), QLineEdit::Password);
    // The program's own change runs OnChange too; an equal text does not.
    form->events.clear();
    form->Edit1->SetText("");
    form->Edit1->SetText("");
    EXPECT_EQ(form->events, (std::vector<std::string>{"change:"}));
}

TEST_F(ControlsTest, ButtonsArePressedByClickSpaceAndEnter) {
    QWidget* button = WidgetOf(*form->Button1);
    Click(button);
    form->Button1->SetFocus();
    PressKey(button, Qt::Key_Space);
    PressKey(button, Qt::Key_Return);
    // One entry per action: a key's press and release together must count as a single click.
    EXPECT_EQ(form->events, (std::vector<std::string>{"button", "button", "button"}));
}

TEST_F(ControlsTest, TheFirstTabStopHoldsTheFocusWhenShown) {
    // The progress bar comes first in the tab order but takes no focus.
    EXPECT_EQ(form->ActiveControl(), form->Button1);
}

TEST_F(ControlsTest, ProgressBarHoldsItsRange) {
    auto* bar = static_cast<QProgressBar*>(WidgetOf(*form->Bar));
    // Pairs of position set and position expected. Values outside 0 to 100 are held at the nearer
    // end, so 105 gives 100 and -3 gives 0; the final 50 shows that the bar still moves after
    // that. The component and the widget are read separately so that they cannot drift apart.
    const int cases[][2] = {{5, 5}, {100, 100}, {105, 100}, {-3, 0}, {50, 50}};
    for (const auto& c : cases) {
        form->Bar->SetPosition(c[0]);
        EXPECT_EQ(form->Bar->Position(), c[1]);
        EXPECT_EQ(bar->value(), c[1]);
    }
}

TEST_F(ControlsTest, MenuItemsRunTheirHandlers) {
    // Click is called on the menu item component itself, so no menu has to be opened on screen.
    form->N2->Click();
    EXPECT_EQ(form->events, (std::vector<std::string>{"menu"}));
}

// Each recorded change shows a text other than the one before it: no change
// was reported twice.
::testing::AssertionResult EachChangeOnce(const std::vector<std::string>& events, const std::string& initial) {
    // Starting from the text held before the first event also catches a report that changed
    // nothing. Only neighbours are compared, so going from one text to another and back is
    // accepted.
    std::string previous = initial;
    for (const std::string& event : events) {
        // Strips the "change:" or "combo:" prefix. Without a colon, find returns npos, and adding
        // 1 wraps to 0, which keeps the whole string.
        const std::string text = event.substr(event.find(':') + 1);
        if (text == previous) return ::testing::AssertionFailure() << "«" << text << "» reported twice";
        previous = text;
    }
    return ::testing::AssertionSuccess();
}

TEST_F(ControlsTest, EveryChangeOfAnEditBoxRunsOnChangeOnceWhateverMadeIt) {
    auto* line = static_cast<QLineEdit*>(WidgetOf(*form->Edit1));
    form->Edit1->SetFocus();
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(line);
    // The steps below dereference both interfaces, so the test has to stop here if either is
    // missing.
    ASSERT_NE(accessible, nullptr);
    ASSERT_NE(accessible->editableTextInterface(), nullptr);
    struct Step {
        const char* what;
        std::function<void()> act;
        std::vector<std::string> events;  // what OnChange saw
    };
    // Imitates an input method. A null committed string means composing only, so no commit string
    // is set; the text under composition is not yet part of the edit box's text and must not run
    // OnChange.
    const auto commit = [line](const QString& preedit, const QString& committed) {
        QInputMethodEvent event(preedit, {});
        if (!committed.isNull()) event.setCommitString(committed);
        QApplication::sendEvent(line, &event);
    };
    // The steps build on one another, so their order matters. From "12жу", inserting Щ at 0 gives
    // "Щ12жу", deleting positions 1 up to but not including 3 gives "Щжу", and replacing the first
    // character gives "abжу". That replacement must be reported once, not as a deletion and an
    // insertion. Its a also stays an a, because text set through accessibility does not pass
    // through EditKey.
    const Step steps[] = {
        {"typed", [&] { Type(line, "12"); }, {"change:1", "change:12"}},
        {"input method composing", [&] { commit("ж", QString()); }, {}},
        {"input method commit", [&] { commit(QString(), "жу"); }, {"change:12жу"}},
        {"accessibility insert", [&] { accessible->editableTextInterface()->insertText(0, "Щ"); }, {"change:Щ12жу"}},
        {"accessibility delete", [&] { accessible->editableTextInterface()->deleteText(1, 3); }, {"change:Щжу"}},
        {"accessibility replace", [&] { accessible->editableTextInterface()->replaceText(0, 1, "ab"); },
         {"change:abжу"}},
        {"accessibility value", [&] { accessible->setText(QAccessible::Value, "пароль"); }, {"change:пароль"}},
        {"same value again", [&] { accessible->setText(QAccessible::Value, "пароль"); }, {}},
        {"deleted by key", [&] { PressKey(line, Qt::Key_Backspace); }, {"change:парол"}},
        {"program", [&] { form->Edit1->SetText("x"); }, {"change:x"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        form->events.clear();
        step.act();
        EXPECT_EQ(form->events, step.events);
        // A step may expect no events, and back() on an empty vector is undefined. Where there are
        // events, the last must match the text the box now holds.
        if (!step.events.empty()) {
            EXPECT_EQ("change:" + form->Edit1->Text(), step.events.back());
        }
        // Holds the component's text against the widget's own after every step, including those
        // that report nothing.
        EXPECT_EQ(form->Edit1->Text(), line->text().toStdString());
    }
}

TEST_F(ControlsTest, TheComboBoxPositionFollowsTheTypedTextAndEveryUserChangeRunsOnChange) {
    QWidget* combo = WidgetOf(*form->Combo);
    EXPECT_EQ(form->Combo->Text(), "Акустика");
    // Text loaded from the layout does not select the item it equals: the position stays -1
    // although "Акустика" is item 0.
    EXPECT_EQ(form->Combo->ItemIndex(), -1);
    // The program's changes are its own: no OnChange.
    form->Combo->SetItemIndex(2);
    form->Combo->SetText("Акустика");
    // Leaves "Мыши" in the box, which is the text the first typed step starts from.
    form->Combo->SetItemIndex(1);
    EXPECT_TRUE(form->events.empty());
    form->Combo->SetFocus();

    // The expected position is that of the item equal to the whole text, or -1. "Мышиный" passes
    // through "Мыши" on the way, yet must end at -1, so a matching beginning is not enough.
    struct Step {
        const char* typed;
        int itemIndex;
    };
    // Typed over the whole text; the last change OnChange saw is the final text.
    const Step steps[] = {
        {"Диваны", -1}, {"ОЗУ", 2}, {"Мыши", 1}, {"Мышиный", -1}, {"Акустика", 0}, {"123", -1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.typed);
        const std::string before = form->Combo->Text();
        form->events.clear();
        // Ctrl+A selects the old text, so the first typed character replaces it.
        QTest::keyClick(combo, Qt::Key_A, Qt::ControlModifier);
        Type(combo, step.typed);
        EXPECT_EQ(form->Combo->Text(), step.typed);
        EXPECT_EQ(form->Combo->ItemIndex(), step.itemIndex);
        // Stops the test before back() would be called on an empty vector.
        ASSERT_FALSE(form->events.empty());
        EXPECT_EQ(form->events.back(), std::string("combo:") + step.typed);
        EXPECT_TRUE(EachChangeOnce(form->events, before));
    }
    // Deleting back to a shorter item's text selects it; Backspace past it selects none.
    form->events.clear();
    // The box holds "123" from the last step, so two deletions leave "1", with one event for each.
    PressKey(combo, Qt::Key_Backspace);
    PressKey(combo, Qt::Key_Backspace);
    EXPECT_EQ(form->Combo->Text(), "1");
    EXPECT_EQ(form->events, (std::vector<std::string>{"combo:12", "combo:1"}));

    // Choosing from the list with the arrow keys changes text and position at once.
    form->Combo->SetItemIndex(0);
    form->events.clear();
    // The arrow moves from item 0 to item 1. The position had been set by the program, which runs
    // no OnChange, so the log should hold this one change.
    PressKey(combo, Qt::Key_Down);
    EXPECT_EQ(form->Combo->ItemIndex(), 1);
    EXPECT_EQ(form->Combo->Text(), "Мыши");
    EXPECT_EQ(form->events, (std::vector<std::string>{"combo:Мыши"}));

    // An input method's commit and the accessibility interface of the text
    // field count as the user's changes too.
    form->events.clear();
    QInputMethodEvent commit(QString(), {});
    commit.setCommitString("н");
    // The event goes to the combo box itself rather than to its inner line edit. Committing one
    // letter after "Мыши" gives "Мышин", which equals no item, so the position falls back to -1.
    QApplication::sendEvent(combo, &commit);
    EXPECT_EQ(form->Combo->Text(), "Мышин");
    EXPECT_EQ(form->Combo->ItemIndex(), -1);
    QAccessibleInterface* field = QAccessible::queryAccessibleInterface(static_cast<QComboBox*>(combo)->lineEdit());
    ASSERT_NE(field, nullptr);
    // Sets the whole text at once through the inner field; as it equals item 2, the position must
    // follow without any key having been pressed.
    field->setText(QAccessible::Value, "ОЗУ");
    EXPECT_EQ(form->Combo->ItemIndex(), 2);
    EXPECT_EQ(form->events, (std::vector<std::string>{"combo:Мышин", "combo:ОЗУ"}));
}

}  // namespace
