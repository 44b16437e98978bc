// Stored properties that the layer keeps without implementing them: each is
// accepted at the framework's default or at what the delivered layouts store,
// and refused at any other value with a message naming component and property.

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QHeaderView>
#include <QLineEdit>
#include <QTableView>
#include <QPlainTextEdit>
#include <memory>

#include "support.h"
#include "vcl/forms.h"

namespace {

// Stands in for an application window. Loading happens in the constructor, so a layout must
// already be registered under "Props" when a form is built, and a refused layout surfaces as an
// exception out of the constructor, leaving no form behind.
class TPropsForm : public vcl::TForm {
public:
    explicit TPropsForm(rtl::TComponent* owner) : TForm(owner) { LoadLayout("Props"); }
};

// The window "Props" holding one component "Thing" of `className`; the stored
// properties go to the window itself when `className` is empty.
std::string Layout(const std::string& className, const std::string& properties) {
    // The string ends inside the still open "properties" object. For the window itself more
    // members follow after a comma: TextHeight 13 gives "Height": 200, "TextHeight": 13}}, where
    // the two braces close the properties and the window. That branch needs at least one member,
    // or a trailing comma would remain.
    const std::string form = R"({"class": "TPropsForm", "name": "Props", "properties": {"Width": 300, "Height": 200)";
    if (className.empty()) return form + ", " + properties + "}}";
    // Here the window's own properties are closed first, and the tail closes in turn the child's
    // properties, the child, the children array and the window.
    return form + R"(}, "children": [{"class": ")" + className + R"(", "name": "Thing", "properties": {)" + properties +
           "}}]}";
}

// One property with two layout fragments that differ in its value: the first must load, the second
// must be refused. The fragments carry no outer braces, because Layout() splices them into an open
// object.
struct Case {
    std::string className;  // "" for the window
    // A nested value or a single set member is dotted, as in Font.Charset or Options.dgColLines,
    // although the layout stores it as an object or an array.
    std::string property;   // as the message names it
    std::string accepted;   // stored properties, as JSON members
    std::string refused;
    // The value as the message prints it: strings lose their quotes, so the stored string "13"
    // reads 13; a list is JSON without spaces; a single grid option reads true when it is present
    // and false when it is missing.
    std::string refusedValue;
};

// The brackets are left out so that a case can append one more option to the list. It must stay
// above kCases, which concatenates it during its own initialization; within one source file that
// runs in order of definition.
const std::string kGridOptions =
    R"("dgEditing", "dgTitles", "dgIndicator", "dgColumnResize", "dgColLines", "dgRowLines", "dgTabs", "dgConfirmDelete", "dgCancelOnExit")";

// A property appears more than once where several values are accepted or where the stored type
// matters: TextHeight takes the numbers 13 and 23 but not the string "13", and the data-aware
// ReadOnly takes both booleans but not a string, 1 or null. BorderIcons is accepted in differing
// orders, with or without biHelp. Grid options are refused one flag at a time, while the dialog's
// Options are reported as a whole list.
const Case kCases[] = {
    {"", "BorderStyle", R"("BorderStyle": "bsSizeable")", R"("BorderStyle": "bsDialog")", "bsDialog"},
    {"", "BorderIcons", R"("BorderIcons": ["biMaximize", "biSystemMenu", "biMinimize"])",
     R"("BorderIcons": ["biSystemMenu"])", R"(["biSystemMenu"])"},
    {"", "BorderIcons", R"("BorderIcons": ["biSystemMenu", "biMinimize", "biMaximize", "biHelp"])",
     R"("BorderIcons": [])", "[]"},
    {"", "PixelsPerInch", R"("PixelsPerInch": 96)", R"("PixelsPerInch": 120)", "120"},
    {"", "TextHeight", R"("TextHeight": 13)", R"("TextHeight": 16)", "16"},
    {"", "TextHeight", R"("TextHeight": 23)", R"("TextHeight": "13")", "13"},
    {"", "Font.Charset", R"("Font": {"Charset": "DEFAULT_CHARSET"})", R"("Font": {"Charset": "GREEK_CHARSET"})",
     "GREEK_CHARSET"},
    {"TLabel", "Font.Charset", R"("Font": {"Charset": "RUSSIAN_CHARSET"})", R"("Font": {"Charset": "SYMBOL_CHARSET"})",
     "SYMBOL_CHARSET"},
    {"TEdit", "Font.Charset", R"("Font": {"Charset": "ANSI_CHARSET"})", R"("Font": {"Charset": "OEM_CHARSET"})",
     "OEM_CHARSET"},
    {"TDBGrid", "TitleFont.Charset", R"("TitleFont": {"Charset": "RUSSIAN_CHARSET"})",
     R"("TitleFont": {"Charset": "ARABIC_CHARSET"})", "ARABIC_CHARSET"},
    {"TLabel", "AutoSize", R"("AutoSize": true)", R"("AutoSize": false)", "false"},
    {"TLabel", "Transparent", R"("Transparent": false)", R"("Transparent": true)", "true"},
    {"TButton", "Default", R"("Default": false)", R"("Default": true)", "true"},
    {"TButton", "Cancel", R"("Cancel": false)", R"("Cancel": true)", "true"},
    {"TBitBtn", "Default", R"("Default": false)", R"("Default": true)", "true"},
    {"TEdit", "MaxLength", R"("MaxLength": 0)", R"("MaxLength": 5)", "5"},
    {"TDBEdit", "MaxLength", R"("MaxLength": 0)", R"("MaxLength": 12)", "12"},
    {"TEdit", "AutoSelect", R"("AutoSelect": true)", R"("AutoSelect": false)", "false"},
    {"TComboBox", "Style", R"("Style": "csDropDown")", R"("Style": "csDropDownList")", "csDropDownList"},
    {"TDBEdit", "ReadOnly", R"("ReadOnly": false)", R"("ReadOnly": "да")", "да"},
    {"TDBEdit", "ReadOnly", R"("ReadOnly": true)", R"("ReadOnly": 1)", "1"},
    {"TDBMemo", "ReadOnly", R"("ReadOnly": false)", R"("ReadOnly": "нет")", "нет"},
    {"TDBGrid", "ReadOnly", R"("ReadOnly": true)", R"("ReadOnly": null)", "null"},
    {"TDBGrid", "Options.dgColLines", R"("Options": [)" + kGridOptions + "]",
     R"("Options": ["dgTitles", "dgIndicator", "dgColumnResize", "dgRowLines"])", "false"},
    {"TDBGrid", "Options.dgRowLines", R"("Options": ["dgTitles", "dgColumnResize", "dgColLines", "dgRowLines"])",
     R"("Options": ["dgTitles", "dgColumnResize", "dgColLines"])", "false"},
    {"TDBGrid", "Options.dgColumnResize", R"("Options": ["dgColumnResize", "dgColLines", "dgRowLines", "dgRowSelect"])",
     R"("Options": ["dgColLines", "dgRowLines", "dgRowSelect"])", "false"},
    {"TDBGrid", "Options.dgMultiSelect", R"("Options": [)" + kGridOptions + "]",
     R"("Options": [)" + kGridOptions + R"(, "dgMultiSelect"])", "true"},
    {"TDBGrid", "Options.dgAlwaysShowEditor", R"("Options": [)" + kGridOptions + "]",
     R"("Options": [)" + kGridOptions + R"(, "dgAlwaysShowEditor"])", "true"},
    {"TDBGrid", "Options.dgAlwaysShowSelection", R"("Options": [)" + kGridOptions + "]",
     R"("Options": [)" + kGridOptions + R"(, "dgAlwaysShowSelection"])", "true"},
    {"TOpenDialog", "Options", R"("Options": ["ofEnableSizing", "ofHideReadOnly"])",
     R"("Options": ["ofHideReadOnly", "ofAllowMultiSelect", "ofEnableSizing"])",
     R"(["ofHideReadOnly","ofAllowMultiSelect","ofEnableSizing"])"},
};

TEST(UnimplementedLayoutProperties, AreAcceptedAtTheirStoredValueOnlyAndOtherwiseNamed) {
    for (const Case& c : kCases) {
        const std::string component = c.className.empty() ? "Props" : "Thing";
        SCOPED_TRACE((c.className.empty() ? "TForm" : c.className) + " " + c.accepted + " / " + c.refused);
        vcltest::LayoutSource layouts;
        layouts.Add("Props", Layout(c.className, c.accepted));
        // The form lives only inside the macro's statement, so it is destroyed before the refused
        // layout is registered under the same name.
        EXPECT_NO_THROW(TPropsForm form(vcl::Application));

        // Adding under the same name has to replace the accepted layout; if the old one still
        // loaded, the failure below would be reported.
        layouts.Add("Props", Layout(c.className, c.refused));
        try {
            TPropsForm form(vcl::Application);
            // Reached only when the constructor did not throw; without it a wrongly accepted value
            // would pass unnoticed.
            ADD_FAILURE() << "the layout loaded";
        } catch (const rtl::EComponentError& e) {
            // The text stops at the opening quote of the accepted values, since these differ from
            // property to property; the next test covers that list.
            const std::string expected = "Макет окна «Props», компонент «" + component + "»: свойство «" + c.property +
                                         "» со значением «" + c.refusedValue + "» не поддерживается; допустимо только «";
            // A message shorter than the expected text is compared whole, so it fails with both
            // texts printed instead of throwing.
            EXPECT_EQ(e.Message().substr(0, expected.size()), expected);
        }
    }
}

// Checks the tail the table test leaves out: a single accepted value, then two, each in its own
// quotes and separated by a comma.
TEST(UnimplementedLayoutProperties, TheMessageListsTheAcceptedValues) {
    vcltest::LayoutSource layouts;
    layouts.Add("Props", Layout("TLabel", R"("AutoSize": false)"));
    try {
        TPropsForm form(vcl::Application);
        ADD_FAILURE() << "the layout loaded";
    } catch (const rtl::EComponentError& e) {
        EXPECT_EQ(e.Message(),
                  "Макет окна «Props», компонент «Thing»: свойство «AutoSize» со значением «false» не поддерживается; "
                  "допустимо только «true»");
    }
    layouts.Add("Props", Layout("TDBEdit", R"("ReadOnly": "да")"));
    try {
        TPropsForm form(vcl::Application);
        ADD_FAILURE() << "the layout loaded";
    } catch (const rtl::EComponentError& e) {
        EXPECT_NE(e.Message().find("допустимо только «false», «true»"), std::string::npos) << e.Message();
    }
}

// The layout stores ReadOnly false, which is accepted, and yet the widget must still refuse
// typing: the stored value has no effect on it.
TEST(UnimplementedLayoutProperties, ADataAwareFieldStaysReadOnlyWhateverTheLayoutSays) {
    for (const char* className : {"TDBEdit", "TDBMemo"}) {
        SCOPED_TRACE(className);
        vcltest::LayoutSource layouts;
        layouts.Add("Props", Layout(className, R"("Left": 8, "Top": 8, "Width": 120, "Height": 40, "ReadOnly": false)"));
        TPropsForm form(vcl::Application);
        QWidget* widget = vcltest::WidgetOf(*dynamic_cast<vcl::TControl*>(form.FindComponent("Thing")));
        // The edit and the memo are backed by different Qt classes, so both are tried; the last
        // branch keeps another widget type from passing without a check.
        if (auto* line = qobject_cast<QLineEdit*>(widget)) EXPECT_TRUE(line->isReadOnly());
        else if (auto* box = qobject_cast<QPlainTextEdit*>(widget)) EXPECT_TRUE(box->isReadOnly());
        else ADD_FAILURE() << "no text widget";
    }
}

// A name the layer does not know gets a different message from a known property with a refused
// value. The three cases cover a property, a member of a set and a member of a font.
TEST(UnimplementedLayoutProperties, UnknownPropertiesAndOptionsAreStillRefused) {
    struct Unknown {
        const char* className;
        const char* properties;
        // Only the part after the window and component prefix, which is the same for each case and
        // added in the comparison.
        const char* message;
    };
    const Unknown cases[] = {
        {"TProgressBar", R"("Smooth": true)", "неизвестное свойство «Smooth»"},
        {"TDBGrid", R"("Options": ["dgTitles", "dgBogus"])", "неизвестный параметр «dgBogus» в свойстве «Options»"},
        {"TLabel", R"("Font": {"Pitch": "fpFixed"})", "неизвестное свойство шрифта «Pitch»"},
    };
    for (const Unknown& c : cases) {
        SCOPED_TRACE(c.className);
        vcltest::LayoutSource layouts;
        layouts.Add("Props", Layout(c.className, c.properties));
        try {
            TPropsForm form(vcl::Application);
            ADD_FAILURE() << "the layout loaded";
        } catch (const rtl::EComponentError& e) {
            EXPECT_EQ(e.Message(), std::string("Макет окна «Props», компонент «Thing»: ") + c.message);
        }
    }
}

// A control takes its parent's font unless it stores one of its own, which
// starts from the parent's (what it leaves out stays the parent's); with
// ParentFont false and no font stored, it keeps the one it was placed with.
// The widgets draw what the controls hold, and a grid's title row is one
// line of its title font high.
TEST(LayoutFonts, AControlTakesItsParentsFontUnlessItStoresItsOwn) {
    vcltest::LayoutSource layouts;
    layouts.Add("Props", R"({"class": "TPropsForm", "name": "Props", "properties": {"Width": 300, "Height": 200,
        "Font": {"Name": "DejaVu Sans", "Height": -17, "Style": ["fsBold"]}},
      "children": [
        {"class": "TEdit", "name": "Inherits", "properties": {"Left": 0, "Top": 0, "Width": 90, "Height": 24}},
        {"class": "TEdit", "name": "Own", "properties": {"Left": 0, "Top": 30, "Width": 90, "Height": 24,
          "Font": {"Name": "DejaVu Sans", "Height": -9}}},
        {"class": "TLabel", "name": "Kept", "properties": {"Left": 0, "Top": 60, "Width": 90, "Height": 24,
          "ParentFont": false, "Caption": "Метка"}},
        {"class": "TDBGrid", "name": "Grid", "properties": {"Left": 100, "Top": 0, "Width": 190, "Height": 190,
          "TitleFont": {"Name": "DejaVu Sans", "Height": -23, "Style": []}}}]})");
    TPropsForm form(vcl::Application);
    // Negative stored heights come back as positive pixel sizes, -17 as 17. "Own" stores a name
    // and a height but no Style, so it is 9 pixels high and still bold like the window. "Grid"
    // stores only a TitleFont, which must leave its own font at the window's 17 bold.
    const struct {
        const char* name;
        int height;
        bool bold;
    } cases[] = {{"Inherits", 17, true}, {"Own", 9, true}, {"Kept", 17, true}, {"Grid", 17, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* control = dynamic_cast<vcl::TControl*>(form.FindComponent(c.name));
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->Font().PixelHeight(), c.height);
        EXPECT_EQ(control->Font().Bold, c.bold);
        // The control's font and the widget's are compared separately, so a font that is stored
        // but not passed on to Qt is caught.
        const QFont shown = vcltest::WidgetOf(*control)->font();
        EXPECT_EQ(shown.pixelSize(), c.height);
        EXPECT_EQ(shown.bold(), c.bold);
    }
    auto* grid = qobject_cast<QTableView*>(vcltest::WidgetOf(*dynamic_cast<vcl::TControl*>(form.FindComponent("Grid"))));
    ASSERT_NE(grid, nullptr);
    QFont title("DejaVu Sans");
    title.setPixelSize(23);
    // The title is 23 pixels and, through its empty Style, not bold, unlike the window's font; the
    // row adds 4 pixels to the line height. The size hint can be read without showing the window.
    EXPECT_EQ(grid->horizontalHeader()->sizeHint().height(), QFontMetrics(title).height() + 4);
}

// A window not yet shown lays its controls' text out in their faces only once
// it is drawn or shown: then a line edit's text (its cursor as high as a line
// of its face, as in a line edit given that face outright) and a grid's title
// row (one line of its title font high) are in the faces the layout gave.
TEST(LayoutFonts, AHiddenWindowsTextIsInItsOwnFacesOnceDrawnOrShown) {
    vcltest::LayoutSource layouts;
    layouts.Add("Props", R"({"class": "TPropsForm", "name": "Props", "properties": {"Width": 300, "Height": 200},
      "children": [
        {"class": "TEdit", "name": "Edit", "properties": {"Left": 0, "Top": 0, "Width": 90, "Height": 40,
          "Font": {"Name": "DejaVu Sans", "Height": -27}}},
        {"class": "TComboBox", "name": "Combo", "properties": {"Left": 0, "Top": 50, "Width": 90, "Height": 40,
          "Font": {"Name": "DejaVu Sans", "Height": -27}}},
        {"class": "TDBGrid", "name": "Grid", "properties": {"Left": 100, "Top": 0, "Width": 190, "Height": 190,
          "TitleFont": {"Name": "DejaVu Sans", "Height": -25, "Style": []}}}]})");
    QFont face("DejaVu Sans");
    face.setPixelSize(27);
    QLineEdit reference;
    reference.setFont(face);
    // The expected height is measured on a plain line edit with the same 27-pixel face, so it does
    // not depend on the metrics of the installed font.
    const int lineHeight = reference.inputMethodQuery(Qt::ImCursorRectangle).toRect().height();
    QFont title("DejaVu Sans");
    title.setPixelSize(25);
    // Each pass builds its own form, so the shown one cannot profit from the drawing done in the
    // hidden one.
    for (const bool shown : {false, true}) {
        SCOPED_TRACE(shown ? "shown" : "drawn hidden");
        TPropsForm form(vcl::Application);
        QWidget* window = vcltest::WidgetOf(form);
        if (shown) {
            // Set before show(), this lets Qt go through showing the window without putting it on
            // the screen.
            window->setAttribute(Qt::WA_DontShowOnScreen, true);
            window->show();
        } else {
            // Renders the window into a pixmap that is thrown away; only the drawing itself
            // matters here.
            window->grab();
        }
        auto* edit = qobject_cast<QLineEdit*>(vcltest::WidgetOf(*dynamic_cast<vcl::TControl*>(form.FindComponent("Edit"))));
        // A combo box keeps its text in an inner line edit, so the cursor is measured there.
        auto* combo = vcltest::WidgetOf(*dynamic_cast<vcl::TControl*>(form.FindComponent("Combo")))->findChild<QLineEdit*>();
        auto* grid = qobject_cast<QTableView*>(vcltest::WidgetOf(*dynamic_cast<vcl::TControl*>(form.FindComponent("Grid"))));
        ASSERT_TRUE(edit && combo && grid);
        // Guards the comparisons below: if the default font's line were as high as the 27-pixel
        // one, an edit still in the default face could pass.
        EXPECT_GT(lineHeight, QFontMetrics(QFont()).height());
        EXPECT_EQ(edit->inputMethodQuery(Qt::ImCursorRectangle).toRect().height(), lineHeight);
        EXPECT_EQ(combo->inputMethodQuery(Qt::ImCursorRectangle).toRect().height(), lineHeight);
        // Unlike the size hint in the previous test, this is the header's actual height after
        // layout: one line of the 25-pixel title font plus 4.
        EXPECT_EQ(grid->horizontalHeader()->height(), QFontMetrics(title).height() + 4);
        if (shown) window->hide();
    }
}

}  // namespace
