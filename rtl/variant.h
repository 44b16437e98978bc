#pragma once
// A field value as the data layer hands it out: Null, integer, real, currency or
// text. Null is kept apart from empty text.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "rtl/currency.h"
#include "rtl/sysutils.h"

namespace rtl {

// Sixteen bytes: a loaded result holds one per cell, and the smaller the cells
// the less memory a large result has to touch.
class Variant {
public:
    Variant() noexcept {}  // Null
    Variant(std::int64_t v) noexcept : kind_(Kind::Integer) { p_.integer = v; }
    Variant(int v) noexcept : Variant(std::int64_t{v}) {}
    Variant(double v) noexcept : kind_(Kind::Real) { p_.real = v; }
    Variant(Currency v) noexcept : kind_(Kind::Currency) { p_.integer = v.scaled; }
    Variant(const std::string& v) { Own(v); }
    Variant(const char* v) { Own(v); }

    // A copy, and a move too, always owns its text: only the Variant that was
    // told to refer to outside bytes does so.
    Variant(const Variant& other) {
        if (other.IsText()) Own(other.AsText());
        else kind_ = other.kind_, p_ = other.p_;
    }
    Variant(Variant&& other) noexcept {
        if (other.kind_ == Kind::Referred) {
            Own(other.AsText());
        } else {
            kind_ = other.kind_, size_ = other.size_, p_ = other.p_;
            other.kind_ = Kind::Null, other.size_ = 0;
        }
    }
    Variant& operator=(const Variant& other) {
        Variant copy(other);
        Swap(copy);
        return *this;
    }
    Variant& operator=(Variant&& other) noexcept {
        Variant moved(std::move(other));
        Swap(moved);
        return *this;
    }
    ~Variant() { Release(); }

    // Makes this Variant text whose bytes it does not own: whoever calls this
    // keeps them unchanged for as long as this Variant holds them. A loaded
    // result does so for its cells, which saves an allocation per text cell;
    // copies made of such a cell own their text and outlive the result.
    void ReferToText(std::string_view bytes) {
        const std::uint32_t size = CheckedSize(bytes.size());
        Release();
        kind_ = Kind::Referred, size_ = size, p_.text = size ? bytes.data() : "";
    }

    bool IsNull() const { return kind_ == Kind::Null; }
    bool IsInteger() const { return kind_ == Kind::Integer; }
    bool IsReal() const { return kind_ == Kind::Real; }
    bool IsCurrency() const { return kind_ == Kind::Currency; }
    bool IsText() const { return kind_ == Kind::Text || kind_ == Kind::Referred; }

    // Each throws EVariantError, naming both kinds, for a value of another kind.
    std::int64_t AsInteger() const { return Expect(IsInteger(), "целое число"), p_.integer; }
    double AsReal() const { return Expect(IsReal(), "дробное число"), p_.real; }
    Currency AsCurrency() const { return Expect(IsCurrency(), "денежная сумма"), Currency{p_.integer}; }
    // Valid while this Variant holds the text unchanged (for a cell of a loaded
    // result: while the result lives).
    std::string_view AsText() const { return Expect(IsText(), "текст"), std::string_view(p_.text, size_); }

    // The value as text, the way the variant conversion of the data layer does it:
    // Null gives "", numbers use a decimal comma and drop trailing zeros of the
    // fraction ("15999,99", "20000", "0,0001").
    std::string ToString() const;
    // The value as a number for ordering; Null and text give 0.
    double ToDouble() const;

    // Text equals text whoever owns the bytes; otherwise kind and value must match.
    friend bool operator==(const Variant& a, const Variant& b) {
        if (a.IsText() || b.IsText()) return a.IsText() && b.IsText() && a.AsText() == b.AsText();
        if (a.kind_ != b.kind_) return false;
        if (a.kind_ == Kind::Real) return a.p_.real == b.p_.real;
        return a.kind_ == Kind::Null || a.p_.integer == b.p_.integer;
    }

private:
    // Text owns its bytes (new[], none for empty text); Referred points at
    // bytes kept by someone else (see ReferToText).
    enum class Kind : std::uint8_t { Null, Integer, Real, Currency, Text, Referred };
    union Payload {
        std::int64_t integer;  // Integer, and Currency's scaled amount
        double real;
        const char* text;
    };

    void Expect(bool matches, const char* wanted) const {
        if (!matches) FailConversion(wanted);
    }
    [[noreturn]] void FailConversion(const char* wanted) const;
    static std::uint32_t CheckedSize(std::size_t size) {
        if (size > UINT32_MAX) throw EVariantError("Текст длиннее 4 ГиБ не помещается в значение поля");
        return static_cast<std::uint32_t>(size);
    }
    // Only for a Variant that holds nothing to release.
    void Own(std::string_view bytes) {
        const std::uint32_t size = CheckedSize(bytes.size());
        if (size == 0) {
            p_.text = "";
        } else {
            char* owned = new char[size];
            std::memcpy(owned, bytes.data(), size);
            p_.text = owned;
        }
        kind_ = Kind::Text, size_ = size;
    }
    void Release() noexcept {
        if (kind_ == Kind::Text && size_ != 0) delete[] p_.text;
    }
    void Swap(Variant& other) noexcept {
        std::swap(kind_, other.kind_);
        std::swap(size_, other.size_);
        std::swap(p_, other.p_);
    }

    Kind kind_ = Kind::Null;
    std::uint32_t size_ = 0;  // of the text
    Payload p_{.integer = 0};
};
static_assert(sizeof(Variant) == 16);

}  // namespace rtl
