#include "ado/text/text.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unicode/ucol.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <stdexcept>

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

// A copy of a text that ends exactly where a page it may not read begins: any
// read past its end faults. The store's texts are not NUL-terminated and end
// anywhere in a heap block, so Compare must never look at s[s.size()].
class GuardedText {
public:
    explicit GuardedText(std::string_view text) {
        page_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        void* p = mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::runtime_error("mmap");
        base_ = static_cast<char*>(p);
        if (mprotect(base_ + page_, page_, PROT_NONE) != 0) throw std::runtime_error("mprotect");
        char* start = base_ + page_ - text.size();
        std::memcpy(start, text.data(), text.size());
        view_ = std::string_view(start, text.size());
    }
    ~GuardedText() { munmap(base_, 2 * page_); }
    GuardedText(const GuardedText&) = delete;
    GuardedText& operator=(const GuardedText&) = delete;
    std::string_view view() const { return view_; }

private:
    std::size_t page_ = 0;
    char* base_ = nullptr;
    std::string_view view_;
};

TEST(Text, ComparingTextsThatEndAtTheirBuffersEndReadsNothingPastThem) {
    UErrorCode status = U_ZERO_ERROR;
    UCollator* collator = ucol_open("ru", &status);
    ASSERT_TRUE(U_SUCCESS(status));
    // Prefixes of each other byte by byte: whole Cyrillic letters, a letter cut
    // after its first byte (the longer text then goes on with a continuation
    // byte), ASCII, a combining mark after the shared part, equal texts, empty.
    const std::pair<std::string, std::string> pairs[] = {
        {"Колонки", "Колонки 2.0"},  {"абв", "абвг"},     {"а\xD0", "аб"},   {"а", "а\xCC\x86"},
        {"Мышь", "Мышь"},            {"", "я"},           {"z", "zя"},       {"ё", "ёж"},
        {"И", "И\u0306"},           {"\xD0", "\xD0\xB1"}, {"", ""},       {"Видео\xD0", "Видеокарта"},
    };
    const auto sign = [](int v) { return (v > 0) - (v < 0); };
    for (const auto& [shorter, longer] : pairs) {
        const GuardedText a(shorter), b(longer);
        const int expected = sign(ucol_strcollUTF8(collator, shorter.data(), static_cast<int32_t>(shorter.size()),
                                                   longer.data(), static_cast<int32_t>(longer.size()), &status));
        EXPECT_EQ(sign(Compare(a.view(), b.view())), expected) << "«" << shorter << "» vs «" << longer << "»";
        EXPECT_EQ(sign(Compare(b.view(), a.view())), -expected) << "«" << longer << "» vs «" << shorter << "»";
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
