/*
 * Checks a value that may be Null, text, an integer, a real or a Currency: how it compares, how it
 * prints and who owns its bytes. Null and empty text print alike but must stay unequal, so several
 * tests compare the two directly. Text can be owned or merely referred to through ReferToText, and
 * copying or moving turns the second into the first. Typed reads do not convert between kinds: a
 * mismatch raises EVariantError.
 */
#include "rtl/variant.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using rtl::Currency;
using rtl::Variant;

TEST(Variant, NullIsApartFromEmptyText) {
    EXPECT_TRUE(Variant().IsNull());
    EXPECT_FALSE(Variant("").IsNull());
    EXPECT_NE(Variant(), Variant(""));
    EXPECT_EQ(Variant().ToString(), "");
}

TEST(Variant, NumbersAsARussianReaderWritesThem) {
    struct Case {
        Variant value;
        const char* text;
    };
    // Currency holds a whole count of ten-thousandths: 159999900 is 15999 and 9999 left over...
    // printed as 15999,99 once trailing zeros go, and 200000000 loses its fraction and comma
    // altogether. The two limits matter because the smallest int64 has no positive counterpart, so
    // printing it by plain negation would overflow.
    const Case cases[] = {
        {Variant(20000), "20000"},
        {Variant(15999.99), "15999,99"},
        {Variant(7500.5), "7500,5"},
        {Variant(-12.5), "-12,5"},
        {Variant(3.0), "3"},
        {Variant(Currency{159999900}), "15999,99"},
        {Variant(Currency{1}), "0,0001"},
        {Variant(Currency{200000000}), "20000"},
        {Variant(Currency{-125000}), "-12,5"},
        {Variant(Currency{std::numeric_limits<std::int64_t>::max()}), "922337203685477,5807"},
        {Variant(Currency{std::numeric_limits<std::int64_t>::min()}), "-922337203685477,5808"},
        {Variant(std::int64_t{2147483647}), "2147483647"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.value.ToString(), c.text);
}

// A loaded result's text cells refer to bytes the result keeps; what is copied
// or moved out of such a cell owns its text and outlives those bytes.
TEST(Variant, ReferredTextIsTextAndCopiesOwnTheirs) {
    std::string bytes = "Колонки Ель 2.0";
    Variant cell;
    cell.ReferToText(bytes);
    EXPECT_TRUE(cell.IsText());
    EXPECT_FALSE(cell.IsNull());
    EXPECT_EQ(cell, Variant("Колонки Ель 2.0"));
    EXPECT_EQ(cell.ToString(), "Колонки Ель 2.0");

    Variant copied = cell;
    Variant assigned;
    assigned = cell;
    Variant moved = std::move(cell);
    // Overwriting at the same length keeps the buffer where it is, so a variant still referring to
    // it would now read a run of x instead of the original text.
    bytes.assign(bytes.size(), 'x');
    for (const Variant* v : {&copied, &assigned, &moved}) {
        EXPECT_TRUE(v->IsText());
        EXPECT_EQ(v->AsText(), "Колонки Ель 2.0");
        EXPECT_NE(v->AsText().data(), bytes.data());
    }

    Variant empty;
    // A zero-length view must still make the cell text; deciding Null by length would confuse the
    // two.
    empty.ReferToText(std::string_view("", 0));
    EXPECT_TRUE(empty.IsText());
    EXPECT_EQ(empty, Variant(""));
    EXPECT_NE(empty, Variant());
    EXPECT_NE(Variant(empty), Variant());
    // The moved-from cell is given a new value before it is compared; the integer 1 and the text
    // "1" differ in kind and so are unequal.
    EXPECT_NE(cell = Variant(1), Variant("1"));
}

TEST(Variant, ReadingAsAnotherKindFailsInRussianNamingBoth) {
    const struct {
        Variant value;
        std::function<void(const Variant&)> read;
        const char* wanted;
        const char* held;
    } cases[] = {
        {Variant("шесть"), [](const Variant& v) { (void)v.AsInteger(); }, "целое число", "текст"},
        {Variant(), [](const Variant& v) { (void)v.AsText(); }, "текст", "Null"},
        {Variant(6), [](const Variant& v) { (void)v.AsCurrency(); }, "денежная сумма", "целое число"},
        {Variant(Currency{10000}), [](const Variant& v) { (void)v.AsReal(); }, "дробное число", "денежная сумма"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wanted);
        try {
            c.read(c.value);
            // ADD_FAILURE records the failure without leaving the loop, so the remaining rows
            // still run.
            ADD_FAILURE() << "no EVariantError";
        } catch (const rtl::EVariantError& e) {
            EXPECT_NE(e.Message().find(c.wanted), std::string::npos) << e.Message();
            EXPECT_NE(e.Message().find(c.held), std::string::npos) << e.Message();
        }
    }
}
