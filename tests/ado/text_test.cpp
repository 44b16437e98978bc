#include "ado/text/text.h"

#include <gtest/gtest.h>
#include <unicode/ucol.h>

#include <algorithm>
#include <random>

namespace {

using ado::text::Compare;
using ado::text::FoldCase;
using ado::text::LikePattern;

TEST(Text, FoldCaseIsFullUnicodeFolding) {
    EXPECT_EQ(FoldCase("АКУСТИКА"), FoldCase("акустика"));
    EXPECT_EQ(FoldCase("ЁЖ Photo"), "ёж photo");
    EXPECT_EQ(FoldCase("Straße"), "strasse");
    EXPECT_NE(FoldCase("ёж"), FoldCase("еж"));
}

TEST(Text, RussianDictionaryOrder) {
    // Ё sorts with Е (the letters decide before the diaeresis), lower case just
    // before upper case of the same word, digits before letters.
    const std::vector<std::string> expected = {"2.0 колонки", "авто", "Авто", "Бас", "ёж",    "ёлка",
                                               "ель",         "Ель",  "жук",  "Яблоко", "яблоко!"};
    std::vector<std::string> words = expected;
    std::mt19937 shuffle(7);
    for (int round = 0; round < 5; ++round) {
        std::shuffle(words.begin(), words.end(), shuffle);
        std::sort(words.begin(), words.end(), [](const auto& a, const auto& b) { return Compare(a, b) < 0; });
        EXPECT_EQ(words, expected);
    }
}

// Compare takes a short cut for ASCII and basic Cyrillic; it must agree with
// the collator on everything, including what leaves the short cut: combining
// marks (И + breve is Й), Ё written as Е + diaeresis, other scripts.
TEST(Text, CompareAgreesWithTheCollator) {
    UErrorCode status = U_ZERO_ERROR;
    UCollator* collator = ucol_open("ru", &status);
    ASSERT_TRUE(U_SUCCESS(status));
    const std::vector<std::string> pieces = {"а", "А", "е", "Е", "ё", "Ё", "е\u0308", "и", "И", "й", "Й", "И\u0306",
                                             "я", "ь", "z", "Z", "a", " ", "-", "'", "1", "9", ".", "ß", "α", "\u00A0"};
    std::mt19937 random(42);
    const auto make = [&] {
        std::string s;
        for (int n = static_cast<int>(random() % 5); n >= 0; --n) s += pieces[random() % pieces.size()];
        return s;
    };
    const auto sign = [](int v) { return (v > 0) - (v < 0); };
    for (int i = 0; i < 20000; ++i) {
        const std::string a = make(), b = make();
        const int expected = ucol_strcollUTF8(collator, a.data(), static_cast<int32_t>(a.size()), b.data(),
                                              static_cast<int32_t>(b.size()), &status);
        ASSERT_EQ(sign(Compare(a, b)), sign(expected)) << "«" << a << "» vs «" << b << "»";
    }
    ucol_close(collator);
}

TEST(Text, LikeIgnoresCaseAndKeepsWildcards) {
    struct Case {
        const char* pattern;
        const char* value;
        bool matches;
        char32_t escape = 0;
    };
    const Case cases[] = {
        {"%видео%", "Видеокарта", true},
        {"%ВИДЕО%", "видеокарта", true},
        {"%КоЛ%", "Колонки", true},
        {"%ёлка%", "ЁЛКА", true},
        {"%елка%", "ёлка", false},  // Ё is its own letter for search
        {"к_т", "кот", true},       // `_` is one character, two bytes here
        {"к_т", "кт", false},
        {"к_т", "коот", false},
        {"к__т", "коот", true},
        {"%o'neill%", "Клавиатура O'Neill", true},
        {"%", "", true},
        {"", "", true},
        {"", "a", false},
        {"a%b%c", "aXbYc", true},
        {"a%b%c", "aXcYb", false},
        {"%ab", "aab", true},
        {"50!%%", "50% скидка", true, U'!'},
        {"50!%%", "500 скидка", false, U'!'},
        {"STRASSE", "straße", false},  // simple folding: ß stays one letter
        {"%щщщ%", "Колонки", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LikePattern(c.pattern, c.escape).Matches(c.value), c.matches) << c.pattern << " ~ " << c.value;
}

}  // namespace
