#pragma once
// Prices and quantities as a price list writes them: "15 999,99", "1 200 ₽",
// "490.00 руб.", "12". One place reads them, so that the file, the report and
// the catalogue agree on what a number is.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "rtl/variant.h"

namespace pricelists {

// An amount of money exactly, to the fourth decimal (what the catalogue's
// price column holds), from text: digits with a decimal comma or point, spaces
// or no-break spaces between groups of thousands, an optional currency sign
// after it (₽, р., руб., RUB in any case). nullopt for anything else, a
// negative amount included; `why` then says what is wrong, in Russian.
std::optional<rtl::Currency> ParseAmount(std::string_view text, std::string* why);

// A number a spreadsheet stored as a number (an XLSX cell's value, "1.5E3",
// "15999.990000000002"), as an amount rounded to the fourth decimal.
std::optional<rtl::Currency> AmountFromStoredNumber(std::string_view text, std::string* why);

// A quantity in stock: a whole number not below zero, written as ParseAmount
// reads it ("1 200", "12,0"); nullopt and `why` otherwise.
std::optional<std::int64_t> QuantityFromAmount(rtl::Currency amount, std::string* why);

// A price column's value as an amount: integer, real, currency, or text that
// ParseAmount reads; nullopt for Null (and for text that is no amount).
std::optional<rtl::Currency> StoredAmount(const rtl::Variant& value);

// The value a price is written to the catalogue as: an integer when whole,
// the exact amount otherwise (the providers store it as the column wants).
rtl::Variant AmountValue(rtl::Currency amount);

// "15999,99", "20000": the decimal comma, no trailing zeros, no grouping.
std::string FormatAmount(rtl::Currency amount);

}  // namespace pricelists
