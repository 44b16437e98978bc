// The windows on the screen they are shown on: each where its layout stores
// it where it fits, else moved just inside the screen's available area; the
// record entry window a dialog of the catalogue for the window manager.
// Run on the test platform's own screen and, through the platform's screen
// settings (tests/windows/screens/), on a 1280×1024, a 1024×768, a
// 1920×1080 and a 2560×1440 screen at scale 2.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include "catalogue/Unit2.h"
#include "entry/Unit3.h"
#include "program.h"
#include "signin/Unit1.h"

namespace {

using vcltest::WidgetOf;

// The window's outer top left corner as shown, through the frame model.
QPoint ShownAt(const vcl::TForm& form) {
    return WidgetOf(form)->geometry().topLeft() - QPoint(vcl::FrameModel::Border, vcl::FrameModel::TitleBar);
}

struct Placement {
    QSize area;  // the screen's available area, in the windows' pixels
    QPoint signIn, catalogue, entry;
};

// Stored: sign-in 258,151 (243×276), catalogue 576,152 (802×493), record entry
// 850,206 (233×444).
const Placement kPlacements[] = {
    // The test platform's default screen: the catalogue is wider than it.
    {{800, 800}, {258, 151}, {0, 152}, {567, 206}},
    {{1280, 1024}, {258, 151}, {478, 152}, {850, 206}},
    {{1024, 768}, {258, 151}, {222, 152}, {791, 206}},
    {{1920, 1080}, {258, 151}, {576, 152}, {850, 206}},
    // 2560×1440 at scale 2.
    {{1280, 720}, {258, 151}, {478, 152}, {850, 206}},
};

TEST(WindowPlacement, EachWindowIsShownWhereStoredIfItFitsElseJustInsideTheScreen) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const Placement* expected = nullptr;
    for (const Placement& p : kPlacements)
        if (p.area == area.size()) expected = &p;
    ASSERT_NE(expected, nullptr) << "no placements for a screen of " << area.width() << "×" << area.height();

    windowstest::Program program;
    program.Start();
    EXPECT_EQ(ShownAt(*Form1), expected->signIn);
    vcltest::Click(WidgetOf(*Form1->Button1));
    ASSERT_TRUE(Form2->Visible());
    EXPECT_EQ(ShownAt(*Form2), expected->catalogue);

    bool shown = false;
    QTimer::singleShot(0, [&] {
        shown = Form3->Visible();
        EXPECT_EQ(ShownAt(*Form3), expected->entry);
        // A dialog that names the catalogue as the window it belongs to.
        const QWindow* window = WidgetOf(*Form3)->windowHandle();
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->type(), Qt::Dialog);
        EXPECT_EQ(window->transientParent(), WidgetOf(*Form2)->windowHandle());
        Form3->Close();
    });
    vcltest::Click(WidgetOf(*Form2->Button11));
    EXPECT_TRUE(shown);

    // Shown again, each is where it was: the sign-in window after a change of
    // user, the record entry window the next time «Добавить» opens it.
    Form2->N2->Click();
    EXPECT_EQ(ShownAt(*Form1), expected->signIn);
    vcltest::Click(WidgetOf(*Form1->Button1));
    EXPECT_EQ(ShownAt(*Form2), expected->catalogue);
    QTimer::singleShot(0, [&] {
        EXPECT_EQ(ShownAt(*Form3), expected->entry);
        EXPECT_EQ(WidgetOf(*Form3)->windowHandle()->transientParent(), WidgetOf(*Form2)->windowHandle());
        Form3->Close();
    });
    vcltest::Click(WidgetOf(*Form2->Button11));
}

}  // namespace
