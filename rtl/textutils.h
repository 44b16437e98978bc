#pragma once
// Small text helpers for names, settings and connection strings: ASCII only,
// on purpose (letter case of user text goes through ado/text/text.h).

#include <cctype>
#include <string>
#include <string_view>

namespace rtl {

// The part of `s` without the blanks, tabs and line ends around it.
inline std::string_view TrimmedView(std::string_view s) {
    const auto begin = s.find_first_not_of(" \t\r\n");
    if (begin == std::string_view::npos) return {};
    return s.substr(begin, s.find_last_not_of(" \t\r\n") - begin + 1);
}

// `s` without the blanks, tabs and line ends around it.
inline std::string Trim(std::string_view s) { return std::string(TrimmedView(s)); }

// `s` with A-Z made a-z; every other byte as it is.
inline std::string AsciiLower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace rtl
