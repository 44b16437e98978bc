// What a screen reader finds in the program's windows: Qt's accessibility
// tree, walked from each window, with the name and role of every control.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QtGui/private/qguiapplication_p.h>
#include <algorithm>
#include <map>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

#include "catalogue/Unit2.h"
#include "catalogue_fixture.h"
#include "catalogue_window.h"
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

// What a screen reader hears: the events the toolkit sends to the platform's
// accessibility bridge, with the control that had the keyboard focus when
// each was sent. The bridge is told that a reader is listening, as a session
// with one running does; the toolkit sends nothing otherwise.
struct Heard {
    QAccessible::Event type;
    QPointer<QObject> object;
    int child;
    QString inserted, removed;
    QPointer<QWidget> focus;
};

class ScreenReader : public ::testing::Test {
protected:
    void SetUp() override {
        platform_ = QGuiApplicationPrivate::platformIntegration()->accessibility();
        ASSERT_NE(platform_, nullptr);
        platform_->setActive(true);
        ASSERT_TRUE(QAccessible::isActive());
        heard_ = &heard;
        previous_ = QAccessible::installUpdateHandler(&Hear);
    }
    void TearDown() override {
        QAccessible::installUpdateHandler(previous_);
        heard_ = nullptr;
        if (platform_) platform_->setActive(false);
    }

    static void Hear(QAccessibleEvent* event) {
        Heard h{event->type(), event->object(), event->child(), {}, {}, QApplication::focusWidget()};
        if (event->type() == QAccessible::TextInserted)
            h.inserted = static_cast<QAccessibleTextInsertEvent*>(event)->textInserted();
        if (event->type() == QAccessible::TextRemoved)
            h.removed = static_cast<QAccessibleTextRemoveEvent*>(event)->textRemoved();
        if (event->type() == QAccessible::TextUpdated) {
            h.inserted = static_cast<QAccessibleTextUpdateEvent*>(event)->textInserted();
            h.removed = static_cast<QAccessibleTextUpdateEvent*>(event)->textRemoved();
        }
        heard_->push_back(h);
    }

    std::vector<Heard> heard;

private:
    QPlatformAccessibility* platform_ = nullptr;
    QAccessible::UpdateHandler previous_ = nullptr;
    static inline std::vector<Heard>* heard_ = nullptr;
};

// Typing, deleting, overtyping a selection and the sign-in's emptying of the
// field: the field's text events carry only its mask, one per character, and
// its text reads as nothing.
TEST_F(ScreenReader, APasswordFieldTellsNoTypedCharacter) {
    windowstest::Program program;
    program.Start();
    vcltest::Click(WidgetOf(*Form1->RadioButton2));
    vcltest::ProcessEvents();
    QWidget* field = WidgetOf(*Form1->Edit1);
    ASSERT_EQ(QApplication::focusWidget(), field);
    heard.clear();
    vcltest::Type(field, windowstest::kPassword);
    vcltest::PressKey(field, Qt::Key_Backspace);

    QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(field);
    ASSERT_NE(reader->textInterface(), nullptr);
    EXPECT_EQ(reader->textInterface()->text(0, reader->textInterface()->characterCount()), "");
    int start = 0, end = 0;
    EXPECT_EQ(reader->textInterface()->textAtOffset(1, QAccessible::WordBoundary, &start, &end), "");
    for (const QChar c : QString(windowstest::kPassword))
        EXPECT_FALSE(reader->text(QAccessible::Value).contains(c)) << reader->text(QAccessible::Value).toStdString();

    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    vcltest::Type(field, "7");
    vcltest::Click(WidgetOf(*Form1->Button1));  // refused: the field is emptied
    ASSERT_EQ(program.boxes.shown.size(), 1u);
    EXPECT_EQ(Form1->Edit1->Text(), "");

    std::vector<std::pair<int, QString>> typed;
    int textEvents = 0;
    for (const Heard& h : heard) {
        if (h.object != field) continue;
        if (h.type != QAccessible::TextInserted && h.type != QAccessible::TextRemoved &&
            h.type != QAccessible::TextUpdated)
            continue;
        ++textEvents;
        EXPECT_EQ(h.inserted, QString(h.inserted.size(), u'*'));
        EXPECT_EQ(h.removed, QString(h.removed.size(), u'*'));
    }
    for (const Heard& h : heard)
        if (h.object == field && h.type == QAccessible::TextInserted && typed.size() < 5)
            typed.emplace_back(static_cast<int>(typed.size()), h.inserted);
    EXPECT_EQ(typed, (std::vector<std::pair<int, QString>>{{0, "*"}, {1, "*"}, {2, "*"}, {3, "*"}, {4, "*"}}));
    // Typing, Backspace, the overtyping and the emptying each told something.
    EXPECT_GE(textEvents, 8);
}

void Shop(const std::filesystem::path& dir) {
    windowstest::WriteCatalogue(dir, {{"Акустика",
                                       {{"Колонки Ладога", "3490", "12", "Полочные", "p.jpg"},
                                        {"Сабвуфер Кедр", "7200", "0", "Напольный", "p.jpg"}}}});
    windowstest::WritePicture(dir, "p.jpg", 32, 24, windowstest::kGreen);
}

// Whether some cell of the grid says it has the focus.
bool AGridCellSaysFocused() {
    QAccessibleInterface* grid = QAccessible::queryAccessibleInterface(WidgetOf(*Form2->DBGrid1));
    QAccessibleTableInterface* table = grid->tableInterface();
    for (int r = 0; r < table->rowCount(); ++r)
        for (int c = 0; c < table->columnCount(); ++c)
            if (table->cellAt(r, c)->state().focused) return true;
    return false;
}

// Typing in the search box and pressing a category button reload the grid:
// neither its cells' events nor their state tell of a focus they do not
// have. Once the grid takes the focus, its current cell does.
TEST_F(ScreenReader, OnlyTheControlWithTheKeyboardFocusReportsFocus) {
    windowstest::Program program{Shop};
    program.Start();
    vcltest::Click(WidgetOf(*Form1->Button1));
    ASSERT_TRUE(Form2->Visible());
    vcltest::ProcessEvents();
    const auto expectOnlyFocusedTellFocus = [&](const char* what) {
        for (const Heard& h : heard) {
            if (h.type != QAccessible::Focus) continue;
            EXPECT_EQ(h.object, h.focus) << what << ": a focus event from "
                                         << (h.object ? h.object->objectName().toStdString() : "nothing") << ", child "
                                         << h.child;
        }
        EXPECT_FALSE(AGridCellSaysFocused()) << what;
        EXPECT_TRUE(QAccessible::queryAccessibleInterface(QApplication::focusWidget())->state().focused) << what;
    };

    Form2->Edit1->SetFocus();
    ASSERT_EQ(QApplication::focusWidget(), WidgetOf(*Form2->Edit1));
    heard.clear();
    vcltest::Type(WidgetOf(*Form2->Edit1), "Саб");
    ASSERT_EQ(windowstest::GridNames(), (std::vector<std::string>{"Сабвуфер Кедр"}));
    expectOnlyFocusedTellFocus("the search box");

    Form2->Button2->SetFocus();
    heard.clear();
    QTest::keyClick(WidgetOf(*Form2->Button2), Qt::Key_Space);
    ASSERT_EQ(windowstest::GridNames().size(), 2u);
    expectOnlyFocusedTellFocus("a category button");

    heard.clear();
    Form2->DBGrid1->SetFocus();
    EXPECT_TRUE(AGridCellSaysFocused());
    EXPECT_TRUE(std::any_of(heard.begin(), heard.end(), [](const Heard& h) {
        return h.type == QAccessible::Focus && h.object == WidgetOf(*Form2->DBGrid1);
    }));
}

}  // namespace
