#include "ado/text/text.h"

#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/ucoleitr.h>
#include <unicode/uset.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <memory>

namespace ado::text {

namespace {

struct CollatorCloser {
    void operator()(UCollator* c) const { ucol_close(c); }
};
using Collator = std::unique_ptr<UCollator, CollatorCloser>;

// Code points below this bound are folded through a table and may take the fast
// comparison; beyond it ICU is asked each time. 0x460 covers ASCII and the
// basic Cyrillic block.
constexpr char32_t kTableLimit = 0x460;

// The collator and a table derived from it once per process.
//
// The fast comparison: ICU's collator is correct but slow (~10x a byte compare),
// and ORDER BY on a large category compares millions of times. Most shop text
// is ASCII and basic Cyrillic, and for those characters (checked below, not
// assumed) each character carries exactly one primary weight and starts no
// contraction. For such text the first primary difference decides the order,
// so comparing characters by their primary rank gives ICU's answer; when the
// letters are the same (case or Ё/Е differs) or anything else shows up, ICU
// decides.
struct Tables {
    Collator collator;
    std::array<std::uint16_t, kTableLimit> rank{};  // 0: not on the fast path

    Tables() {
        UErrorCode status = U_ZERO_ERROR;
        collator.reset(ucol_open("ru", &status));
        if (U_FAILURE(status)) {
            // Without collation data ICU still offers the root order; without a
            // collator at all, Compare falls back to bytes.
            collator.reset();
            return;
        }
        std::vector<char32_t> candidates;
        for (char32_t c = 0x20; c < 0x7F; ++c) candidates.push_back(c);
        for (char32_t c = 0x400; c < kTableLimit; ++c) candidates.push_back(c);
        std::erase_if(candidates, [this](char32_t c) { return PrimaryCount(c) != 1; });
        ExcludeContractionStarters(candidates);

        Collator primary(ucol_open("ru", &status));
        if (U_FAILURE(status)) return;
        ucol_setStrength(primary.get(), UCOL_PRIMARY);
        auto order = [&](char32_t a, char32_t b) {
            UChar ua = static_cast<UChar>(a), ub = static_cast<UChar>(b);
            return ucol_strcoll(primary.get(), &ua, 1, &ub, 1);
        };
        std::sort(candidates.begin(), candidates.end(), [&](char32_t a, char32_t b) { return order(a, b) < 0; });
        std::uint16_t next = 0;
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            if (i == 0 || order(candidates[i - 1], candidates[i]) != 0) ++next;
            rank[candidates[i]] = next;
        }
    }

    int PrimaryCount(char32_t c) const {
        UErrorCode status = U_ZERO_ERROR;
        UChar unit = static_cast<UChar>(c);
        UCollationElements* elements = ucol_openElements(collator.get(), &unit, 1, &status);
        if (U_FAILURE(status)) return 0;
        int count = 0;
        for (int32_t ce; (ce = ucol_next(elements, &status)) != UCOL_NULLORDER && U_SUCCESS(status);)
            if (ucol_primaryOrder(ce) != 0) ++count;
        ucol_closeElements(elements);
        return U_SUCCESS(status) ? count : 0;
    }

    // A contraction made only of candidates would change the weights of its
    // first character in a way the per-character ranks cannot see. (Those ending
    // in a combining mark are harmless: the mark is no candidate, so ICU is
    // asked whenever one follows the character that decides.)
    void ExcludeContractionStarters(std::vector<char32_t>& candidates) const {
        UErrorCode status = U_ZERO_ERROR;
        USet* contractions = uset_openEmpty();
        ucol_getContractionsAndExpansions(collator.get(), contractions, nullptr, false, &status);
        const auto isCandidate = [&](UChar32 c) {
            return std::binary_search(candidates.begin(), candidates.end(), static_cast<char32_t>(c));
        };
        std::vector<char32_t> starters;
        UChar buffer[32];
        for (int32_t i = 0; U_SUCCESS(status) && i < uset_getItemCount(contractions); ++i) {
            UChar32 start, end;
            int32_t length = uset_getItem(contractions, i, &start, &end, buffer, 32, &status);
            if (length <= 0) continue;  // a range, not a string
            bool allCandidates = true;
            UChar32 first = -1;
            for (int32_t k = 0; k < length;) {
                UChar32 c;
                U16_NEXT(buffer, k, length, c);
                if (first < 0) first = c;
                allCandidates = allCandidates && isCandidate(c);
            }
            if (allCandidates) starters.push_back(static_cast<char32_t>(first));
        }
        uset_close(contractions);
        std::erase_if(candidates, [&](char32_t c) { return std::find(starters.begin(), starters.end(), c) != starters.end(); });
    }
};

const Tables& GetTables() {
    static const Tables tables;
    return tables;
}

// The code point at `i`, advancing `i` past it. ASCII and two-byte sequences
// (Cyrillic) are decoded inline; the rest through ICU.
inline char32_t Decode(std::string_view s, std::size_t& i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
        ++i;
        return c;
    }
    if ((c & 0xE0) == 0xC0 && c >= 0xC2 && i + 1 < s.size() && (static_cast<unsigned char>(s[i + 1]) & 0xC0) == 0x80) {
        const char32_t cp = (static_cast<char32_t>(c & 0x1F) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3F);
        i += 2;
        return cp;
    }
    UChar32 cp;
    U8_NEXT_OR_FFFD(reinterpret_cast<const uint8_t*>(s.data()), i, s.size(), cp);
    return static_cast<char32_t>(cp);
}

// Simple case folding, through a table below U+0800 (made once, without the
// collator: folding needs no collation data).
char32_t Fold(char32_t c) {
    static const auto table = [] {
        std::array<char32_t, 0x800> fold{};
        for (char32_t k = 0; k < fold.size(); ++k)
            fold[k] = static_cast<char32_t>(u_foldCase(static_cast<UChar32>(k), U_FOLD_CASE_DEFAULT));
        return fold;
    }();
    return c < table.size() ? table[c] : static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT));
}

int CompareWithIcu(const Tables& t, std::string_view a, std::string_view b) {
    UErrorCode status = U_ZERO_ERROR;
    if (t.collator) {
        UCollationResult r = ucol_strcollUTF8(t.collator.get(), a.data(), static_cast<int32_t>(a.size()), b.data(),
                                              static_cast<int32_t>(b.size()), &status);
        if (U_SUCCESS(status)) return r;
    }
    return a.compare(b);
}

void AppendUtf8(std::string& out, char32_t c) {
    char bytes[U8_MAX_LENGTH];
    std::int32_t length = 0;
    UBool failed = false;
    U8_APPEND(reinterpret_cast<uint8_t*>(bytes), length, U8_MAX_LENGTH, static_cast<UChar32>(c), failed);
    if (failed) return;
    out.append(bytes, static_cast<std::size_t>(length));
}

std::uint16_t Rank(const Tables& t, char32_t c) { return c < kTableLimit ? t.rank[c] : 0; }

// Whether the character at `i` (if any) keeps the preceding one's weight as it
// is: the end of the text, or a character of the fast path.
bool EndsCleanly(const Tables& t, std::string_view s, std::size_t i) {
    if (i == s.size()) return true;
    return Rank(t, Decode(s, i)) != 0;
}

// Whether `utf8` is made of ASCII and the Cyrillic block (U+0400 to U+04FF)
// alone, well formed: there full case folding maps each character to one, as
// simple folding does.
bool FoldsOneToOne(std::string_view utf8) {
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) continue;
        if (c < 0xD0 || c > 0xD3 || i + 1 == utf8.size() || (static_cast<unsigned char>(utf8[i + 1]) & 0xC0) != 0x80)
            return false;
        ++i;
    }
    return true;
}

// Full case folding through ICU: UTF-16 there and back.
std::string FoldCaseThroughIcu(std::string_view utf8) {
    UErrorCode status = U_ZERO_ERROR;
    std::u16string wide(utf8.size() + 1, u'\0');
    int32_t wideLength = 0;
    u_strFromUTF8WithSub(wide.data(), static_cast<int32_t>(wide.size()), &wideLength, utf8.data(),
                         static_cast<int32_t>(utf8.size()), 0xFFFD, nullptr, &status);
    if (U_FAILURE(status)) return std::string(utf8);
    wide.resize(static_cast<std::size_t>(wideLength));
    // Full folding may lengthen the text (ß -> ss): ask for the size first.
    std::u16string folded(wide.size() * 3 + 1, u'\0');
    int32_t foldedLength = u_strFoldCase(folded.data(), static_cast<int32_t>(folded.size()), wide.data(), wideLength,
                                         U_FOLD_CASE_DEFAULT, &status);
    if (U_FAILURE(status)) return std::string(utf8);
    std::string out(static_cast<std::size_t>(foldedLength) * 3, '\0');
    int32_t outLength = 0;
    u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &outLength, folded.data(), foldedLength, &status);
    if (U_FAILURE(status)) return std::string(utf8);
    out.resize(static_cast<std::size_t>(outLength));
    return out;
}

}  // namespace

std::string FoldCase(std::string_view utf8) {
    std::string out;
    AppendFoldCase(utf8, out);
    return out;
}

void AppendFoldCase(std::string_view utf8, std::string& out) {
    // Names, headers and the shop's own text: the table of the fast path, not
    // three conversions through ICU.
    if (FoldsOneToOne(utf8)) return AppendFoldSimple(utf8, out);
    out += FoldCaseThroughIcu(utf8);
}

int Compare(std::string_view a, std::string_view b) {
    const Tables& t = GetTables();
    // Skip the bytes both texts share: equal text has equal weights, so the
    // order is decided where they part, as long as the character before that
    // point cannot join what follows it (it is on the fast path).
    std::size_t i = static_cast<std::size_t>(
        std::mismatch(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(std::min(a.size(), b.size())), b.begin()).first -
        a.begin());
    if (i == a.size() && i == b.size()) return 0;  // the same bytes
    // Back to a character start. Below i both texts hold the same bytes, but at
    // i one of them may have ended (a prefix of the other, or both equal): its
    // byte there is read from the text that goes on, never past either's end.
    const auto byteAt = [&](std::size_t k) {
        return static_cast<unsigned char>(k < a.size() ? a[k] : k < b.size() ? b[k] : 0);
    };
    while (i > 0 && (byteAt(i) & 0xC0) == 0x80) --i;
    if (i > 0) {
        std::size_t last = i - 1;
        while (last > 0 && (static_cast<unsigned char>(a[last]) & 0xC0) == 0x80) --last;
        if (Rank(t, Decode(a, last)) == 0) return CompareWithIcu(t, a, b);
    }
    std::size_t j = i;
    while (i < a.size() && j < b.size()) {
        const std::uint16_t ra = Rank(t, Decode(a, i));
        const std::uint16_t rb = Rank(t, Decode(b, j));
        if (ra == 0 || rb == 0) return CompareWithIcu(t, a, b);
        if (ra != rb) {
            // A combining mark after either character could change its weight.
            if (!EndsCleanly(t, a, i) || !EndsCleanly(t, b, j)) return CompareWithIcu(t, a, b);
            return ra < rb ? -1 : 1;
        }
    }
    if (i == a.size() && j == b.size()) return CompareWithIcu(t, a, b);  // same letters: accents and case decide
    // One text is the other's beginning: the longer one has more letters and
    // sorts after, unless what follows is something only ICU can weigh.
    if (i == a.size()) return Rank(t, Decode(b, j)) != 0 ? -1 : CompareWithIcu(t, a, b);
    return Rank(t, Decode(a, i)) != 0 ? 1 : CompareWithIcu(t, a, b);
}

char32_t FoldCodePoint(char32_t c) { return Fold(c); }

std::string FoldSimple(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    AppendFoldSimple(utf8, out);
    return out;
}

void AppendFoldSimple(std::string_view utf8, std::string& out) {
    // Written through a pointer into room made once: folding is done for every
    // name of a category, and a check of capacity per byte shows.
    const std::size_t start = out.size();
    out.resize(start + utf8.size() * 2 + 4);
    char* to = out.data() + start;
    char* const end = out.data() + out.size();
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {  // ASCII folds in place
            *to++ = static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
            ++i;
            continue;
        }
        const char32_t folded = Fold(Decode(utf8, i));
        if (folded < 0x800 && folded >= 0x80) {
            *to++ = static_cast<char>(0xC0 | (folded >> 6));
            *to++ = static_cast<char>(0x80 | (folded & 0x3F));
        } else if (end - to >= 8) {
            std::string piece;
            AppendUtf8(piece, folded);
            for (char b : piece) *to++ = b;
        } else {  // longer than the room made: finish the slow way
            out.resize(static_cast<std::size_t>(to - out.data()));
            AppendUtf8(out, folded);
            AppendFoldSimple(utf8.substr(i), out);
            return;
        }
    }
    out.resize(static_cast<std::size_t>(to - out.data()));
}

bool AppendPrimaryKey(std::string_view utf8, std::string& out) {
    const Tables& t = GetTables();
    if (!t.collator) return false;
    const std::size_t start = out.size();
    out.resize(start + utf8.size() * 2);  // at most one character per byte
    char* to = out.data() + start;
    for (std::size_t i = 0; i < utf8.size();) {
        const std::uint16_t rank = Rank(t, Decode(utf8, i));
        if (rank == 0) {
            out.resize(start);
            return false;
        }
        *to++ = static_cast<char>(rank >> 8);
        *to++ = static_cast<char>(rank & 0xFF);
    }
    out.resize(static_cast<std::size_t>(to - out.data()));
    return true;
}

std::string SortKey(std::string_view utf8) {
    const Tables& t = GetTables();
    if (!t.collator) return std::string(utf8);  // Compare falls back to bytes too
    UErrorCode status = U_ZERO_ERROR;
    thread_local std::u16string wide;
    wide.resize(utf8.size() + 1);
    int32_t wideLength = 0;
    u_strFromUTF8WithSub(wide.data(), static_cast<int32_t>(wide.size()), &wideLength, utf8.data(),
                         static_cast<int32_t>(utf8.size()), 0xFFFD, nullptr, &status);
    if (U_FAILURE(status)) return std::string(utf8);
    std::string key(static_cast<std::size_t>(wideLength) * 4 + 16, '\0');
    int32_t needed = ucol_getSortKey(t.collator.get(), wide.data(), wideLength,
                                     reinterpret_cast<uint8_t*>(key.data()), static_cast<int32_t>(key.size()));
    if (needed > static_cast<int32_t>(key.size())) {
        key.resize(static_cast<std::size_t>(needed));
        needed = ucol_getSortKey(t.collator.get(), wide.data(), wideLength, reinterpret_cast<uint8_t*>(key.data()),
                                 needed);
    }
    // The key ends with a NUL that takes no part in the order.
    key.resize(needed > 0 ? static_cast<std::size_t>(needed - 1) : 0);
    return key;
}

namespace {

// Reads a LIKE pattern: `step(kind, c)` for each position, c the folded
// character of a literal one. A run of `%` is one step.
template <class Step>
void ReadLikePattern(std::string_view pattern, char32_t escape, Step step) {
    bool afterRun = false;
    for (std::size_t i = 0; i < pattern.size();) {
        char32_t c = Decode(pattern, i);
        const bool run = c == U'%' && !(escape != 0 && c == escape && i < pattern.size());
        if (escape != 0 && c == escape && i < pattern.size()) {
            step(LikeStep::Kind::Chars, Fold(Decode(pattern, i)));
        } else if (c == U'%') {
            if (!afterRun) step(LikeStep::Kind::AnyRun, 0);
        } else if (c == U'_') {
            step(LikeStep::Kind::OneChar, 0);
        } else {
            step(LikeStep::Kind::Chars, Fold(c));
        }
        afterRun = run;
    }
}

// Every code point by its simple case folding, for those whose folding is
// another code point: built once, on first use (one pass over Unicode).
const std::vector<std::pair<char32_t, char32_t>>& FoldedFrom() {
    static const auto pairs = [] {
        std::vector<std::pair<char32_t, char32_t>> v;  // (folded, original)
        for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
            const UChar32 f = u_foldCase(c, U_FOLD_CASE_DEFAULT);
            if (f != c) v.emplace_back(static_cast<char32_t>(f), static_cast<char32_t>(c));
        }
        std::sort(v.begin(), v.end());
        return v;
    }();
    return pairs;
}

}  // namespace

LikePattern::LikePattern(std::string_view pattern, char32_t escape) {
    ReadLikePattern(pattern, escape, [this](LikeStep::Kind kind, char32_t c) {
        tokens_.push_back(kind == LikeStep::Kind::AnyRun ? kAnyRun : kind == LikeStep::Kind::OneChar ? kOneChar : c);
    });
}

std::vector<LikeStep> LikeSteps(std::string_view pattern, char32_t escape) {
    std::vector<LikeStep> steps;
    const auto& from = FoldedFrom();
    ReadLikePattern(pattern, escape, [&](LikeStep::Kind kind, char32_t c) {
        LikeStep step{kind, {}};
        if (kind == LikeStep::Kind::Chars) {
            step.chars.push_back(c);
            for (auto it = std::lower_bound(from.begin(), from.end(), std::pair<char32_t, char32_t>(c, 0));
                 it != from.end() && it->first == c; ++it)
                step.chars.push_back(it->second);
        }
        steps.push_back(std::move(step));
    });
    return steps;
}

bool LikePattern::Matches(std::string_view value) const {
    // The folded value goes to a buffer reused across calls: LIKE runs once per
    // row and must not allocate each time.
    thread_local std::vector<char32_t> text;
    text.clear();
    for (std::size_t i = 0; i < value.size();) text.push_back(Fold(Decode(value, i)));
    return MatchesCodePoints(text);
}

bool LikePattern::MatchesFolded(std::string_view folded) const {
    thread_local std::vector<char32_t> text;
    text.clear();
    for (std::size_t i = 0; i < folded.size();) text.push_back(Decode(folded, i));
    return MatchesCodePoints(text);
}

std::optional<std::string> LikePattern::Infix() const {
    const std::size_t m = tokens_.size();
    if (m == 0 || tokens_.front() != kAnyRun || tokens_.back() != kAnyRun) return std::nullopt;
    std::string infix;
    for (std::size_t k = 1; k + 1 < m; ++k) {
        if (tokens_[k] == kAnyRun || tokens_[k] == kOneChar) return std::nullopt;
        AppendUtf8(infix, tokens_[k]);
    }
    return infix;
}

bool LikePattern::MatchesCodePoints(const std::vector<char32_t>& text) const {
    // Wildcard matching with backtracking to the last `%` only: a later `%`
    // can always absorb what an earlier one would have, so one mark suffices.
    const std::size_t n = text.size(), m = tokens_.size();
    std::size_t ti = 0, pi = 0;
    std::size_t starP = m, starT = 0;
    while (ti < n) {
        if (pi < m && (tokens_[pi] == kOneChar || tokens_[pi] == text[ti])) {
            ++ti;
            ++pi;
        } else if (pi < m && tokens_[pi] == kAnyRun) {
            starP = pi++;
            starT = ti;
        } else if (starP != m) {
            pi = starP + 1;
            ti = ++starT;
        } else {
            return false;
        }
    }
    while (pi < m && tokens_[pi] == kAnyRun) ++pi;
    return pi == m;
}

}  // namespace ado::text
