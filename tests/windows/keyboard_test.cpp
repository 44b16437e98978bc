// The whole program by keyboard alone: every key goes where a keyboard sends
// it, to the open menu or else to the control with the focus.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QMenuBar>
#include <QTest>
#include <QTimer>

#include "catalogue/Unit2.h"
#include "catalogue_fixture.h"
#include "catalogue_window.h"
#include "entry/Unit3.h"
#include "program.h"
#include "signin/Unit1.h"
#include "vcl/qt/twin.h"

namespace {

namespace fs = std::filesystem;
using windowstest::GridNames;
using windowstest::Product;

void Shop(const fs::path& dir) {
    windowstest::WriteCatalogue(dir, {{"Акустика", {{"Колонки Ладога", "3490", "12", "Полочные", "p.jpg"}}},
                                      {"Материнки",
                                       {{"Плата Ока", "8900", "3", "ATX", "p.jpg"},
                                        {"Плата Кама", "6100", "7", "mATX", "p.jpg"}}},
                                      {"Мыши",
                                       {{"Мышь Сокол", "1500", "4", "", "p.jpg"},
                                        {"Коврик Степь", "300", "9", "", "p.jpg"},
                                        {"Мышь Колибри", "700", "1", "", "p.jpg"}}}});
    windowstest::WritePicture(dir, "p.jpg", 32, 24, windowstest::kGreen);
}

// Where the keyboard's keys go now: an open menu or list (its focused part),
// else the focused widget of the active window. Pending events run first, so that a window just shown is
// active.
QWidget* KeyboardTarget() {
    vcltest::ProcessEvents();
    if (QWidget* popup = QApplication::activePopupWidget()) return popup->focusWidget() ? popup->focusWidget() : popup;
    return QApplication::focusWidget();
}

void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* target = KeyboardTarget();
    ASSERT_NE(target, nullptr) << "no window has the keyboard";
    QTest::keyClick(target, static_cast<Qt::Key>(key), modifiers);
}

void Keys(std::initializer_list<int> keys) {
    for (int key : keys) Key(key);
}

void TypeText(const std::string& text) { vcltest::Type(KeyboardTarget(), text); }

// The control that holds the focus (an edit field inside a combo box is the
// combo box), as "window.component".
std::string Focused() {
    QWidget* w = KeyboardTarget();
    const vcl::TControl* c = w ? vcl::ControlOf(w) : nullptr;
    if (!c) return "nothing";
    const vcl::TForm* form = c->ParentForm();
    return std::string(form == Form1 ? "Form1" : form == Form2 ? "Form2" : form == Form3 ? "Form3" : "?") + "." +
           c->Name();
}

// Chooses the menu command at `item` (0-based) of the menu at `menu` in the
// catalogue's menu bar: Alt reaches the bar, Right moves along it, Down opens
// the menu and moves down it, Enter chooses.
void MenuCommand(int menu, int item) {
    Key(Qt::Key_Alt);
    ASSERT_TRUE(qobject_cast<QMenuBar*>(KeyboardTarget()));
    for (int i = 0; i < menu; ++i) Key(Qt::Key_Right);
    Key(Qt::Key_Down);
    ASSERT_NE(QApplication::activePopupWidget(), nullptr);
    for (int i = 0; i < item; ++i) Key(Qt::Key_Down);
    Key(Qt::Key_Return);
}

TEST(Keyboard, SignInBrowseSearchSortAddChangeUserAndExit) {
    windowstest::Program program{Shop};
    program.Start();

    // Guest: «Войти» holds the focus; Space presses it.
    EXPECT_EQ(Focused(), "Form1.Button1");
    Key(Qt::Key_Space);
    ASSERT_TRUE(Form2->Visible());
    EXPECT_FALSE(Form1->Visible());

    // The grid has the focus. Tab moves between its cells; Ctrl+Tab and
    // Ctrl+Shift+Tab leave it for the next and the previous control.
    EXPECT_EQ(Focused(), "Form2.DBGrid1");
    auto* grid = qobject_cast<QAbstractItemView*>(vcltest::WidgetOf(*Form2->DBGrid1));
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->currentIndex().column(), 0);
    Key(Qt::Key_Tab);
    EXPECT_EQ(Focused(), "Form2.DBGrid1");
    EXPECT_EQ(grid->currentIndex().column(), 1);
    Key(Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(grid->currentIndex().column(), 0);
    Key(Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(Focused(), "Form2.DBImage1");
    Key(Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(Focused(), "Form2.DBGrid1");
    Key(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(Focused(), "Form2.BitBtn1");

    // A category: on past the grid and the picture to «Материнсские платы».
    Key(Qt::Key_Tab);
    EXPECT_EQ(Focused(), "Form2.DBGrid1");
    Key(Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(Focused(), "Form2.DBImage1");
    Key(Qt::Key_Tab);
    ASSERT_EQ(Focused(), "Form2.Button1");
    Key(Qt::Key_Space);
    EXPECT_EQ(GridNames(), (std::vector<std::string>{"Плата Ока", "Плата Кама"}));

    // A list item: back along the tab order to the category list, open it,
    // go down to «Мыши» and take it.
    Keys({Qt::Key_Backtab, Qt::Key_Backtab});
    EXPECT_EQ(Focused(), "Form2.DBGrid1");
    Key(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(Focused(), "Form2.BitBtn1");
    Keys({Qt::Key_Backtab, Qt::Key_Backtab, Qt::Key_Backtab});
    ASSERT_EQ(Focused(), "Form2.ComboBox1");
    Key(Qt::Key_Down, Qt::AltModifier);
    ASSERT_NE(QApplication::activePopupWidget(), nullptr);
    for (int i = 0; i < 8; ++i) Key(Qt::Key_Down);
    Key(Qt::Key_Return);
    EXPECT_EQ(Form2->ComboBox1->ItemIndex(), 8);
    EXPECT_EQ(Form2->ComboBox1->Text(), "Мыши");

    // The search box, before the list: typing searches «Мыши».
    Key(Qt::Key_Backtab);
    ASSERT_EQ(Focused(), "Form2.Edit1");
    TypeText("Мышь");
    EXPECT_EQ(GridNames(), (std::vector<std::string>{"Мышь Колибри", "Мышь Сокол"}));

    // The clear button, four steps on: the box empties, the list goes back to
    // «Акустика», the rows stay.
    Keys({Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Tab});
    ASSERT_EQ(Focused(), "Form2.BitBtn1");
    Key(Qt::Key_Space);
    EXPECT_EQ(Form2->Edit1->Text(), "");
    EXPECT_EQ(Form2->ComboBox1->ItemIndex(), 0);
    EXPECT_EQ(GridNames(), (std::vector<std::string>{"Мышь Колибри", "Мышь Сокол"}));

    // Sorting: on to the grid; Ctrl+Space activates the current column's
    // title (names, descending first), then the price column's after Right.
    Key(Qt::Key_Tab);
    ASSERT_EQ(Focused(), "Form2.DBGrid1");
    Key(Qt::Key_Space, Qt::ControlModifier);
    EXPECT_EQ(GridNames(), (std::vector<std::string>{"Мышь Сокол", "Мышь Колибри"}));
    Key(Qt::Key_Right);
    Key(Qt::Key_Space, Qt::ControlModifier);
    EXPECT_EQ(GridNames(), (std::vector<std::string>{"Мышь Колибри", "Мышь Сокол"}));

    // «Добавить», thirteenth in the tab order: the record entry window opens
    // modally with the focus in its first field; Tab walks its controls.
    Key(Qt::Key_Tab, Qt::ControlModifier);
    for (int i = 0; i < 12; ++i) Key(Qt::Key_Tab);
    ASSERT_EQ(Focused(), "Form2.Button11");
    // Space opens the window and runs its modal loop, in which the keys below
    // are pressed; pending events are handled before the timer is set.
    QWidget* addButton = KeyboardTarget();
    bool shown = false;
    QTimer::singleShot(0, [&] {
        shown = Form3->Visible();
        EXPECT_EQ(Form3->Caption(), "Добавление записи");
        EXPECT_EQ(Focused(), "Form3.");  // the unnamed name field
        Keys({Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Tab});
        EXPECT_EQ(Focused(), "Form3.Button1");
        // Escape presses nothing: the window has no cancel button.
        Key(Qt::Key_Escape);
        EXPECT_TRUE(Form3->Visible());
        // Alt+F4 belongs to the window manager, which answers it with the same
        // close request as the title bar's button.
        QCloseEvent close;
        QApplication::sendEvent(vcltest::WidgetOf(*Form3), &close);
    });
    QTest::keyClick(addButton, Qt::Key_Space);
    EXPECT_TRUE(shown);
    EXPECT_FALSE(Form3->Visible());
    EXPECT_TRUE(Form2->Visible());

    // «Файл» / «Сменить пользователя»: the sign-in window, back as guest.
    MenuCommand(0, 0);
    ASSERT_TRUE(Form1->Visible());
    EXPECT_FALSE(Form2->Visible());
    EXPECT_TRUE(Form1->RadioButton1->Checked());

    // Consultant: Tab to the chosen «Гость», Down selects «Консультант-продавец»
    // and, as a click does, puts the focus in the password field; Enter moves
    // it to «Войти», Enter again signs in.
    Key(Qt::Key_Tab);
    ASSERT_EQ(Focused(), "Form1.RadioButton1");
    Key(Qt::Key_Down);
    EXPECT_TRUE(Form1->RadioButton2->Checked());
    EXPECT_TRUE(Form1->Edit1->Visible());
    ASSERT_EQ(Focused(), "Form1.Edit1");
    TypeText(windowstest::kPassword);
    Key(Qt::Key_Return);
    EXPECT_EQ(Focused(), "Form1.Button1");
    Key(Qt::Key_Return);
    ASSERT_TRUE(Form2->Visible());
    EXPECT_FALSE(Form1->Visible());

    // «Файл» / «Выход» ends the program.
    QTimer::singleShot(0, [] { MenuCommand(0, 1); });
    QTimer::singleShot(5000, [] { QCoreApplication::exit(99); });
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_TRUE(vcl::Application->Terminated());
    EXPECT_FALSE(Form2->Visible());
    EXPECT_TRUE(program.boxes.shown.empty());
}

// The catalogue comes back from a change of user with the focus where the user
// left it, however often, whether the command came from the keyboard (the
// menu takes the keyboard for a moment, and the window is hidden from it) or
// from a click.
TEST(Keyboard, TheCatalogueKeepsItsFocusAcrossChangesOfUser) {
    windowstest::Program program{Shop};
    program.Start();
    Key(Qt::Key_Space);
    ASSERT_TRUE(Form2->Visible());
    const std::pair<vcl::TWinControl*, const char*> starts[] = {
        {Form2->DBGrid1, "Form2.DBGrid1"},   {Form2->DBImage1, "Form2.DBImage1"}, {Form2->Button5, "Form2.Button5"},
        {Form2->Edit1, "Form2.Edit1"},       {Form2->ComboBox1, "Form2.ComboBox1"}, {Form2->BitBtn1, "Form2.BitBtn1"}};
    for (const auto& [control, name] : starts) {
        control->SetFocus();
        ASSERT_EQ(Focused(), name);
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(std::string(name) + ", round " + std::to_string(round));
            MenuCommand(0, 0);
            ASSERT_TRUE(Form1->Visible());
            Key(Qt::Key_Space);
            ASSERT_TRUE(Form2->Visible());
            EXPECT_EQ(Focused(), name) << "by the keyboard";
            Form2->N2->Click();
            vcltest::Click(vcltest::WidgetOf(*Form1->Button1));
            ASSERT_TRUE(Form2->Visible());
            EXPECT_EQ(Focused(), name) << "by clicks";
        }
    }
}

}  // namespace
