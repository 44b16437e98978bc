#pragma once
// Real numbers as text and back, the same in every locale. The C library's
// strtod and printf follow the process locale, which the toolkit sets from the
// environment: under ru_RU.UTF-8 they read "3490.50" as 3490 and write
// "3490,5". Everything the program reads or writes as a number goes through
// here (money through rtl::Currency).

#include <optional>
#include <string>
#include <string_view>

namespace rtl {

// The real `text` spells, as the C locale's strtod reads it but the whole text
// only: an optional "-", digits with a point, an exponent, or "inf",
// "infinity", "nan" in any letter case. A number too large for a double gives
// infinity of its sign, one too small zero. nullopt for anything else (a
// leading "+" or blank, a comma, trailing bytes).
std::optional<double> ParseReal(std::string_view text);

// `value` with a point, as printf("%.<significant>g") writes it in the C
// locale ("3490.5", "1e+20"); with `significant` 0, the fewest digits that
// read back as the same double.
std::string RealText(double value, int significant = 0);

}  // namespace rtl
