// Reading price lists: CSV as spreadsheet programs write it, XLSX through its
// zip and XML, the numbers in them, and the header that names the columns.

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <random>

#include "pricelists/amounts.h"
#include "pricelists/csv_reader.h"
#include "pricelists/libraries.h"
#include "pricelists/price_list.h"
#include "pricelists/xlsx_reader.h"
#include "shop.h"

namespace {

namespace fs = std::filesystem;
using pricelists::Sheet;

// "line:cell|cell / line:cell" for comparing a whole sheet at once.
std::string Shape(const Sheet& sheet) {
    // A cell flagged as a number gets a trailing #, so a stored number and a text of the same
    // characters compare as different. Lines carry their number from the source, not their index,
    // so lines left out show up as gaps, as in "1:a|b / 4:c|d".
    std::string s;
    for (const auto& line : sheet.lines) {
        s += (s.empty() ? "" : " / ") + std::to_string(line.number) + ":";
        for (std::size_t c = 0; c < line.cells.size(); ++c)
            s.append(c ? "|" : "").append(line.cells[c].text).append(line.cells[c].number ? "#" : "");
    }
    return s;
}

using pltest::Failure;

TEST(Csv, QuotingSeparatorsLineEndsAndEncodings) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string shape;
        std::string format;
    };
    const Case cases[] = {
        {"quoted separators, doubled quotes, a quoted line break counted in the line numbers",
         "a;b\r\n\"x;y\";\"say \"\"hi\"\"\"\r\n\"two\r\nlines\";z\r\nlast;1\r\n",
         "1:a|b / 2:x;y|say \"hi\" / 3:two\r\nlines|z / 5:last|1", "разделитель «;»"},
        {"LF and CR alone, empty lines and lines of empty cells left out", "a;b\n\n;\nc;d\re;f",
         "1:a|b / 4:c|d / 5:e|f", "UTF-8,"},
        {"tabs chosen over the commas in the values", "имя\tцена\nМышь, белая\t1,5\n",
         "1:имя|цена / 2:Мышь, белая|1,5", "разделитель табуляция"},
        {"commas when the header has no other", "a,b,c\n1,2,3\n", "1:a|b|c / 2:1|2|3", "разделитель «,»"},
        {"a quote inside an unquoted cell stays as written", "a;b\n12\" диск;1\n", "1:a|b / 2:12\" диск|1", ""},
        {"an empty cell keeps its place", "a;b;c\n1;;3\n", "1:a|b|c / 2:1||3", ""},
        {"UTF-8 with a byte order mark", "\xEF\xBB\xBFЦена;Мышь\n", "1:Цена|Мышь", "UTF-8 с BOM"},
        {"Windows-1251", "\xD6\xE5\xED\xE0;\xB8\xEB\xEA\xE0\n", "1:Цена|ёлка", "Windows-1251"},
        {"UTF-16 with its mark, as a spreadsheet saves Unicode text",
         std::string("\xFF\xFE\x26\x04\x35\x04\x3D\x04\x30\x04\x09\x00\x31\x00\x0A\x00", 16), "1:Цена|1", "UTF-16"},
    };
    for (const Case& c : cases) {
        // The bytes are parsed from memory; "f.csv" is no file on disk but the name an error
        // message would carry.
        const Sheet sheet = pricelists::ParseCsv(c.bytes, "f.csv");
        EXPECT_EQ(Shape(sheet), c.shape) << c.what;
        // The format is searched for a part, so a case can pin the encoding or the separator
        // alone.
        EXPECT_NE(sheet.format.find(c.format), std::string::npos) << c.what << ": " << sheet.format;
    }
}

TEST(Csv, AQuoteLeftOpenIsRefusedNamingItsLine) {
    const std::string why = Failure([] { pricelists::ParseCsv("a;b\n1;2\n3;\"open\n4;5\n", "прайс.csv"); });
    EXPECT_NE(why.find("«прайс.csv», строка 3: кавычка не закрыта"), std::string::npos) << why;
}

TEST(Csv, TheSupplierFilesAsOfficeProgramsWriteThem) {
    const Sheet cp1251 = pricelists::ReadSheet(pltest::Fixture("supplier-cp1251.csv"), "");
    EXPECT_EQ(cp1251.format, "CSV, Windows-1251, разделитель «;»");
    ASSERT_EQ(cp1251.lines.size(), 8u);  // the line of empty cells is left out
    EXPECT_EQ(cp1251.lines[1].number, 3);
    EXPECT_EQ(cp1251.lines[4].cells[0].text, "Мышь Ёж \"Колючка\" беспроводная");
    EXPECT_EQ(cp1251.lines[4].cells[3].text, "Модель \"Колючка\": мышь; батарейка в комплекте");

    const Sheet tabs = pricelists::ReadSheet(pltest::Fixture("stock-utf8-bom.tsv"), "");
    EXPECT_EQ(tabs.format, "CSV, UTF-8 с BOM, разделитель табуляция");
    EXPECT_EQ(tabs.lines[0].cells[0].text, "Категория");  // no mark left on the first cell
    EXPECT_EQ(tabs.lines[2].cells[4].text, "Две строки:\nпервая и вторая");
    EXPECT_EQ(tabs.lines[3].number, 6);  // after the quoted line break and the empty line
}

TEST(Xlsx, NumbersSharedInlineAndRichStringsBySheet) {
    const Sheet first = pricelists::ReadSheet(pltest::Fixture("workbook.xlsx"), "");
    EXPECT_EQ(first.format, "XLSX, лист «Прайс»");
    // A stored number keeps its raw text at this stage, the tail of 2290.0000000000005 included;
    // turning it into an amount is left to AmountFromStoredNumber. "4 990,00 ₽" has no # because
    // the cell holds text. Row 4 is missing from the result and the next row still says 5, and
    // rows shorter than the header are not padded to its width.
    EXPECT_EQ(Shape(first),
              "1:Категория|Наименование|Цена|Количество|Описание"
              " / 2:Акустика|Колонки Бриз Мини|990.5#|30#"
              " / 3:Акустика|Наушники Тайга Про|2290.0000000000005#|7#"
              " / 5:акустика|Саундбар Вектор 2.1|4 990,00 ₽|3#|Новинка: звук 2.1"
              " / 6:Акустика|Сабвуфер Кедр 8\"|7200#|1.5#");
    // The sheet is asked for in capitals and the book calls it «Архив», so sheet names match
    // regardless of case.
    const Sheet second = pricelists::ReadSheet(pltest::Fixture("workbook.xlsx"), "АРХИВ");
    // The unnamed middle column stays as an empty cell. Without it the price would move from index
    // 2 to 1 and no longer stand under its heading.
    EXPECT_EQ(Shape(second), "1:Наименование||Цена / 2:Мышь Заря вертикальная||1490#");
    const std::string missing = Failure([] { pricelists::ReadSheet(pltest::Fixture("workbook.xlsx"), "Склад"); });
    EXPECT_NE(missing.find("листа «Склад» нет; листы книги: «Прайс», «Архив»"), std::string::npos) << missing;
}

TEST(Xlsx, DamagedAndMistakenFilesAreRefusedInRussianNamingTheFile) {
    // The process id keeps test processes that run at the same time out of each other's folder.
    const fs::path dir = fs::temp_directory_path() / ("torvinka-xlsx-" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "old.xls", std::ios::binary) << std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) << "rest";
    std::ofstream(dir / "text.xlsx") << "Наименование;Цена\n";
    struct Case {
        fs::path file;
        const char* says;
    } cases[] = {
        {pltest::Fixture("truncated.xlsx"), "повреждённый или неполный архив"},
        {dir / "old.xls", "старого формата Excel (XLS)"},
        {dir / "text.xlsx", "назван как книга XLSX, но это не zip-архив"},
        {dir / "нет-такого.csv", "нет-такого.csv"},
    };
    // A message must give both the reason and the file's name. For the file that doesn't exist the
    // expected text is the name itself, which leaves the wording of the system's reason open.
    for (const Case& c : cases) {
        const std::string why = Failure([&] { pricelists::ReadSheet(c.file, ""); });
        EXPECT_NE(why.find(c.says), std::string::npos) << why;
        EXPECT_NE(why.find(c.file.filename().string()), std::string::npos) << why;
    }
    fs::remove_all(dir);
}

// Damage anywhere in a workbook or a CSV (bytes changed, the file cut short)
// reads as a price list or fails as one, naming the file: never another
// error, never a crash.
// The workbook libraries are opened at their first use: one that is missing
// or foreign is a Russian error naming it and its package, not a crash.
TEST(Libraries, ALibraryThatCannotBeUsedIsNamedWithItsPackage) {
    // Just EPriceListFile is caught, so a loader that throws another type fails the test instead
    // of passing with a similar text.
    const auto error = [](const std::string& soname) {
        try {
            pricelists::LoadLibzip(soname);
        } catch (const pricelists::EPriceListFile& e) {
            return e.Message();
        }
        return std::string("(no error)");
    };
    const std::string missing = error("libtorvinka-absent.so.4");
    EXPECT_NE(missing.find("Не удалось загрузить библиотеку «libtorvinka-absent.so.4», которая читает книги XLSX"),
              std::string::npos) << missing;
    EXPECT_NE(missing.find("Установите пакет libzip4"), std::string::npos) << missing;
    // The C maths library opens without trouble but has no zip functions, so this reaches the
    // second kind of failure: the library loads and the lookup of a function in it fails.
    const std::string foreign = error("libm.so.6");
    EXPECT_NE(foreign.find("В библиотеке «libm.so.6» нет функции zip_discard"), std::string::npos) << foreign;
    // One pointer from each table shows that the real libraries were found and their functions
    // looked up, so these checks need them installed on the machine.
    EXPECT_NE(pricelists::Zip().zip_open, nullptr);
    EXPECT_NE(pricelists::Xml().xmlFree, nullptr);
    EXPECT_NE(pricelists::Xlsx().workbook_new_opt, nullptr);
}

TEST(Damage, AnyDamageReadsOrFailsAsAPriceListFile) {
    const std::string book = pltest::ReadAll(pltest::Fixture("workbook.xlsx"));
    const std::string csv = pltest::ReadAll(pltest::Fixture("supplier-cp1251.csv"));
    const fs::path dir = fs::temp_directory_path() / ("torvinka-damage-" + std::to_string(getpid()));
    fs::create_directories(dir);
    // The seed is fixed and the standard defines what this generator yields, so a run repeats the
    // damage of the last one as long as the fixtures stay the same.
    std::mt19937 random(20261221);
    int read = 0, refused = 0;
    for (int round = 0; round < 300; ++round) {
        // Two rounds of three damage the workbook and the third the CSV, which makes 200 and 100
        // of the 300.
        std::string bytes = round % 3 == 2 ? csv : book;
        if (round % 5 == 4) {
            // The remainder is below the old size, so the file always loses at least one byte and
            // may end up empty.
            bytes.resize(random() % bytes.size());
        } else {
            // One to four bytes are overwritten: round 7 gives 1 + 7 % 4 = 4. Two writes may hit
            // the same place, or put back the value that was there, so a round may change less
            // than that.
            for (int k = 0; k < 1 + round % 4; ++k) bytes[random() % bytes.size()] = static_cast<char>(random());
        }
        const fs::path file = dir / (round % 3 == 2 ? "damaged.csv" : "damaged.xlsx");
        // The temporary stream closes at the end of this statement, so the bytes are in the file
        // before ReadSheet opens it.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
        try {
            pricelists::ReadSheet(file, "");
            ++read;
        } catch (const pricelists::EPriceListFile& e) {
            EXPECT_NE(std::string(e.what()).find(file.filename().string()), std::string::npos) << e.what();
            ++refused;
        } catch (const std::exception& e) {
            // The generator runs on from round to round, so to see a failing round again the
            // rounds before it have to run too.
            ADD_FAILURE() << "round " << round << ": " << e.what();
        }
    }
    EXPECT_GT(refused, 50);  // the damage was real
    EXPECT_GT(read, 10);     // and not every change breaks a file
    fs::remove_all(dir);
}

// Amounts are whole numbers of ten-thousandths: "15 999,99" is 15999.99 × 10000 = 159999900.
// Spaces may split thousands if three digits follow each, so "12 34" and "1 2345,00" are refused
// rather than joined into some other price.
TEST(Amounts, AsSuppliersWriteThem) {
    struct Case {
        const char* text;
        std::int64_t scaled;  // -1: refused
        const char* why;
    } cases[] = {
        {"15 999,99", 159999900, ""},
        {"15\u00A0999,99", 159999900, ""},         // no-break space
        {"1\u202F290,00 руб.", 12900000, ""},       // narrow no-break space
        {"490.00 ₽", 4900000, ""},
        {"20000 р.", 200000000, ""},
        {"  7 РУБ ", 70000, ""},
        {"0,0001", 1, ""},
        {"0,00005", 1, ""},                          // past the fourth decimal: rounded
        {"12а0", -1, "не число"},
        {"-3", -1, "отрицательное число"},
        {"1,234.50", -1, "и запятая, и точка"},
        {"12 34", -1, "неверно разделены тысячи"},
        {"1 2345,00", -1, "неверно разделены тысячи"},
        {"₽", -1, "не число"},
        {"", -1, "пустое значение"},
        {"9999999999999999", -1, "слишком большое число"},
    };
    for (const Case& c : cases) {
        std::string why;
        const auto amount = pricelists::ParseAmount(c.text, &why);
        // A negative value can mark a refusal because negative amounts are themselves refused, so
        // -1 is never an expected result.
        if (c.scaled < 0) {
            EXPECT_FALSE(amount) << c.text;
            EXPECT_NE(why.find(c.why), std::string::npos) << c.text << ": " << why;
        } else {
            // ASSERT stops the test here, since the next line dereferences the amount.
            ASSERT_TRUE(amount) << c.text << ": " << why;
            EXPECT_EQ(amount->scaled, c.scaled) << c.text;
        }
    }
    // A stored number with a binary fraction's tail is the amount it shows.
    EXPECT_EQ(pricelists::AmountFromStoredNumber("2290.0000000000005", nullptr)->scaled, 22900000);
    // Stored numbers may have an exponent: 1.5E3 is 1500, or 15000000 scaled. The null second
    // argument means the caller doesn't want the reason.
    EXPECT_EQ(pricelists::AmountFromStoredNumber("1.5E3", nullptr)->scaled, 15000000);
    EXPECT_FALSE(pricelists::AmountFromStoredNumber("-1", nullptr));
    // 15000 scaled is 1.5, a good amount but refused as a quantity.
    EXPECT_FALSE(pricelists::QuantityFromAmount(rtl::Currency{15000}, nullptr));
}

TEST(Header, FoundBelowATitleByAnyOfItsNamesInAnyCase) {
    const Sheet sheet = pricelists::ParseCsv(
        "ООО «Ветер», прайс на декабрь\n\nТОВАР;Артикул;Цена,  руб.;кол-во;ОПИСАНИЕ;категория\n", "f.csv");
    const auto header = pricelists::FindHeader(sheet, "f.csv");
    using F = pricelists::Field;
    // This is the line number in the file. The header's index in sheet.lines is 1, because the
    // empty second line is left out, so the number must not be used as an index.
    EXPECT_EQ(header.line, 3);
    EXPECT_EQ(header.Column(F::Name), 0);
    EXPECT_EQ(header.Column(F::Price), 2);
    EXPECT_EQ(header.Column(F::Quantity), 3);
    EXPECT_EQ(header.Column(F::Description), 4);
    EXPECT_EQ(header.Column(F::Category), 5);
    // A heading that matches no field is reported by its text instead of failing the list, and it
    // still takes up column 1, which is why the price is at 2.
    EXPECT_EQ(header.ignored, std::vector<std::string>{"Артикул"});

    // Two headings for one field are refused, as choosing either could import the wrong price.
    const std::string twice = Failure([] {
        pricelists::FindHeader(pricelists::ParseCsv("Наименование;Цена;Стоимость\n", "f.csv"), "f.csv");
    });
    EXPECT_NE(twice.find("«Цена» и «Стоимость» означают одно и то же"), std::string::npos) << twice;
    // A price heading alone does not make a header line. The message quotes the line it did find,
    // so the user can see which headings the file has.
    const std::string none = Failure([] {
        pricelists::FindHeader(pricelists::ReadSheet(pltest::Fixture("no-name-column.csv"), ""), "no-name-column.csv");
    });
    EXPECT_NE(none.find("не найдена строка заголовков"), std::string::npos) << none;
    EXPECT_NE(none.find("«Артикул; Цена; Остаток»"), std::string::npos) << none;
}

}  // namespace
