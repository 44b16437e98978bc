// What a screen reader finds in the program's windows: Qt's accessibility
// tree, walked from each window, with the name and role of every control.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <map>

#include "catalogue/Unit2.h"
#include "entry/Unit3.h"
#include "program.h"
#include "signin/Unit1.h"

namespace {

using vcltest::WidgetOf;

struct Seen {
    std::string name;
    QAccessible::Role role;
};

// Every object the tree under `window` reaches, with what it tells.
std::map<const QObject*, Seen> Tree(const vcl::TForm& form) {
    std::map<const QObject*, Seen> seen;
    std::vector<QAccessibleInterface*> pending{QAccessible::queryAccessibleInterface(WidgetOf(form))};
    while (!pending.empty()) {
        QAccessibleInterface* node = pending.back();
        pending.pop_back();
        if (!node) continue;
        if (node->object()) seen[node->object()] = {node->text(QAccessible::Name).toStdString(), node->role()};
        for (int i = 0; i < node->childCount(); ++i) pending.push_back(node->child(i));
    }
    return seen;
}

struct Expected {
    const char* component;  // "" for the record entry window's unnamed field
    const char* name;
    QAccessible::Role role;
};

// The tree reaches every control of the window from the window itself, each
// with the expected name and role; the table names every control there is.
void ExpectTree(const vcl::TForm& form, QAccessible::Role windowRole, const std::vector<Expected>& expected) {
    const auto seen = Tree(form);
    ASSERT_TRUE(seen.count(WidgetOf(form)));
    EXPECT_EQ(seen.at(WidgetOf(form)).role, windowRole);
    EXPECT_EQ(seen.at(WidgetOf(form)).name, form.Caption());
    int controls = 0;
    for (int i = 0; i < form.ComponentCount(); ++i) {
        const auto* control = dynamic_cast<const vcl::TControl*>(form.Components(i));
        if (!control) continue;
        ++controls;
        SCOPED_TRACE("«" + control->Name() + "» of " + form.Name());
        auto row = std::find_if(expected.begin(), expected.end(),
                                [&](const Expected& e) { return control->Name() == e.component; });
        ASSERT_NE(row, expected.end()) << "a control the table does not name";
        auto found = seen.find(WidgetOf(*control));
        ASSERT_NE(found, seen.end()) << "not reached from the window";
        EXPECT_EQ(found->second.name, row->name);
        EXPECT_EQ(found->second.role, row->role);
    }
    EXPECT_EQ(controls, static_cast<int>(expected.size()));
}

constexpr auto Label = QAccessible::StaticText;
constexpr auto Button = QAccessible::PushButton;
constexpr auto Field = QAccessible::EditableText;

TEST(Accessibility, SignInWindow) {
    windowstest::Program program;
    program.Start();
    ExpectTree(*Form1, QAccessible::Window,
               {{"Label1", "Авторизация", Label},
                {"ProgressBar1", "Вход в систему", QAccessible::ProgressBar},
                {"Button1", "Войти", Button},
                {"RadioButton1", "Гость", QAccessible::RadioButton},
                {"RadioButton2", "Консультант-продавец", QAccessible::RadioButton},
                {"Edit1", "Пароль", Field}});
    // The reader says the field hides what is typed.
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(WidgetOf(*Form1->Edit1))->state().passwordEdit);
}

TEST(Accessibility, CatalogueWindowWithItsGridTitlesAndMenu) {
    windowstest::Program program;
    program.Start();
    ExpectTree(*Form2, QAccessible::Window,
               {{"Label1", "ПОИСК", Label},
                {"DBGrid1", "Товары", QAccessible::Table},
                {"DBImage1", "Фото товара", QAccessible::Graphic},
                {"Button1", "Материнсские платы", Button},
                {"Button2", "Акустика", Button},
                {"Button3", "Видеокарты", Button},
                {"Button4", "Винчестеры", Button},
                {"Button5", "Клавиатуры", Button},
                {"Button6", "Корпуса", Button},
                {"Button7", "Мониторы", Button},
                {"Button8", "Мыши", Button},
                {"Button9", "ОЗУ", Button},
                {"Button10", "Процессоры", Button},
                {"DBMemo1", "Описание", Field},
                {"Button11", "Добавить", Button},
                {"Button12", "Изменить", Button},
                {"Edit1", "Поиск", Field},
                {"ComboBox1", "Категория поиска", QAccessible::ComboBox},
                {"DBEdit1", "Цена", Field},
                {"DBEdit2", "Количество", Field},
                {"BitBtn1", "Очистить поиск", Button}});

    // The combo box's text is its value, not its name; it is what holds the
    // focus, and its edit field among its parts is named as it is.
    QAccessibleInterface* combo = QAccessible::queryAccessibleInterface(WidgetOf(*Form2->ComboBox1));
    EXPECT_EQ(combo->text(QAccessible::Value).toStdString(), "Акустика");
    Form2->Show();
    Form2->ComboBox1->SetFocus();
    QAccessibleInterface* focused = QAccessible::queryAccessibleInterface(WidgetOf(*Form2)->focusWidget());
    ASSERT_NE(focused, nullptr);
    EXPECT_EQ(focused->text(QAccessible::Name).toStdString(), "Категория поиска");
    std::vector<std::pair<std::string, QAccessible::Role>> parts;
    for (int i = 0; i < combo->childCount(); ++i)
        parts.emplace_back(combo->child(i)->text(QAccessible::Name).toStdString(), combo->child(i)->role());
    EXPECT_EQ(parts, (std::vector<std::pair<std::string, QAccessible::Role>>{
                         {"", QAccessible::List}, {"Категория поиска", QAccessible::EditableText}}));

    // The grid tells its keys for sorting and for leaving it.
    const QString keys = QAccessible::queryAccessibleInterface(WidgetOf(*Form2->DBGrid1))->text(QAccessible::Description);
    EXPECT_TRUE(keys.contains("Ctrl+Пробел") && keys.contains("Ctrl+Tab")) << keys.toStdString();

    // The grid's titles and the menu's commands are read out by their texts.
    std::vector<std::pair<std::string, QAccessible::Role>> titles;
    QAccessibleInterface* grid = QAccessible::queryAccessibleInterface(WidgetOf(*Form2->DBGrid1));
    for (int i = 0; i < grid->childCount(); ++i)
        if (grid->child(i)->role() == QAccessible::ColumnHeader)
            titles.emplace_back(grid->child(i)->text(QAccessible::Name).toStdString(), QAccessible::ColumnHeader);
    EXPECT_EQ(titles, (std::vector<std::pair<std::string, QAccessible::Role>>{
                          {"Наименование", QAccessible::ColumnHeader}, {"Цена", QAccessible::ColumnHeader}}));
    std::vector<std::string> menus;
    for (const auto& [object, seen] : Tree(*Form2))
        if (seen.role == QAccessible::MenuItem) menus.push_back(seen.name);
    std::sort(menus.begin(), menus.end());
    EXPECT_EQ(menus, (std::vector<std::string>{"Выход", "О программе...", "Помощ", "Сменить пользователя",
                                               "Торвинка 1.0 помощ", "Файл"}));
}

TEST(Accessibility, RecordEntryWindowIsADialogWhileShownModally) {
    windowstest::Program program;
    program.Start();
    vcltest::Click(WidgetOf(*Form1->Button1));
    ASSERT_TRUE(Form2->Visible());
    bool ran = false;
    QTimer::singleShot(0, [&] {
        ran = true;
        const std::vector<Expected> fields = {
            {"Label1", "Наименование", Label}, {"Label2", "Цена", Label},
            {"Label3", "Количсетво", Label},   {"Label4", "Описание", Label},
            {"Label5", "Изображение", Label},  {"", "Наименование", Field},
            {"DBEdit2", "Цена", Field},        {"DBEdit3", "Количсетво", Field},
            {"DBMemo1", "Описание", Field},    {"Button1", "Обзор", Button},
            {"Button2", "Применить", Button},  {"Button3", "Отмена", Button},
            {"Edit1", "Изображение", Field}};
        ExpectTree(*Form3, QAccessible::Dialog, fields);
        // The catalogue under it stays a window.
        EXPECT_EQ(QAccessible::queryAccessibleInterface(WidgetOf(*Form2))->role(), QAccessible::Window);
        Form3->Close();
    });
    vcltest::Click(WidgetOf(*Form2->Button11));
    EXPECT_TRUE(ran);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(WidgetOf(*Form3))->role(), QAccessible::Window);
}

}  // namespace
