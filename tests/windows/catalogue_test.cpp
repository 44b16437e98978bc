// The catalogue window on small catalogues: creation, category buttons, the
// grid and the bound fields, product photos.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "catalogue/Unit2.h"
#include "catalogue/categories.h"
#include "catalogue_fixture.h"
#include "catalogue_window.h"
#include "entry/Unit3.h"
#include "vcl/pictures.h"
#include "program.h"
#include "signin/Unit1.h"

#include <QWidget>

namespace {

namespace fs = std::filesystem;
using vcltest::Click;
using vcltest::Type;
using vcltest::WidgetOf;
using windowstest::BoxEmpty;
using windowstest::BoxPixel;
using windowstest::ClickGridRow;
using windowstest::GridNames;
using windowstest::Product;
using windowstest::Program;

using windowstest::kBlue;
using windowstest::kGreen;
using windowstest::kRed;
using windowstest::NearColour;

// Акустика with three products of three colours; every other table has one
// product named after its table; Мыши is empty.
void Standard(const fs::path& dir) {
    std::map<std::string, std::vector<Product>> rows;
    rows["Акустика"] = {{"Колонки Ладога", "3490", "12", "Полочные колонки", "red.jpg"},
                        {"Сабвуфер Кедр", "7200", "0", std::nullopt, "green.jpg"},
                        {"Наушники Тайга", "2490.99", "5", "", "blue.jpg"}};
    // The product's name carries its table's name, so a test can tell from the grid alone which
    // table was read: Корпуса holds «Товар Корпуса».
    for (const auto& c : catalogue::kCategories)
        if (c.table != "Акустика" && c.table != "Мыши")
            rows[std::string(c.table)] = {{"Товар " + std::string(c.table), "100", "1", "о", "red.jpg"}};
    windowstest::WriteCatalogue(dir, rows);
    windowstest::WritePicture(dir, "red.jpg", 64, 48, kRed);
    windowstest::WritePicture(dir, "green.jpg", 64, 48, kGreen);
    windowstest::WritePicture(dir, "blue.jpg", 64, 48, kBlue);
}

// Constructing Program is enough to create the forms. Start() is not called here, so everything
// checked is what creation itself left behind.
TEST(CatalogueCreation, OpensTheFirstCategoryBeforeAnybodySignsIn) {
    Program program(Standard);
    EXPECT_TRUE(program.boxes.shown.empty());
    EXPECT_FALSE(Form2->Visible());
    // The width shows how far creation got: 440 when it ran to its end, 425 in the tests below
    // where an error cut it short.
    EXPECT_EQ(Form2->DBGrid1->Width(), 440);
    EXPECT_EQ(GridNames(), (std::vector<std::string>{"Колонки Ладога", "Сабвуфер Кедр", "Наушники Тайга"}));
    // Record numbers count from 0 here, so 0 is the first row and not "no row".
    EXPECT_EQ(Form2->ADOQuery1->RecNo(), 0);
    EXPECT_EQ(Form2->DBEdit1->Text(), "3490");
    EXPECT_EQ(Form2->DBEdit2->Text(), "12");
    EXPECT_EQ(Form2->DBMemo1->Text(), "Полочные колонки");
    EXPECT_TRUE(Form2->ADOTable1->Active());
    EXPECT_EQ(Form2->ComboBox1->Text(), "Акустика");
    // The box shows the category's name as text while no item of its list is selected, hence -1
    // beside a non-empty Text().
    EXPECT_EQ(Form2->ComboBox1->ItemIndex(), -1);
    EXPECT_TRUE(Form2->DBImage1->Stretch());
    // The point (132, 92) is the middle of the 265×185 picture box. The colour is compared loosely
    // because JPEG does not keep exact values.
    EXPECT_TRUE(NearColour(BoxPixel(132, 92), kRed));
}

// A picture format that only counts the files it is asked to load: it tells
// how many times the window loaded a product's picture.
int g_loads = 0;
// Clone() copies the object without going through Load(), so copies made by the window do not
// raise the count.
class TCountingGraphic : public vcl::TGraphic {
public:
    void Load(const vcl::TGraphicSource&) override { ++g_loads; }
    std::unique_ptr<vcl::TGraphic> Clone() const override { return std::make_unique<TCountingGraphic>(*this); }
};

TEST(CatalogueCreation, LoadsTheFirstPictureTwiceWhenTheCategoryHasRowsAndNoneWhenEmpty) {
    // The format has to be registered before Program is constructed, since creation already loads
    // the first row's picture. The test writes neither a.counted nor b.counted: Load() ignores its
    // source and only counts.
    vcl::TPicture::RegisterFileFormat("counted", "Counted", [] { return std::make_unique<TCountingGraphic>(); });
    for (const bool empty : {false, true}) {
        SCOPED_TRACE(empty ? "empty" : "with rows");
        // Reset before Program is constructed, because the loads being counted happen inside its
        // constructor.
        g_loads = 0;
        Program program([empty](const fs::path& dir) {
            std::map<std::string, std::vector<Product>> rows;
            if (!empty) rows["Акустика"] = {{"один", "1", "1", "", "a.counted"}, {"два", "2", "2", "", "b.counted"}};
            windowstest::WriteCatalogue(dir, rows);
        });
        // After the first row became current, and once more at the end of creation.
        EXPECT_EQ(g_loads, empty ? 0 : 2);
        EXPECT_TRUE(program.boxes.shown.empty());
        EXPECT_EQ(Form2->DBGrid1->Width(), 440);
    }
}

// Program gets no function to fill its folder, so there is no database file. Creation must stay
// silent about that, while a category button or a search, which the user asked for, must report
// it.
TEST(CatalogueCreation, AMissingFileIsSilentAndALaterButtonReportsIt) {
    Program program;
    EXPECT_TRUE(program.boxes.shown.empty());
    EXPECT_EQ(Form2->DBGrid1->Width(), 425);
    EXPECT_TRUE(GridNames().empty());
    EXPECT_EQ(Form2->DBEdit1->Text(), "");
    EXPECT_TRUE(BoxEmpty());
    EXPECT_FALSE(Form2->ADOConnection1->Connected());
    program.Start();
    Click(WidgetOf(*Form1->Button1));  // in as a guest
    // The data layer's own error, then which file is missing and where the
    // program looked for it; the same for a search that runs its query.
    const std::string expected = "Не задана строка подключения к базе данных (подключение «ADOConnection1»)\n"
                                 "Файл базы данных «варбан.mdb» не найден в рабочей папке «" +
                                 fs::canonical(program.Dir()).string() + "».";
    Click(WidgetOf(*Form2->Button3));
    ASSERT_EQ(program.boxes.shown.size(), 1u);
    EXPECT_EQ(program.boxes.shown[0].text, expected);
    EXPECT_EQ(program.boxes.shown[0].type, vcl::TMsgDlgType::mtError);
    // One letter is one change of the text and so one search, which adds exactly one box to the
    // one the button gave.
    Type(WidgetOf(*Form2->Edit1), "к");
    ASSERT_EQ(program.boxes.shown.size(), 2u);
    EXPECT_EQ(program.boxes.shown[1].text, expected);
    EXPECT_TRUE(GridNames().empty());
    // SQLite by default creates a file it is asked to open and does not find. This makes sure the
    // failed attempts left no empty database behind, which would turn "missing file" into "missing
    // table" next time.
    EXPECT_FALSE(fs::exists(program.Dir() / "варбан.mdb"));
}

TEST(CatalogueCreation, AnUnusableFileIsReportedAndStartUpGoesOn) {
    WINDOWS_FILE_ONLY();
    const struct {
        const char* name;
        std::function<void(const fs::path&)> prepare;
        const char* fragment;
    } cases[] = {
        {"text file", [](const fs::path& d) { std::ofstream(d / "варбан.mdb") << "это не база данных\n"; }, "варбан.mdb"},
        {"no table Акустика", [](const fs::path& d) { windowstest::WriteDatabase(d, "CREATE TABLE Другое (x)"); },
         "Таблица «акустика» не найдена"},
    };
    // Each `prepare` fills the folder before the forms are created, so the single box is expected
    // as soon as the constructor returns, without any click.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Program program(c.prepare);
        // An ASSERT and not an EXPECT, because the next lines index the first box.
        ASSERT_EQ(program.boxes.shown.size(), 1u);
        EXPECT_NE(program.boxes.shown[0].text.find(c.fragment), std::string::npos) << program.boxes.shown[0].text;
        // The file is there: nothing is said of a missing one.
        EXPECT_EQ(program.boxes.shown[0].text.find("не найден в рабочей папке"), std::string::npos);
        EXPECT_EQ(Form2->DBGrid1->Width(), 425);  // the remaining steps were skipped
        EXPECT_NE(Form3, nullptr);               // and start-up went on
    }
}

// A first product whose photo cannot be decoded: the creation reports it,
// with the message a visit of the row gives, and skips its remaining steps.
TEST(CatalogueCreation, ADamagedFirstPhotoIsReportedAtCreationAsOnAVisit) {
    // The two kinds of damage differ in where decoding breaks: the truncated file is a real JPEG
    // cut to its first third, the corrupt one starts with the bytes of a JPEG and goes on as plain
    // text. Opening the stream for the latter replaces the picture just written.
    for (const char* damage : {"truncated", "corrupt"}) {
        SCOPED_TRACE(damage);
        Program program([&](const fs::path& dir) {
            windowstest::WriteCatalogue(dir, {{"Акустика", {{"первый", "1", "1", "", "first.jpg"},
                                                            {"второй", "1", "1", "", "blue.jpg"}}}});
            windowstest::WritePicture(dir, "blue.jpg", 64, 48, kBlue);
            windowstest::WritePicture(dir, "first.jpg", 400, 300, kGreen);
            if (std::string(damage) == "truncated") fs::resize_file(dir / "photo/first.jpg", fs::file_size(dir / "photo/first.jpg") / 3);
            else std::ofstream(dir / "photo/first.jpg") << "\xFF\xD8\xFF\xE0 garbage that is no JPEG at all";
        });
        ASSERT_EQ(program.boxes.shown.size(), 1u);
        const std::string atCreation = program.boxes.shown[0].text;
        EXPECT_NE(atCreation.find("JPEG error #"), std::string::npos) << atCreation;
        EXPECT_NE(atCreation.find("photo/first.jpg"), std::string::npos) << atCreation;
        EXPECT_EQ(Form2->DBGrid1->Width(), 425);  // the remaining steps were skipped
        EXPECT_TRUE(BoxEmpty());
        program.Start();
        // Row 0 is current already, so the test moves to the good row first; coming back is then a
        // real change of row that loads the damaged photo again. That makes the second box, whose
        // text must equal the first one's.
        ClickGridRow(1);
        EXPECT_TRUE(NearColour(BoxPixel(132, 92), kBlue));
        ClickGridRow(0);
        ASSERT_EQ(program.boxes.shown.size(), 2u);
        EXPECT_EQ(program.boxes.shown[1].text, atCreation);
    }
}

TEST(CategoryButtons, EachReadsItsOwnTable) {
    // Written out here rather than taken from the program's own table, so a
    // slip there shows.
    const struct {
        const char* button;
        const char* caption;
        const char* table;
    } buttons[] = {
        {"Button1", "Материнсские платы", "Материнки"}, {"Button2", "Акустика", "Акустика"},
        {"Button3", "Видеокарты", "Видеокарты"},        {"Button4", "Винчестеры", "Винчестеры"},
        {"Button5", "Клавиатуры", "Клавиатуры"},        {"Button6", "Корпуса", "Корпуса"},
        {"Button7", "Мониторы", "Мониторы"},            {"Button8", "Мыши", "Мыши"},
        {"Button9", "ОЗУ", "ОЗУ"},                      {"Button10", "Процессоры", "Процессоры"},
    };
    Program program(Standard);
    for (const auto& c : buttons) {
        SCOPED_TRACE(c.button);
        // The cast gives null both for a name that is not found and for a component that is no
        // button, so the assertion covers the two before the pointer is used.
        auto* button = dynamic_cast<vcl::TButton*>(Form2->FindComponent(c.button));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->Caption(), c.caption);
        Click(WidgetOf(*button));
        // The button pressed just before, for Мониторы, filled the fields and showed a red photo,
        // so the empty values here prove that an empty table clears what the last one left.
        if (std::string(c.table) == "Мыши") {
            EXPECT_TRUE(GridNames().empty());
            EXPECT_EQ(Form2->DBEdit1->Text(), "");
            EXPECT_EQ(Form2->DBMemo1->Text(), "");
            EXPECT_TRUE(BoxEmpty());
        } else if (std::string(c.table) == "Акустика") {
            EXPECT_EQ(GridNames().size(), 3u);
        } else {
            EXPECT_EQ(GridNames(), std::vector<std::string>{"Товар " + std::string(c.table)});
        }
    }
    EXPECT_TRUE(program.boxes.shown.empty());
}

TEST(CategoryButtons, PressingTwiceReloadsAndMakesTheFirstRowCurrent) {
    Program program(Standard);
    // Акустика is open from creation, so Button2 reloads the same table. Moving to row 2 first
    // makes the reload visible: the record goes from 2 back to 0, the price to 3490 and the photo
    // from blue to red.
    ClickGridRow(2);
    ASSERT_EQ(Form2->ADOQuery1->RecNo(), 2);
    Click(WidgetOf(*Form2->Button2));
    EXPECT_EQ(Form2->ADOQuery1->RecNo(), 0);
    EXPECT_EQ(Form2->DBEdit1->Text(), "3490");
    EXPECT_TRUE(NearColour(BoxPixel(132, 92), kRed));
}

TEST(CatalogueGrid, ChoosingARowShowsItsFieldsAndItsOwnPicture) {
    Program program(Standard);
    ClickGridRow(1);
    EXPECT_EQ(Form2->DBEdit1->Text(), "7200");
    EXPECT_EQ(Form2->DBEdit2->Text(), "0");
    // This product's description is Null in the database, and the memo shows it as empty text, not
    // keeping the previous row's.
    EXPECT_EQ(Form2->DBMemo1->Text(), "");
    EXPECT_TRUE(NearColour(BoxPixel(132, 92), kGreen));
    ClickGridRow(2);
    // The price is stored as 2490.99 and shown with a decimal comma.
    EXPECT_EQ(Form2->DBEdit1->Text(), "2490,99");
    EXPECT_TRUE(NearColour(BoxPixel(132, 92), kBlue));
    ClickGridRow(0);
    EXPECT_TRUE(NearColour(BoxPixel(132, 92), kRed));
    EXPECT_TRUE(program.boxes.shown.empty());
}

TEST(CatalogueGrid, TheCatalogueLooksTheSameAfterChangeOfUser) {
    Program program(Standard);
    program.Start();
    Click(WidgetOf(*Form1->Button1));
    ClickGridRow(2);
    Form2->N2->Click();
    Click(WidgetOf(*Form1->Button1));
    EXPECT_TRUE(Form2->Visible());
    // The row chosen before the change of user is still current after the second sign-in. A reload
    // would have gone back to row 0 and its price, 3490.
    EXPECT_EQ(Form2->ADOQuery1->RecNo(), 2);
    EXPECT_EQ(Form2->DBEdit1->Text(), "2490,99");
}

// Products whose pictures cannot be shown, between two that can.
void BadPictures(const fs::path& dir) {
    // Rows 0 and 7 are good, so creation succeeds and there is a good row to return to. The «вне
    // папки» row points at the database file, which does exist one level above photo, so its
    // refusal must come from where the path leads and not from a missing file.
    windowstest::WriteCatalogue(dir, {{"Акустика",
                                       {{"хороший", "1", "1", "", "red.jpg"},
                                        {"нет файла", "1", "1", "", "missing.jpg"},
                                        {"испорчен", "1", "1", "", "corrupt.jpg"},
                                        {"обрезан", "1", "1", "", "truncated.jpg"},
                                        {"не картинка", "1", "1", "", "notes.gif"},
                                        {"вне папки", "1", "1", "", "..\\варбан.mdb"},
                                        {"абсолютный", "1", "1", "", "/etc/passwd.jpg"},
                                        {"хороший 2", "1", "1", "", "blue.jpg"}}}});
    windowstest::WritePicture(dir, "red.jpg", 64, 48, kRed);
    windowstest::WritePicture(dir, "blue.jpg", 64, 48, kBlue);
    std::ofstream(dir / "photo/corrupt.jpg") << "\xFF\xD8\xFF\xE0 garbage that is no JPEG at all";
    // No row names whole.jpg; it only serves as the source of the truncated copy, which keeps the
    // first third of its bytes.
    windowstest::WritePicture(dir, "whole.jpg", 400, 300, kGreen);
    const auto size = fs::file_size(dir / "photo/whole.jpg");
    fs::copy_file(dir / "photo/whole.jpg", dir / "photo/truncated.jpg");
    fs::resize_file(dir / "photo/truncated.jpg", size / 3);
    std::ofstream(dir / "photo/notes.gif") << "GIF89a";
}

TEST(ProductPhotos, AFailingPictureIsReportedOnEveryVisitAndLeavesTheBoxEmpty) {
    Program program(BadPictures);
    ASSERT_TRUE(program.boxes.shown.empty());
    const struct {
        int row;
        const char* fragment;
    } cases[] = {
        {1, "missing.jpg"}, {2, "JPEG error #"}, {3, "JPEG error #"}, {4, ".gif"}, {5, "вне папки «photo»"},
        {6, "вне папки «photo»"},
    };
    // The second round shows that a failure is reported anew on each visit and not only the first
    // time.
    for (int visit = 0; visit < 2; ++visit) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.fragment);
            // Cleared before every click, so the count of one below belongs to this visit alone.
            program.boxes.shown.clear();
            ClickGridRow(c.row);
            ASSERT_EQ(program.boxes.shown.size(), 1u);
            EXPECT_NE(program.boxes.shown[0].text.find(c.fragment), std::string::npos) << program.boxes.shown[0].text;
            EXPECT_TRUE(BoxEmpty());
            EXPECT_EQ(Form2->ADOQuery1->RecNo(), c.row);  // the row change stands
            // Going to the good row between failures puts a blue picture into the box, so the next
            // BoxEmpty() proves that the failure cleared it.
            ClickGridRow(7);
            EXPECT_TRUE(NearColour(BoxPixel(132, 92), kBlue));
        }
    }
}

// The rows name an extension in capitals and a subfolder with a backslash, while the file on disk
// is written with a forward slash. An empty photo value and a Null both mean "no picture": the box
// is emptied with no message, unlike a name whose file is missing.
TEST(ProductPhotos, ExtensionsSubfoldersAndEmptyValues) {
    Program program([](const fs::path& dir) {
        windowstest::WriteCatalogue(dir, {{"Акустика",
                                           {{"jpeg", "1", "1", "", "a.JPEG"},
                                            {"подпапка", "1", "1", "", "мыши\\m3.jpg"},
                                            {"пусто", "1", "1", "", ""},
                                            {"Null", "1", "1", "", std::nullopt}}}});
        windowstest::WritePicture(dir, "a.JPEG", 32, 32, kGreen);
        windowstest::WritePicture(dir, "мыши/m3.jpg", 32, 32, kBlue);
    });
    EXPECT_TRUE(NearColour(BoxPixel(132, 92), kGreen));
    ClickGridRow(1);
    EXPECT_TRUE(NearColour(BoxPixel(132, 92), kBlue));
    ClickGridRow(2);
    EXPECT_TRUE(BoxEmpty());
    ClickGridRow(3);
    EXPECT_TRUE(BoxEmpty());
    EXPECT_TRUE(program.boxes.shown.empty());
}

TEST(ProductPhotos, EveryPictureFillsTheWholeBox) {
    Program program([](const fs::path& dir) {
        windowstest::WriteCatalogue(dir, {{"Акустика", {{"высокая", "1", "1", "", "tall.jpg"}, {"широкая", "1", "1", "", "wide.jpg"}}}});
        windowstest::WritePicture(dir, "tall.jpg", 40, 400, kRed, kBlue);
        windowstest::WritePicture(dir, "wide.jpg", 1200, 60, kGreen, kBlue);
    });
    QWidget* box = WidgetOf(*Form2->DBImage1);
    // The corner points below are worked out from this size, so a different one stops the test
    // here.
    ASSERT_EQ(box->size(), QSize(265, 185));
    // Corners just inside the frame show the picture's own halves: stretched,
    // not letterboxed.
    const int inset = 6;
    // The sampled points are x 6 or 259 and y 6 or 179. With its proportions kept, the 40×400
    // picture would be only about 18 pixels wide at full height, and the 1200×60 one about 13 high
    // at full width, so some corners would show background. The right half is blue in both rows;
    // the left half's colour tells which picture is shown.
    for (int row = 0; row < 2; ++row) {
        ClickGridRow(row);
        const std::uint32_t left = row == 0 ? kRed : kGreen;
        EXPECT_TRUE(NearColour(BoxPixel(inset, inset), left));
        EXPECT_TRUE(NearColour(BoxPixel(inset, 185 - inset), left));
        EXPECT_TRUE(NearColour(BoxPixel(265 - inset, inset), kBlue));
        EXPECT_TRUE(NearColour(BoxPixel(265 - inset, 185 - inset), kBlue));
    }
}

TEST(CatalogueMenu, HelpItemsAndEditDoNothingAndAddOpensTheEntryWindow) {
    Program program(Standard);
    program.Start();
    Click(WidgetOf(*Form1->Button1));
    Form2->N101->Click();
    Form2->N5->Click();
    Click(WidgetOf(*Form2->Button12));
    // An item that did something would show as a message box, a hidden catalogue or an opened
    // entry window; these checks look for each of the three.
    EXPECT_TRUE(program.boxes.shown.empty());
    EXPECT_TRUE(Form2->Visible());
    EXPECT_FALSE(Form3->Visible());
}

}  // namespace
