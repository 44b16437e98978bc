#include "rtl/variant.h"

#include <cmath>
#include <cstdio>

namespace rtl {

namespace {

// Formats a fixed-point number held as value / 10^decimals with a comma and
// without trailing zeros in the fraction.
std::string FormatScaled(std::int64_t value, int decimals) {
    const bool negative = value < 0;
    // Work in unsigned to survive INT64_MIN.
    std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(value)
                                       : static_cast<std::uint64_t>(value);
    std::uint64_t scale = 1;
    for (int i = 0; i < decimals; ++i) scale *= 10;
    std::string text = std::to_string(magnitude / scale);
    std::uint64_t fraction = magnitude % scale;
    if (fraction != 0) {
        std::string digits = std::to_string(fraction);
        digits.insert(0, static_cast<std::size_t>(decimals) - digits.size(), '0');
        while (!digits.empty() && digits.back() == '0') digits.pop_back();
        text += ',' + digits;
    }
    return negative ? "-" + text : text;
}

}  // namespace

std::string Variant::ToString() const {
    switch (kind_) {
    case Kind::Null: return {};
    case Kind::Integer: return std::to_string(p_.integer);
    case Kind::Currency: return FormatScaled(p_.integer, 4);
    case Kind::Text:
    case Kind::Referred: return std::string(AsText());
    case Kind::Real: break;
    }
    const double v = p_.real;
    if (!std::isfinite(v)) return std::isnan(v) ? "NaN" : (v < 0 ? "-INF" : "INF");
    // Up to 15 significant digits, as a double holds them, then tidy.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.15g", v);
    std::string text = buffer;
    if (text.find_first_of("eE") == std::string::npos) {
        if (auto dot = text.find('.'); dot != std::string::npos) text[dot] = ',';
    } else if (auto dot = text.find('.'); dot != std::string::npos) {
        text[dot] = ',';
    }
    return text;
}

double Variant::ToDouble() const {
    if (IsInteger()) return static_cast<double>(AsInteger());
    if (IsReal()) return AsReal();
    if (IsCurrency()) return static_cast<double>(AsCurrency().scaled) / 10000.0;
    return 0.0;
}

void Variant::FailConversion(const char* wanted) const {
    static constexpr const char* kNames[] = {"пусто (Null)", "целое число", "дробное число", "денежная сумма", "текст",
                                             "текст"};
    throw EVariantError(std::string("Значение нельзя прочитать как ") + wanted + ": в нём " +
                        kNames[static_cast<int>(kind_)]);
}

}  // namespace rtl
