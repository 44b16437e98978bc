// The windows under the desktop's light and dark palettes: system colours
// follow the palette, stored fixed colours stay, every text keeps a contrast
// of at least 4.5:1 on the ground it is drawn on, and selected text is drawn
// in the palette's own colours.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTableView>

#include "catalogue/Unit2.h"
#include "catalogue_fixture.h"
#include "catalogue_window.h"
#include "entry/Unit3.h"
#include "program.h"
#include "signin/Unit1.h"
#include "vcl/qt/twin.h"

namespace {

namespace fs = std::filesystem;
using vcltest::WidgetOf;

void Shop(const fs::path& dir) {
    windowstest::WriteCatalogue(dir, {{"Акустика",
                                       {{"Колонки Ладога", "3490", "12", "Полочные колонки", "p.jpg"},
                                        {"Сабвуфер Кедр", "7200", "0", "Напольный", "p.jpg"}}}});
    windowstest::WritePicture(dir, "p.jpg", 32, 24, windowstest::kGreen);
}

QPalette Dark() {
    QPalette p = QApplication::style()->standardPalette();
    const std::pair<QPalette::ColorRole, QColor> roles[] = {
        {QPalette::Window, QColor(0x20, 0x20, 0x20)},     {QPalette::WindowText, QColor(0xe0, 0xe0, 0xe0)},
        {QPalette::Base, QColor(0x18, 0x18, 0x18)},       {QPalette::AlternateBase, QColor(0x28, 0x28, 0x28)},
        {QPalette::Text, QColor(0xe0, 0xe0, 0xe0)},       {QPalette::Button, QColor(0x30, 0x30, 0x30)},
        {QPalette::ButtonText, QColor(0xe0, 0xe0, 0xe0)}, {QPalette::Highlight, QColor(0x2f, 0x65, 0xca)},
        {QPalette::HighlightedText, QColor(0xff, 0xff, 0xff)}};
    for (const auto& [role, colour] : roles) {
        p.setColor(QPalette::Active, role, colour);
        p.setColor(QPalette::Inactive, role, colour);
    }
    return p;
}

struct Theme {
    const char* name;
    QPalette (*palette)();
};

// A text colour and the ground it is drawn on, as the control's palette gives
// them; selected text is the palette's pair, drawn as the palette has it.
struct Pair {
    const char* what;
    QColor text, ground;
    bool selected = false;
    QPalette::ColorGroup group = QPalette::Active;
};

// The texts a control draws and their grounds, for each kind of control the
// windows hold; an unknown kind fails, so that a new one is not passed over.
std::vector<Pair> TextsOf(QWidget* w, bool& known) {
    known = true;
    const QPalette& p = w->palette();
    std::vector<Pair> pairs;
    const auto selected = [&](const QPalette& q) {
        for (const auto g : {QPalette::Active, QPalette::Inactive})
            pairs.push_back({"selected text", q.color(g, QPalette::HighlightedText), q.color(g, QPalette::Highlight), true, g});
    };
    if (qobject_cast<QLabel*>(w) || qobject_cast<QRadioButton*>(w)) {
        // Drawn straight on the window's client area.
        pairs.push_back({"text", p.color(QPalette::WindowText), w->parentWidget()->palette().color(QPalette::Window)});
    } else if (qobject_cast<QPushButton*>(w)) {
        pairs.push_back({"caption", p.color(QPalette::ButtonText), p.color(QPalette::Button)});
    } else if (auto* grid = qobject_cast<QTableView*>(w)) {
        pairs.push_back({"cells", p.color(QPalette::Text), p.color(QPalette::Base)});
        selected(p);
        const QPalette& titles = grid->horizontalHeader()->palette();
        pairs.push_back({"titles", titles.color(QPalette::ButtonText), titles.color(QPalette::Button)});
    } else if (qobject_cast<QLineEdit*>(w) || qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QComboBox*>(w)) {
        pairs.push_back({"text", p.color(QPalette::Text), p.color(QPalette::Base)});
        selected(p);
    } else if (qobject_cast<QProgressBar*>(w) || w->metaObject()->className() == QByteArray("QFrame")) {
        // The bar shows no text, the picture box none.
    } else {
        known = false;
    }
    return pairs;
}

class Themes : public ::testing::TestWithParam<Theme> {
protected:
    void SetUp() override {
        original_ = QApplication::palette();
        program_.Start();
        QApplication::setPalette(GetParam().palette());
        vcltest::ProcessEvents();
        // Every window on screen, the password field and a current row shown.
        Form1->RadioButton2->SetChecked(true);
        Form2->Show();
        Form2->ADOQuery1->SetRecNo(1);
        Form3->SetCaption("Добавление записи");
        Form3->Show();
        vcltest::ProcessEvents();
    }
    void TearDown() override {
        QApplication::setPalette(original_);
        vcltest::ProcessEvents();
    }

    windowstest::Program program_{Shop};
    QPalette original_;
};

TEST_P(Themes, EveryTextReadsOnItsGround) {
    for (vcl::TForm* form : {static_cast<vcl::TForm*>(Form1), static_cast<vcl::TForm*>(Form2),
                             static_cast<vcl::TForm*>(Form3)}) {
        for (int i = 0; i < form->ComponentCount(); ++i) {
            auto* control = dynamic_cast<vcl::TControl*>(form->Components(i));
            if (!control) continue;
            bool known = false;
            const auto pairs = TextsOf(WidgetOf(*control), known);
            EXPECT_TRUE(known) << "«" << control->Name() << "»: no rule for "
                               << WidgetOf(*control)->metaObject()->className();
            const QPalette theme = GetParam().palette();
            for (const Pair& pair : pairs) {
                SCOPED_TRACE(std::string(GetParam().name) + ", " + control->Name() + " " + pair.what + ": " +
                             pair.text.name().toStdString() + " on " + pair.ground.name().toStdString());
                if (pair.selected) {
                    // The light palette's white on its blue reads at 3.7:1; it is the desktop's choice.
                    EXPECT_EQ(pair.text, theme.color(pair.group, QPalette::HighlightedText));
                    EXPECT_EQ(pair.ground, theme.color(pair.group, QPalette::Highlight));
                } else {
                    EXPECT_GE(vcl::ContrastRatio(pair.text, pair.ground), 4.5);
                }
            }
        }
    }
}

// The grounds as drawn: the window's from the palette, the grid titles' as stored.
TEST_P(Themes, SystemColoursFollowThePaletteAndStoredOnesStay) {
    const QPalette theme = GetParam().palette();
    const QColor window = theme.color(QPalette::Window);
    for (vcl::TForm* form : {static_cast<vcl::TForm*>(Form1), static_cast<vcl::TForm*>(Form2),
                             static_cast<vcl::TForm*>(Form3)}) {
        const QImage shot = WidgetOf(*form)->grab().toImage();
        // Below the menu bar, left of every control.
        EXPECT_EQ(shot.pixelColor(2, shot.height() - 3), window) << form->Caption();
    }

    QWidget* price = WidgetOf(*Form2->DBEdit1);
    EXPECT_EQ(price->grab().toImage().pixelColor(price->width() - 4, price->height() / 2),
              theme.color(QPalette::Base));

    auto* grid = qobject_cast<QTableView*>(WidgetOf(*Form2->DBGrid1));
    ASSERT_NE(grid, nullptr);
    const QImage shot = grid->grab().toImage();
    const QHeaderView* titles = grid->horizontalHeader();
    // A title's ground, right of its text: clSkyBlue, in either theme.
    EXPECT_EQ(shot.pixelColor(titles->mapTo(grid, QPoint(titles->sectionSize(0) - 20, 3))), QColor(166, 202, 240));
    // The cells' clGradientInactiveCaption, below the last row: the palette's
    // ground tinged with its selection colour, dark on a dark desktop.
    const QColor cells = shot.pixelColor(grid->viewport()->mapTo(grid, QPoint(20, grid->viewport()->height() - 5)));
    EXPECT_EQ(cells, grid->palette().color(QPalette::Base));
    EXPECT_EQ(cells.lightness() < 128, window.lightness() < 128);
    // On the light blue the titles are dark in either theme.
    EXPECT_LT(titles->palette().color(QPalette::ButtonText).lightness(), 128);
}

INSTANTIATE_TEST_SUITE_P(Desktop, Themes,
                         ::testing::Values(Theme{"light", [] { return QApplication::style()->standardPalette(); }},
                                           Theme{"dark", Dark}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
