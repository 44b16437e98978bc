#pragma once
// A field value as the data layer hands it out: Null, integer, real, currency or
// text. Null is kept apart from empty text.

#include <cstdint>
#include <string>
#include <variant>

namespace rtl {

// Exact money: the amount times 10,000, as a Jet CURRENCY column stores it.
struct Currency {
    std::int64_t scaled = 0;
    friend bool operator==(Currency, Currency) = default;
    friend auto operator<=>(Currency, Currency) = default;
};

class Variant {
public:
    Variant() = default;  // Null
    Variant(std::int64_t v) : v_(v) {}
    Variant(int v) : v_(std::int64_t{v}) {}
    Variant(double v) : v_(v) {}
    Variant(Currency v) : v_(v) {}
    Variant(std::string v) : v_(std::move(v)) {}
    Variant(const char* v) : v_(std::string(v)) {}

    bool IsNull() const { return std::holds_alternative<std::monostate>(v_); }
    bool IsInteger() const { return std::holds_alternative<std::int64_t>(v_); }
    bool IsReal() const { return std::holds_alternative<double>(v_); }
    bool IsCurrency() const { return std::holds_alternative<Currency>(v_); }
    bool IsText() const { return std::holds_alternative<std::string>(v_); }

    std::int64_t AsInteger() const { return std::get<std::int64_t>(v_); }
    double AsReal() const { return std::get<double>(v_); }
    Currency AsCurrency() const { return std::get<Currency>(v_); }
    const std::string& AsText() const { return std::get<std::string>(v_); }

    // The value as text, the way the variant conversion of the data layer does it:
    // Null gives "", numbers use a decimal comma and drop trailing zeros of the
    // fraction ("15999,99", "20000", "0,0001").
    std::string ToString() const;
    // The value as a number for ordering; Null and text give 0.
    double ToDouble() const;

    friend bool operator==(const Variant&, const Variant&) = default;

private:
    std::variant<std::monostate, std::int64_t, double, Currency, std::string> v_;
};

}  // namespace rtl
