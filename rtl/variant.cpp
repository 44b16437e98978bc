/*
 * Turns a Variant into text or an ordering number according to its kind, and raises the error
 * behind the typed accessors when the kind does not match.
 */
#include "rtl/variant.h"

#include <cmath>

#include "rtl/numbers.h"

namespace rtl {

std::string Variant::ToString() const {
    switch (kind_) {
    case Kind::Null: return {};
    case Kind::Integer: return std::to_string(p_.integer);
    case Kind::Currency: return Currency{p_.integer}.ShortText(',');
    case Kind::Text:
    case Kind::Referred: return std::string(AsText());
    case Kind::Real: break;
    }
    const double v = p_.real;
    if (!std::isfinite(v)) return std::isnan(v) ? "NaN" : (v < 0 ? "-INF" : "INF");
    // Up to 15 significant digits, as a double holds them, with a comma.
    std::string text = RealText(v, 15);
    if (auto dot = text.find('.'); dot != std::string::npos) text[dot] = ',';
    return text;
}

double Variant::ToDouble() const {
    if (IsInteger()) return static_cast<double>(AsInteger());
    if (IsReal()) return AsReal();
    // The amount is held in ten-thousandths: a scaled 159999900 gives 15999.99.
    if (IsCurrency()) return static_cast<double>(AsCurrency().scaled) / 10000.0;
    return 0.0;
}

void Variant::FailConversion(const char* wanted) const {
    // Indexed by Kind's numeric value, so the order must follow the enum; the last two entries
    // serve Text and Referred, which are named alike to the user.
    static constexpr const char* kNames[] = {"пусто (Null)", "целое число", "дробное число", "денежная сумма", "текст",
                                             "текст"};
    throw EVariantError(std::string("Значение нельзя прочитать как ") + wanted + ": в нём " +
                        kNames[static_cast<int>(kind_)]);
}

}  // namespace rtl
