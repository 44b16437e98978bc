// Standard controls driven by real input: radio groups, edit boxes and their
// key handler, buttons, progress bars, geometry and names.

#include <gtest/gtest.h>

#include <QAccessible>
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
    explicit TControlsForm(rtl::TComponent* owner) : TForm(owner) {
        PublishField("Radio1", Radio1);
        PublishField("Radio2", Radio2);
        PublishField("Edit1", Edit1);
        PublishField("Button1", Button1);
        PublishField("Bar", Bar);
        PublishField("N2", N2);
        Publish("Radio1Click", &TControlsForm::Radio1Click);
        Publish("Radio2Click", &TControlsForm::Radio2Click);
        Publish("EditKey", &TControlsForm::EditKey);
        Publish("EditChange", &TControlsForm::EditChange);
        Publish("Button1Click", &TControlsForm::Button1Click);
        Publish("N2Click", &TControlsForm::N2Click);
        LoadLayout("Controls");
    }
    vcl::TRadioButton *Radio1 = nullptr, *Radio2 = nullptr;
    vcl::TEdit* Edit1 = nullptr;
    vcl::TButton* Button1 = nullptr;
    vcl::TProgressBar* Bar = nullptr;
    vcl::TMenuItem* N2 = nullptr;
    std::vector<std::string> events;
    std::u16string keys;
    void Radio1Click(rtl::TObject*) { events.push_back("radio1"); }
    void Radio2Click(rtl::TObject*) { events.push_back("radio2"); }
    void EditKey(rtl::TObject*, char16_t& key) {
        keys += key;
        if (key == u'x') key = 0;  // dropped
        if (key == u'a') key = u'b';  // replaced
    }
    void EditChange(rtl::TObject*) { events.push_back("change:" + Edit1->Text()); }
    void Button1Click(rtl::TObject*) { events.push_back("button"); }
    void N2Click(rtl::TObject*) { events.push_back("menu"); }
};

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
       "TabOrder": 4, "PasswordChar": "*", "OnKeyPress": "EditKey", "OnChange": "EditChange"}}
  ]})";

struct ControlsTest : ::testing::Test {
    vcltest::LayoutSource layouts;
    vcltest::MessageBoxes boxes;
    TControlsForm* form = nullptr;
    void SetUp() override {
        layouts.Add("Controls", kLayout);
        form = new TControlsForm(vcl::Application);
        form->Show();
    }
    void TearDown() override {
        delete form;
        vcltest::ProcessEvents();
    }
};

TEST_F(ControlsTest, GeometryFollowsTheFrameModelAndNamesReachTheToolkit) {
    EXPECT_EQ(form->ClientWidth(), 227);
    EXPECT_EQ(form->ClientHeight(), 217);  // 276 - 31 - 8 - 20 for the menu bar
    QWidget* window = WidgetOf(*form);
    EXPECT_EQ(window->size(), QSize(227, 237));
    QWidget* button = WidgetOf(*form->Button1);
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
    EXPECT_EQ(form->events, (std::vector<std::string>{"button", "button", "button"}));
}

TEST_F(ControlsTest, TheFirstTabStopHoldsTheFocusWhenShown) {
    // The progress bar comes first in the tab order but takes no focus.
    EXPECT_EQ(form->ActiveControl(), form->Button1);
}

TEST_F(ControlsTest, ProgressBarHoldsItsRange) {
    auto* bar = static_cast<QProgressBar*>(WidgetOf(*form->Bar));
    const int cases[][2] = {{5, 5}, {100, 100}, {105, 100}, {-3, 0}, {50, 50}};
    for (const auto& c : cases) {
        form->Bar->SetPosition(c[0]);
        EXPECT_EQ(form->Bar->Position(), c[1]);
        EXPECT_EQ(bar->value(), c[1]);
    }
}

TEST_F(ControlsTest, MenuItemsRunTheirHandlers) {
    form->N2->Click();
    EXPECT_EQ(form->events, (std::vector<std::string>{"menu"}));
}

}  // namespace
