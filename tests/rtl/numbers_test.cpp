/*
 * Checks that real numbers are read and written with a decimal point whatever the process locale
 * says. The checks sit in one function so that two tests can run them, one under the locale as it
 * stands and one under a Russian locale, where the C library expects a comma.
 */
#include "rtl/numbers.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

#include "rtl/variant.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

void ExpectRealsReadAndWrittenWithAPoint() {
    const struct {
        const char* text;
        std::optional<double> value;
    } reads[] = {
        {"3490.50", 3490.5},
        {"-0.00125", -0.00125},
        {"1e+20", 1e20},
        {"1E-5", 1e-5},
        {"Infinity", kInf},
        {"-inf", -kInf},
        {"1e400", kInf},
        {"-1e400", -kInf},
        {"1e-400", 0.0},
        {"3490,50", std::nullopt},
        {"", std::nullopt},
        {"+1", std::nullopt},
        {" 1", std::nullopt},
        {"1x", std::nullopt},
    };
    for (const auto& c : reads) {
        SCOPED_TRACE(c.text);
        // Text too large for a double becomes infinity and text too small becomes zero; an empty
        // result is kept for text that isn't wholly a number.
        EXPECT_EQ(rtl::ParseReal(c.text), c.value);
    }
    // NaN is not equal to itself, so it can't sit in the table. The 0.0 makes a refusal fail here.
    EXPECT_TRUE(std::isnan(rtl::ParseReal("NaN").value_or(0.0)));
    // A server's NUMERIC has no exponent: too many digits either way.
    EXPECT_EQ(rtl::ParseReal("0." + std::string(400, '0') + "1"), 0.0);
    EXPECT_EQ(rtl::ParseReal("-1" + std::string(400, '0') + ".5"), -kInf);

    EXPECT_EQ(rtl::RealText(3490.5), "3490.5");
    EXPECT_EQ(rtl::RealText(0.1), "0.1");
    EXPECT_EQ(rtl::RealText(-0.00125, 15), "-0.00125");
    EXPECT_EQ(rtl::RealText(1e20, 15), "1e+20");
    EXPECT_EQ(rtl::RealText(15999.99, 15), "15999.99");
    // The second argument limits the significant digits, here to 15, with the last one rounded.
    EXPECT_EQ(rtl::RealText(2.0 / 3.0, 15), "0.666666666666667");
    // The fewest digits that read back as the same double.
    for (const double x : {0.1 + 0.2, 1.0 / 3.0, 123456789012345680.0, -5e-324}) {
        SCOPED_TRACE(x);
        EXPECT_EQ(rtl::ParseReal(rtl::RealText(x)), x);
    }
    // Unlike RealText, a Variant writes a decimal comma.
    EXPECT_EQ(rtl::Variant(3490.5).ToString(), "3490,5");
    EXPECT_EQ(rtl::Variant(1e20).ToString(), "1e+20");
}

}  // namespace

TEST(Numbers, RealsAreReadAndWrittenWithAPoint) { ExpectRealsReadAndWrittenWithAPoint(); }

// The toolkit sets the process locale from the environment; under a Russian
// one the C library's strtod stops at the point.
TEST(Numbers, TheSameUnderARussianLocale) {
    // Copied because a later setlocale call may overwrite the text it points to.
    const std::string before = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "ru_RU.UTF-8")) GTEST_SKIP() << "ru_RU.UTF-8 is not installed (scripts/setup.sh makes it)";
    EXPECT_EQ(std::strtod("3490.50", nullptr), 3490.0) << "the locale should have a decimal comma";
    ExpectRealsReadAndWrittenWithAPoint();
    // The locale is shared by the whole process, so later tests would otherwise run under the
    // Russian one.
    std::setlocale(LC_ALL, before.c_str());
}
