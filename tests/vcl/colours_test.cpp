// Stored colours under the desktop's palette: system colours are looked up in
// it, fixed ones stay; text keeps its contrast; a control follows a change of
// the palette while it lives.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>

#include "support.h"
#include "vcl/forms.h"
#include "vcl/qt/twin.h"
#include "vcl/stdctrls.h"

namespace {

using vcltest::WidgetOf;

QPalette Dark() {
    QPalette p = QApplication::style()->standardPalette();
    for (const auto g : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(g, QPalette::Window, QColor(0x20, 0x20, 0x20));
        p.setColor(g, QPalette::WindowText, QColor(0xe0, 0xe0, 0xe0));
        p.setColor(g, QPalette::Base, QColor(0x18, 0x18, 0x18));
        p.setColor(g, QPalette::Text, QColor(0xd0, 0xd0, 0xd0));
        p.setColor(g, QPalette::Button, QColor(0x30, 0x30, 0x30));
        p.setColor(g, QPalette::ButtonText, QColor(0xc0, 0xc0, 0xc0));
        p.setColor(g, QPalette::Highlight, QColor(0x2f, 0x65, 0xca));
        p.setColor(g, QPalette::HighlightedText, QColor(0xff, 0xff, 0xff));
    }
    return p;
}

// Sets the application's palette for the test's lifetime.
class PaletteScope {
public:
    explicit PaletteScope(const QPalette& p) : original_(QApplication::palette()) {
        QApplication::setPalette(p);
        vcltest::ProcessEvents();
    }
    ~PaletteScope() {
        QApplication::setPalette(original_);
        vcltest::ProcessEvents();
    }

private:
    QPalette original_;
};

TEST(Colours, SystemNamesAreLookedUpInThePaletteAndFixedOnesStay) {
    struct Named {
        const char* name;
        QPalette::ColorRole role;  // NoRole: the fixed colour below
        QColor fixed;
    };
    const Named table[] = {
        {"clBtnFace", QPalette::Window, {}},
        {"clMenu", QPalette::Window, {}},
        {"clWindow", QPalette::Base, {}},
        {"clWindowText", QPalette::Text, {}},
        {"clBtnText", QPalette::ButtonText, {}},
        {"clHighlight", QPalette::Highlight, {}},
        {"clHighlightText", QPalette::HighlightedText, {}},
        {"clSkyBlue", QPalette::NoRole, QColor(166, 202, 240)},
        {"$00F0CAA6", QPalette::NoRole, QColor(166, 202, 240)},
        {"$000000FF", QPalette::NoRole, QColor(255, 0, 0)},
        {"clBlack", QPalette::NoRole, QColor(0, 0, 0)},
    };
    for (const auto& [theme, palette] :
         {std::pair{"light", QApplication::style()->standardPalette()}, std::pair{"dark", Dark()}}) {
        PaletteScope scope(palette);
        for (const Named& n : table) {
            SCOPED_TRACE(std::string(theme) + ", " + n.name);
            vcl::TColor c = 0;
            ASSERT_TRUE(vcl::ColorFromName(n.name, c));
            const QColor expected = n.role == QPalette::NoRole ? n.fixed : palette.color(n.role);
            EXPECT_EQ(vcl::ToQColor(c), expected);
            EXPECT_EQ(vcl::ColorToRGB(c), vcl::RGB(expected.red(), expected.green(), expected.blue()));
        }
        // Greyed text is the palette's disabled text.
        vcl::TColor grey = 0;
        ASSERT_TRUE(vcl::ColorFromName("clGrayText", grey));
        EXPECT_EQ(vcl::ToQColor(grey), palette.color(QPalette::Disabled, QPalette::WindowText));
    }
}

TEST(Colours, TextGivesWayToBlackOrWhiteOnlyWhereItWouldNotRead) {
    EXPECT_DOUBLE_EQ(vcl::ContrastRatio(Qt::black, Qt::white), 21.0);
    EXPECT_DOUBLE_EQ(vcl::ContrastRatio(QColor(0x30, 0x60, 0x90), QColor(0x30, 0x60, 0x90)), 1.0);
    struct Case {
        QColor text, ground, shown;
    };
    const Case cases[] = {
        {QColor(0xe0, 0xe0, 0xe0), QColor(166, 202, 240), Qt::black},  // a dark theme's text on clSkyBlue
        {Qt::white, QColor(0x30, 0x8c, 0xc6), Qt::black},              // white on a light theme's selection: 3.7
        {Qt::black, QColor(0x18, 0x18, 0x18), Qt::white},
        {QColor(0x76, 0x76, 0x76), Qt::white, QColor(0x76, 0x76, 0x76)},  // 4.54, just enough
        {QColor(0x77, 0x77, 0x77), Qt::white, Qt::black},                // 4.48, just short
        {QColor(0xe0, 0xe0, 0xe0), QColor(0x20, 0x20, 0x20), QColor(0xe0, 0xe0, 0xe0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.name().toStdString() + " on " + c.ground.name().toStdString());
        EXPECT_EQ(vcl::ReadableOn(c.text, c.ground), c.shown);
    }
}

const char* kLayout = R"({"class": "TForm", "name": "Colours",
  "properties": {"Left": 0, "Top": 0, "Width": 243, "Height": 200, "Caption": "Цвета", "Color": "clBtnFace"},
  "children": [
    {"class": "TLabel", "name": "Plain", "properties": {"Left": 8, "Top": 8, "Width": 80, "Height": 13,
       "Caption": "Надпись", "Font": {"Color": "clWindowText"}}},
    {"class": "TLabel", "name": "Maroon", "properties": {"Left": 8, "Top": 30, "Width": 80, "Height": 13,
       "Caption": "Бордовая", "Font": {"Color": "$00000080"}}},
    {"class": "TEdit", "name": "Edit1", "properties": {"Left": 8, "Top": 60, "Width": 121, "Height": 21,
       "Color": "clWindow", "Font": {"Color": "clWindowText"}}}
  ]})";

TEST(Colours, LiveControlsFollowAPaletteChange) {
    vcltest::LayoutSource layouts;
    layouts.Add("Colours", kLayout);
    auto form = std::make_unique<vcl::TForm>(vcl::Application);
    form->LoadLayout("Colours");
    const auto control = [&](const char* name) {
        auto* c = dynamic_cast<vcl::TControl*>(form->FindComponent(name));
        EXPECT_NE(c, nullptr) << name;
        return c ? WidgetOf(*c) : WidgetOf(*form);
    };
    QWidget* plain = control("Plain");
    QWidget* maroon = control("Maroon");
    QWidget* edit = control("Edit1");
    const QColor stored(128, 0, 0);
    {
        PaletteScope light(QApplication::style()->standardPalette());
        EXPECT_EQ(maroon->palette().color(QPalette::WindowText), stored);
    }
    const QPalette dark = Dark();
    PaletteScope scope(dark);
    EXPECT_EQ(WidgetOf(*form)->palette().color(QPalette::Window), dark.color(QPalette::Window));
    // The desktop's text keeps each role's own shade.
    EXPECT_EQ(plain->palette().color(QPalette::WindowText), dark.color(QPalette::WindowText));
    EXPECT_EQ(edit->palette().color(QPalette::Text), dark.color(QPalette::Text));
    EXPECT_EQ(edit->palette().color(QPalette::Base), dark.color(QPalette::Base));
    // The stored maroon reads on light grey, not on the dark one (1.5:1): white.
    EXPECT_EQ(maroon->palette().color(QPalette::WindowText), QColor(Qt::white));
}

// The contrast rule applies only where a stored fixed colour meets another:
// two of the palette's colours are drawn as it pairs them, even where they
// read at less than 4.5:1 (the light palette's selection, a palette's own
// faint text), while a fixed ground or a fixed text colour still makes the
// text give way.
TEST(Colours, OnlyAStoredFixedColourMakesTheTextGiveWay) {
    vcltest::LayoutSource layouts;
    layouts.Add("Colours", R"({"class": "TForm", "name": "Colours",
      "properties": {"Left": 0, "Top": 0, "Width": 243, "Height": 200, "Caption": "Цвета", "Color": "clBtnFace"},
      "children": [
        {"class": "TEdit", "name": "Edit1", "properties": {"Left": 8, "Top": 8, "Width": 121, "Height": 21,
           "Color": "clWindow", "Font": {"Color": "clWindowText"}}},
        {"class": "TLabel", "name": "OnSkyBlue", "properties": {"Left": 8, "Top": 40, "Width": 80, "Height": 13,
           "Caption": "Голубая", "Color": "clSkyBlue", "Font": {"Color": "clWindowText"}}},
        {"class": "TLabel", "name": "Grey", "properties": {"Left": 8, "Top": 60, "Width": 80, "Height": 13,
           "Caption": "Серая", "Font": {"Color": "$00A0A0A0"}}}
      ]})");
    auto form = std::make_unique<vcl::TForm>(vcl::Application);
    form->LoadLayout("Colours");
    const auto palette = [&](const char* name) {
        auto* c = dynamic_cast<vcl::TControl*>(form->FindComponent(name));
        EXPECT_NE(c, nullptr) << name;
        return c ? WidgetOf(*c)->palette() : QPalette();
    };

    const QPalette light = QApplication::style()->standardPalette();
    ASSERT_LT(vcl::ContrastRatio(light.color(QPalette::HighlightedText), light.color(QPalette::Highlight)), 4.5);
    {
        PaletteScope scope(light);
        for (const auto g : {QPalette::Active, QPalette::Inactive}) {
            EXPECT_EQ(palette("Edit1").color(g, QPalette::HighlightedText), light.color(g, QPalette::HighlightedText));
            EXPECT_EQ(palette("Edit1").color(g, QPalette::Highlight), light.color(g, QPalette::Highlight));
        }
        // Light grey on the light ground: 2.3:1.
        EXPECT_EQ(palette("Grey").color(QPalette::WindowText), QColor(Qt::black));
    }

    // A palette whose own text is faint on its own ground.
    QPalette faint = Dark();
    for (const auto g : {QPalette::Active, QPalette::Inactive}) faint.setColor(g, QPalette::Text, QColor(0x50, 0x50, 0x50));
    ASSERT_LT(vcl::ContrastRatio(faint.color(QPalette::Text), faint.color(QPalette::Base)), 4.5);
    PaletteScope scope(faint);
    EXPECT_EQ(palette("Edit1").color(QPalette::Text), faint.color(QPalette::Text));
    // The dark palette's light text on the stored sky blue: black.
    EXPECT_EQ(palette("OnSkyBlue").color(QPalette::WindowText), QColor(Qt::black));
    EXPECT_EQ(palette("OnSkyBlue").color(QPalette::Window), QColor(166, 202, 240));
    // Grey on the dark ground reads (6.2:1) and stays.
    EXPECT_EQ(palette("Grey").color(QPalette::WindowText), QColor(0xa0, 0xa0, 0xa0));
}

}  // namespace
