#include "rtl/currency.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

using rtl::Currency;

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// Every form the file, the server and the Access reader give, and what
// they never should.
TEST(Currency, ParsesDecimalTextExactly) {
    const struct {
        const char* text;
        std::optional<std::int64_t> scaled;
    } cases[] = {
        {"15999.9900", 159999900},
        {"3", 30000},
        {"-3", -30000},
        {"+3", 30000},
        {"0.5", 5000},
        {".5", 5000},
        {"-.5", -5000},
        {"5.", 50000},
        {"-0", 0},
        {"00000000000000000000001.5", 15000},
        // Past the fourth decimal: the fifth rounds, half away from zero.
        {"0.00005", 1},
        {"0.00004999", 0},
        {"-0.00005", -1},
        {"1.23455", 12346},
        {"-1.23455", -12346},
        {"12.345649", 123456},
        // The two ends of the range, and just past them.
        {"922337203685477.5807", kMax},
        {"-922337203685477.5808", kMin},
        {"922337203685477.5808", std::nullopt},
        {"-922337203685477.5809", std::nullopt},
        {"922337203685477.58075", std::nullopt},
        {"-922337203685477.58085", std::nullopt},
        {"922337203685478", std::nullopt},
        {"99999999999999999999999999", std::nullopt},
        // Not decimal text.
        {"", std::nullopt},
        {"-", std::nullopt},
        {"+", std::nullopt},
        {".", std::nullopt},
        {"-.", std::nullopt},
        {"1,5", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"1e3", std::nullopt},
        {"NaN", std::nullopt},
        {"Infinity", std::nullopt},
        {"--1", std::nullopt},
        {"+-1", std::nullopt},
        {"1.2.3", std::nullopt},
        {"0x10", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = Currency::Parse(c.text);
        ASSERT_EQ(parsed.has_value(), c.scaled.has_value());
        if (parsed) {
            EXPECT_EQ(parsed->scaled, *c.scaled);
        }
    }
}

// The exact text the Access reader hands on, the short one of the variants
// (comma) and of the server's parameters (point); each reads back as the same
// amount.
TEST(Currency, FormatsAndReadsBack) {
    const struct {
        std::int64_t scaled;
        const char* fixed;
        const char* shortText;
    } cases[] = {
        {159999900, "15999.9900", "15999,99"},
        {1, "0.0001", "0,0001"},
        {200000000, "20000.0000", "20000"},
        {-125000, "-12.5000", "-12,5"},
        {0, "0.0000", "0"},
        {-1, "-0.0001", "-0,0001"},
        {10, "0.0010", "0,001"},
        {kMax, "922337203685477.5807", "922337203685477,5807"},
        {kMin, "-922337203685477.5808", "-922337203685477,5808"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixed);
        const Currency amount{c.scaled};
        EXPECT_EQ(amount.FixedText(), c.fixed);
        EXPECT_EQ(amount.ShortText(','), c.shortText);
        EXPECT_EQ(Currency::Parse(amount.FixedText()), amount);
        EXPECT_EQ(Currency::Parse(amount.ShortText('.')), amount);
    }
}
