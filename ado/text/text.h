#pragma once
// The text rules of the data layer, ICU behind them: case folding for names and
// LIKE, and the Russian dictionary order for ORDER BY and Sort.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ado::text {

// Full Unicode case folding (ICU u_strFoldCase) of UTF-8 text. Names of tables
// and columns are compared through it, so "АКУСТИКА" finds "Акустика".
std::string FoldCase(std::string_view utf8);
// The same, appended to `out`.
void AppendFoldCase(std::string_view utf8, std::string& out);

// Russian dictionary order (ICU collator "ru"): letters first regardless of case
// and of the diaeresis (Ё with Е), then the diaeresis, then lower case before
// upper. Returns <0, 0 or >0. Malformed UTF-8 compares as U+FFFD.
int Compare(std::string_view a, std::string_view b);

// A key whose byte order (memcmp, shorter first on a tie) is the order of
// Compare: sorting many texts by their keys costs one collation per text
// instead of one per comparison.
std::string SortKey(std::string_view utf8);

// Unicode simple case folding of UTF-8 text, one character to one character,
// malformed UTF-8 as U+FFFD: the value as LikePattern compares it. A text
// folded once matches through LikePattern::MatchesFolded without folding again.
std::string FoldSimple(std::string_view utf8);
// The same, appended to `out`.
void AppendFoldSimple(std::string_view utf8, std::string& out);
// Simple case folding of one code point: what FoldSimple does to each.
char32_t FoldCodePoint(char32_t c);

// For text made only of characters that each carry one primary weight of
// their own (ASCII and basic Cyrillic, as the collator says at start):
// appends their primary ranks to `out`, two bytes each, most significant
// first, and returns true. Of two such texts, the one whose key is smaller
// in byte order (memcmp, shorter first on a tie) is the smaller for Compare;
// equal keys leave it to Compare (letter case, Ё and Е). Returns false, with
// `out` of its old size, for any other text.
bool AppendPrimaryKey(std::string_view utf8, std::string& out);

// A LIKE pattern, folded once and matched against many values. `%` matches any
// run of characters, `_` exactly one character (not one byte), `escape` (0 for
// none) makes the character after it literal. Letter case is ignored through
// Unicode simple case folding: one character folds to one character, so `_`
// keeps meaning one character of the value as written.
// One position of a LIKE pattern as LikePattern reads it: a run of any
// characters, exactly one character, or one of `chars` (every code point whose
// simple case folding is that of the pattern's character, the folded one
// first). For engines that match patterns themselves.
struct LikeStep {
    enum class Kind { AnyRun, OneChar, Chars };
    Kind kind;
    std::u32string chars;
};
std::vector<LikeStep> LikeSteps(std::string_view pattern, char32_t escape);

class LikePattern {
public:
    LikePattern(std::string_view pattern, char32_t escape);
    bool Matches(std::string_view value) const;
    // Matches(v) for a value given as FoldSimple(v).
    bool MatchesFolded(std::string_view folded) const;
    // When the pattern is `%text%` (no `_`, one literal run), FoldSimple of
    // that text ("" for a pattern of `%` only): a value matches exactly when
    // its folded form contains it.
    std::optional<std::string> Infix() const;

private:
    bool MatchesCodePoints(const std::vector<char32_t>& text) const;

    // Folded code points; kAnyRun and kOneChar stand for the wildcards.
    static constexpr char32_t kAnyRun = 0xFFFFFFFF;
    static constexpr char32_t kOneChar = 0xFFFFFFFE;
    std::vector<char32_t> tokens_;
};

}  // namespace ado::text
