// Price lists in the catalogue window: with `editing = consultant` a
// consultant finds «Импорт прайс-листа…», «Экспорт прайс-листа…» and «Печать
// прайс-листа…» in «Файл»; everyone else finds the stored menu. The file,
// save and print dialogs are answered by their hooks, as a user would answer
// them; the rest is driven through the menu and the report window.

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPrinter>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "catalogue/Unit2.h"
#include "catalogue/price_list_report.h"
#include "catalogue_fixture.h"
#include "catalogue_window.h"
#include "program.h"
#include "signin/Unit1.h"
#include "vcl/opendialog.h"
#include "vcl/printdialog.h"
#include "vcl/snapshot.h"

namespace {

namespace fs = std::filesystem;
using vcltest::Click;
using vcltest::Type;
using vcltest::WidgetOf;
using windowstest::FileBytesOf;
using windowstest::GridNames;
using windowstest::OutsideChange;
using windowstest::Program;
using windowstest::StoredKopecks;

// Two speakers and enough mice for a second printed page.
constexpr int kMice = 70;

// Builds the step that Program runs to fill its working folder: Акустика with two products and
// Мыши with kMice. `editing` is captured by value because the returned function runs after this
// call has ended. Without a value no `editing` line is written and the program starts with its
// settings as delivered.
std::function<void(const fs::path&)> Shop(std::optional<std::string> editing) {
    return [editing](const fs::path& dir) {
        std::vector<windowstest::Product> mice{{"Мышь Колибри", "700", "1", std::nullopt, std::nullopt}};
        // Adds №1 to №69 after Мышь Колибри, 70 mice in all, so «Мышь №69» is the last product of
        // the whole list; the printing test looks for it.
        for (int i = 1; i < kMice; ++i) mice.push_back({"Мышь №" + std::to_string(i), "500", "2", std::nullopt, std::nullopt});
        windowstest::WriteCatalogue(dir, {{"Акустика",
                                           {{"Колонки Ладога", "3490", "12", "Полочные колонки", std::nullopt},
                                            {"Сабвуфер Кедр", "7200", "0", std::nullopt, std::nullopt}}},
                                          {"Мыши", mice}});
        // Opened to append: Program has already written the consultant's password hash to this
        // file, and truncating it would lose the hash and with it the consultant's sign-in.
        if (editing)
            std::ofstream(dir / "config/torvinka/torvinka.conf", std::ios::app) << "editing = " << *editing << "\n";
    };
}

// Form1 must be on the screen. Both branches click their radio button, because the same windows
// may have served another user before and the earlier choice could still be set.
void SignIn(bool consultant) {
    if (consultant) {
        Click(WidgetOf(*Form1->RadioButton2));
        Type(WidgetOf(*Form1->Edit1), windowstest::kPassword);
    } else {
        Click(WidgetOf(*Form1->RadioButton1));
    }
    Click(WidgetOf(*Form1->Button1));
}

QMenuBar* MenuBar() { return WidgetOf(*Form2)->findChild<QMenuBar*>(); }

// The items of «Файл» as its menu shows them ("-" for a line).
std::vector<std::string> FileMenu() {
    // Hidden items are left out, so a command that exists but is not offered to this user counts
    // as absent.
    std::vector<std::string> shown;
    QMenu* file = MenuBar()->actions().at(0)->menu();
    for (QAction* a : file->actions())
        if (a->isVisible()) shown.push_back(a->isSeparator() ? "-" : a->text().toStdString());
    return shown;
}

// Chooses a menu command as a click on it does.
void Choose(const char* item) {
    // The item is found by its object name, not by its caption. A failed ASSERT leaves just this
    // function; the calling test goes on.
    QAction* action = MenuBar()->findChild<QAction*>(item);
    ASSERT_NE(action, nullptr) << item;
    ASSERT_TRUE(action->isVisible()) << item;
    // The command's handler runs before trigger() returns, with the dialogs it opens, so the hooks
    // and answers must be in place beforehand and the results can be checked straight afterwards.
    action->trigger();
}


// The text of a PDF (pdftotext), blanks as single spaces, and its page count
// (pdfinfo).
struct PdfText {
    std::string text;
    int pages = 0;
};
PdfText ReadPdf(const fs::path& pdf) {
    // The two results go beside the PDF: печать.pdf gives печать.txt and печать.info.
    const fs::path text = fs::path(pdf).replace_extension(".txt"), info = fs::path(pdf).replace_extension(".info");
    // The single quotes keep blanks in a path from splitting it for the shell, so the path itself
    // must hold no single quote.
    EXPECT_EQ(std::system(("pdftotext -layout '" + pdf.string() + "' '" + text.string() + "'").c_str()), 0);
    EXPECT_EQ(std::system(("pdfinfo '" + pdf.string() + "' > '" + info.string() + "'").c_str()), 0);
    // The words in their order: where a line's blanks fall depends on the
    // device's resolution.
    PdfText read;
    // A run of blanks becomes one space and leading ones are dropped: "Мыши  \n\f 700" reads "Мыши
    // 700". The three blanks are ASCII bytes, which do not occur inside a UTF-8 letter, so going
    // byte by byte does not damage Cyrillic text.
    for (char c : FileBytesOf(text)) {
        const bool blank = c == ' ' || c == '\n' || c == '\f';
        if (!blank) read.text += c;
        else if (!read.text.empty() && read.text.back() != ' ') read.text += ' ';
    }
    const std::string about = FileBytesOf(info);
    // "Pages:" is 6 characters long and atoi skips the blanks after it. Without that line `pages`
    // stays 0, which fails a comparison with a real count.
    if (const auto at = about.find("Pages:"); at != std::string::npos) read.pages = std::atoi(about.c_str() + at + 6);
    return read;
}

// The shell's `command -v` succeeds only for a program it finds, and && asks for both of them.
bool HavePoppler() { return std::system("command -v pdftotext >/dev/null && command -v pdfinfo >/dev/null") == 0; }

// Reads the menu three times per case: before anyone signs in, after the case's user has, and
// after a change to a guest. The first and last must show the stored menu whatever the setting, so
// the extra commands have to be both added at sign-in and taken away again.
TEST(PriceListMenus, OnlyAConsultantWithEditingOnFindsThem) {
    const std::vector<std::string> stored = {"Сменить пользователя", "Выход"};
    const std::vector<std::string> editing = {"Импорт прайс-листа…", "Экспорт прайс-листа…", "Печать прайс-листа…",
                                              "-", "Сменить пользователя", "Выход"};
    struct Case {
        const char* what;
        std::optional<std::string> setting;
        bool consultant;
        // A reference to `stored` or `editing` above, which outlive the table.
        const std::vector<std::string>& menu;
    };
    const Case cases[] = {
        {"delivered settings, consultant", std::nullopt, true, stored},
        {"editing on, guest", "consultant", false, stored},
        {"editing on, consultant", "consultant", true, editing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new program per case, since the setting goes into its folder before the windows are
        // created.
        Program program(Shop(c.setting));
        program.Start();
        EXPECT_EQ(FileMenu(), stored);
        SignIn(c.consultant);
        ASSERT_TRUE(Form2->Visible());
        EXPECT_EQ(FileMenu(), c.menu);
        // Pictures are taken only when the variable names a folder. The two consultant cases write
        // files of different names, so neither overwrites the other.
        if (const char* png = std::getenv("TORVINKA_SNAPSHOT_DIR"); png && c.consultant) {
            QMenu* file = MenuBar()->actions().at(0)->menu();
            file->popup(WidgetOf(*Form2)->mapToGlobal(QPoint(0, 0)));
            file->grab().save(QString::fromStdString((fs::path(png) / (c.setting ? "menu-editing.png" : "menu.png")).string()));
            file->hide();
        }
        // Another user: a guest's menu is the stored one again.
        Form2->N2->Click();
        SignIn(false);
        EXPECT_EQ(FileMenu(), stored);
        EXPECT_TRUE(program.boxes.shown.empty());
    }
}

// Starts each test with a consultant signed in and editing on. The file dialog is answered from
// `answer` and `choice`, which a test sets before it chooses a command; `asked` then holds what
// the program requested.
struct PriceLists : ::testing::Test {
    Program program{Shop("consultant")};
    vcl::OpenDialogRequest asked;
    std::optional<std::string> answer;  // the file the dialog is answered with
    int choice = 0;                     // the category item chosen in it

    void SetUp() override {
        // The request is copied before the choice is put into it, so `asked` is as the program
        // made it. The hook reads the members when it is called, so a test can change its answer
        // between two commands.
        vcl::SetOpenDialogHook([this](vcl::OpenDialogRequest& request) {
            asked = request;
            request.choice.index = choice;
            return answer;
        });
        program.Start();
        SignIn(true);
        // A fatal failure here makes googletest skip the test's body, but TearDown still runs.
        ASSERT_TRUE(Form2->Editing);
    }
    void TearDown() override {
        // The hooks refer to this fixture or to locals of a test, so they are taken out before
        // those are gone.
        vcl::SetOpenDialogHook(nullptr);
        vcl::SetPrintDialogHook(nullptr);
    }
    std::string Shown() const { return program.boxes.shown.empty() ? std::string() : program.boxes.shown.back().text; }

    // One row for each outcome: Ладога changes (3490 and 12 to 3990 and 10, its name matched
    // despite letter case and a doubled blank), Вега is new, Кедр is the same as stored, and the
    // price of Бриз has a letter in it. The heading is row 1, so the bad price is reported in row
    // 5.
    fs::path SupplierList() const {
        const fs::path file = program.Dir() / "поставщик.csv";
        std::ofstream(file, std::ios::binary) << "Наименование;Цена;Количество\r\n"
                                                 "колонки  ладога;3 990,00 ₽;10\r\n"
                                                 "Колонки Вега;1500;3\r\n"
                                                 "Сабвуфер Кедр;7200;0\r\n"
                                                 "Колонки Бриз;12а0;1\r\n";
        return file;
    }

    // Imports `file` through the menu; `actions` run while the report window
    // is shown, which is closed after them. Whether it was shown.
    bool Import(const fs::path& file, const std::function<void()>& actions) {
        // Choose does not return until the report window is closed, so the window has to be
        // handled from a timer that fires in its event loop. A false result means that no report
        // came up, as for a refused file.
        answer = file.string();
        bool ran = false;
        QTimer poll;
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            // The window pointer is null while there is no report, and `ran` keeps the actions
            // from running twice.
            if (ran || !PriceListReport || !PriceListReport->Visible()) return;
            ran = true;
            // Stopped before the actions, whose clicks may process events and would let the timer
            // fire again in the middle of them.
            poll.stop();
            actions();
            // Looked up anew, since the actions may have closed the window themselves. Left open,
            // it would keep Choose from returning.
            if (PriceListReport && PriceListReport->Visible()) Click(WidgetOf(*PriceListReport->Button2));
        });
        poll.start();
        Choose("PriceListImport");
        return ran;
    }
};

TEST_F(PriceLists, TheImportsReportIsShownCancelWritesNothingAndApplyShowsTheNewValues) {
    // A file that is no price list is refused, naming it.
    const fs::path wrong = program.Dir() / "письмо.csv";
    std::ofstream(wrong) << "Здравствуйте;высылаем\r\nцены;завтра\r\n";
    EXPECT_FALSE(Import(wrong, [] {}));
    EXPECT_NE(Shown().find("письмо.csv"), std::string::npos) << Shown();
    // Cleared so that the check after «Применить» sees no box left over from the refusal.
    program.boxes.shown.clear();

    const fs::path list = SupplierList();
    EXPECT_TRUE(Import(list, [&] {
        EXPECT_EQ(asked.save, false);
        EXPECT_EQ(asked.choice.items,
                  (std::vector<std::string>{"«Акустика» (показана в окне)",
                                            "все (категорию строки называет столбец «Категория»)"}));
        const std::string report = PriceListReport->Memo1->Text();
        for (const char* line : {"Добавить (1):", "«Колонки Вега» — цена 1500; количество 3",
                                 "«Колонки Ладога» — цена 3490 → 3990; количество 12 → 10",
                                 "строка 5, столбец «Цена»: «12а0» — не число", "Без изменений: 1.",
                                 "нажмите «Применить»"})
            EXPECT_NE(report.find(line), std::string::npos) << line << "\n" << report;
        EXPECT_TRUE(PriceListReport->Button1->Enabled());
        EXPECT_EQ(PriceListReport->Button2->Caption(), "Отмена");
        if (const char* png = std::getenv("TORVINKA_SNAPSHOT_DIR"))
            vcl::SnapshotForm(*PriceListReport, (fs::path(png) / "PriceListReport.png").string());
    }));
    // «Отмена»: nothing written, the grid as it was.
    EXPECT_EQ(StoredKopecks(program, "Колонки Ладога"), "349000");
    // An empty text means that no such product is stored.
    EXPECT_EQ(StoredKopecks(program, "Колонки Вега"), "");
    EXPECT_EQ(GridNames(), (std::vector<std::string>{"Колонки Ладога", "Сабвуфер Кедр"}));

    EXPECT_TRUE(Import(list, [&] {
        Click(WidgetOf(*PriceListReport->Button1));
        EXPECT_TRUE(program.boxes.shown.empty()) << Shown();
        const std::string report = PriceListReport->Memo1->Text();
        EXPECT_NE(report.find("Записано одной транзакцией: добавлено 1, изменено 1."), std::string::npos) << report;
        EXPECT_FALSE(PriceListReport->Button1->Enabled());
        EXPECT_EQ(PriceListReport->Button2->Caption(), "Закрыть");
        // The grid behind shows the new values already, on the row that was current.
        EXPECT_EQ(GridNames(), (std::vector<std::string>{"Колонки Ладога", "Сабвуфер Кедр", "Колонки Вега"}));
        // Ладога was current before the import and still is, so the fields must follow its new
        // price and quantity.
        EXPECT_EQ(Form2->DBEdit1->Text(), "3990");
        EXPECT_EQ(Form2->DBEdit2->Text(), "10");
    }));
    EXPECT_EQ(StoredKopecks(program, "Колонки Ладога"), "399000");
    EXPECT_EQ(StoredKopecks(program, "Колонки Вега"), "150000");

    // The same list again changes nothing: «Применить» is not offered.
    EXPECT_TRUE(Import(list, [&] {
        // Three rows now match the catalogue: Ладога and Вега as just written, Кедр as before.
        // Бриз still cannot be read, which leaves nothing to write.
        EXPECT_NE(PriceListReport->Memo1->Text().find("Без изменений: 3."), std::string::npos);
        EXPECT_FALSE(PriceListReport->Button1->Enabled());
    }));
}

TEST_F(PriceLists, AProductChangedAfterTheReportIsRefusedAndTheRestWritten) {
    EXPECT_TRUE(Import(SupplierList(), [&] {
        // Runs after the report has been built on 3490 and before «Применить», so the stored 3700
        // no longer agrees with the old price in the report.
        OutsideChange(program, "UPDATE \"Акустика\" SET \"Цена\" = 3700 WHERE \"Наименование\" = 'Колонки Ладога'");
        Click(WidgetOf(*PriceListReport->Button1));
        const std::string report = PriceListReport->Memo1->Text();
        EXPECT_NE(report.find("цена 3490 изменено другим пользователем на 3700"), std::string::npos) << report;
        // The refusal concerns one product: Вега is still added, while the change to Ладога is
        // left out and 3700 stays.
        EXPECT_NE(report.find("добавлено 1, изменено 0"), std::string::npos) << report;
    }));
    EXPECT_EQ(StoredKopecks(program, "Колонки Ладога"), "370000");
    EXPECT_EQ(StoredKopecks(program, "Колонки Вега"), "150000");
    EXPECT_EQ(Form2->DBEdit1->Text(), "3700");
}

TEST_F(PriceLists, AnExportTakesItsFormatFromTheExtension) {
    struct Case {
        const char* file;
        int choice;
        const char* starts;  // the file's first bytes
        // Акустика has 2 products; with the 70 mice all categories make 72.
        std::size_t products;
    };
    const Case cases[] = {
        {"акустика.csv", 0, "\xEF\xBB\xBF" "Категория;Наименование;Цена;Количество;Описание\r\n"
                            "Акустика;Колонки Ладога;3490;12;Полочные колонки\r\n", 2},
        {"все.CSV", 1, "\xEF\xBB\xBF", 2 + kMice},
        {"все.xlsx", 1, "PK", 2 + kMice},
        {"акустика.pdf", 0, "%PDF", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        choice = c.choice;
        answer = (program.Dir() / c.file).string();
        Choose("PriceListExport");
        EXPECT_TRUE(asked.save);
        EXPECT_EQ(asked.choice.items, (std::vector<std::string>{"«Акустика» (показана в окне)", "все категории"}));
        // rfind from position 0 can match at the start alone, so 0 means that the file begins with
        // these bytes and anything else gives npos.
        EXPECT_EQ(FileBytesOf(*answer).rfind(c.starts, 0), 0u);
        EXPECT_EQ(Shown(), "Прайс-лист записан в файл «" + *answer + "»: товаров " + std::to_string(c.products) + ".");
    }
    // The mouse has no description, so its row ends with the semicolon before the empty field. The
    // upper case extension has still given CSV.
    EXPECT_NE(FileBytesOf(program.Dir() / "все.CSV").find("Мыши;Мышь Колибри;700;1;"), std::string::npos);
    // A name of no known format is refused, naming the file; nothing is written.
    answer = (program.Dir() / "прайс.txt").string();
    Choose("PriceListExport");
    EXPECT_NE(Shown().find("«" + *answer + "» формат прайс-листа не определить"), std::string::npos) << Shown();
    EXPECT_FALSE(fs::exists(*answer));
}

TEST_F(PriceLists, PrintingPaintsThePagesOfThePdfOntoThePrinter) {
    if (!HavePoppler()) GTEST_SKIP() << "pdftotext и pdfinfo (poppler-utils) не установлены";
    // The PDF export of every category, to compare with.
    choice = 1;
    answer = (program.Dir() / "прайс.pdf").string();
    Choose("PriceListExport");
    const PdfText exported = ReadPdf(*answer);
    // The export has reported its success in a box, which would fail the check for no boxes after
    // printing.
    program.boxes.shown.clear();

    const fs::path printed = program.Dir() / "печать.pdf";
    std::vector<int> previewed;
    // Plays the user: looks at the preview of the category shown, switches to all categories,
    // looks again and prints. The page count is asked twice because it has to follow the choice, 1
    // page and then 2. Output is sent to a PDF file so that it can be read back and no device is
    // needed.
    vcl::SetPrintDialogHook([&](vcl::PrintDialogRequest& request) {
        EXPECT_EQ(request.title, "Печать прайс-листа");
        EXPECT_EQ(request.choice.items, (std::vector<std::string>{"«Акустика» (показана в окне)", "все категории"}));
        previewed.push_back(request.previewPages());  // the category shown
        request.choice.index = 1;                      // all categories
        previewed.push_back(request.previewPages());
        request.printer->setOutputFormat(QPrinter::PdfFormat);
        request.printer->setOutputFileName(QString::fromStdString(printed.string()));
        return true;
    });
    Choose("PriceListPrint");
    EXPECT_TRUE(program.boxes.shown.empty()) << Shown();
    ASSERT_TRUE(fs::exists(printed));
    const PdfText paper = ReadPdf(printed);
    EXPECT_EQ(previewed, (std::vector<int>{1, 2}));
    EXPECT_EQ(paper.pages, 2);
    EXPECT_EQ(paper.pages, exported.pages);
    // "490,00" is the end of the price 3490, whatever separates the thousands. «Мыши
    // (продолжение)» shows that the heading is repeated where the category runs on to page 2.
    for (const char* text : {"Прайс-лист «Торвинка»", "Акустика", "Колонки Ладога", "490,00", "Мыши", "Мышь Колибри",
                             "Мышь №69", "Мыши (продолжение)", "Страница 1 из 2", "Страница 2 из 2"})
        EXPECT_NE(paper.text.find(text), std::string::npos) << text << "\n" << paper.text;
    EXPECT_EQ(paper.text, exported.text);

    // A dialog closed without printing prints nothing.
    fs::remove(printed);
    // The earlier output has been removed, so a file found afterwards could come only from this
    // command.
    vcl::SetPrintDialogHook([](vcl::PrintDialogRequest&) { return false; });
    Choose("PriceListPrint");
    EXPECT_FALSE(fs::exists(printed));
}

}  // namespace
