#pragma once
// What a consultant may type as a product's price and quantity, read into the
// values the catalogue stores. Used by the catalogue window's fields and the
// record entry window alike.

#include <cstdint>
#include <string>
#include <string_view>

#include "rtl/sysutils.h"
#include "rtl/variant.h"

namespace catalogue {

// A typed value the catalogue does not take; the message names the field and
// says what it accepts.
class EValueError : public rtl::Exception {
public:
    using Exception::Exception;
};

// A price: a non-negative number with at most two decimals, after a comma or
// a point, with spaces (also no-break ones) between the thousands if wished:
// "3490", "3 490,5", "1 234 567.89". Blanks around it are ignored. Raises
// EValueError naming the field `field` otherwise.
rtl::Currency ReadPrice(std::string_view text, std::string_view field);

// A quantity: a non-negative whole number, spaces between the thousands
// allowed, at most 999 999 999 999. Raises EValueError naming `field`.
std::int64_t ReadQuantity(std::string_view text, std::string_view field);

// A product name as stored: `text` without blanks at its ends. Raises
// EValueError naming `field` when nothing is left.
std::string ReadName(std::string_view text, std::string_view field);

}  // namespace catalogue
