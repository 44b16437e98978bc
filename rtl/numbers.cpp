#include "rtl/numbers.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace rtl {

std::optional<double> ParseReal(std::string_view text) {
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    double value = 0;
    const auto [stop, error] = std::from_chars(begin, end, value);
    if (stop != end || stop == begin) return std::nullopt;
    if (error == std::errc::result_out_of_range) {
        // from_chars leaves the value alone; strtod gives infinity for an
        // overflow and zero for an underflow. The text tells which: its
        // decimal exponent is past the double's either way, and its sign
        // says on which side.
        const bool negative = *begin == '-';
        const char* digits = negative ? begin + 1 : begin;
        while (digits != end && (*digits == '0' || *digits == '.')) ++digits;
        const auto e = std::string_view(digits, static_cast<std::size_t>(end - digits)).find_first_of("eE");
        const bool tiny = (e != std::string_view::npos && digits[e + 1] == '-') ||
                          (e == std::string_view::npos && std::string_view(begin, text.size()).find('.') <
                                                              static_cast<std::size_t>(digits - begin));
        const double magnitude = tiny ? 0.0 : std::numeric_limits<double>::infinity();
        return negative ? -magnitude : magnitude;
    }
    if (error != std::errc()) return std::nullopt;
    return value;
}

std::string RealText(double value, int significant) {
    char buffer[64];
    const auto result = significant > 0
                            ? std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, significant)
                            : std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

}  // namespace rtl
