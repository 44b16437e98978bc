#pragma once
// Exact money, as a Jet CURRENCY column stores it, and its decimal text. The
// one place the program turns money into text and back: the file provider, the
// server provider, the Access reader and the variants all go through it, so a
// price reads and prints alike whichever way it came. No locale is consulted.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rtl {

// The amount times 10,000: -922337203685477.5808 to 922337203685477.5807.
struct Currency {
    static constexpr std::int64_t kScale = 10000;

    std::int64_t scaled = 0;
    friend bool operator==(Currency, Currency) = default;
    friend auto operator<=>(Currency, Currency) = default;

    // The amount the decimal text `text` spells, exactly: an optional sign
    // ("-" or "+"), digits, and a point with more digits; either side of the
    // point may be empty, not both ("5", "-0.5", "+.5", "5." all read). Digits
    // past the fourth decimal round half away from zero. nullopt for any other
    // text (blanks, a comma, an exponent, "NaN") and for an amount outside the
    // range above, its two ends included as they are.
    static std::optional<Currency> Parse(std::string_view text);

    // "15999.9900", "-12.5000", "0.0000": every one of the four decimals, with
    // a point. What the Access reader hands on for a CURRENCY cell.
    std::string FixedText() const;

    // "15999,99", "20000", "-0,0001" with ',' as `point`: without the zeros
    // that end the fraction, nor the point when no decimal is left.
    std::string ShortText(char point) const;
};

}  // namespace rtl
