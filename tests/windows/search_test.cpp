// The catalogue window's search row (the search box, the category list, the
// broom) and the grid's title clicks, driven by real key presses and clicks.

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <functional>

#include "catalogue/Unit2.h"
#include "catalogue_fixture.h"
#include "catalogue_window.h"
#include "program.h"
#include "signin/Unit1.h"

namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;
using vcltest::Click;
using vcltest::PressKey;
using vcltest::Type;
using vcltest::WidgetOf;
using windowstest::BoxEmpty;
using windowstest::BoxPixel;
using windowstest::ClickGridRow;
using windowstest::ClickGridTitle;
using windowstest::GridNames;
using windowstest::NearColour;
using windowstest::Product;
using windowstest::Program;

using windowstest::kBlue;
using windowstest::kGreen;
using windowstest::kRed;
using windowstest::kYellow;

// Names chosen so that Russian order (Ё with Е, case ignored) differs from the
// order of their bytes, with an apostrophe, a percent sign, an underscore and
// blanks in them. Мыши has a product whose name also holds "кол".
void Shop(const fs::path& dir) {
    std::map<std::string, std::vector<Product>> rows;
    // Fourteen products. The five cables try the underscore: 3_5, 305 and 3ж5 have one character
    // between the digits, 35 has none and 3жж5 has two. As ж takes two bytes in UTF-8, a match
    // that counted bytes would miss 3ж5.
    rows["Акустика"] = {{"Колонки Ладога", "3490", "12", "Полочные колонки", "red.jpg"},
                        {"Сабвуфер Кедр", "7200", "0", std::nullopt, "green.jpg"},
                        {"Наушники Тайга", "2490.99", "5", "", "blue.jpg"},
                        {"Емкая колонка", "1200", "1", std::nullopt, std::nullopt},
                        {"Ёлочная колонка", "800", "2", std::nullopt, std::nullopt},
                        {"Акустическая колонка", "5000", "3", "Для зала", "yellow.jpg"},
                        {"Колонка O'Neil", "4100", "1", std::nullopt, std::nullopt},
                        {"Звук на 100%", "990", "1", std::nullopt, std::nullopt},
                        {"Кабель 3_5", "150", "1", std::nullopt, std::nullopt},
                        {"Кабель 305", "140", "1", std::nullopt, std::nullopt},
                        {"Кабель 3ж5", "130", "1", std::nullopt, std::nullopt},
                        {"Кабель 35", "120", "1", std::nullopt, std::nullopt},
                        {"Кабель 3жж5", "110", "1", std::nullopt, std::nullopt},
                        {"Ресивер", "9900", "1", std::nullopt, std::nullopt}};
    // Three of the names hold "видео" in differing letter case. Переходник HDMI holds neither that
    // nor an "а", so searches for "видео", "а" and "ка" all give kVideo.
    rows["Видеокарты"] = {{"Видеокарта Сокол", "20000", "1", std::nullopt, "green.jpg"},
                          {"Переходник HDMI", "300", "1", std::nullopt, std::nullopt},
                          {"ВИДЕОКАРТА Беркут", "31000", "1", std::nullopt, std::nullopt},
                          {"Кулер видеокарты", "900", "1", std::nullopt, std::nullopt}};
    // No Ладога here, so the search for it at position 1 must come back empty.
    rows["Материнки"] = {{"Мост", "1", "1", std::nullopt, std::nullopt},
                         {"Материнская плата Ока", "9000", "1", std::nullopt, std::nullopt}};
    rows["Мыши"] = {{"Мышь Колибри", "700", "1", std::nullopt, "blue.jpg"}};
    // One "Ладога" in each remaining table: a search shows which table it read.
    rows["Винчестеры"] = {{"Диск Ладога", "4000", "1", std::nullopt, std::nullopt}};
    rows["Мониторы"] = {{"Монитор Ладога", "15000", "1", std::nullopt, std::nullopt}};
    rows["Клавиатуры"] = {{"Клавиатура Ладога", "900", "1", std::nullopt, std::nullopt}};
    rows["Корпуса"] = {{"Корпус Ладога", "3000", "1", std::nullopt, std::nullopt}};
    rows["Процессоры"] = {{"Процессор Ладога", "12000", "1", std::nullopt, std::nullopt}};
    rows["ОЗУ"] = {{"Память Ладога", "2500", "1", std::nullopt, std::nullopt}};
    windowstest::WriteCatalogue(dir, rows);
    windowstest::WritePicture(dir, "red.jpg", 64, 48, kRed);
    windowstest::WritePicture(dir, "green.jpg", 64, 48, kGreen);
    windowstest::WritePicture(dir, "blue.jpg", 64, 48, kBlue);
    windowstest::WritePicture(dir, "yellow.jpg", 64, 48, kYellow);
}

// What "кол" finds in Акустика, in Russian order.
const Names kKol = {"Акустическая колонка", "Ёлочная колонка", "Емкая колонка", "Колонка O'Neil", "Колонки Ладога"};
const Names kVideo = {"ВИДЕОКАРТА Беркут", "Видеокарта Сокол", "Кулер видеокарты"};

// The ASSERT ends just this function, so a test goes on even when the catalogue has not opened.
void ShowCatalogue(Program& program) {
    program.Start();
    Click(WidgetOf(*Form1->Button1));  // in as a guest
    ASSERT_TRUE(Form2->Visible());
}

// Types after what the box already holds, and each letter is a change that searches: "кол"
// searches for "к", "ко" and "кол", and a later Search("о") makes it "коло".
void Search(const std::string& text) { Type(WidgetOf(*Form2->Edit1), text); }

// The grid, the fields and the picture box show nothing.
void ExpectNothingShown() {
    EXPECT_TRUE(GridNames().empty());
    // Record numbers count from 0, and -1 means that there is no current record.
    EXPECT_EQ(Form2->ADOQuery1->RecNo(), -1);
    EXPECT_EQ(Form2->DBEdit1->Text(), "");
    EXPECT_EQ(Form2->DBEdit2->Text(), "");
    EXPECT_EQ(Form2->DBMemo1->Text(), "");
    EXPECT_TRUE(BoxEmpty());
}

TEST(Search, FindsNamesHoldingTheTextInRussianOrder) {
    const struct {
        const char* name;
        int position;  // chosen in the list first; -1 leaves it as at start
        const char* text;
        Names expected;
    } cases[] = {
        {"lower case, nothing chosen in the list", -1, "кол", kKol},
        {"mixed case Cyrillic", -1, "КоЛ", kKol},
        {"Ё in upper case", -1, "ЁЛОЧ", {"Ёлочная колонка"}},
        {"the first category chosen", 0, "кол", kKol},
        {"blank before", -1, " Кедр", {"Сабвуфер Кедр"}},
        {"blank after is kept", -1, "Кедр ", {}},
        {"a blank alone",
         -1,
         " ",
         {"Акустическая колонка", "Ёлочная колонка", "Емкая колонка", "Звук на 100%", "Кабель 3_5", "Кабель 305",
          "Кабель 35", "Кабель 3ж5", "Кабель 3жж5", "Колонка O'Neil", "Колонки Ладога", "Наушники Тайга",
          "Сабвуфер Кедр"}},
        {"apostrophe", -1, "'", {"Колонка O'Neil"}},
        {"apostrophe inside", -1, "O'N", {"Колонка O'Neil"}},
        {"quotes that would end a literal", -1, "' OR 1=1 OR ''='", {}},
        {"percent is any run", -1, "Са%Ке", {"Сабвуфер Кедр"}},
        {"percent as written", -1, "100%", {"Звук на 100%"}},
        {"underscore is one character", -1, "3_5", {"Кабель 3_5", "Кабель 305", "Кабель 3ж5"}},
        {"no match", -1, "ноутбук", {}},
        {"third category", 2, "видео", kVideo},
        {"the second position reads Материнки", 1, "плата", {"Материнская плата Ока"}},
        {"every position reads its own table: 0", 0, "ладога", {"Колонки Ладога"}},
        {"1 (none there)", 1, "ладога", {}},
        {"3", 3, "ладога", {"Диск Ладога"}},
        {"4", 4, "ладога", {"Монитор Ладога"}},
        {"5", 5, "ладога", {"Клавиатура Ладога"}},
        {"6", 6, "ладога", {"Корпус Ладога"}},
        {"7", 7, "ладога", {"Процессор Ладога"}},
        {"8", 8, "колибри", {"Мышь Колибри"}},
        {"9", 9, "ладога", {"Память Ладога"}},
    };
    // Each case has a program of its own, so no text, choice or result carries over from the case
    // before.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Program program(Shop);
        ShowCatalogue(program);
        // Chosen before typing, because it is the change of the text that searches, in the
        // category the list gives at that moment. At -1 no item is chosen, though the list's text
        // already reads Акустика.
        if (c.position >= 0) Form2->ComboBox1->SetItemIndex(c.position);
        Search(c.text);
        // The box keeps what was typed, even where the search passes over part of it: " Кедр"
        // finds Сабвуфер Кедр without its leading blank, while "Кедр " finds nothing, as no name
        // goes on after that word. A lone blank is searched for as it is and finds the 13 names
        // that have one, all but Ресивер.
        EXPECT_EQ(Form2->Edit1->Text(), c.text);
        EXPECT_EQ(GridNames(), c.expected);
        // This covers the searches on the way as well: typing "O'N" also searches for "O'", and
        // none of these steps may raise a message.
        EXPECT_TRUE(program.boxes.shown.empty());
        if (c.expected.empty()) {
            EXPECT_TRUE(Form2->ADOQuery1->Active());  // an empty result, not a closed data set
            ExpectNothingShown();
        } else {
            EXPECT_EQ(Form2->ADOQuery1->RecNo(), 0);
            EXPECT_EQ(Form2->ADOQuery1->FieldValues("Наименование").ToString(), c.expected[0]);
        }
    }
}

TEST(Search, TheFirstFoundRowBecomesCurrentWithItsFieldsAndPicture) {
    Program program(Shop);
    ShowCatalogue(program);
    // Rows count from 0, so this is Наушники Тайга with the blue picture. With blue confirmed
    // first, yellow after the search proves that the box was redrawn.
    ClickGridRow(2);
    ASSERT_TRUE(NearColour(BoxPixel(132, 92), kBlue));
    Search("кол");
    EXPECT_EQ(Form2->ADOQuery1->RecNo(), 0);
    EXPECT_EQ(Form2->DBEdit1->Text(), "5000");
    EXPECT_EQ(Form2->DBEdit2->Text(), "3");
    EXPECT_EQ(Form2->DBMemo1->Text(), "Для зала");
    EXPECT_TRUE(NearColour(BoxPixel(132, 92), kYellow));
    // The box now holds "колонки", which leaves Ладога alone: the other names have "колонка" or,
    // as O'Neil does, no "и" at the end.
    Search("онки");
    EXPECT_EQ(GridNames(), (Names{"Колонки Ладога"}));
    EXPECT_TRUE(NearColour(BoxPixel(132, 92), kRed));
    // Seven presses for the seven letters of "колонки". The box must be empty before "Емк" is
    // typed, or that would be added to the old text.
    for (int i = 0; i < 7; ++i) PressKey(WidgetOf(*Form2->Edit1), Qt::Key_Backspace);
    ASSERT_EQ(Form2->Edit1->Text(), "");
    Search("Емк");
    EXPECT_EQ(GridNames(), (Names{"Емкая колонка"}));
    EXPECT_TRUE(BoxEmpty());  // a found product without a picture
    EXPECT_TRUE(program.boxes.shown.empty());
}

TEST(Search, EveryChangeSearchesAndEmptyTextKeepsWhatTheGridShows) {
    Program program(Shop);
    ShowCatalogue(program);
    QWidget* box = WidgetOf(*Form2->Edit1);
    Search("р");
    EXPECT_EQ(GridNames(), (Names{"Ресивер", "Сабвуфер Кедр"}));
    Search("е");
    EXPECT_EQ(GridNames(), (Names{"Ресивер"}));
    // Taking a letter away is a change too: "ре" becomes "р" and the wider result returns.
    PressKey(box, Qt::Key_Backspace);
    EXPECT_EQ(GridNames(), (Names{"Ресивер", "Сабвуфер Кедр"}));
    ClickGridRow(1);
    ASSERT_TRUE(NearColour(BoxPixel(132, 92), kGreen));
    PressKey(box, Qt::Key_Backspace);
    EXPECT_EQ(Form2->Edit1->Text(), "");
    EXPECT_EQ(GridNames(), (Names{"Ресивер", "Сабвуфер Кедр"}));
    // A new search would have made record 0 current, so 1 shows that emptying the box ran none.
    EXPECT_EQ(Form2->ADOQuery1->RecNo(), 1);  // not searched again: the current row stays
    EXPECT_TRUE(NearColour(BoxPixel(132, 92), kGreen));
    // Text set by the program searches as typed text does.
    Form2->Edit1->SetText("Тайга");
    EXPECT_EQ(GridNames(), (Names{"Наушники Тайга"}));
    EXPECT_TRUE(NearColour(BoxPixel(132, 92), kBlue));
    Form2->Edit1->SetText("");
    EXPECT_EQ(GridNames(), (Names{"Наушники Тайга"}));
    EXPECT_TRUE(NearColour(BoxPixel(132, 92), kBlue));
    EXPECT_TRUE(program.boxes.shown.empty());
}

TEST(Search, WithNothingChosenTheListTextMustNameACategory) {
    Program program(Shop);
    ShowCatalogue(program);
    Form2->ComboBox1->SetText("Видеокарты");
    // The point of this test: SetText leaves no item chosen even though the text spells one, so
    // the search has to go by the text.
    ASSERT_EQ(Form2->ComboBox1->ItemIndex(), -1);
    Search("а");
    EXPECT_EQ(GridNames(), kVideo);
    // A text that names no category: the data set stays closed.
    Form2->ComboBox1->SetText("нечто");
    ASSERT_EQ(Form2->ComboBox1->ItemIndex(), -1);
    // The box now holds "ак", but there is no table to look in. The data set is left closed,
    // unlike after a search without matches, and no message appears.
    Search("к");
    EXPECT_FALSE(Form2->ADOQuery1->Active());
    ExpectNothingShown();
    EXPECT_TRUE(program.boxes.shown.empty());
}

TEST(Search, OvertypingTheListTextChoosesTheItemItSpellsOrNone) {
    Program program(Shop);
    ShowCatalogue(program);
    QWidget* list = WidgetOf(*Form2->ComboBox1);
    // Selects the whole text first, so that the typing replaces it. These are real key presses,
    // which choose an item when the text spells one, whereas SetText leaves the index at -1.
    const auto overtype = [list](const std::string& text) {
        Form2->ComboBox1->SetFocus();
        QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
        Type(list, text);
    };
    Form2->ComboBox1->SetItemIndex(2);
    overtype("Диваны");
    EXPECT_EQ(Form2->ComboBox1->Text(), "Диваны");
    // Typing a text that is no item also drops the earlier choice; were index 2 kept, the search
    // below would read Видеокарты.
    EXPECT_EQ(Form2->ComboBox1->ItemIndex(), -1);
    Search("к");
    EXPECT_FALSE(Form2->ADOQuery1->Active());
    ExpectNothingShown();

    overtype("Видеокарты");
    EXPECT_EQ(Form2->ComboBox1->ItemIndex(), 2);
    // Empties the box of the "к" left from the failed search, so that "а" is searched for by
    // itself.
    Form2->Edit1->Clear();
    Search("а");
    EXPECT_EQ(GridNames(), kVideo);
    EXPECT_TRUE(program.boxes.shown.empty());
}

TEST(Search, TheBroomEmptiesTheBoxAndChoosesTheFirstCategoryWithoutReloading) {
    Program program(Shop);
    ShowCatalogue(program);
    Form2->ComboBox1->SetItemIndex(2);
    Search("видео");
    ASSERT_EQ(GridNames(), kVideo);
    // Makes record 1, Видеокарта Сокол with the green picture, current. The checks after the broom
    // rely on it: a reload or a new search would not leave that record current.
    ClickGridRow(1);
    Click(WidgetOf(*Form2->BitBtn1));
    EXPECT_EQ(Form2->Edit1->Text(), "");
    // The text is checked in the widget as well as in the form's control, since the two could
    // differ.
    EXPECT_EQ(qobject_cast<QLineEdit*>(WidgetOf(*Form2->Edit1))->text(), "");
    EXPECT_EQ(Form2->ComboBox1->ItemIndex(), 0);
    EXPECT_EQ(Form2->ComboBox1->Text(), "Акустика");
    EXPECT_EQ(GridNames(), kVideo);
    EXPECT_EQ(Form2->ADOQuery1->RecNo(), 1);
    EXPECT_TRUE(NearColour(BoxPixel(132, 92), kGreen));
    // The new choice takes effect with the next search, which reads Акустика again.
    Search("кол");
    EXPECT_EQ(GridNames(), kKol);
    EXPECT_TRUE(program.boxes.shown.empty());
}

// A button changes what the grid shows but neither the search text nor the list. The next change
// of the text therefore searches the list's category and not the one whose button was pressed
// last, both with an item chosen and without.
TEST(Search, CategoryButtonsLeaveTheSearchRowAloneAndTheListDecides) {
    Program program(Shop);
    ShowCatalogue(program);
    Search("кол");
    Click(WidgetOf(*Form2->Button8));  // Мыши
    EXPECT_EQ(GridNames(), (Names{"Мышь Колибри"}));
    EXPECT_EQ(Form2->Edit1->Text(), "кол");
    EXPECT_EQ(Form2->ComboBox1->Text(), "Акустика");
    EXPECT_EQ(Form2->ComboBox1->ItemIndex(), -1);
    Search("о");  // Мыши holds no "коло", Акустика does
    EXPECT_EQ(GridNames(), kKol);
    // With a category chosen in the list, a button of another one.
    Form2->ComboBox1->SetItemIndex(2);
    Click(WidgetOf(*Form2->Button2));  // Акустика
    // All 14 products of Акустика, although "коло" still stands in the box: a button does not
    // filter by the text.
    EXPECT_EQ(GridNames().size(), 14u);
    EXPECT_EQ(Form2->Edit1->Text(), "коло");
    EXPECT_EQ(Form2->ComboBox1->ItemIndex(), 2);
    // Three presses take "коло" back to "к". Each of them searches Видеокарты, the category chosen
    // in the list, and no longer the Акустика that the button showed.
    PressKey(WidgetOf(*Form2->Edit1), Qt::Key_Backspace);
    PressKey(WidgetOf(*Form2->Edit1), Qt::Key_Backspace);
    PressKey(WidgetOf(*Form2->Edit1), Qt::Key_Backspace);
    Search("а");  // "ка"
    EXPECT_EQ(GridNames(), kVideo);
    EXPECT_TRUE(program.boxes.shown.empty());
}

// Five products whose order by name, by price and as stored all differ; Мыши
// gives another result.
void SortShop(const fs::path& dir) {
    // By name the order is Акустическая, Ёлочная, Колонки, Наушники, Сабвуфер; by price 800,
    // 2490.99, 3490, 5000, 7200. Prices compared as text would put 800 last, so the price sorts
    // also show that they are compared as numbers.
    windowstest::WriteCatalogue(dir, {{"Акустика",
                                       {{"Колонки Ладога", "3490", "12", "Полочные колонки", "red.jpg"},
                                        {"Сабвуфер Кедр", "7200", "0", std::nullopt, "green.jpg"},
                                        {"Ёлочная колонка", "800", "2", std::nullopt, std::nullopt},
                                        {"Акустическая колонка", "5000", "3", std::nullopt, std::nullopt},
                                        {"Наушники Тайга", "2490.99", "5", "", "blue.jpg"}}},
                                      {"Мыши", {{"Мышь Б", "500", "1", std::nullopt, std::nullopt},
                                                {"Мышь А", "700", "1", std::nullopt, std::nullopt},
                                                {"Мышь В", "600", "1", std::nullopt, std::nullopt}}}});
    windowstest::WritePicture(dir, "red.jpg", 64, 48, kRed);
    windowstest::WritePicture(dir, "green.jpg", 64, 48, kGreen);
    windowstest::WritePicture(dir, "blue.jpg", 64, 48, kBlue);
}

const Names kStored = {"Колонки Ладога", "Сабвуфер Кедр", "Ёлочная колонка", "Акустическая колонка", "Наушники Тайга"};
constexpr int kNameColumn = 0, kPriceColumn = 1;

// The first click sorts descending and each later one turns the direction round, whichever column
// it is on: name down, price up, price down, name up, name down. A direction kept per column would
// already fail at the second click, which would then be descending.
TEST(GridSort, TitleClicksAlternateOnceForTheWholeGridAndKeepTheCurrentRow) {
    Program program(SortShop);
    ShowCatalogue(program);
    ASSERT_EQ(GridNames(), kStored);
    const struct {
        int column;
        Names expected;
    } clicks[] = {
        {kNameColumn, {"Сабвуфер Кедр", "Наушники Тайга", "Колонки Ладога", "Ёлочная колонка", "Акустическая колонка"}},
        {kPriceColumn, {"Ёлочная колонка", "Наушники Тайга", "Колонки Ладога", "Акустическая колонка", "Сабвуфер Кедр"}},
        {kPriceColumn, {"Сабвуфер Кедр", "Акустическая колонка", "Колонки Ладога", "Наушники Тайга", "Ёлочная колонка"}},
        {kNameColumn, {"Акустическая колонка", "Ёлочная колонка", "Колонки Ладога", "Наушники Тайга", "Сабвуфер Кедр"}},
        {kNameColumn, {"Сабвуфер Кедр", "Наушники Тайга", "Колонки Ладога", "Ёлочная колонка", "Акустическая колонка"}},
    };
    int step = 0;
    for (const auto& click : clicks) {
        SCOPED_TRACE("click " + std::to_string(++step));
        ClickGridTitle(click.column);
        EXPECT_EQ(GridNames(), click.expected);
        // The product that was current stays current, wherever it went.
        EXPECT_EQ(Form2->ADOQuery1->FieldValues("Наименование").ToString(), "Колонки Ладога");
        EXPECT_EQ(Form2->DBEdit1->Text(), "3490");
        EXPECT_TRUE(NearColour(BoxPixel(132, 92), kRed));
    }
    EXPECT_TRUE(program.boxes.shown.empty());
}

TEST(GridSort, ANewResultComesInQueryOrderAndTheAlternationGoesOn) {
    Program program(SortShop);
    ShowCatalogue(program);
    ClickGridTitle(kNameColumn);  // descending
    ASSERT_EQ(GridNames().front(), "Сабвуфер Кедр");
    Click(WidgetOf(*Form2->Button8));  // Мыши, as stored
    EXPECT_EQ(GridNames(), (Names{"Мышь Б", "Мышь А", "Мышь В"}));
    // One click has been made, a descending one, so ascending is due next.
    EXPECT_TRUE(Form2->NextSortAscending);  // buttons leave the direction alone
    ClickGridTitle(kPriceColumn);           // ascending
    EXPECT_EQ(GridNames(), (Names{"Мышь Б", "Мышь В", "Мышь А"}));
    // The category comes back as stored, without the price sort that the grid had a moment ago.
    Click(WidgetOf(*Form2->Button2));
    EXPECT_EQ(GridNames(), kStored);
    Search("ко");  // by name, whatever the grid was sorted by
    EXPECT_EQ(GridNames(), (Names{"Акустическая колонка", "Ёлочная колонка", "Колонки Ладога"}));
    // Descending, since the last title click was ascending; the button and the search between them
    // have not used up a turn. The prices run 5000, 3490, 800.
    ClickGridTitle(kPriceColumn);  // descending
    EXPECT_EQ(GridNames(), (Names{"Акустическая колонка", "Колонки Ладога", "Ёлочная колонка"}));
    Search("л");  // "кол": a new result, by name again
    EXPECT_EQ(GridNames(), (Names{"Акустическая колонка", "Ёлочная колонка", "Колонки Ладога"}));
    // Ascending by name is the order the search has already given, so the rows look unchanged.
    // What the click does is use its turn, which the next click shows by sorting descending.
    ClickGridTitle(kNameColumn);  // ascending
    EXPECT_EQ(GridNames(), (Names{"Акустическая колонка", "Ёлочная колонка", "Колонки Ладога"}));
    ClickGridTitle(kNameColumn);  // descending
    EXPECT_EQ(GridNames(), (Names{"Колонки Ладога", "Ёлочная колонка", "Акустическая колонка"}));
    EXPECT_TRUE(program.boxes.shown.empty());
}

TEST(GridSort, ARefusedSortIsReportedAndKeepsTheDirection) {
    Program program(SortShop);
    ShowCatalogue(program);
    ClickGridTitle(kNameColumn);  // descending; ascending is next
    // A list text that names no category makes the search below leave the data set closed, and a
    // closed data set cannot be sorted.
    Form2->ComboBox1->SetText("нечто");
    Search("к");
    ASSERT_FALSE(Form2->ADOQuery1->Active());
    for (int column : {kNameColumn, kPriceColumn}) {
        SCOPED_TRACE(column);
        // Emptied in each pass, so that the count of one box belongs to this click alone.
        program.boxes.shown.clear();
        ClickGridTitle(column);
        ASSERT_EQ(program.boxes.shown.size(), 1u);
        EXPECT_NE(program.boxes.shown[0].text.find("ADOQuery1"), std::string::npos) << program.boxes.shown[0].text;
        // Checked after each click and not just at the end: two refused clicks that both turned
        // the direction would bring it back to ascending and hide the mistake.
        EXPECT_TRUE(Form2->NextSortAscending);
    }
    Form2->ComboBox1->SetText("Акустика");
    // The box still holds "к", so this searches for "ко" and opens the data set again.
    Search("о");
    ASSERT_EQ(GridNames(), (Names{"Акустическая колонка", "Ёлочная колонка", "Колонки Ладога"}));
    // Takes the ascending turn that the refused clicks left unused: 800, 3490, 5000.
    ClickGridTitle(kPriceColumn);
    EXPECT_EQ(GridNames(), (Names{"Ёлочная колонка", "Колонки Ладога", "Акустическая колонка"}));
}

}  // namespace
