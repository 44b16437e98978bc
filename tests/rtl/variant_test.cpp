#include "rtl/variant.h"

#include <gtest/gtest.h>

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
