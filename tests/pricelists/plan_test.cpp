// Matching a price list's lines to the products of their categories, and the
// report of what that would do; the products given here, no database.

#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "pricelists/csv_reader.h"
#include "pricelists/price_list.h"
#include "shop.h"

namespace {

using pricelists::Action;
using Kind = pricelists::Action::Kind;

// FindByTable takes the table's name, which may differ from the text shown to users. The maps
// below are keyed by the address of the Category, so these must be the same objects that the plan
// hands to its product reader.
const catalogue::Category& Mice() { return *catalogue::FindByTable("Мыши"); }
const catalogue::Category& Boards() { return *catalogue::FindByTable("Материнки"); }

// Stands in for the catalogue: a test fills stock_ through Stock(), Plan() parses the CSV text and
// matches it against that stock, and Lines() turns the result into strings that can be compared at
// once.
class PlanTest : public ::testing::Test {
protected:
    // The values go into Product in the order key, name, price, quantity, description. A
    // description left out stays an empty variant, like a NULL in the table.
    void Stock(const catalogue::Category& c, std::int64_t key, const std::string& name, rtl::Variant price,
               rtl::Variant quantity, rtl::Variant description = {}) {
        stock_[&c].push_back({rtl::Variant(key), name, price, quantity, description});
    }
    // A null category means that the lines must name their own in a column. The lambda stands
    // where a database query would be.
    pricelists::Plan Plan(const std::string& csv, const catalogue::Category* category = nullptr) {
        return pricelists::MakePlan(pricelists::ParseCsv(csv, "прайс.csv"), "прайс.csv", {category},
                                    [&](const catalogue::Category& c) -> const std::vector<pricelists::Product>& {
                                        ++reads_[&c];
                                        // operator[] makes an empty list for a category without
                                        // stock. The reference handed out stays valid when other
                                        // categories are added, because std::map does not move its
                                        // elements.
                                        return stock_[&c];
                                    });
    }
    // "kind line name" of each action, and each problem's column and reason.
    static std::vector<std::string> Lines(const pricelists::Plan& plan) {
        // Indexed by the number of the Kind, so the order must follow the enum; a kind inserted
        // there without a word here would shift the names.
        static const char* kinds[] = {"добавить", "изменить", "без изменений", "отклонено", "пропущено"};
        std::vector<std::string> out;
        for (const Action& a : plan.actions) {
            std::string s = std::string(kinds[static_cast<int>(a.kind)]) + " " + std::to_string(a.line) + " " + a.name;
            for (const auto& c : a.changes)
                s += " [" + std::string(pricelists::FieldColumn(c.field)) + " " + pricelists::Shown(c.field, c.before) +
                     " → " + pricelists::Shown(c.field, c.after) + "]";
            // A problem with the line as a whole has an empty column and shows as "{: reason}".
            for (const auto& p : a.problems) s += " {" + p.column + ": " + p.reason + "}";
            out.push_back(s);
        }
        return out;
    }
    std::map<const catalogue::Category*, std::vector<pricelists::Product>> stock_;
    // How many times each category's products were asked for.
    std::map<const catalogue::Category*, int> reads_;
};

TEST_F(PlanTest, ANameMatchesWhateverItsCaseYoAndBlanksAndKeepsItsStoredSpelling) {
    Stock(Mice(), 1, "Мышь Ёж беспроводная", 990, 5, "Тихая");
    // Currency counts ten-thousandths: 34905000 / 10000 = 3490.5, which the line's "3 490,50" must
    // equal. The expected result therefore shows no price change for this product.
    Stock(Mice(), 2, "Трекбол Кедр", rtl::Currency{34905000}, 2);
    Stock(Mice(), 3, "Мышь Бриз", 390.0, 50);
    const auto plan = Plan(
        "Наименование;Цена;Количество;Описание\n"
        "  мышь   еж БЕСПРОВОДНАЯ ;990,00;7;\n"   // matched; the empty description stays as stored
        "трекбол кёдр;3 490,50;2;Шар\n"         // ё written where the catalogue has е
        "Мышь Бриз;390;50;\n"                   // a real price stored, the same amount
        "  Коврик  Новый ;100;;\n",            // added, trimmed, spaces inside kept
        &Mice());
    // Lines are numbered as in the file, with the header as 1. A matched product appears under its
    // stored name, a new one under the name in the list, and an empty quantity of a new product is
    // not listed as a change.
    EXPECT_EQ(Lines(plan), (std::vector<std::string>{
                               "изменить 2 Мышь Ёж беспроводная [Количество 5 → 7]",
                               "изменить 3 Трекбол Кедр [Описание пусто → «Шар»]",
                               "без изменений 4 Мышь Бриз",
                               "добавить 5 Коврик  Новый [Цена пусто → 100]",
                           }));
    EXPECT_EQ(reads_[&Mice()], 1);  // the category is read once for all its lines
}

TEST(MatchKey, LetterCaseYoAndBlanksDoNotCountWhateverTheLetters) {
    // The expected keys show the limits of the folding: ё becomes е, but ѐ with a grave accent
    // stays a letter of its own, and runs of blanks, no-break ones too, shrink to a single space.
    const struct {
        const char* name;
        const char* key;
    } cases[] = {
        {"  Мышь   ЁЖ\tбеспроводная \r\n", "мышь еж беспроводная"},
        {"МЫШЬ\u00A0\u00A0Ёж", "мышь еж"},           // no-break spaces
        {"ЀѐӀӏ Ҍ", "ѐѐӏӏ ҍ"},                          // the Cyrillic block past the basic letters
        {"Коврик «Ёлка» XL", "коврик «елка» xl"},      // other letters: the general way
        {" Straße  ÄÖ ", "strasse äö"},                // full folding, ß as ss
    };
    for (const auto& c : cases) EXPECT_EQ(pricelists::MatchKey(c.name), c.key) << c.name;
}

TEST_F(PlanTest, AmbiguousRepeatedAndBadLinesAreRefusedWithTheirColumnAndReason) {
    Stock(Mice(), 1, "Мышь Бриз", 390, 1);
    // Differs from the product above in case and in a doubled blank, so both have the same key and
    // neither can be chosen.
    Stock(Mice(), 2, "МЫШЬ  БРИЗ", 400, 1);
    Stock(Mice(), 3, "Мышь Заря", 590, 1);
    const auto plan = Plan(
        "Наименование;Цена, руб.;Кол-во\n"
        "мышь бриз;390;1\n"
        "Мышь Заря;600;1\n"
        "мышь заря;610;1\n"
        ";100;1\n"
        "Коврик;12а0;-1\n"
        "Коврик;100\n",
        &Mice());
    EXPECT_EQ(Lines(plan), (std::vector<std::string>{
                               "отклонено 2 мышь бриз {Наименование: подходит больше одного товара: «Мышь Бриз» (код 1), "
                               "«МЫШЬ  БРИЗ» (код 2)}",
                               "изменить 3 Мышь Заря [Цена 590 → 600]",
                               "отклонено 4 мышь заря {Наименование: товар «мышь заря» уже есть в строке 3}",
                               "отклонено 5  {Наименование: наименование не указано}",
                               "отклонено 6 Коврик {Цена, руб.: «12а0» — не число} {Кол-во: «-1» — отрицательное число}",
                               "отклонено 7  {: в строке 2 ячеек из 3 (строка оборвана или разделитель не тот)}",
                           }));
}

TEST_F(PlanTest, EachLineNamesItsCategoryByListTextCaptionOrTableInAnyCase) {
    Stock(Boards(), 1, "Плата Вектор", 6490, 5);
    const std::string csv =
        "Категория;Наименование;Количество\n"
        "материнские платы;Плата Вектор;6\n"
        "Материнсские платы;Плата Кедр;1\n"
        "МАТЕРИНКИ;Плата Орбита;2\n"
        "Мыши;Мышь;3\n"
        "Холодильники;Бирюса;1\n"
        ";Без категории;1\n";
    // The refusal lists the categories that exist, in their own order, so adding or renaming one
    // changes this text.
    EXPECT_EQ(Lines(Plan(csv)), (std::vector<std::string>{
                                    "изменить 2 Плата Вектор [Количество 5 → 6]",
                                    "добавить 3 Плата Кедр [Количество пусто → 1]",
                                    "добавить 4 Плата Орбита [Количество пусто → 2]",
                                    "добавить 5 Мышь [Количество пусто → 3]",
                                    "отклонено 6 Бирюса {Категория: категории «Холодильники» нет; есть «Акустика», "
                                    "«Материнские платы», «Видеокарты», «Винчестеры», «Мониторы», «Клавиатуры», "
                                    "«Корпуса», «Процессоры», «Мыши», «ОЗУ»}",
                                    "отклонено 7 Без категории {Категория: категория не указана}",
                                }));
    // With --category the lines of other categories are passed over, not refused.
    const auto one = Plan(csv, &Boards());
    EXPECT_EQ(one.Count(Kind::Skipped), 1);
    EXPECT_EQ(one.Count(Kind::Refused), 1);  // the unknown category still is

    // With neither a column nor a given category the plan as a whole fails, instead of refusing
    // each line for the same reason.
    const std::string none = pltest::Failure([&] { Plan("Наименование;Цена\nМышь;1\n"); });
    EXPECT_NE(none.find("нет столбца «Категория»; укажите категорию ключом --category"), std::string::npos) << none;
}

// A list long enough to be read and matched in parts on threads: a line
// that names a product again is refused by the line that named it first,
// wherever the two are, and the report keeps the order of the lines.
TEST_F(PlanTest, ALongListIsMatchedAndReportedAsAShortOne) {
    constexpr int kProducts = 30000;
    for (int k = 1; k <= kProducts; ++k) Stock(Mice(), k, "Товар " + std::to_string(k), 100, 1);
    // Two products with one key, coded 30001 and 30002; the last line of the list runs into them.
    Stock(Mice(), kProducts + 1, "Двойник", 1, 1);
    Stock(Mice(), kProducts + 2, "ДВОЙНИК", 2, 1);
    std::string csv = "Наименование;Цена;Количество\nНовинка;1;1\n";  // lines 1, 2
    for (int k = 1; k <= kProducts; ++k)                                  // lines 3 to kProducts + 2
        csv += "товар " + std::to_string(k) + (k % 3 == 0 ? ";101;1\n" : ";100;1\n");
    csv += "Товар 7;100;1\nновинка;2;1\nдвойник;1;1\n";
    const auto plan = Plan(csv, &Mice());
    EXPECT_EQ(plan.Count(Kind::Change), kProducts / 3);
    EXPECT_EQ(plan.Count(Kind::Unchanged), kProducts - kProducts / 3);
    EXPECT_EQ(plan.Count(Kind::Add), 1);
    const auto lines = Lines(plan);
    const std::string last = std::to_string(kProducts + 3);
    EXPECT_EQ(std::vector<std::string>(lines.end() - 3, lines.end()),
              (std::vector<std::string>{
                  "отклонено " + last + " Товар 7 {Наименование: товар «Товар 7» уже есть в строке 9}",
                  "отклонено " + std::to_string(kProducts + 4) +
                      " новинка {Наименование: товар «новинка» уже есть в строке 2}",
                  "отклонено " + std::to_string(kProducts + 5) +
                      " двойник {Наименование: подходит больше одного товара: «Двойник» (код 30001), «ДВОЙНИК» (код 30002)}",
              }));
    EXPECT_EQ(lines[3], "изменить 5 Товар 3 [Цена 100 → 101]");  // the stored name

    // The changes in the order of their lines.
    std::istringstream report(pricelists::Report(plan));
    std::string text;
    // Skips ahead to the heading of the changes; rfind(text, 0) == 0 means "starts with".
    while (std::getline(report, text) && text.rfind("Изменить (", 0) != 0) {
    }
    const std::string prefix = "  строка ";
    int previous = 0, changes = 0;
    // Ends at the first line that is not an entry, so the sections after the changes are not read.
    while (std::getline(report, text) && text.rfind(prefix, 0) == 0) {
        const int line = std::stoi(text.substr(prefix.size()));
        // Strictly rising numbers rule out a line reported twice as well as one out of order.
        EXPECT_LT(previous, line) << text;
        previous = line, ++changes;
    }
    // Without this count the test would pass even if the heading were not found and the loop saw
    // nothing.
    EXPECT_EQ(changes, kProducts / 3);
}

TEST_F(PlanTest, TheReportListsWhatChangesAndCountsTheRest) {
    Stock(Mice(), 7, "Мышь Бриз", 390, 50, "Проводная");
    Stock(Mice(), 8, "Трекбол", 100, 1);
    const std::string report = pricelists::Report(Plan(
        "Наименование;Цена;Количество;Описание;Артикул\n"
        "Мышь Бриз;410;45;Проводная;A1\n"
        "Трекбол;100;1;;A2\n"
        "Коврик;1 290,5;8;Большой;A3\n"
        "Коврик 2;abc;1;;A4\n",
        &Mice()));
    // The whole text is compared, headings and order included. Трекбол is merely counted: its
    // price and quantity are equal, and an empty description cell does not clear a stored one. The
    // price "1 290,5" is shown without its blank.
    EXPECT_EQ(report,
              "Прайс-лист «прайс.csv» (CSV, UTF-8, разделитель «;»), заголовок в строке 1.\n"
              "Не используются столбцы: «Артикул».\n"
              "Добавить (1):\n"
              "  строка 4, Мыши: «Коврик» — цена 1290,5; количество 8; описание «Большой»\n"
              "Изменить (1):\n"
              "  строка 2, Мыши: «Мышь Бриз» — цена 390 → 410; количество 50 → 45\n"
              "Отклонено (1):\n"
              "  строка 5, столбец «Цена»: «abc» — не число\n"
              "Без изменений: 1.\n"
              "Итого: добавить 1, изменить 1, без изменений 1, отклонено 1.\n");
}

}  // namespace
