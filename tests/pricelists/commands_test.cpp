// torvinka-import and torvinka-export as a shop runs them: on the catalogue
// file the settings name, on a genuine Access file, and on the tests'
// PostgreSQL server.

#include <gtest/gtest.h>
#include <zip.h>

#include <csignal>
#include <cstdlib>
#include <fstream>

#include "ado/adodb.h"
#include "pricelists/export.h"
#include "pricelists/import.h"
#include "pricelists/sheet.h"
#include "server.h"
#include "shop.h"
#include "tools/pg_copy.h"

namespace {

using pltest::Fixture;
using pltest::ReadAll;
using pltest::Shop;
namespace fs = std::filesystem;

// The tests pass these to Shop::Command and judge a run by the exit code, out and err it returns,
// then by the catalogue or the files left behind. Where something must happen between the report
// and the write, a test builds pricelists::Import in its own process instead, because a command
// does both in one run.
const std::string kImport = TORVINKA_IMPORT;
const std::string kExport = TORVINKA_EXPORT;

// A part of a zip, read through libzip ("" when absent).
std::string ZipPart(const fs::path& file, const char* name) {
    // The error code is dropped, so an archive that cannot be opened gives "" just as an absent
    // part does. A test that expects "" must first have read something else from the same archive.
    zip_t* z = zip_open(file.c_str(), ZIP_RDONLY, nullptr);
    if (!z) return {};
    std::string bytes;
    if (zip_file_t* f = zip_fopen(z, name, 0)) {
        char buffer[4096];
        // zip_fread returns 0 at the end and -1 on failure. Both stop the loop, so n has to be
        // signed, and a failed read yields the bytes gathered so far.
        for (zip_int64_t n; (n = zip_fread(f, buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<std::size_t>(n));
        zip_fclose(f);
    }
    // Closes the archive without writing anything back, which is enough for one opened read-only.
    zip_discard(z);
    return bytes;
}

// directory_iterator gives names in no fixed order, so they are sorted before a test compares them
// with a literal list. Subfolders are listed by name but not entered.
std::vector<std::string> FilesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(Import, ADryRunReportsEveryLineAndChangesNothing) {
    Shop shop;
    // The whole file is compared byte for byte at the end, so a write that left the products alike
    // but altered the file would show too.
    const std::string before = ReadAll(shop.File());
    // The category is given in capitals and is still found; the report spells it «Мыши».
    const auto run = shop.Command(kImport, {"--category", "МЫШИ", Fixture("supplier-cp1251.csv").string()});
    // Exit code 1 means that the run finished but lines were refused, which is why err stays
    // empty. Usage and file errors give 2, and a run with nothing refused gives 0.
    EXPECT_EQ(run.code, 1) << run.err;  // lines were refused
    EXPECT_EQ(run.err, "");
    // Each text is looked for on its own, so their order is not checked here. The total adds up
    // from the lines: 6 is added, 4 and 5 are changed, 8 and 9 are refused, and one more is
    // unchanged.
    for (const char* line : {
             "(CSV, Windows-1251, разделитель «;»), заголовок в строке 3.",
             "  строка 6, Мыши: «Мышь Ёж \"Колючка\" беспроводная» — цена 1290; количество 8; описание «Модель "
             "\"Колючка\": мышь; батарейка в комплекте»",
             "  строка 4, Мыши: «Мышь Бриз оптическая» — цена 390 → 410; количество 50 → 45",
             "  строка 5, Мыши: «Мышь Тайга беспроводная» — описание «Тихие кнопки, работает год от одной батарейки.» "
             "→ «Тихие кнопки; работает год от одной батарейки.»",
             "  строка 8, столбец «Цена, руб.»: «12а0» — не число",
             "  строка 9, столбец «Кол-во»: «-3» — отрицательное число",
             "Итого: добавить 1, изменить 2, без изменений 1, отклонено 2.",
             "Пробный прогон: ничего не записано.",
         })
        EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
    EXPECT_EQ(ReadAll(shop.File()), before);
}

TEST(Import, ApplyWritesEveryGoodLineAndStrictWritesNoneWhenALineIsRefused) {
    Shop shop;
    const std::string before = ReadAll(shop.File());
    const std::string file = Fixture("supplier-cp1251.csv").string();
    // The strict run comes first, on the untouched catalogue. Had it written anything, the plain
    // run below could not report 1 added and 2 changed.
    const auto strict = shop.Command(kImport, {"--apply", "--strict", "--category", "Мыши", file});
    EXPECT_EQ(strict.code, 1);
    EXPECT_NE(strict.out.find("Ничего не записано: есть отклонённые строки, а задан ключ --strict."), std::string::npos)
        << strict.out;
    EXPECT_EQ(ReadAll(shop.File()), before);

    const auto run = shop.Command(kImport, {"--apply", "--category", "Мыши", file});
    EXPECT_EQ(run.code, 1) << run.err;
    EXPECT_NE(run.out.find("Записано одной транзакцией: добавлено 1, изменено 2."), std::string::npos) << run.out;
    // The name is pasted into a single-quoted SQL literal: double quotes in it are harmless, a
    // single quote would end the literal. Columns joined with || must all be filled, since one
    // NULL makes the whole result NULL.
    const auto value = [&](const std::string& column, const std::string& name) {
        return shop.Value("SELECT " + column + " FROM Мыши WHERE Наименование = '" + name + "'");
    };
    EXPECT_EQ(value("Цена || '/' || Количество", "Мышь Бриз оптическая"), "410/45");  // the stored name kept
    EXPECT_EQ(value("Описание", "Мышь Тайга беспроводная"), "Тихие кнопки; работает год от одной батарейки.");
    EXPECT_EQ(value("Цена || '/' || Количество || '/' || Описание", "Мышь Ёж \"Колючка\" беспроводная"),
              "1290/8/Модель \"Колючка\": мышь; батарейка в комплекте");
    EXPECT_EQ(value("Цена", "Коврик Полюс большой"), "790");  // refused lines are not written
    EXPECT_EQ(value("Количество", "Мышь Заря вертикальная"), "0");

    // Applied once, the same list changes nothing more.
    const auto again = shop.Command(kImport, {"--category", "Мыши", file});
    // The 1 added and 2 changed products now equal their lines and join the 1 that was unchanged
    // before: 1 + 2 + 1 = 4. The two bad lines are refused again.
    EXPECT_NE(again.out.find("Итого: добавить 0, изменить 0, без изменений 4, отклонено 2."), std::string::npos)
        << again.out;
}

TEST(Import, LinesOfSeveralCategoriesAreWrittenInOneTransaction) {
    Shop shop;
    // The second category's table refuses every change: the first's must not stay.
    shop.Sql("CREATE TRIGGER refuse BEFORE UPDATE ON Материнки BEGIN SELECT RAISE(ABORT, 'запрещено'); END");
    const std::string before = ReadAll(shop.File());
    const auto failed = shop.Command(kImport, {"--apply", Fixture("stock-utf8-bom.tsv").string()});
    // A write that the database refuses ends with 2, like a file error, and not with the 1 of
    // refused lines.
    EXPECT_EQ(failed.code, 2);
    EXPECT_NE(failed.err.find("«Материнки»"), std::string::npos) << failed.err;
    EXPECT_NE(failed.err.find("запрещено"), std::string::npos) << failed.err;
    // RAISE(ABORT) undoes just the statement that fired the trigger and leaves the transaction
    // open. That Винчестеры still has 14, and not the 20 of the list, therefore shows that the
    // import itself rolled back the category it had already written.
    EXPECT_EQ(shop.Value("SELECT Количество FROM Винчестеры WHERE Наименование = 'Жёсткий диск Кедр 1 ТБ'"), "14");
    EXPECT_EQ(shop.Value("SELECT count(*) FROM Винчестеры"), "8");

    shop.Sql("DROP TRIGGER refuse");
    // The same file goes through once the trigger is gone, so the trigger alone caused the failure
    // above.
    const auto run = shop.Command(kImport, {"--apply", Fixture("stock-utf8-bom.tsv").string()});
    EXPECT_EQ(run.code, 1) << run.err;  // the unknown category and the short line
    EXPECT_EQ(shop.Value("SELECT Количество FROM Винчестеры WHERE Наименование = 'Жёсткий диск Кедр 1 ТБ'"), "20");
    EXPECT_EQ(shop.Value("SELECT Количество FROM Материнки WHERE Наименование = 'Материнская плата Вектор B450M'"), "7");
    // A line break inside a cell is stored as a bare \n within the description and does not start
    // a new line of the list.
    EXPECT_EQ(shop.Value("SELECT Описание FROM Винчестеры WHERE Наименование = 'Жёсткий диск Тайга 500 ГБ'"),
              "Две строки:\nпервая и вторая");
}

// A product changed by someone else between the report and the write keeps
// that change: its line is refused, saying what was changed, and the rest is
// written; with --strict nothing is.
TEST(Import, AProductChangedSinceTheReportIsRefusedNotOverwritten) {
    Shop shop;
    pricelists::ImportOptions options;
    options.category = catalogue::FindByTable("Мыши");
    // The constructor reads the list and the products and makes the report; Apply() writes later.
    // The UPDATE below has to stand between the two to play the other user.
    pricelists::Import import(Fixture("supplier-cp1251.csv").string(), options, nullptr);
    shop.Sql("UPDATE Мыши SET Цена = 777 WHERE Наименование = 'Мышь Бриз оптическая'");
    // Without strict, a line refused at write time does not make Apply() fail. The changed count
    // drops from 2 to 1 and the report gains the refusal.
    EXPECT_TRUE(import.Apply());
    EXPECT_NE(import.Report().find("  строка 4: товар изменён после того, как был составлен отчёт: цена 390 изменено "
                                   "другим пользователем на 777 (строка не записана)\n"),
              std::string::npos)
        << import.Report();
    EXPECT_NE(import.Report().find("Записано одной транзакцией: добавлено 1, изменено 1."), std::string::npos);
    // The line is dropped as a whole: the quantity stays 50 although nobody else touched it and
    // the list says 45.
    EXPECT_EQ(shop.Value("SELECT Цена || '/' || Количество FROM Мыши WHERE Наименование = 'Мышь Бриз оптическая'"),
              "777/50");
    EXPECT_EQ(shop.Value("SELECT count(*) FROM Мыши WHERE Наименование LIKE 'Мышь Ёж%'"), "1");

    // The options are reused with the category still set to «Мыши». The sheet holds a single line,
    // so its refusal alone decides the result.
    options.strict = true;
    options.sheet = "Архив";  // one line: Мышь Заря вертикальная at 1490
    pricelists::Import strict(Fixture("workbook.xlsx").string(), options, nullptr);
    shop.Sql("DELETE FROM Мыши WHERE Наименование = 'Мышь Заря вертикальная'");
    // A product deleted since the report counts as a refusal too, with its own wording, and under
    // strict one refusal is enough for Apply() to write nothing and return false.
    EXPECT_FALSE(strict.Apply());
    EXPECT_NE(strict.Report().find("товар удалён из каталога после того, как был составлен отчёт"), std::string::npos)
        << strict.Report();
    EXPECT_NE(strict.Report().find("Ничего не записано"), std::string::npos);
}

TEST(Import, UsageAndFileErrorsExitWith2) {
    Shop shop;
    // args is the command line after the program's name, and says is a piece of the message
    // expected in err.
    struct Case {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{}, "не указан файл"},
        {{"--category", "Холодильники", Fixture("workbook.xlsx").string()}, "категории «Холодильники» нет"},
        {{"--frobnicate", "x.csv"}, "неизвестный ключ «--frobnicate»"},
        {{Fixture("truncated.xlsx").string()}, "повреждённый или неполный архив"},
        {{"--category", "Мыши", Fixture("no-name-column.csv").string()}, "не найдена строка заголовков"},
        {{Fixture("supplier-cp1251.csv").string()}, "нет столбца «Категория»"},
        {{"--sheet", "Склад", Fixture("workbook.xlsx").string()}, "листа «Склад» нет"},
        {{"--strict", Fixture("workbook.xlsx").string()}, "--strict действует только вместе с --apply"},
    };
    // These errors must be found before any of the report is printed, hence the check that out is
    // empty. Code 2 sets them apart from a list that was read but has refused lines.
    for (const Case& c : cases) {
        const auto run = shop.Command(kImport, c.args);
        EXPECT_EQ(run.code, 2) << c.says;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "") << c.says;
    }
    // This comes last because the shop has no catalogue from here on. The message must name both
    // the file and the folder it was looked for in.
    fs::remove(shop.File());
    const auto missing = shop.Command(kImport, {Fixture("workbook.xlsx").string()});
    EXPECT_EQ(missing.code, 2);
    EXPECT_NE(missing.err.find("«варбан.mdb» не найден в папке «" + shop.Folder().string() + "»"), std::string::npos)
        << missing.err;
}

TEST(Export, CsvAsARussianSpreadsheetOpensIt) {
    Shop shop;
    shop.Sql("INSERT INTO Мыши (Наименование, Цена, Количество, Описание) VALUES "
             "('Мышь \"Ёж\"; белая', 1290.5, 3, 'Две' || char(13, 10) || 'строки'), "
             "('  Мышь с пробелами ', 15999.99, NULL, NULL)");
    // A relative name is written into shop.Work(), where the test reads it back.
    const auto run = shop.Command(kExport, {"--category", "мыши", "мыши.csv"});
    ASSERT_EQ(run.code, 0) << run.err;
    const std::string csv = ReadAll(shop.Work() / "мыши.csv");
    // The UTF-8 byte order mark, by which spreadsheets recognise the encoding of a CSV file.
    EXPECT_EQ(csv.substr(0, 3), "\xEF\xBB\xBF");
    // The header begins after the three bytes of the mark. From offset 3 up to and including the
    // \n at offset p there are p - 3 + 1 = p - 2 bytes, so the \r\n is part of the comparison.
    EXPECT_EQ(csv.substr(3, csv.find('\n') - 2), "Категория;Наименование;Цена;Количество;Описание\r\n");
    // Blanks around a name are kept and make the cell quoted, the price takes a decimal comma, and
    // the two NULLs become empty cells.
    EXPECT_NE(csv.find("\r\nМыши;\"  Мышь с пробелами \";15999,99;;\r\n"), std::string::npos) << csv;
    // A semicolon, a quote or a line break puts the cell in quotes, and a quote inside is doubled.
    // The price 1290.5 is written as 1290,5, without padding to two decimals.
    EXPECT_NE(csv.find("\r\nМыши;\"Мышь \"\"Ёж\"\"; белая\";1290,5;3;\"Две\r\nстроки\"\r\n"), std::string::npos) << csv;
    EXPECT_NE(csv.find("\r\nМыши;Трекбол Кедр;3490,5;2;"), std::string::npos) << csv;
    // Products in the Russian order, and nothing else.
    EXPECT_LT(csv.find("Коврик Полюс"), csv.find("Мышь Бриз"));
    EXPECT_LT(csv.find("Мышь Тайга"), csv.find("Трекбол Кедр"));
    EXPECT_EQ(csv.find("Клавиатур"), std::string::npos);
    EXPECT_EQ(pltest::Occurrences(csv, "\r\n"), 1 + 10 + 1);  // header, ten products, one quoted line break
}

TEST(Export, XlsxHasNumbersInAMoneyFormatAFrozenHeaderAndOneSheet) {
    Shop shop;
    // With no --format the extension picks the format, and its letter case does not matter.
    const auto run = shop.Command(kExport, {"прайс.XLSX"});
    ASSERT_EQ(run.code, 0) << run.err;
    const fs::path book = shop.Work() / "прайс.XLSX";
    const auto sheet = pricelists::ReadSheet(book, "");
    EXPECT_EQ(sheet.format, "XLSX, лист «Прайс-лист»");
    // The header and the 80 products of the test catalogue; the round trip below counts the same
    // 80.
    ASSERT_EQ(sheet.lines.size(), 81u);
    EXPECT_EQ(sheet.lines[0].cells.size(), 5u);
    const auto& first = sheet.lines[1].cells;  // Акустика's first product in the Russian order
    EXPECT_EQ(first[0].text, "Акустика");
    EXPECT_EQ(first[1].text, "Акустическая система Сармат 5.1");
    // The cell has to be a real number and not text that looks like one. Its value is stored with
    // a point, unlike the comma in the CSV export.
    EXPECT_TRUE(first[2].number);
    EXPECT_EQ(first[2].text, "15999.99");
    EXPECT_TRUE(first[3].number);
    const std::string xml = ZipPart(book, "xl/worksheets/sheet1.xml");
    EXPECT_NE(xml.find("state=\"frozen\""), std::string::npos);
    EXPECT_NE(ZipPart(book, "xl/styles.xml").find("formatCode=\"#,##0.00\\ &quot;₽&quot;\""), std::string::npos);
    // An empty result means an absent part here, because the two checks above have already read
    // from the same archive.
    EXPECT_EQ(ZipPart(book, "xl/worksheets/sheet2.xml"), "");
}

TEST(Export, PdfHasEmbeddedFontsCategoriesInListOrderAndPageNumbers) {
    // The PDF is examined with outside programs, so a machine without them skips the test instead
    // of failing it.
    if (std::system("command -v pdftotext >/dev/null && command -v pdffonts >/dev/null") != 0)
        GTEST_SKIP() << "pdftotext и pdffonts (poppler-utils) не установлены";
    Shop shop;
    // The target has no extension to tell the format by, so --format must.
    ASSERT_EQ(shop.Command(kExport, {"--format", "pdf", "прайс"}).code, 0);
    const fs::path pdf = shop.Work() / "прайс";
    const fs::path text = shop.Work() / "прайс.txt", fonts = shop.Work() / "fonts.txt";
    // -layout keeps the text where it stands on the page, so a row's cells stay together. The
    // single quotes around the paths let the shell take them whole.
    ASSERT_EQ(std::system(("pdftotext -layout '" + pdf.string() + "' '" + text.string() + "'").c_str()), 0);
    ASSERT_EQ(std::system(("pdffonts '" + pdf.string() + "' > '" + fonts.string() + "'").c_str()), 0);
    const std::string t = ReadAll(text), f = ReadAll(fonts);
    std::size_t at = 0;
    // Each category is searched from where the previous one was found, so a title that appears in
    // the wrong order is reported as missing.
    for (const auto& c : catalogue::kCategories) {
        const std::size_t next = t.find(std::string(c.listText), at);
        ASSERT_NE(next, std::string::npos) << c.listText << " after " << at;
        at = next;
    }
    EXPECT_NE(t.find("15 999,99"), std::string::npos);
    EXPECT_LT(t.find("Внешний диск Заря"), t.find("Жёсткий диск Кедр"));
    EXPECT_LT(t.find("Жёсткий диск Полюс"), t.find("Твердотельный"));
    // The total of three depends on the 80 products and on the page layout; a change to either may
    // move it.
    EXPECT_NE(t.find("Страница 1 из 3"), std::string::npos) << t;
    EXPECT_NE(t.find("Страница 3 из 3"), std::string::npos);
    // Every font the file uses travels with it: no line of pdffonts says "no" to embedding.
    EXPECT_NE(f.find("DejaVuSans"), std::string::npos) << f;
    // The dashes underline the heading of pdffonts' table. The first line break after them ends
    // that rule, and each later one starts the next row. The last break is followed by nothing,
    // and the length test below drops that empty row.
    for (std::size_t line = f.find('\n', f.find("---")); line != std::string::npos; line = f.find('\n', line + 1)) {
        const std::string row = f.substr(line + 1, f.find('\n', line + 1) - line - 1);
        if (row.size() > 60) {
            // The encoding column is 16 characters wide and followed by a space, so the "emb"
            // column begins 17 after the start of "Identity-H". A font with another encoding fails
            // as well: npos + 17 wraps round to 16, which is not that column.
            EXPECT_EQ(row.substr(row.find("Identity-H") + 17, 3), "yes") << row;
        }
    }
}

TEST(Export, ThenImportOfTheSameFileChangesNothing) {
    Shop shop;
    // Quotes, a semicolon and a line break are what CSV has to quote. The two quotes become four
    // in the file, and reading must bring them back to two, or this product would count as
    // changed.
    shop.Sql("UPDATE Мыши SET Описание = 'Кавычки \"\"; точка с запятой;' || char(10) || 'и строка' "
             "WHERE Наименование = 'Трекбол Кедр'");
    for (const char* file : {"всё.csv", "всё.xlsx"}) {
        ASSERT_EQ(shop.Command(kExport, {file}).code, 0);
        // Run without --apply, so both formats are compared with the same catalogue. No --category
        // is given either: the exported category column has to be enough.
        const auto run = shop.Command(kImport, {file});
        EXPECT_EQ(run.code, 0) << run.out << run.err;
        EXPECT_NE(run.out.find("Итого: добавить 0, изменить 0, без изменений 80, отклонено 0."), std::string::npos)
            << file << "\n" << run.out;
    }
}

TEST(Export, AFailedOrInterruptedExportLeavesTheOldFileAndNoOther) {
    Shop shop;
    const fs::path target = shop.Work() / "прайс.xlsx";
    // The unnamed stream is destroyed at the end of the statement, so the text is on disk before
    // the command starts.
    std::ofstream(target) << "старый файл";
    // A description longer than a spreadsheet cell holds fails the write.
    shop.Sql("UPDATE Мыши SET Описание = printf('%.40000c', 'я') WHERE Наименование = 'Трекбол Кедр'");
    // The description is 40,000 letters long, while a spreadsheet cell holds at most 32,767.
    const auto run = shop.Command(kExport, {"прайс.xlsx"});
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.err.find("Не удалось записать файл «прайс.xlsx»: товар «Трекбол Кедр» (Мыши)"), std::string::npos)
        << run.err;
    EXPECT_EQ(ReadAll(target), "старый файл");
    // The full listing is compared, so a temporary file left behind under whatever name fails the
    // test.
    EXPECT_EQ(FilesIn(shop.Work()), std::vector<std::string>{"прайс.xlsx"});

    // Interrupted half way through its writing: the process dies of the
    // signal, the temporary file goes with it.
    EXPECT_EXIT(pricelists::ReplaceFile(target,
                                        [](const fs::path& temporary) {
                                            // Closed at the end of the statement, so the
                                            // half-written file really exists when the signal
                                            // comes.
                                            std::ofstream(temporary) << "половина";
                                            // EXPECT_EXIT runs this in a child process, so the
                                            // signal does not stop the test run. KilledBySignal
                                            // wants death by SIGINT itself: code that removed the
                                            // file and then called exit() would not pass.
                                            std::raise(SIGINT);
                                        }),
                ::testing::KilledBySignal(SIGINT), "");
    EXPECT_EQ(ReadAll(target), "старый файл");
    EXPECT_EQ(FilesIn(shop.Work()), std::vector<std::string>{"прайс.xlsx"});
}

// Unpacks a compressed Access catalogue into a folder of its own and points the shop at it. A skip
// or a failed ASSERT in SetUp keeps the test body from running, so the body may use shop_ without
// checking it.
class AccessFile : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path packed = fs::path(TORVINKA_JET_FIXTURES) / "bench-jet4-100k.mdb.gz";
        if (!fs::exists(packed)) GTEST_SKIP() << "нет файла Access " << packed << " (../shared/fixtures)";
        shop_ = std::make_unique<Shop>();
        access_ = shop_->Work() / "access";
        fs::create_directories(access_);
        ASSERT_EQ(std::system(("gzip -dc '" + packed.string() + "' > '" + (access_ / "варбан.mdb").string() + "'").c_str()), 0);
        // Called after unpacking, when the folder already holds the file.
        shop_->UseFolder(access_);
    }
    // A pointer, because the shop is made only once the packed file is known to exist.
    std::unique_ptr<Shop> shop_;
    fs::path access_;
};

TEST_F(AccessFile, ExportsAndRefusesAnImportWithTheConversionCommand) {
    const std::string before = ReadAll(access_ / "варбан.mdb");
    const auto exported = shop_->Command(kExport, {"--category", "Мыши", "мыши.csv"});
    ASSERT_EQ(exported.code, 0) << exported.err;
    const std::string csv = ReadAll(shop_->Work() / "мыши.csv");
    // Each product's row follows a \r\n, the first one that of the header, so this counts the
    // products and leaves the header out.
    EXPECT_EQ(pltest::Occurrences(csv, "\r\nМыши;"), 10000);

    const auto imported = shop_->Command(kImport, {"мыши.csv"});
    // Even a run without --apply is refused on an Access file, before any report is printed.
    EXPECT_EQ(imported.code, 2);
    EXPECT_NE(imported.err.find("база Access"), std::string::npos) << imported.err;
    // The command offered must be ready to paste: both paths quoted, the new .db beside the old
    // .mdb.
    EXPECT_NE(imported.err.find("torvinka-mdb-to-sqlite '" + (access_ / "варбан.mdb").string() + "' '" +
                                (access_ / "варбан.db").string() + "'"),
              std::string::npos)
        << imported.err;
    EXPECT_EQ(imported.out, "");
    EXPECT_EQ(ReadAll(access_ / "варбан.mdb"), before);
}

TEST(Server, ImportAndExportOnTheSharedCatalogueAsOnTheFile) {
    PGTEST_REQUIRE_SERVER();
    Shop shop;
    // The report and export from the file are made first, since the file is removed once it has
    // been copied to the server.
    const auto fileReport = shop.Command(kImport, {Fixture("stock-utf8-bom.tsv").string()});
    ASSERT_EQ(shop.Command(kExport, {"файл.csv"}).code, 0);

    pgtest::ScratchDatabase server;
    tools::CopyToServer(shop.File(), server.ConnInfo(), {});
    shop.UseServer(server.ConnInfo());
    fs::remove(shop.File());  // only the server can answer now
    const auto serverReport = shop.Command(kImport, {Fixture("stock-utf8-bom.tsv").string()});
    EXPECT_EQ(serverReport.code, 1);
    // Cuts the report before the line that names the catalogue, which has to differ between file
    // and server. A report without that line is compared whole.
    const auto body = [](const std::string& report) { return report.substr(0, report.find("Каталог: ")); };
    EXPECT_EQ(body(serverReport.out), body(fileReport.out));
    EXPECT_NE(serverReport.out.find("Каталог: сервер «"), std::string::npos) << serverReport.out;

    ASSERT_EQ(shop.Command(kExport, {"сервер.csv"}).code, 0);
    // Equal bytes also mean equal order, so the server's own sorting of Russian names must not
    // show in the export.
    EXPECT_EQ(ReadAll(shop.Work() / "сервер.csv"), ReadAll(shop.Work() / "файл.csv"));

    // Written on the server, with another client's change kept.
    pricelists::ImportOptions options;
    pricelists::Import import(Fixture("stock-utf8-bom.tsv").string(), options, nullptr);
    // As in the file test, the change must fall between the constructor and Apply(). The names are
    // quoted so that PostgreSQL takes them exactly as written.
    server.Exec("UPDATE \"Материнки\" SET \"Количество\" = 99 WHERE \"Наименование\" = 'Материнская плата Вектор B450M'");
    EXPECT_TRUE(import.Apply());
    EXPECT_NE(import.Report().find("количество 5 изменено другим пользователем на 99"), std::string::npos)
        << import.Report();
    ASSERT_EQ(shop.Command(kExport, {"после.csv"}).code, 0);
    const std::string after = ReadAll(shop.Work() / "после.csv");
    // The other lines are still written: this product gets its 20, while the board keeps the other
    // client's 99.
    EXPECT_NE(after.find("\r\nВинчестеры;Жёсткий диск Кедр 1 ТБ;3990;20;"), std::string::npos) << after;
    EXPECT_NE(after.find("\r\nВинчестеры;Жёсткий диск Тайга 500 ГБ;2490;5;\"Две строки:\nпервая и вторая\"\r\n"),
              std::string::npos);
    // The export names the category by its list text, «Материнские платы», though the table is
    // called Материнки.
    EXPECT_NE(after.find("\r\nМатеринские платы;Материнская плата Вектор B450M;6490;99;"), std::string::npos);
}

}  // namespace
