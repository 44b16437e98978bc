// The three windows as the shop sees them: every control where the layout
// puts it, with its text, size and place in the tab order.

#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QScrollBar>
#include <QWidget>

#include "catalogue/Unit2.h"
#include "entry/Unit3.h"
#include "program.h"
#include "signin/Unit1.h"

namespace {

// One expected control. Positions are relative to the client area of the form, not to its outer
// frame.
struct Placed {
    const char* name;
    int left, top, width, height;
    int tabOrder;  // -1: takes no focus
    // nullptr means the caption is not checked, whereas "" demands an empty one, as for BitBtn1.
    const char* caption;
};

// Looks controls up by name, so the order of the list does not matter. Each is checked twice, once
// through the component's own properties and once through the Qt widget that draws it, because the
// two could drift apart.
void ExpectPlaced(vcl::TForm& form, const std::vector<Placed>& controls) {
    for (const auto& c : controls) {
        SCOPED_TRACE(c.name);
        auto* control = dynamic_cast<vcl::TControl*>(form.FindComponent(c.name));
        // Fails both for a missing name and for a component that is not a control. It leaves this
        // function, so the controls further down the list go unchecked, while the calling test
        // continues.
        ASSERT_NE(control, nullptr);
        // Relative to the client area, whatever lies above it (the menu bar).
        QWidget* w = vcltest::WidgetOf(*control);
        EXPECT_EQ(QRect(control->Left(), control->Top(), control->Width(), control->Height()),
                  QRect(c.left, c.top, c.width, c.height));
        if (dynamic_cast<vcl::TLabel*>(control)) {
            // A label may grow to show its whole text in the substituted font.
            EXPECT_EQ(w->pos(), QPoint(c.left, c.top));
            // Only a lower bound for the width, and no check of the height; the component's own
            // size has already been compared exactly above.
            EXPECT_GE(w->width(), c.width);
        } else {
            EXPECT_EQ(w->geometry(), QRect(c.left, c.top, c.width, c.height));
        }
        EXPECT_EQ(w->objectName().toStdString(), c.name);
        // Labels fail the cast, as they are not windowed controls and have no tab order. An entry
        // of -1 therefore skips the check rather than proving that the control refuses the focus.
        if (auto* win = dynamic_cast<vcl::TWinControl*>(control); win && c.tabOrder >= 0) {
            EXPECT_EQ(win->TabOrder(), c.tabOrder);
        }
        if (c.caption) {
            EXPECT_EQ(control->Caption(), c.caption);
        }
    }
}

TEST(WindowLayout, SignIn) {
    // Built without a shop and never started, so the tests in this file see the windows as the
    // layout defines them, before any data or sign-in changes them.
    windowstest::Program program;
    EXPECT_EQ(Form1->Caption(), "Торвинка 1.0");
    EXPECT_EQ(QRect(Form1->Left(), Form1->Top(), Form1->Width(), Form1->Height()), QRect(258, 151, 243, 276));
    // The client area is smaller than the outer size above by the window frame: 243 - 227 = 16
    // across and 276 - 237 = 39 down.
    EXPECT_EQ(vcltest::WidgetOf(*Form1)->size(), QSize(227, 237));
    ExpectPlaced(*Form1, {{"ProgressBar1", 32, 216, 161, 17, 0, nullptr},
                          {"Button1", 72, 184, 75, 25, 1, "Войти"},
                          {"RadioButton1", 24, 80, 113, 17, 2, "Гость"},
                          {"RadioButton2", 24, 112, 185, 17, 3, "Консультант-продавец"},
                          {"Edit1", 48, 152, 121, 21, 4, nullptr}});
    EXPECT_EQ(Form1->Label1->Caption(), "Авторизация");
    EXPECT_EQ(Form1->Label1->Font().PixelHeight(), 21);
    EXPECT_TRUE(Form1->Label1->Font().Bold);
    EXPECT_EQ(Form1->Edit1->PasswordChar(), u'*');
}

TEST(WindowLayout, Catalogue) {
    windowstest::Program program;
    EXPECT_EQ(QRect(Form2->Left(), Form2->Top(), Form2->Width(), Form2->Height()), QRect(576, 152, 802, 493));
    // The frame again takes 802 - 786 = 16 across, but 493 - 434 = 59 down. That is 20 more than
    // in the sign-in window, the height of the menu bar.
    EXPECT_EQ(Form2->ClientWidth(), 786);
    EXPECT_EQ(Form2->ClientHeight(), 434);
    // Captions are compared letter for letter, so the button's "Материнсские платы" and the list's
    // "Материнские платы" below are both expected exactly as spelled.
    ExpectPlaced(*Form2, {{"DBGrid1", 8, 208, 425, 217, 0, nullptr},  // no database here: layout width
                          {"DBImage1", 520, 8, 265, 185, 1, nullptr},
                          {"Button1", 16, 40, 145, 25, 2, "Материнсские платы"},
                          {"Button2", 16, 8, 145, 25, 3, "Акустика"},
                          {"Button3", 16, 72, 145, 25, 4, "Видеокарты"},
                          {"Button4", 16, 104, 145, 25, 5, "Винчестеры"},
                          {"Button6", 192, 40, 145, 25, 7, "Корпуса"},
                          {"Button7", 16, 136, 145, 25, 8, "Мониторы"},
                          {"Button8", 192, 104, 145, 25, 9, "Мыши"},
                          {"Button9", 192, 136, 145, 25, 10, "ОЗУ"},
                          {"Button10", 192, 72, 145, 25, 11, "Процессоры"},
                          {"Button5", 192, 8, 145, 25, 6, "Клавиатуры"},
                          {"DBMemo1", 520, 232, 265, 193, 12, nullptr},
                          {"Button11", 448, 240, 65, 25, 13, "Добавить"},
                          {"Button12", 448, 272, 65, 25, 14, "Изменить"},
                          {"Edit1", 56, 176, 209, 26, 15, nullptr},
                          {"ComboBox1", 288, 176, 145, 26, 16, nullptr},
                          {"DBEdit1", 520, 200, 121, 21, 17, nullptr},
                          {"DBEdit2", 664, 200, 121, 21, 18, nullptr},
                          {"BitBtn1", 264, 176, 25, 25, 19, ""}});
    EXPECT_EQ(Form2->Label1->Caption(), "ПОИСК");
    EXPECT_EQ(Form2->ComboBox1->Text(), "Акустика");
    // No item is selected yet, although the text already reads like item 0. Code that relies on
    // the index must allow for -1 before the first choice.
    EXPECT_EQ(Form2->ComboBox1->ItemIndex(), -1);
    EXPECT_EQ(Form2->ComboBox1->Items().Lines(),
              (std::vector<std::string>{"Акустика", "Материнские платы", "Видеокарты", "Винчестеры", "Мониторы",
                                        "Клавиатуры", "Корпуса", "Процессоры", "Мыши", "ОЗУ"}));
    // Fatal, because the lines below index columns 0 and 1.
    ASSERT_EQ(Form2->DBGrid1->ColumnCount(), 2);
    EXPECT_EQ(Form2->DBGrid1->Columns(0).Title().Caption(), "Наименование");
    EXPECT_EQ(Form2->DBGrid1->Columns(0).Width(), 340);
    EXPECT_EQ(Form2->DBGrid1->Columns(1).Title().Caption(), "Цена");
    EXPECT_EQ(Form2->DBGrid1->Columns(1).Width(), 60);
    EXPECT_EQ(Form2->DBGrid1->FixedColor(), vcl::RGB(166, 202, 240));
    EXPECT_EQ(Form2->DBGrid1->Color(), vcl::clGradientInactiveCaption);
    EXPECT_FALSE(Form2->DBEdit1->AutoSelect());
    // Off in the layout; applying a record in the entry window is what turns it on, as the entry
    // window's tests check.
    EXPECT_FALSE(Form2->DBImage1->Stretch());
    const std::vector<std::pair<vcl::TMenuItem*, const char*>> menu = {
        {Form2->N1, "Файл"}, {Form2->N2, "Сменить пользователя"}, {Form2->N3, "Выход"},
        {Form2->N4, "Помощ"}, {Form2->N101, "Торвинка 1.0 помощ"}, {Form2->N5, "О программе..."}};
    for (const auto& [item, caption] : menu) EXPECT_EQ(item->Caption(), caption);
    // The two spaces after "from" are part of the expected text.
    EXPECT_EQ(Form2->ADOQuery1->SQL().Lines(), std::vector<std::string>{"Select * from  Акустика"});
    EXPECT_EQ(Form2->ADOTable1->TableName(), "Акустика");
}

TEST(WindowLayout, RecordEntry) {
    windowstest::Program program;
    EXPECT_EQ(QRect(Form3->Left(), Form3->Top(), Form3->Width(), Form3->Height()), QRect(850, 206, 233, 444));
    // The layout's own caption. By the time the window is shown through "Добавить" it reads
    // "Добавление записи".
    EXPECT_EQ(Form3->Caption(), "Form3");
    // Tab orders begin at 1 here because place 0 belongs to the name field, which has no name and
    // so cannot be looked up by FindComponent.
    ExpectPlaced(*Form3, {{"Label1", 72, 32, 77, 13, -1, "Наименование"},
                          {"Label2", 88, 88, 26, 13, -1, "Цена"},
                          {"Label3", 88, 128, 64, 13, -1, "Количсетво"},
                          {"Label4", 80, 184, 52, 13, -1, "Описание"},
                          {"Label5", 72, 296, 74, 13, -1, "Изображение"},
                          {"DBEdit2", 48, 104, 121, 21, 1, nullptr},
                          {"DBEdit3", 48, 144, 121, 21, 2, nullptr},
                          {"DBMemo1", 16, 200, 185, 89, 3, nullptr},
                          {"Button1", 168, 312, 43, 25, 4, "Обзор"},
                          {"Button2", 80, 344, 65, 25, 5, "Применить"},
                          {"Button3", 152, 376, 59, 25, 6, "Отмена"},
                          {"Edit1", 16, 312, 145, 21, 7, nullptr}});
    // The stored form, with the description and the pattern separated by a bar; the open dialog is
    // asked with "Изображение (*.jpg)".
    EXPECT_EQ(Form3->OpenDialog1->Filter(), "Изображение|*.jpg");
}

TEST(WindowLayout, TheDescriptionMemosShowNoScrollBarsEvenForALongText) {
    windowstest::Program program;
    std::string longText;
    // Thirty lines are far more than either memo can show: the taller one is 193 pixels high,
    // which would leave about 6 pixels a line.
    for (int i = 0; i < 30; ++i) longText += "Длинное описание товара без единого пробела_" + std::to_string(i) + "\r\n";
    for (auto [form, memo] : {std::pair<vcl::TForm*, vcl::TDBMemo*>{Form2, Form2->DBMemo1}, {Form3, Form3->DBMemo1}}) {
        SCOPED_TRACE(form->Name());
        memo->SetText(longText);
        // The form has to be shown, since Qt reports every child of a hidden window as not visible
        // and the checks below would then pass whatever the memo did.
        form->Show();
        // Lets the pending show and layout events run, so that the scroll bars have had their
        // chance to appear.
        QApplication::processEvents();
        // An unchecked cast: it relies on the memo's widget being a scroll area and has to change
        // if the memo is ever built on another kind of widget.
        auto* box = static_cast<QAbstractScrollArea*>(vcltest::WidgetOf(*memo));
        EXPECT_FALSE(box->verticalScrollBar()->isVisible());
        EXPECT_FALSE(box->horizontalScrollBar()->isVisible());
        form->Hide();
    }
}

}  // namespace
