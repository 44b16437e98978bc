// The record entry window, opened with "Добавить" over the catalogue and
// driven by real clicks and keys while it is shown modally.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QLineEdit>
#include <QTimer>
#include <deque>
#include <fstream>
#include <functional>
#include <sstream>

#include "catalogue/Unit2.h"
#include "catalogue/categories.h"
#include "catalogue_fixture.h"
#include "catalogue_window.h"
#include "entry/Unit3.h"
#include "program.h"
#include "signin/Unit1.h"
#include "vcl/opendialog.h"

namespace {

namespace fs = std::filesystem;
using vcltest::Click;
using vcltest::PressKey;
using vcltest::Type;
using vcltest::WidgetOf;
using windowstest::BoxEmpty;
using windowstest::BoxPixel;
using windowstest::ClickGridRow;
using windowstest::GridNames;
using windowstest::NearColour;
using windowstest::Product;
using windowstest::Program;

using windowstest::kBlue;
using windowstest::kGreen;
using windowstest::kRed;
using windowstest::kYellow;

// Adds two pictures that belong to no record, so a test can tell a newly chosen picture from the
// one a row already shows. They land in the folder that Picture() below builds its paths from.
void Shop(const fs::path& dir) {
    windowstest::WriteThreeSpeakersShop(dir);
    windowstest::WritePicture(dir, "новые/жёлтый.jpg", 64, 48, kYellow);
    windowstest::WritePicture(dir, "новые/красный.jpg", 40, 30, kRed);
}

// Reads in binary mode, so that no line-end translation can hide or invent a difference when two
// snapshots of the database file are compared.
std::string FileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Builds one query that adds up the row counts of all category tables. Starting from "SELECT 0"
// lets each table append the same " + (...)" term, the first one included. The sum reveals an
// added or removed row whichever category it is in, but not an edited one.
std::string RowsInEveryTable(const fs::path& dir) {
    std::string sql = "SELECT 0";
    for (const auto& c : catalogue::kCategories) sql += " + (SELECT count(*) FROM \"" + std::string(c.table) + "\")";
    return windowstest::ReadDatabase(dir, sql);
}

// The entry window's name field: it has no member, only its place in the layout.
vcl::TDBEdit* UnnamedField() {
    // The first data-bound edit with an empty name wins. DBEdit2 and DBEdit3 are of the same type
    // but have names, so they are passed over; other components fail the cast.
    for (int i = 0; i < Form3->ComponentCount(); ++i)
        if (auto* edit = dynamic_cast<vcl::TDBEdit*>(Form3->Components(i)); edit && edit->Name().empty()) return edit;
    // Callers assert on this before they use the field.
    return nullptr;
}

// GoogleTest builds a new fixture for each test, so requests and answers start empty and the shop
// is written anew. Only globals such as ChosenPicturePath carry over and need resetting by hand.
struct EntryWindow : ::testing::Test {
    Program program{Shop};
    // What the open dialog was asked, and the answers it gives in turn
    // (nullopt: cancelled; when none are left it is cancelled too).
    std::vector<vcl::OpenDialogRequest> requests;
    std::deque<std::optional<std::string>> answers;

    void SetUp() override {
        // The path is a global that outlives the fixture. Without the reset, a picture chosen in
        // an earlier test would still count as chosen here.
        ChosenPicturePath = "";
        // The request is recorded before an answer is looked up, so cancelled dialogs are counted
        // in requests as well. The hook captures this, which is why TearDown must remove it before
        // the fixture is destroyed.
        vcl::SetOpenDialogHook([this](const vcl::OpenDialogRequest& request) -> std::optional<std::string> {
            requests.push_back(request);
            if (answers.empty()) return std::nullopt;
            auto answer = answers.front();
            answers.pop_front();
            return answer;
        });
        program.Start();
        Click(WidgetOf(*Form1->Button1));  // in as a guest
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without
        // the catalogue.
        ASSERT_TRUE(Form2->Visible());
    }
    void TearDown() override { vcl::SetOpenDialogHook(nullptr); }

    std::string Picture(const std::string& name) const { return (program.Dir() / "photo/новые" / name).string(); }

    // Presses "Добавить" and runs `actions` while the window is shown modally;
    // the window is closed afterwards, whatever the actions did.
    void WhileShown(const std::function<void()>& actions) {
        // Stays false if the window never ran an event loop, in which case the actions were
        // skipped and the test would otherwise pass without checking anything.
        bool ran = false;
        // The timer has to be set before the click, because the click does not return until the
        // modal window closes. With a delay of 0 it fires inside the modal loop, while the locals
        // captured by reference are still alive.
        QTimer::singleShot(0, [&] {
            ran = true;
            EXPECT_TRUE(Form3->Visible());
            actions();
            // Ends the modal loop so that the click below can return. A failed ASSERT inside the
            // actions only leaves their lambda, so this still runs; the check is for actions that
            // have closed the window themselves.
            if (Form3->Visible()) Form3->Close();
        });
        Click(WidgetOf(*Form2->Button11));
        EXPECT_TRUE(ran);
        EXPECT_FALSE(Form3->Visible());
    }

    // The answer must be queued before the click, since the hook takes it while the click is being
    // handled. A cancellation is queued too, as nullopt, so answers and clicks stay in step.
    void Browse(std::optional<std::string> answer) {
        answers.push_back(std::move(answer));
        Click(WidgetOf(*Form3->Button1));
    }
    void Apply() { Click(WidgetOf(*Form3->Button2)); }
};

// No row is being edited here, so the data-bound fields must refuse text and yet accept the focus,
// without a message box.
TEST_F(EntryWindow, ShowsItsLabelsAndEmptyFieldsThatIgnoreTypingButTakeTheFocus) {
    WhileShown([&] {
        EXPECT_EQ(Form3->Caption(), "Добавление записи");
        EXPECT_EQ(Form3->Label1->Caption(), "Наименование");
        EXPECT_EQ(Form3->Label2->Caption(), "Цена");
        EXPECT_EQ(Form3->Label3->Caption(), "Количсетво");
        EXPECT_EQ(Form3->Label4->Caption(), "Описание");
        EXPECT_EQ(Form3->Label5->Caption(), "Изображение");
        EXPECT_EQ(Form3->Button1->Caption(), "Обзор");
        EXPECT_EQ(Form3->Button2->Caption(), "Применить");
        EXPECT_EQ(Form3->Button3->Caption(), "Отмена");
        vcl::TDBEdit* name = UnnamedField();
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(Form3->ActiveControl(), name);
        EXPECT_EQ(Form3->Edit1->Text(), "");
        // The fields share only the TWinControl base here, so each entry brings its own way to
        // read the text.
        const struct {
            const char* what;
            vcl::TWinControl* field;
            std::function<std::string()> text;
        } fields[] = {
            {"unnamed", name, [name] { return name->Text(); }},
            {"DBEdit2", Form3->DBEdit2, [] { return Form3->DBEdit2->Text(); }},
            {"DBEdit3", Form3->DBEdit3, [] { return Form3->DBEdit3->Text(); }},
            {"DBMemo1", Form3->DBMemo1, [] { return Form3->DBMemo1->Text(); }},
        };
        for (const auto& f : fields) {
            SCOPED_TRACE(f.what);
            EXPECT_EQ(f.text(), "");
            Click(WidgetOf(*f.field));
            EXPECT_EQ(Form3->ActiveControl(), f.field);
            Type(WidgetOf(*f.field), "Колонки 2");
            EXPECT_EQ(f.text(), "");
            // Checks the text on screen as well as the component's. The cast gives null for a
            // field whose widget is not a single-line edit, and the check is then skipped.
            if (auto* line = qobject_cast<QLineEdit*>(WidgetOf(*f.field))) {
                EXPECT_EQ(line->text(), "");
            }
        }
    });
    EXPECT_TRUE(program.boxes.shown.empty());
    EXPECT_TRUE(requests.empty());
}

// The four steps choose yellow, cancel, choose red, cancel. The expected path goes yellow, yellow,
// red, red: a cancelled dialog leaves the last confirmed choice alone.
TEST_F(EntryWindow, BrowseKeepsTheLastConfirmedPictureAcrossClosing) {
    const std::string yellow = Picture("жёлтый.jpg"), red = Picture("красный.jpg");
    const struct {
        std::optional<std::string> answer;
        std::string expected;
    } steps[] = {{yellow, yellow}, {std::nullopt, yellow}, {red, red}, {std::nullopt, red}};
    WhileShown([&] {
        for (const auto& step : steps) {
            SCOPED_TRACE(step.answer.value_or("cancelled"));
            Browse(step.answer);
            ASSERT_FALSE(requests.empty());
            // The layout stores this filter as "Изображение|*.jpg"; the dialog request carries it
            // in the form "Изображение (*.jpg)".
            EXPECT_EQ(requests.back().nameFilters, std::vector<std::string>{"Изображение (*.jpg)"});
            EXPECT_EQ(ChosenPicturePath, step.expected);
            EXPECT_EQ(Form3->Edit1->Text(), step.expected);
            EXPECT_EQ(qobject_cast<QLineEdit*>(WidgetOf(*Form3->Edit1))->text().toStdString(), step.expected);
        }
    });
    EXPECT_EQ(requests.size(), 4u);
    // Opened again without browsing: both the global path and the field still hold the red
    // picture.
    WhileShown([&] {
        EXPECT_EQ(ChosenPicturePath, red);
        EXPECT_EQ(Form3->Edit1->Text(), red);
    });
    EXPECT_TRUE(program.boxes.shown.empty());
}

TEST_F(EntryWindow, ApplyWithNoRowBeingEditedReportsItAndChangesNothing) {
    ClickGridRow(1);
    // Establishes that row 1 shows green, so that green after Apply proves the chosen yellow
    // picture was not put in the box.
    ASSERT_TRUE(NearColour(BoxPixel(132, 92), kGreen));
    const std::string before = FileBytes(program.Dir() / "варбан.mdb");
    const std::string rows = RowsInEveryTable(program.Dir());
    WhileShown([&] {
        Browse(Picture("жёлтый.jpg"));
        // The second press shows that the first failure left nothing behind that changes the
        // outcome. Boxes are cleared each time, so exactly one is expected per press.
        for (int press = 0; press < 2; ++press) {
            SCOPED_TRACE(press);
            program.boxes.shown.clear();
            Apply();
            ASSERT_EQ(program.boxes.shown.size(), 1u);
            EXPECT_NE(program.boxes.shown[0].text.find("ADOQuery1"), std::string::npos) << program.boxes.shown[0].text;
            EXPECT_TRUE(Form3->Visible());
            EXPECT_EQ(GridNames(), (std::vector<std::string>{"Колонки Ладога", "Сабвуфер Кедр", "Наушники Тайга"}));
            EXPECT_EQ(Form2->ADOQuery1->RecNo(), 1);
            EXPECT_EQ(Form2->DBEdit1->Text(), "7200");
            EXPECT_TRUE(NearColour(BoxPixel(132, 92), kGreen));
            EXPECT_EQ(ChosenPicturePath, Picture("жёлтый.jpg"));
        }
    });
    EXPECT_EQ(RowsInEveryTable(program.Dir()), rows);
    // The row count above would miss a changed value; comparing the file's bytes catches that too.
    EXPECT_EQ(FileBytes(program.Dir() / "варбан.mdb"), before);
}

TEST_F(EntryWindow, ApplyPostsTheEditedRowAndShowsTheChosenPictureStretched) {
    // Apply posts an edit but does not begin one, so the row is put into edit state here, on the
    // catalogue's own query.
    Form2->ADOQuery1->Edit();
    Form2->ADOQuery1->SetFieldValue("Цена", 1234);
    // Turned off first, so that finding it on afterwards can only be the work of Apply.
    Form2->DBImage1->SetStretch(false);
    WhileShown([&] {
        Browse(Picture("жёлтый.jpg"));
        // Typing into the path field does not choose a picture.
        Type(WidgetOf(*Form3->Edit1), "x");
        ASSERT_EQ(Form3->Edit1->Text(), Picture("жёлтый.jpg") + "x");
        Apply();
        EXPECT_TRUE(program.boxes.shown.empty());
        EXPECT_TRUE(Form3->Visible());
    });
    // Read from the database rather than from the grid, to show that the post reached the file.
    EXPECT_EQ(windowstest::ReadDatabase(program.Dir(), "SELECT Цена FROM Акустика WHERE Наименование = 'Колонки Ладога'"),
              "1234");
    EXPECT_EQ(Form2->ADOQuery1->State(), ado::TDataSetState::dsBrowse);
    EXPECT_EQ(Form2->DBEdit1->Text(), "1234");
    EXPECT_TRUE(Form2->DBImage1->Stretch());
    // The 64 x 48 picture fills the whole 265 x 185 box.
    EXPECT_TRUE(NearColour(BoxPixel(132, 92), kYellow));
    // This point is 7 pixels from the right and bottom edges (265 - 258, 185 - 178). A picture 64
    // x 48 in its own size would not reach it from the top left corner or from the centre.
    EXPECT_TRUE(NearColour(BoxPixel(258, 178), kYellow));
    EXPECT_EQ(RowsInEveryTable(program.Dir()), "4");
}

// Apply posts first and loads the picture second, so a failing picture does not undo the post: the
// quantity is saved, stretching is on, and only the image box stays empty.
TEST_F(EntryWindow, ApplyWithNoPictureChosenPostsAndThenReportsThePicture) {
    ClickGridRow(2);
    Form2->ADOQuery1->Edit();
    Form2->ADOQuery1->SetFieldValue("Количество", 77);
    Form2->DBImage1->SetStretch(false);
    WhileShown([&] {
        Apply();
        ASSERT_EQ(program.boxes.shown.size(), 1u);
        EXPECT_NE(program.boxes.shown[0].text, "");
        EXPECT_EQ(program.boxes.shown[0].text.find("ADOQuery1"), std::string::npos)  // not the data layer's
            << program.boxes.shown[0].text;
        EXPECT_TRUE(Form3->Visible());
    });
    EXPECT_EQ(windowstest::ReadDatabase(program.Dir(), "SELECT Количество FROM Акустика WHERE Наименование = 'Наушники Тайга'"),
              "77");
    EXPECT_EQ(Form2->DBEdit2->Text(), "77");
    EXPECT_TRUE(Form2->DBImage1->Stretch());
    EXPECT_TRUE(BoxEmpty());
    EXPECT_EQ(ChosenPicturePath, "");
}

// The button labelled "Отмена" does not close the window either; WhileShown closes it at the end.
TEST_F(EntryWindow, CancelEnterAndEscapePressNothing) {
    WhileShown([&] {
        Browse(Picture("жёлтый.jpg"));
        Click(WidgetOf(*Form3->Button3));
        EXPECT_TRUE(Form3->Visible());
        // One data-bound field and one plain one. The casts give the list a common type, and a
        // null from UnnamedField() stays null for the assertion below.
        for (vcl::TWinControl* control : {static_cast<vcl::TWinControl*>(UnnamedField()),
                                          static_cast<vcl::TWinControl*>(Form3->Edit1)}) {
            ASSERT_NE(control, nullptr);
            Click(WidgetOf(*control));
            // Qt reports the main Enter key as Key_Return and the keypad's as Key_Enter, so both
            // are tried.
            for (int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
                SCOPED_TRACE(key);
                PressKey(WidgetOf(*control), key);
                EXPECT_TRUE(Form3->Visible());
            }
        }
    });
    EXPECT_TRUE(program.boxes.shown.empty());  // "Применить" would have reported
    EXPECT_EQ(requests.size(), 1u);            // "Обзор" would have asked again
    EXPECT_EQ(ChosenPicturePath, Picture("жёлтый.jpg"));
    // Still the red picture of the first row: choosing yellow without applying does not touch the
    // catalogue.
    EXPECT_TRUE(NearColour(BoxPixel(132, 92), kRed));
}

TEST_F(EntryWindow, ClosingByTheTitleBarReturnsToTheCatalogueUnchanged) {
    ClickGridRow(2);
    WhileShown([&] {
        QCloseEvent close;
        // sendEvent delivers the event before it returns, so the event can live on the stack and
        // the window's state can be checked on the next line.
        QApplication::sendEvent(WidgetOf(*Form3), &close);
        EXPECT_FALSE(Form3->Visible());
    });
    EXPECT_TRUE(Form2->Visible());
    EXPECT_FALSE(vcl::Application->Terminated());
    EXPECT_EQ(vcl::Application->ActiveForm(), Form2);
    EXPECT_EQ(Form2->ADOQuery1->RecNo(), 2);
    EXPECT_EQ(Form2->DBEdit1->Text(), "2490,99");
    EXPECT_TRUE(NearColour(BoxPixel(132, 92), kBlue));
    EXPECT_TRUE(program.boxes.shown.empty());
    // And the catalogue takes input again.
    ClickGridRow(0);
    EXPECT_EQ(Form2->ADOQuery1->RecNo(), 0);
}

}  // namespace
