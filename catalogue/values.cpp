#include "catalogue/values.h"

#include <optional>

namespace catalogue {

namespace {

// The blanks a user or a copied price may hold: space, tab, no-break space
// (U+00A0) and narrow no-break space (U+202F), as UTF-8.
std::size_t BlankAt(std::string_view s, std::size_t i) {
    if (s[i] == ' ' || s[i] == '\t') return 1;
    if (s.substr(i, 2) == "\xC2\xA0") return 2;
    if (s.substr(i, 3) == "\xE2\x80\xAF") return 3;
    return 0;
}

std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && BlankAt(s, 0)) s.remove_prefix(BlankAt(s, 0));
    for (bool trimmed = true; trimmed && !s.empty();) {
        trimmed = false;
        for (std::size_t n : {1u, 2u, 3u})
            if (s.size() >= n && BlankAt(s, s.size() - n) == n) {
                s.remove_suffix(n);
                trimmed = true;
                break;
            }
    }
    return s;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The whole part: digits, or groups of three after the first (one to three
// digits) parted by one blank each. Its value, if it is one and below 10^15;
// `end` is where it stops.
std::optional<std::int64_t> WholePart(std::string_view s, std::size_t& end) {
    std::int64_t value = 0;
    std::size_t i = 0, group = 0, digits = 0;
    bool grouped = false;
    while (i < s.size()) {
        if (IsDigit(s[i])) {
            value = value * 10 + (s[i] - '0');
            ++group, ++digits, ++i;
            if (digits > 15) return std::nullopt;
            continue;
        }
        const std::size_t blank = BlankAt(s, i);
        if (!blank) break;
        // A blank parts groups: the one before holds 1-3 digits (3 after the
        // first), the one after exactly three.
        if (group == 0 || group > 3 || (grouped && group != 3)) return std::nullopt;
        grouped = true;
        group = 0;
        i += blank;
    }
    if (digits == 0 || (grouped && group != 3)) return std::nullopt;
    end = i;
    return value;
}

}  // namespace

rtl::Currency ReadPrice(std::string_view text, std::string_view field) {
    const std::string_view s = TrimBlanks(text);
    const auto refuse = [&]() -> rtl::Currency {
        throw EValueError("«" + std::string(field) + "»: «" + std::string(text) +
                          "» — не цена. Введите неотрицательное число, не больше двух знаков после запятой "
                          "(например, 3 490,50), или нажмите Esc, чтобы вернуть сохранённое значение.");
    };
    std::size_t end = 0;
    const std::optional<std::int64_t> whole = WholePart(s, end);
    if (!whole) return refuse();
    std::int64_t scaled = *whole * 10000;
    if (end < s.size()) {
        if (s[end] != ',' && s[end] != '.') return refuse();
        const std::string_view fraction = s.substr(end + 1);
        if (fraction.empty() || fraction.size() > 2) return refuse();
        std::int64_t place = 1000;
        for (char c : fraction) {
            if (!IsDigit(c)) return refuse();
            scaled += (c - '0') * place;
            place /= 10;
        }
    }
    return rtl::Currency{scaled};
}

std::int64_t ReadQuantity(std::string_view text, std::string_view field) {
    const std::string_view s = TrimBlanks(text);
    std::size_t end = 0;
    const std::optional<std::int64_t> whole = WholePart(s, end);
    if (!whole || end != s.size() || *whole > 999'999'999'999)
        throw EValueError("«" + std::string(field) + "»: «" + std::string(text) +
                          "» — не количество. Введите целое неотрицательное число (например, 12), или нажмите Esc, "
                          "чтобы вернуть сохранённое значение.");
    return *whole;
}

std::string ReadName(std::string_view text, std::string_view field) {
    const std::string_view s = TrimBlanks(text);
    if (s.empty())
        throw EValueError("«" + std::string(field) + "»: введите наименование товара: оно не может быть пустым.");
    return std::string(s);
}

}  // namespace catalogue
