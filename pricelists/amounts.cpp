#include "pricelists/amounts.h"

#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "ado/text/text.h"
#include "rtl/numbers.h"

namespace pricelists {

namespace {

bool Fail(std::string* why, std::string text) {
    if (why) *why = std::move(text);
    return false;
}

// The text with every kind of blank a spreadsheet puts between thousands
// (no-break space, narrow no-break space, thin space, tab) made a plain
// space, and the blanks around it gone.
std::string PlainBlanks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xA0) {
            out += ' ', ++i;
        } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(text[i + 2]) == 0xAF || static_cast<unsigned char>(text[i + 2]) == 0x89)) {
            out += ' ', i += 2;
        } else {
            out += c == '\t' ? ' ' : static_cast<char>(c);
        }
    }
    const auto begin = out.find_first_not_of(' ');
    if (begin == std::string::npos) return {};
    return out.substr(begin, out.find_last_not_of(' ') - begin + 1);
}

// The currency signs a price may carry after it, folded.
constexpr std::array<std::string_view, 6> kSigns{"₽", "руб.", "руб", "р.", "р", "rub"};

std::string WithoutSign(std::string text) {
    if (text.empty() || std::isdigit(static_cast<unsigned char>(text.back()))) return text;  // no sign ends in a digit
    const std::string folded = ado::text::FoldCase(text);
    for (std::string_view sign : kSigns) {
        if (folded.size() > sign.size() && folded.compare(folded.size() - sign.size(), sign.size(), sign) == 0) {
            // Folding keeps the length of these letters, so the cut is the same.
            text.resize(text.size() - sign.size());
            while (!text.empty() && text.back() == ' ') text.pop_back();
            return text;
        }
    }
    return text;
}

}  // namespace

std::optional<rtl::Currency> ParseAmount(std::string_view original, std::string* why) {
    // Most cells are digits with at most one decimal mark between them: read
    // at once, the mark made a point, as the general way below would.
    if (original.size() <= 40 && !original.empty() && std::isdigit(static_cast<unsigned char>(original.front())) &&
        std::isdigit(static_cast<unsigned char>(original.back()))) {
        char plain[40];
        int marks = 0;
        bool digits = true;
        for (std::size_t i = 0; i < original.size() && digits; ++i) {
            const char c = original[i];
            plain[i] = c == ',' ? '.' : c;
            if (c == ',' || c == '.') ++marks;
            else digits = std::isdigit(static_cast<unsigned char>(c)) != 0;
        }
        if (digits && marks <= 1) {
            const auto amount = rtl::Currency::Parse(std::string_view(plain, original.size()));
            if (!amount) return Fail(why, "слишком большое число"), std::nullopt;
            return amount;
        }
    }
    std::string text = WithoutSign(PlainBlanks(original));
    if (text.empty()) return Fail(why, "пустое значение"), std::nullopt;
    if (text[0] == '-' || text.rfind("−", 0) == 0) return Fail(why, "отрицательное число"), std::nullopt;
    if (text[0] == '+') text.erase(0, 1);
    const bool comma = text.find(',') != std::string::npos, point = text.find('.') != std::string::npos;
    if (comma && point) return Fail(why, "в числе и запятая, и точка"), std::nullopt;

    // Digits, the blanks between groups of thousands checked and dropped,
    // and one decimal mark as a point: the decimal text rtl::Currency reads.
    std::string plain;
    int group = -1;  // digits in the current group of thousands; -1 before any blank
    bool inFraction = false;
    for (const char c : text) {
        if (std::isdigit(static_cast<unsigned char>(c))) {
            plain += c;
            if (group >= 0 && !inFraction) ++group;
        } else if (c == ' ' && !inFraction && !plain.empty()) {
            if (group >= 0 && group != 3) return Fail(why, "неверно разделены тысячи"), std::nullopt;
            group = 0;
        } else if ((c == ',' || c == '.') && !inFraction) {
            if (group >= 0 && group != 3) return Fail(why, "неверно разделены тысячи"), std::nullopt;
            plain += '.';
            inFraction = true, group = -1;
        } else {
            return Fail(why, "не число"), std::nullopt;
        }
    }
    if (group >= 0 && group != 3) return Fail(why, "неверно разделены тысячи"), std::nullopt;
    if (plain.find_first_of("0123456789") == std::string::npos) return Fail(why, "не число"), std::nullopt;
    const auto amount = rtl::Currency::Parse(plain);
    if (!amount) return Fail(why, "слишком большое число"), std::nullopt;
    return amount;
}

std::optional<rtl::Currency> AmountFromStoredNumber(std::string_view text, std::string* why) {
    // Spreadsheets write a double's shortest digits ("15999.99"), sometimes
    // with its binary tail ("2290.0000000000005"), which the exact decimal
    // reading rounds away; an exponent goes through the double.
    std::optional<rtl::Currency> amount = rtl::Currency::Parse(text);
    if (!amount) {
        const auto value = rtl::ParseReal(text);
        if (!value || !std::isfinite(*value)) return Fail(why, "не число"), std::nullopt;
        amount = rtl::Currency::Parse(rtl::RealText(*value, 15));
        if (!amount) amount = rtl::Currency::Parse(rtl::RealText(std::round(*value * 10000.0) / 10000.0, 0));
        if (!amount) return Fail(why, "слишком большое число"), std::nullopt;
    }
    if (amount->scaled < 0) return Fail(why, "отрицательное число"), std::nullopt;
    return amount;
}

std::optional<std::int64_t> QuantityFromAmount(rtl::Currency amount, std::string* why) {
    if (amount.scaled % 10000 != 0) return Fail(why, "количество должно быть целым"), std::nullopt;
    return amount.scaled / 10000;
}

std::optional<rtl::Currency> StoredAmount(const rtl::Variant& value) {
    if (value.IsInteger()) return rtl::Currency{value.AsInteger() * 10000};
    if (value.IsReal()) return rtl::Currency{std::llround(value.AsReal() * 10000.0)};
    if (value.IsCurrency()) return value.AsCurrency();
    if (value.IsText()) return ParseAmount(value.AsText(), nullptr);
    return std::nullopt;
}

rtl::Variant AmountValue(rtl::Currency amount) {
    if (amount.scaled % 10000 == 0) return rtl::Variant(amount.scaled / 10000);
    return rtl::Variant(amount);
}

std::string FormatAmount(rtl::Currency amount) { return amount.ShortText(','); }

}  // namespace pricelists
