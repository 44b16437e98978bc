#include "rtl/currency.h"

#include <charconv>

namespace rtl {

namespace {

constexpr std::uint64_t kScale = static_cast<std::uint64_t>(Currency::kScale);
// The magnitude of INT64_MIN, which a negative amount may reach.
constexpr std::uint64_t kLimit = std::uint64_t{1} << 63;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The amount's magnitude, in unsigned arithmetic so that INT64_MIN has one.
std::uint64_t Magnitude(std::int64_t scaled) {
    return scaled < 0 ? 0 - static_cast<std::uint64_t>(scaled) : static_cast<std::uint64_t>(scaled);
}

void AppendNumber(std::string& out, std::uint64_t n) {
    char digits[20];
    const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    out.append(digits, end);
}

// The four decimals of `fraction` (below kScale), leading zeros kept.
void AppendDecimals(std::string& out, std::uint64_t fraction, std::size_t keep) {
    char decimals[4];
    for (int i = 3; i >= 0; --i, fraction /= 10) decimals[i] = static_cast<char>('0' + fraction % 10);
    out.append(decimals, keep);
}

}  // namespace

std::optional<Currency> Currency::Parse(std::string_view text) {
    // Called for every price of a loaded category: one pass, in 64 unsigned
    // bits, which hold the whole range exactly; the whole part is refused past
    // 922337203685477 before anything could overflow.
    const char* p = text.data();
    const char* const end = p + text.size();
    const bool negative = p != end && *p == '-';
    if (p != end && (*p == '-' || *p == '+')) ++p;

    std::uint64_t whole = 0;
    const char* const wholeStart = p;
    if (p != end && IsDigit(*p)) {
        const auto [stop, error] = std::from_chars(p, end, whole);
        if (error != std::errc() || whole > kLimit / kScale) return std::nullopt;
        p = stop;
    }
    bool any = p != wholeStart;

    std::uint64_t fraction = 0;
    int places = 0;
    bool roundUp = false;
    if (p != end && *p == '.') {
        for (++p; p != end && IsDigit(*p); ++p, any = true) {
            if (places < 4) {
                fraction = fraction * 10 + static_cast<std::uint64_t>(*p - '0');
                ++places;
            } else if (places++ == 4) {
                roundUp = *p >= '5';
            }
        }
    }
    if (p != end || !any) return std::nullopt;
    for (; places < 4; ++places) fraction *= 10;
    const std::uint64_t magnitude = whole * kScale + fraction + (roundUp ? 1 : 0);
    if (magnitude > (negative ? kLimit : kLimit - 1)) return std::nullopt;
    return Currency{static_cast<std::int64_t>(negative ? 0 - magnitude : magnitude)};
}

std::string Currency::FixedText() const {
    const std::uint64_t magnitude = Magnitude(scaled);
    std::string text;
    if (scaled < 0) text += '-';
    AppendNumber(text, magnitude / kScale);
    text += '.';
    AppendDecimals(text, magnitude % kScale, 4);
    return text;
}

std::string Currency::ShortText(char point) const {
    const std::uint64_t magnitude = Magnitude(scaled);
    std::string text;
    if (scaled < 0) text += '-';
    AppendNumber(text, magnitude / kScale);
    std::uint64_t fraction = magnitude % kScale;
    if (fraction != 0) {
        std::size_t keep = 4;
        for (; fraction % 10 == 0; fraction /= 10) --keep;
        text += point;
        AppendDecimals(text, magnitude % kScale, keep);
    }
    return text;
}

}  // namespace rtl
