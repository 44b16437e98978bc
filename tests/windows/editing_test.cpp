// Keeping the catalogue in the program: with `editing = consultant`, a
// consultant types a new price, quantity or description into the catalogue
// window and it is written when the row is left; everyone else, and everyone
// with the delivered settings, browses as before. Driven by real keys and clicks.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QPlainTextEdit>
#include <QTimer>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <functional>

#include "catalogue/Unit2.h"
#include "catalogue_fixture.h"
#include "catalogue_window.h"
#include "entry/Unit3.h"
#include "program.h"
#include "server.h"
#include "signin/Unit1.h"
#include "vcl/forms.h"
#include "vcl/opendialog.h"
#include "vcl/snapshot.h"

namespace {

namespace fs = std::filesystem;
using vcltest::Click;
using vcltest::PressKey;
using vcltest::Type;
using vcltest::WidgetOf;
using windowstest::ClickGridRow;
using windowstest::GridNames;
using windowstest::Product;
using windowstest::Program;

void Shop(const fs::path& dir) { windowstest::WriteThreeSpeakersShop(dir); }

// A shop whose user settings file says `editing = value` (nothing at all
// when nullopt).
std::function<void(const fs::path&)> ShopEditing(std::optional<std::string> value) {
    return [value](const fs::path& dir) {
        Shop(dir);
        if (value) std::ofstream(dir / "config/torvinka/torvinka.conf", std::ios::app) << "editing = " << *value << "\n";
    };
}

void SignIn(bool consultant) {
    if (consultant) {
        Click(WidgetOf(*Form1->RadioButton2));
        Type(WidgetOf(*Form1->Edit1), windowstest::kPassword);
    }
    Click(WidgetOf(*Form1->Button1));
}

// Replaces the text of a field as a user would: select all, type.
void Retype(vcl::TControl& field, const std::string& text) {
    QWidget* w = WidgetOf(field);
    w->setFocus();
    QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(w, Qt::Key_Delete);
    Type(w, text);
}

using windowstest::FileBytesOf;
using windowstest::OutsideChange;
using windowstest::StoredKopecks;

struct Editing : ::testing::Test {
    explicit Editing(const std::function<void(const fs::path&)>& shop = ShopEditing("consultant")) : program(shop) {}
    Program program;
    void SetUp() override {
        ASSERT_TRUE(program.boxes.shown.empty()) << program.boxes.shown[0].text;
        program.Start();
        SignIn(true);
        ASSERT_TRUE(Form2->Visible());
        ASSERT_TRUE(Form2->Editing);
    }
    std::string Shown() const { return program.boxes.shown.empty() ? std::string() : program.boxes.shown.back().text; }
};

TEST(EditingOff, TheDeliveredSettingsAGuestAndAWrongValueKeepTheCatalogueReadOnly) {
    struct Case {
        const char* what;
        std::optional<std::string> setting;
        bool consultant;
        const char* message;  // shown at sign-in, "" for none
    };
    const Case cases[] = {
        {"no setting, consultant", std::nullopt, true, ""},
        {"empty setting, consultant", "", true, ""},
        {"editing on, guest", "consultant", false, ""},
        {"a wrong value, consultant", "yes", true, "Неверное значение «yes» настройки «editing» в файле «"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Program program(ShopEditing(c.setting));
        program.Start();
        SignIn(c.consultant);
        ASSERT_TRUE(Form2->Visible());
        if (*c.message) {
            ASSERT_EQ(program.boxes.shown.size(), 1u);
            EXPECT_NE(program.boxes.shown[0].text.find(c.message), std::string::npos) << program.boxes.shown[0].text;
            EXPECT_NE(program.boxes.shown[0].text.find("«consultant»"), std::string::npos);
            EXPECT_NE(program.boxes.shown[0].text.find("torvinka.conf"), std::string::npos);
        } else {
            EXPECT_TRUE(program.boxes.shown.empty());
        }
        EXPECT_FALSE(Form2->Editing);
        // Typing into the fields changes nothing; «Изменить» does nothing.
        Type(WidgetOf(*Form2->DBEdit1), "5");
        Type(WidgetOf(*Form2->DBMemo1), "текст");
        EXPECT_EQ(Form2->DBEdit1->Text(), "3490");
        EXPECT_EQ(Form2->DBMemo1->Text(), "Полочные колонки");
        EXPECT_EQ(Form2->ADOQuery1->State(), ado::TDataSetState::dsBrowse);
        Click(WidgetOf(*Form2->Button12));
        EXPECT_FALSE(Form3->Visible());
        // «Добавить» opens the window as it always did: its fields take no typing.
        QTimer::singleShot(0, [] {
            EXPECT_EQ(Form3->Mode(), TForm3::TMode::Plain);
            Type(WidgetOf(*Form3->NameField()), "Колонки");
            EXPECT_EQ(Form3->NameField()->Text(), "");
            Form3->Close();
        });
        Click(WidgetOf(*Form2->Button11));
        ClickGridRow(1);
        EXPECT_EQ(StoredKopecks(program, "Колонки Ладога"), "349000");
    }
}

// Each way of leaving the row writes the typed price, in one post; the grid
// shows it at once, and the other fields and the picture stay.
TEST_F(Editing, EveryTriggerPostsTheTypedPrice) {
    struct Trigger {
        const char* what;
        std::function<void()> act;
    };
    const Trigger triggers[] = {
        {"Enter in the price", [] { PressKey(WidgetOf(*Form2->DBEdit1), Qt::Key_Return); }},
        {"a click on another row", [] { ClickGridRow(2); }},
        {"the Down key in the grid",
         [] {
             ClickGridRow(0);  // into the grid, on the row edited: nothing posts yet
             EXPECT_EQ(Form2->ADOQuery1->State(), ado::TDataSetState::dsEdit);
             PressKey(WidgetOf(*Form2->DBGrid1), Qt::Key_Down);
         }},
        {"a title click", [] { windowstest::ClickGridTitle(1); }},
        {"a category button", [] { Click(WidgetOf(*Form2->Button8)); }},
        {"the search", [] { Type(WidgetOf(*Form2->Edit1), "Кедр"); }},
        {"«Сменить пользователя»", [] { Form2->N2->Click(); }},
    };
    int kopecks = 410050;
    for (const Trigger& t : triggers) {
        SCOPED_TRACE(t.what);
        if (!Form2->Visible()) SignIn(true);
        Click(WidgetOf(*Form2->Button2));
        Form2->Edit1->Clear();
        ASSERT_EQ(GridNames().front(), "Колонки Ладога");
        const std::string typed = std::to_string(kopecks / 100) + "," + std::to_string(kopecks % 100);
        Retype(*Form2->DBEdit1, typed);
        EXPECT_EQ(Form2->ADOQuery1->State(), ado::TDataSetState::dsEdit);
        EXPECT_EQ(StoredKopecks(program, "Колонки Ладога"), std::to_string(kopecks == 410050 ? 349000 : kopecks - 100))
            << "nothing is written while typing";
        t.act();
        EXPECT_TRUE(program.boxes.shown.empty()) << Shown();
        EXPECT_EQ(StoredKopecks(program, "Колонки Ладога"), std::to_string(kopecks));
        EXPECT_EQ(Form2->ADOQuery1->State(), ado::TDataSetState::dsBrowse);
        if (std::string(t.what) == "Enter in the price") {
            // Still on the row: the field and the grid show the stored price
            // as prices show, the picture stays.
            EXPECT_EQ(Form2->DBEdit1->Text(), "4100,5");
            EXPECT_EQ(windowstest::GridCell(0, 1), "4100,5");
            const auto* grid = qobject_cast<QAbstractItemView*>(WidgetOf(*Form2->DBGrid1));
            ASSERT_TRUE(grid);
            const QModelIndexList highlighted = grid->selectionModel()->selectedIndexes();
            EXPECT_TRUE(!highlighted.isEmpty() && highlighted.front().row() == 0) << "the row keeps its highlight";
            EXPECT_TRUE(windowstest::NearColour(windowstest::BoxPixel(132, 92), windowstest::kRed));
        }
        kopecks += 100;
    }
}

TEST_F(Editing, QuantityAndDescriptionPostByEnterAndCtrlEnterAndEscapeCancels) {
    Retype(*Form2->DBEdit2, "1 200");
    PressKey(WidgetOf(*Form2->DBEdit2), Qt::Key_Return);
    EXPECT_EQ(windowstest::ReadDatabase(program.Dir(), "SELECT Количество FROM Акустика WHERE Код = 1"), "1200");
    EXPECT_EQ(Form2->DBEdit2->Text(), "1200");

    // In the memo Enter starts a line; Ctrl+Enter posts.
    QWidget* memo = WidgetOf(*Form2->DBMemo1);
    memo->setFocus();
    QTest::keyClick(memo, Qt::Key_End, Qt::ControlModifier);
    Type(memo, ".");
    PressKey(memo, Qt::Key_Return);
    Type(memo, "Две");
    EXPECT_EQ(Form2->ADOQuery1->State(), ado::TDataSetState::dsEdit);
    QTest::keyClick(memo, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_TRUE(program.boxes.shown.empty()) << Shown();
    EXPECT_EQ(windowstest::ReadDatabase(program.Dir(), "SELECT Описание FROM Акустика WHERE Код = 1"),
              "Полочные колонки.\r\nДве");
    // What was typed is not undone into the next row's description.
    ClickGridRow(1);
    memo->setFocus();
    QTest::keyClick(memo, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(static_cast<QPlainTextEdit*>(memo)->toPlainText(), QString());
    EXPECT_EQ(Form2->ADOQuery1->State(), ado::TDataSetState::dsBrowse);
    ClickGridRow(0);

    // Escape: nothing written, the stored values shown again.
    Retype(*Form2->DBEdit1, "1");
    Retype(*Form2->DBEdit2, "2");
    PressKey(WidgetOf(*Form2->DBEdit2), Qt::Key_Escape);
    EXPECT_EQ(Form2->ADOQuery1->State(), ado::TDataSetState::dsBrowse);
    EXPECT_EQ(Form2->DBEdit1->Text(), "3490");
    EXPECT_EQ(Form2->DBEdit2->Text(), "1200");
    ClickGridRow(1);
    EXPECT_EQ(StoredKopecks(program, "Колонки Ладога"), "349000");
    EXPECT_TRUE(program.boxes.shown.empty()) << Shown();
}

TEST_F(Editing, AWrongValueIsRefusedNamingTheFieldAndStaysUntilCorrectedOrCancelled) {
    struct Case {
        vcl::TDBEdit* field;
        const char* typed;
        const char* message;
    };
    const Case cases[] = {
        {Form2->DBEdit1, "12,345", "«Цена»: «12,345» — не цена"},
        {Form2->DBEdit1, "-5", "«Цена»: «-5» — не цена"},
        {Form2->DBEdit1, "12 34", "не цена"},
        {Form2->DBEdit1, "", "не цена"},
        {Form2->DBEdit2, "1,5", "«Количество»: «1,5» — не количество"},
        {Form2->DBEdit2, "много", "не количество"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        program.boxes.shown.clear();
        Retype(*c.field, c.typed);
        ClickGridRow(1);
        ASSERT_EQ(program.boxes.shown.size(), 1u);
        EXPECT_NE(Shown().find(c.message), std::string::npos) << Shown();
        EXPECT_EQ(Form2->ADOQuery1->RecNo(), 0);  // the row was not left
        EXPECT_EQ(c.field->Text(), c.typed);
        EXPECT_TRUE(c.field->Focused());
        EXPECT_EQ(StoredKopecks(program, "Колонки Ладога"), "349000");
        // Leaving the window with it: the message again, and the window stays.
        Form2->N2->Click();
        EXPECT_TRUE(Form2->Visible());
        EXPECT_EQ(program.boxes.shown.size(), 2u);
        PressKey(WidgetOf(*c.field), Qt::Key_Escape);
    }
    // Corrected, it is written.
    program.boxes.shown.clear();
    Retype(*Form2->DBEdit1, "3 600.5");
    ClickGridRow(1);
    EXPECT_TRUE(program.boxes.shown.empty()) << Shown();
    EXPECT_EQ(StoredKopecks(program, "Колонки Ладога"), "360050");
}

// The post names the values the row had when the edit began: another
// terminal's change made meanwhile is never overwritten.
TEST_F(Editing, AChangeOrDeletionMadeElsewhereIsNeverOverwritten) {
    Retype(*Form2->DBEdit1, "3700");
    OutsideChange(program, "UPDATE \"Акустика\" SET \"Цена\" = 3900 WHERE \"Код\" = 1");
    PressKey(WidgetOf(*Form2->DBEdit1), Qt::Key_Return);
    ASSERT_EQ(program.boxes.shown.size(), 1u);
    EXPECT_NE(Shown().find("изменена в другом месте"), std::string::npos) << Shown();
    EXPECT_NE(Shown().find("«Цена» — «3900»"), std::string::npos) << Shown();
    EXPECT_EQ(StoredKopecks(program, "Колонки Ладога"), "390000");
    EXPECT_EQ(Form2->DBEdit1->Text(), "3900");  // shown as stored
    EXPECT_EQ(Form2->ADOQuery1->State(), ado::TDataSetState::dsBrowse);

    // A change of another column meanwhile does not stand in the way.
    OutsideChange(program, "UPDATE \"Акустика\" SET \"Количество\" = 99 WHERE \"Код\" = 1");
    Retype(*Form2->DBEdit1, "3950");
    PressKey(WidgetOf(*Form2->DBEdit1), Qt::Key_Return);
    EXPECT_EQ(program.boxes.shown.size(), 1u);
    EXPECT_EQ(StoredKopecks(program, "Колонки Ладога"), "395000");
    EXPECT_EQ(windowstest::ReadDatabase(program.Dir(), "SELECT Количество FROM Акустика WHERE Код = 1"), "99");

    // Deleted elsewhere: a message of its own, nothing written.
    ClickGridRow(1);
    Retype(*Form2->DBEdit2, "3");
    OutsideChange(program, "DELETE FROM \"Акустика\" WHERE \"Код\" = 2");
    ClickGridRow(2);
    ASSERT_EQ(program.boxes.shown.size(), 2u);
    EXPECT_NE(Shown().find("удалена в другом месте"), std::string::npos) << Shown();
    EXPECT_EQ(windowstest::ReadDatabase(program.Dir(), "SELECT count(*) FROM Акустика"), "2");
}

TEST_F(Editing, ASearchAfterAnEditFindsTheNewValues) {
    QWidget* memo = WidgetOf(*Form2->DBMemo1);
    Retype(*Form2->DBMemo1, "Новое описание");
    QTest::keyClick(memo, Qt::Key_Return, Qt::ControlModifier);
    ClickGridRow(1);
    ClickGridRow(0);
    EXPECT_EQ(Form2->DBMemo1->Text(), "Новое описание");
    Retype(*Form2->DBEdit1, "100");
    Type(WidgetOf(*Form2->Edit1), "Ладога");
    EXPECT_EQ(GridNames(), std::vector<std::string>{"Колонки Ладога"});
    EXPECT_EQ(Form2->DBEdit1->Text(), "100");
    EXPECT_EQ(Form2->DBMemo1->Text(), "Новое описание");
    EXPECT_TRUE(program.boxes.shown.empty()) << Shown();
}

// A genuine Access file stays read-only: the first key typed says so, with
// the command that converts it, and nothing changes.
TEST(EditingAnAccessFile, TheFirstKeyTypedGivesTheConversionCommandAndNothingChanges) {
    WINDOWS_FILE_ONLY();
    const fs::path archive = fs::path(TORVINKA_JET_FIXTURES) / "bench-jet4-100k.mdb.gz";
    if (!fs::exists(archive)) GTEST_SKIP() << "no Access fixtures here: " << archive << " is missing";
    Program program([&](const fs::path& dir) {
        const std::string command = "gzip -dc '" + archive.string() + "' > '" + (dir / "варбан.mdb").string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
        std::ofstream(dir / "config/torvinka/torvinka.conf", std::ios::app) << "editing = consultant\n";
    });
    const std::string before = FileBytesOf(program.Dir() / "варбан.mdb");
    program.boxes.shown.clear();  // the catalogue's pictures are not in this folder
    program.Start();
    SignIn(true);
    ASSERT_TRUE(Form2->Editing);
    program.boxes.shown.clear();
    const std::string price = Form2->DBEdit1->Text();
    Type(WidgetOf(*Form2->DBEdit1), "5");
    ASSERT_EQ(program.boxes.shown.size(), 1u);
    const std::string message = program.boxes.shown[0].text;
    EXPECT_NE(message.find("открыт только для чтения"), std::string::npos) << message;
    EXPECT_NE(message.find("torvinka-mdb-to-sqlite варбан.mdb"), std::string::npos) << message;
    EXPECT_EQ(Form2->DBEdit1->Text(), price);
    EXPECT_EQ(Form2->ADOQuery1->State(), ado::TDataSetState::dsBrowse);
    EXPECT_EQ(FileBytesOf(program.Dir() / "варбан.mdb"), before);
}


// A terminal whose server role may only read: the consultant's edit is
// refused with what to do, and stays on screen.
TEST(EditingOnTheServer, ARoleThatMayNotWriteIsToldSoAndKeepsTheEdit) {
    WINDOWS_SERVER_ONLY();
    std::string role;
    {
        Program program(ShopEditing("consultant"), [&] {
            const std::string conninfo = windowstest::CurrentServer();
            const std::string db = conninfo.substr(conninfo.find("dbname=") + 7);
            role = "kassa_" + db;
            pgtest::Exec(db, "CREATE ROLE " + role + " LOGIN; GRANT CONNECT ON DATABASE " + db + " TO " + role +
                                 "; GRANT USAGE ON SCHEMA public TO " + role + "; GRANT SELECT ON ALL TABLES IN SCHEMA "
                                 "public TO " + role);
            // The terminal connects as that role.
            const fs::path conf = "config/torvinka/torvinka.conf";
            std::string text = FileBytesOf(conf);
            const auto at = text.find("user=torvinka");
            ASSERT_NE(at, std::string::npos);
            text.replace(at, 13, "user=" + role);
            std::ofstream(conf, std::ios::trunc) << text;
        });
        ASSERT_TRUE(program.boxes.shown.empty()) << program.boxes.shown[0].text;
        program.Start();
        SignIn(true);
        Retype(*Form2->DBEdit1, "3700");
        PressKey(WidgetOf(*Form2->DBEdit1), Qt::Key_Return);
        ASSERT_EQ(program.boxes.shown.size(), 1u);
        const std::string message = program.boxes.shown[0].text;
        EXPECT_NE(message.find("не может изменять таблицу «Акустика»"), std::string::npos) << message;
        EXPECT_NE(message.find("docs/shared-catalogue.md"), std::string::npos) << message;
        EXPECT_EQ(Form2->ADOQuery1->State(), ado::TDataSetState::dsEdit);
        EXPECT_EQ(Form2->DBEdit1->Text(), "3700");
        EXPECT_EQ(StoredKopecks(program, "Колонки Ладога"), "349000");
        PressKey(WidgetOf(*Form2->DBEdit1), Qt::Key_Escape);
        EXPECT_EQ(Form2->DBEdit1->Text(), "3490");
    }
    pgtest::Exec("postgres", "DROP ROLE IF EXISTS " + role);
}


// The record entry window over an editing catalogue: its dialog answered with
// the paths a test gives, the window run while shown modally.
struct EntryEditing : Editing {
    using Editing::Editing;
    std::vector<std::string> answers;
    void SetUp() override {
        Editing::SetUp();
        ChosenPicturePath.clear();
        vcl::SetOpenDialogHook([this](const vcl::OpenDialogRequest&) -> std::optional<std::string> {
            if (answers.empty()) return std::nullopt;
            std::string answer = answers.front();
            answers.erase(answers.begin());
            return answer;
        });
        // Pictures outside the photo folder, one named as a photo there is.
        windowstest::WritePicture(program.Dir(), "../Загрузки/вега.jpg", 64, 48, windowstest::kYellow);
        windowstest::WritePicture(program.Dir(), "../Загрузки/red.jpg", 64, 48, windowstest::kBlue);
        std::ofstream(program.Dir() / "Загрузки/битый.jpg") << "not a picture";
    }
    void TearDown() override { vcl::SetOpenDialogHook(nullptr); }
    std::string Download(const std::string& name) const { return (program.Dir() / "Загрузки" / name).string(); }

    void WhileShown(vcl::TButton& button, const std::function<void()>& actions) {
        bool ran = false;
        QTimer::singleShot(0, [&] {
            ran = true;
            actions();
            if (Form3->Visible()) Form3->Close();
        });
        Click(WidgetOf(button));
        EXPECT_TRUE(ran);
    }
    void Fill(const std::string& name, const std::string& price, const std::string& quantity, const std::string& text) {
        Retype(*Form3->NameField(), name);
        Retype(*Form3->DBEdit2, price);
        Retype(*Form3->DBEdit3, quantity);
        Retype(*Form3->DBMemo1, text);
    }
    void Browse(const std::string& path) {
        answers.push_back(path);
        Click(WidgetOf(*Form3->Button1));
    }
    void Apply() { Click(WidgetOf(*Form3->Button2)); }
    std::string Count() const { return windowstest::ReadDatabase(program.Dir(), "SELECT count(*) FROM Акустика"); }
    std::string Of(const std::string& column, const std::string& name) const {
        return windowstest::ReadDatabase(program.Dir(), "SELECT " + column + " FROM Акустика WHERE Наименование = '" +
                                                            name + "'");
    }
};

TEST_F(EntryEditing, AddPutsEachProductInTheCategoryShownWithItsPictureCopied) {
    const std::string red = FileBytesOf(program.Dir() / "photo/red.jpg");
    WhileShown(*Form2->Button11, [&] {
        EXPECT_EQ(Form3->Caption(), "Добавление записи");
        // Refused before anything is written: an empty name, a wrong price, a file that is no picture.
        struct Refusal {
            const char* what;
            std::function<void()> fill;
            const char* message;
        };
        const Refusal refusals[] = {
            {"no name", [&] { Fill("   ", "10", "1", ""); }, "«Наименование»"},
            {"a wrong price", [&] { Fill("Вега", "10,001", "1", ""); }, "«Цена»: «10,001» — не цена"},
            {"a wrong quantity", [&] { Fill("Вега", "10", "-1", ""); }, "«Количсетво»: «-1» — не количество"},
            {"no picture", [&] { Fill("Вега", "10", "1", ""), Browse(Download("битый.jpg")); }, "битый.jpg"},
        };
        for (const Refusal& r : refusals) {
            SCOPED_TRACE(r.what);
            program.boxes.shown.clear();
            r.fill();
            Apply();
            ASSERT_EQ(program.boxes.shown.size(), 1u);
            EXPECT_NE(Shown().find(r.message), std::string::npos) << Shown();
            EXPECT_EQ(Count(), "3");
            EXPECT_TRUE(Form3->Visible());
        }
        EXPECT_FALSE(fs::exists(program.Dir() / "photo/битый.jpg"));

        program.boxes.shown.clear();
        Fill("  Колонки Вега ", "1 990,50", "3", "Две полосы");
        Browse(Download("вега.jpg"));
        Apply();
        EXPECT_TRUE(program.boxes.shown.empty()) << Shown();
        EXPECT_EQ(Count(), "4");
        EXPECT_EQ(Of("CAST(Цена * 100 AS INTEGER)", "Колонки Вега"), "199050");
        EXPECT_EQ(Of("Количество", "Колонки Вега"), "3");
        EXPECT_EQ(Of("Описание", "Колонки Вега"), "Две полосы");
        EXPECT_EQ(Of("Photo", "Колонки Вега"), "вега.jpg");
        EXPECT_EQ(FileBytesOf(program.Dir() / "photo/вега.jpg"), FileBytesOf(Download("вега.jpg")));
        // The new row is current in the grid, its picture shown; the window
        // waits, empty, for the next product.
        EXPECT_EQ(Form2->DBEdit1->Text(), "1990,5");
        EXPECT_NE(std::find(GridNames().begin(), GridNames().end(), "Колонки Вега"), GridNames().end());
        EXPECT_TRUE(windowstest::NearColour(windowstest::BoxPixel(132, 92), windowstest::kYellow));
        EXPECT_TRUE(Form3->Visible());
        EXPECT_EQ(Form3->NameField()->Text(), "");
        EXPECT_EQ(Form3->Edit1->Text(), "");

        // A picture named as one in photo/ gets a free name; the other stays.
        Fill("Колонки Сура", "500", "0", "");
        Browse(Download("red.jpg"));
        Apply();
        EXPECT_TRUE(program.boxes.shown.empty()) << Shown();
        EXPECT_EQ(Of("Photo", "Колонки Сура"), "red-2.jpg");
        EXPECT_EQ(FileBytesOf(program.Dir() / "photo/red.jpg"), red);
        EXPECT_TRUE(fs::exists(Download("red.jpg")));
        EXPECT_TRUE(windowstest::NearColour(windowstest::BoxPixel(132, 92), windowstest::kBlue));
    });
}

TEST_F(EntryEditing, ChangeShowsTheCurrentRowAndWritesWhatChanged) {
    ClickGridRow(1);
    WhileShown(*Form2->Button12, [&] {
        EXPECT_EQ(Form3->Caption(), "Изменение записи");
        EXPECT_EQ(Form3->NameField()->Text(), "Сабвуфер Кедр");
        EXPECT_EQ(Form3->DBEdit2->Text(), "7200");
        EXPECT_EQ(Form3->DBEdit3->Text(), "0");
        EXPECT_EQ(Form3->DBMemo1->Text(), "");
        EXPECT_EQ(Form3->Edit1->Text(), "photo/green.jpg");
        const char* png = std::getenv("TORVINKA_SNAPSHOT_DIR");
        if (png) vcl::SnapshotForm(*Form3, (fs::path(png) / "Form3-change.png").string());
        // Another terminal changes the quantity meanwhile: the change of the
        // name and price does not overwrite it.
        OutsideChange(program, "UPDATE \"Акустика\" SET \"Количество\" = 4 WHERE \"Код\" = 2");
        Retype(*Form3->NameField(), "Сабвуфер Кедр-2");
        Retype(*Form3->DBEdit2, "6900");
        Browse(Download("вега.jpg"));
        Apply();
        EXPECT_TRUE(program.boxes.shown.empty()) << Shown();
        EXPECT_TRUE(Form3->Visible());
    });
    EXPECT_EQ(Of("CAST(Цена * 100 AS INTEGER)", "Сабвуфер Кедр-2"), "690000");
    EXPECT_EQ(Of("Количество", "Сабвуфер Кедр-2"), "4");
    EXPECT_EQ(Of("Photo", "Сабвуфер Кедр-2"), "вега.jpg");
    EXPECT_EQ(GridNames()[1], "Сабвуфер Кедр-2");
    EXPECT_EQ(Form2->DBEdit1->Text(), "6900");
    EXPECT_TRUE(windowstest::NearColour(windowstest::BoxPixel(132, 92), windowstest::kYellow));

    // A price changed elsewhere meanwhile is not overwritten.
    WhileShown(*Form2->Button12, [&] {
        OutsideChange(program, "UPDATE \"Акустика\" SET \"Цена\" = 7000 WHERE \"Код\" = 2");
        Retype(*Form3->DBEdit2, "6800");
        Apply();
        ASSERT_EQ(program.boxes.shown.size(), 1u);
        EXPECT_NE(Shown().find("изменена в другом месте"), std::string::npos) << Shown();
    });
    EXPECT_EQ(Of("CAST(Цена * 100 AS INTEGER)", "Сабвуфер Кедр-2"), "700000");
    EXPECT_EQ(Form2->DBEdit1->Text(), "7000");
}

// A shop whose Акустика another tool made without a key column, and with a
// column named rowid that holds the same number in every row: the rows are
// found again by their rowids (10, 20, 30 in the grid's order). Its second
// and third products cost the same.
void ShopWithoutAKeyColumn(const fs::path& dir) {
    ShopEditing("consultant")(dir);
    if (windowstest::OnServer()) return;  // the tests of it run on the file alone
    windowstest::WriteDatabase(
        dir, "BEGIN; ALTER TABLE Акустика RENAME TO Старая;"
             "CREATE TABLE Акустика (Наименование TEXT NOT NULL, Цена NUMERIC, Количество INTEGER, Описание TEXT, "
             "Photo TEXT, rowid INTEGER);"
             "INSERT INTO Акустика (_rowid_, Наименование, Цена, Количество, Описание, Photo, rowid) "
             "SELECT 10 * Код, Наименование, iif(Код = 3, 7200, Цена), Количество, Описание, Photo, 1 FROM Старая;"
             "DROP TABLE Старая; COMMIT;");
}

struct EditingWithoutAKeyColumn : EntryEditing {
    EditingWithoutAKeyColumn() : EntryEditing(ShopWithoutAKeyColumn) {}
    void SetUp() override {
        WINDOWS_FILE_ONLY();
        EntryEditing::SetUp();
        ASSERT_EQ(Form2->ADOQuery1->KeyField(), "");
    }
    // Every row's rowid and price in kopecks, in the table's order.
    std::string Prices() const {
        return windowstest::ReadDatabase(program.Dir(), "SELECT group_concat(r || '=' || p, ' ') FROM (SELECT _rowid_ "
                                                        "AS r, CAST(round(Цена * 100) AS INTEGER) AS p FROM Акустика ORDER BY r)");
    }
};

TEST_F(EditingWithoutAKeyColumn, EachEditIsWrittenToItsRowByRowid) {
    // Sorted by price, the first row shown is the second stored.
    windowstest::ClickGridTitle(1);
    ASSERT_EQ(GridNames(), (std::vector<std::string>{"Сабвуфер Кедр", "Наушники Тайга", "Колонки Ладога"}));
    ClickGridRow(0);
    Retype(*Form2->DBEdit1, "7100");
    PressKey(WidgetOf(*Form2->DBEdit1), Qt::Key_Return);
    EXPECT_TRUE(program.boxes.shown.empty()) << Shown();
    EXPECT_EQ(Prices(), "10=349000 20=710000 30=720000");
    EXPECT_EQ(windowstest::GridCell(0, 1), "7100");

    // A search finds the row, and its edit goes to it.
    Type(WidgetOf(*Form2->Edit1), "Тайга");
    ASSERT_EQ(GridNames(), std::vector<std::string>{"Наушники Тайга"});
    Retype(*Form2->DBEdit1, "2500");
    PressKey(WidgetOf(*Form2->DBEdit1), Qt::Key_Return);
    EXPECT_TRUE(program.boxes.shown.empty()) << Shown();
    EXPECT_EQ(Prices(), "10=349000 20=710000 30=250000");

    // Changed elsewhere meanwhile: refused, the row shown as stored.
    Form2->Edit1->Clear();
    Click(WidgetOf(*Form2->Button2));
    ClickGridRow(0);
    Retype(*Form2->DBEdit1, "3700");
    OutsideChange(program, "UPDATE Акустика SET Цена = 3900 WHERE Наименование = 'Колонки Ладога'");
    PressKey(WidgetOf(*Form2->DBEdit1), Qt::Key_Return);
    ASSERT_EQ(program.boxes.shown.size(), 1u);
    EXPECT_NE(Shown().find("изменена в другом месте"), std::string::npos) << Shown();
    EXPECT_NE(Shown().find("«Цена» — «3900»"), std::string::npos) << Shown();
    EXPECT_EQ(Form2->DBEdit1->Text(), "3900");
    EXPECT_EQ(Prices(), "10=390000 20=710000 30=250000");
}

TEST_F(EditingWithoutAKeyColumn, AddMakesTheNewProductCurrentAndItsEditGoesToIt) {
    WhileShown(*Form2->Button11, [&] {
        Fill("Колонки Вега", "1990", "3", "Две полосы");
        Apply();
        EXPECT_TRUE(program.boxes.shown.empty()) << Shown();
    });
    EXPECT_EQ(Count(), "4");
    EXPECT_EQ(Form2->ADOQuery1->FieldValues("Наименование").ToString(), "Колонки Вега");
    EXPECT_EQ(Form2->DBEdit1->Text(), "1990");
    Retype(*Form2->DBEdit1, "2000");
    PressKey(WidgetOf(*Form2->DBEdit1), Qt::Key_Return);
    EXPECT_TRUE(program.boxes.shown.empty()) << Shown();
    EXPECT_EQ(Prices(), "10=349000 20=720000 30=720000 31=200000");
}

// A table with neither a key column nor a rowid: the first key typed says
// so and what to do; nothing changes.
TEST(EditingAWithoutRowidTable, TheFirstKeyTypedSaysItCannotBeWritten) {
    WINDOWS_FILE_ONLY();
    Program program([](const fs::path& dir) {
        ShopEditing("consultant")(dir);
        windowstest::WriteDatabase(dir, "BEGIN; ALTER TABLE Акустика RENAME TO Старая;"
                                        "CREATE TABLE Акустика (Наименование TEXT PRIMARY KEY, Цена NUMERIC, Количество "
                                        "INTEGER, Описание TEXT, Photo TEXT) WITHOUT ROWID;"
                                        "INSERT INTO Акустика SELECT Наименование, Цена, Количество, Описание, Photo "
                                        "FROM Старая ORDER BY Код; DROP TABLE Старая; COMMIT;");
    });
    const std::string before = FileBytesOf(program.Dir() / "варбан.mdb");
    program.Start();
    SignIn(true);
    ASSERT_TRUE(Form2->Editing);
    const std::string price = Form2->DBEdit1->Text();
    Type(WidgetOf(*Form2->DBEdit1), "5");
    ASSERT_EQ(program.boxes.shown.size(), 1u);
    const std::string message = program.boxes.shown[0].text;
    EXPECT_NE(message.find("у таблицы «Акустика»"), std::string::npos) << message;
    EXPECT_NE(message.find("WITHOUT ROWID"), std::string::npos) << message;
    EXPECT_NE(message.find("«Код» INTEGER PRIMARY KEY"), std::string::npos) << message;
    EXPECT_EQ(Form2->DBEdit1->Text(), price);
    EXPECT_EQ(Form2->ADOQuery1->State(), ado::TDataSetState::dsBrowse);
    EXPECT_EQ(FileBytesOf(program.Dir() / "варбан.mdb"), before);
}

}  // namespace
