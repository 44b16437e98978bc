/*
 * Splits SQL text into tokens that carry byte offsets, then answers questions about the text or
 * rewrites it from those offsets. Scanner hands out one token per call until End; the functions
 * below loop over it directly or take the list from SignificantTokens, which drops spaces and
 * comments. The rewriting functions never rebuild SQL from tokens: they copy the stretches of the
 * original between edits, so whitespace, comments and literals come through as written. Nothing is
 * kept between calls.
 */
#include "ado/sql_scan.h"

#include <algorithm>
#include <cctype>

namespace ado::sql {

namespace {

enum class Kind { Space, Word, QuotedName, Literal, Parameter, Punct, End };

struct Token {
    Kind kind;
    std::size_t begin, end;
};

// Bytes from 0x80 up count, so a UTF-8 name in Cyrillic stays one token. The parameter is unsigned
// because std::isalnum is undefined for a negative char.
bool IsWordByte(unsigned char c) { return std::isalnum(c) || c == '_' || c == '$' || c >= 0x80; }

// SQLite's lexical rules as far as they matter here.
class Scanner {
public:
    explicit Scanner(std::string_view sql) : s_(sql) {}

    // Reads the token at pos_ and moves past it. Each branch but End advances at least one byte,
    // so a loop until End finishes. Numbers come out as words: 12 is a Word, 1.5 is Word, Punct,
    // Word.
    Token Next() {
        const std::size_t begin = pos_;
        if (pos_ >= s_.size()) return {Kind::End, begin, begin};
        const unsigned char c = static_cast<unsigned char>(s_[pos_]);
        if (std::isspace(c)) {
            while (pos_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[pos_]))) ++pos_;
            return {Kind::Space, begin, pos_};
        }
        // Comments must be recognised before quotes and markers, or an apostrophe inside one would
        // open a literal.
        if (c == '-' && At(1) == '-') {
            auto lineEnd = s_.find('\n', pos_);
            pos_ = lineEnd == std::string_view::npos ? s_.size() : lineEnd;
            return {Kind::Space, begin, pos_};
        }
        if (c == '/' && At(1) == '*') {
            auto close = s_.find("*/", pos_ + 2);
            pos_ = close == std::string_view::npos ? s_.size() : close + 2;
            return {Kind::Space, begin, pos_};
        }
        if (c == '\'') return Quoted('\'', Kind::Literal);
        if (c == '"') return Quoted('"', Kind::QuotedName);
        if (c == '`') return Quoted('`', Kind::QuotedName);
        if (c == '[') return Quoted(']', Kind::QuotedName);
        // The token keeps its marker, which callers test to accept only the colon form. A marker
        // with no word byte after it falls through to Punct.
        if ((c == ':' || c == '@' || c == '$') && pos_ + 1 < s_.size() && IsWordByte(static_cast<unsigned char>(s_[pos_ + 1]))) {
            ++pos_;
            while (pos_ < s_.size() && IsWordByte(static_cast<unsigned char>(s_[pos_]))) ++pos_;
            return {Kind::Parameter, begin, pos_};
        }
        if (IsWordByte(c) && c != '$') {
            while (pos_ < s_.size() && IsWordByte(static_cast<unsigned char>(s_[pos_]))) ++pos_;
            return {Kind::Word, begin, pos_};
        }
        ++pos_;
        return {Kind::Punct, begin, pos_};
    }

private:
    char At(std::size_t ahead) const { return pos_ + ahead < s_.size() ? s_[pos_ + ahead] : '\0'; }

    // A quoted run; the closing quote doubled stands for itself. An unclosed one
    // runs to the end (SQLite will report it).
    Token Quoted(char close, Kind kind) {
        const std::size_t begin = pos_++;
        while (pos_ < s_.size()) {
            if (s_[pos_] == close) {
                // In 'it''s' the quote after t is followed by another, so both are stepped over
                // and the run ends at the last one. A bracketed name has no doubling and stops at
                // its first ].
                if (close != ']' && pos_ + 1 < s_.size() && s_[pos_ + 1] == close) {
                    pos_ += 2;
                    continue;
                }
                ++pos_;
                break;
            }
            ++pos_;
        }
        return {kind, begin, pos_};
    }

    std::string_view s_;
    std::size_t pos_ = 0;
};

// Only `word` is folded to upper case, so `keyword` must already be upper case or nothing
// containing letters will match.
bool KeywordIs(std::string_view word, std::string_view keyword) {
    return word.size() == keyword.size() &&
           std::equal(word.begin(), word.end(), keyword.begin(),
                      [](char a, char b) { return std::toupper(static_cast<unsigned char>(a)) == b; });
}

bool IsAnyKeyword(std::string_view word, std::initializer_list<std::string_view> keywords) {
    return std::any_of(keywords.begin(), keywords.end(), [&](std::string_view k) { return KeywordIs(word, k); });
}

// Needs a non-empty piece starting with its opening quote; the closing one may be absent. Each
// doubled pair gives one character, so "a""b" becomes a"b.
std::string Unquote(std::string_view quoted) {
    const char close = quoted.front() == '[' ? ']' : quoted.front();
    std::string_view body = quoted.substr(1);
    if (!body.empty() && body.back() == close) body.remove_suffix(1);
    std::string name;
    for (std::size_t i = 0; i < body.size(); ++i) {
        name += body[i];
        if (close != ']' && body[i] == close && i + 1 < body.size() && body[i + 1] == close) ++i;
    }
    return name;
}

std::vector<Token> SignificantTokens(std::string_view sql, bool& hadComment) {
    std::vector<Token> tokens;
    hadComment = false;
    Scanner scanner(sql);
    for (Token t = scanner.Next(); t.kind != Kind::End; t = scanner.Next()) {
        // A Space token that starts with anything but whitespace is a comment.
        if (t.kind != Kind::Space) tokens.push_back(t);
        else if (!std::isspace(static_cast<unsigned char>(sql[t.begin]))) hadComment = true;
    }
    return tokens;
}

}  // namespace

bool SameIdentifier(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
           });
}

std::optional<TableQuery> ReadTableQuery(std::string_view sql) {
    bool hadComment = false;
    std::vector<Token> tokens = SignificantTokens(sql, hadComment);
    if (hadComment) return std::nullopt;
    const auto text = [&](std::size_t i) { return sql.substr(tokens[i].begin, tokens[i].end - tokens[i].begin); };
    if (!tokens.empty() && tokens.back().kind == Kind::Punct && text(tokens.size() - 1) == ";") tokens.pop_back();
    std::size_t i = 0;
    // These three helpers move i only on a match, so a chain joined with || stops at the first
    // token that does not fit.
    const auto keyword = [&](std::string_view k) {
        if (i < tokens.size() && tokens[i].kind == Kind::Word && IsKeyword(text(i), k)) return ++i, true;
        return false;
    };
    const auto punct = [&](std::string_view p) {
        if (i < tokens.size() && tokens[i].kind == Kind::Punct && text(i) == p) return ++i, true;
        return false;
    };
    const auto name = [&](std::string& out) {
        if (i >= tokens.size()) return false;
        if (tokens[i].kind == Kind::Word) out = std::string(text(i));
        else if (tokens[i].kind == Kind::QuotedName) out = Unquote(text(i));
        else return false;
        return ++i, true;
    };
    TableQuery query;
    if (!keyword("SELECT") || !punct("*") || !keyword("FROM") || !name(query.table)) return std::nullopt;
    if (i == tokens.size()) return query;
    std::string orderColumn;
    if (!keyword("WHERE") || !name(query.column) || !keyword("LIKE")) return std::nullopt;
    if (i >= tokens.size() || tokens[i].kind != Kind::Parameter || sql[tokens[i].begin] != ':') return std::nullopt;
    query.parameter = std::string(text(i).substr(1));
    ++i;
    if (!keyword("ORDER") || !keyword("BY") || !name(orderColumn)) return std::nullopt;
    // The result is dropped because ASC is optional. A DESC stays unread and fails the
    // end-of-tokens test that follows.
    keyword("ASC");
    if (i != tokens.size() || !SameIdentifier(query.column, orderColumn)) return std::nullopt;
    return query;
}

// Walks the tokens once, noting where the expression of a term ends, and splices the clause in
// afterwards. With collation x, ORDER BY a DESC, b notes the ends of a and b and gives ORDER BY a
// COLLATE x DESC, b COLLATE x.
std::string CollateOrderBy(std::string_view sql, std::string_view collation) {
    bool hadComment = false;
    const std::vector<Token> tokens = SignificantTokens(sql, hadComment);
    const auto text = [&](std::size_t i) { return sql.substr(tokens[i].begin, tokens[i].end - tokens[i].begin); };
    const auto isPunct = [&](std::size_t i, std::string_view p) {
        return i < tokens.size() && tokens[i].kind == Kind::Punct && text(i) == p;
    };
    const auto isWord = [&](std::size_t i, std::initializer_list<std::string_view> words) {
        return i < tokens.size() && tokens[i].kind == Kind::Word && IsAnyKeyword(text(i), words);
    };
    const std::string clause = " COLLATE " + std::string(collation);
    // Must stay in ascending order: the copying loop at the end subtracts the previous position
    // from the next.
    std::vector<std::size_t> inserts;  // byte positions
    // For each open ORDER BY list: the paren depth it sits at.
    std::vector<int> orderDepths;
    int depth = 0;
    bool termHasCollate = false;
    std::size_t termEnd = 0;  // end of the last token of the current term's expression
    bool inTerm = false;
    const auto closeTerm = [&] {
        if (inTerm && !termHasCollate) inserts.push_back(termEnd);
        inTerm = false;
        termHasCollate = false;
    };
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        // Tokens count towards a list only at its own depth, so the comma in coalesce(a, b) does
        // not split a term.
        const bool inOrder = !orderDepths.empty() && orderDepths.back() == depth;
        if (isWord(i, {"ORDER"}) && isWord(i + 1, {"BY"})) {
            if (inOrder) closeTerm();
            orderDepths.push_back(depth);
            ++i;
            continue;
        }
        if (isPunct(i, "(")) {
            if (inOrder) inTerm = true, termEnd = tokens[i].end;
            ++depth;
            continue;
        }
        if (isPunct(i, ")")) {
            // The parenthesis that ends a subquery or window also ends its list, which has to be
            // popped while depth still matches its entry.
            if (inOrder) closeTerm(), orderDepths.pop_back();
            --depth;
            // Back at the list's depth, the term now reaches past the parenthesis: lower(name)
            // gets its clause after the ) and not after lower(.
            if (!orderDepths.empty() && orderDepths.back() == depth) termEnd = tokens[i].end;
            continue;
        }
        if (!inOrder) continue;
        if (isPunct(i, ",")) {
            closeTerm();
            continue;
        }
        // These end a list without a parenthesis. Were the term not closed here, termEnd would run
        // on and the clause would land after LIMIT 10 instead of before LIMIT.
        if (isPunct(i, ";") || isWord(i, {"LIMIT", "UNION", "EXCEPT", "INTERSECT", "WINDOW", "ROWS", "RANGE", "GROUPS"})) {
            closeTerm();
            orderDepths.pop_back();
            continue;
        }
        if (isWord(i, {"ASC", "DESC", "NULLS"})) {
            // A collation has to stand before the direction, so the position is noted now; the
            // flag set next keeps closeTerm from adding a second one at the comma or the end.
            if (inTerm && !termHasCollate) inserts.push_back(termEnd);
            termHasCollate = true;  // the expression has ended
            if (isWord(i, {"NULLS"}) && i + 1 < tokens.size()) ++i;  // FIRST or LAST
            continue;
        }
        if (isWord(i, {"COLLATE"})) {
            termHasCollate = true;
            if (i + 1 < tokens.size()) ++i;
            continue;
        }
        if (!termHasCollate) {
            inTerm = true;
            termEnd = tokens[i].end;
        }
    }
    if (!orderDepths.empty() && orderDepths.back() == depth) closeTerm();

    std::string out;
    std::size_t copied = 0;
    // Each position is the end of a token, so the clause goes in front of a trailing comment
    // instead of disappearing into it.
    for (std::size_t at : inserts) {
        out.append(sql.substr(copied, at - copied));
        out += clause;
        copied = at;
    }
    out.append(sql.substr(copied));
    return out;
}

std::vector<std::string> ParameterNames(std::string_view sql) {
    std::vector<std::string> names;
    Scanner scanner(sql);
    for (Token t = scanner.Next(); t.kind != Kind::End; t = scanner.Next()) {
        if (t.kind != Kind::Parameter || sql[t.begin] != ':') continue;
        std::string name(sql.substr(t.begin + 1, t.end - t.begin - 1));
        // Names are compared exactly, so :Id and :id give two entries.
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
    }
    return names;
}

std::vector<Piece> Pieces(std::string_view sql) {
    std::vector<Piece> pieces;
    Scanner scanner(sql);
    for (Token t = scanner.Next(); t.kind != Kind::End; t = scanner.Next()) {
        PieceKind kind;
        switch (t.kind) {
        case Kind::Word: kind = PieceKind::Word; break;
        case Kind::QuotedName: kind = PieceKind::QuotedName; break;
        case Kind::Literal: kind = PieceKind::Literal; break;
        case Kind::Parameter: kind = PieceKind::Parameter; break;
        case Kind::Punct: kind = PieceKind::Punct; break;
        // Moves on to the next token, so a space never reaches push_back with `kind` unset.
        default: continue;
        }
        pieces.push_back({kind, t.begin, t.end});
    }
    return pieces;
}

bool IsKeyword(std::string_view word, std::string_view keyword) { return KeywordIs(word, keyword); }

std::string Unquoted(std::string_view piece) {
    // The empty test comes first because front() on an empty view is undefined.
    if (piece.empty() || std::string_view("\"`['").find(piece.front()) == std::string_view::npos) return std::string(piece);
    return Unquote(piece);
}

std::string QuoteIdentifier(std::string_view name) {
    std::string quoted = "\"";
    for (char c : name) {
        quoted += c;
        if (c == '"') quoted += '"';
    }
    return quoted + "\"";
}

// Keeps one flag, expectTable, saying that the next token may be a table name, and offers that
// name unquoted to `resolve`. If Goods resolves to goods, SELECT * FROM Goods g becomes SELECT *
// FROM "goods" g.
std::string ReplaceTableNames(std::string_view sql,
                              const std::function<std::optional<std::string>(const std::string& name)>& resolve) {
    std::vector<Token> tokens;
    Scanner scanner(sql);
    for (Token t = scanner.Next(); t.kind != Kind::End; t = scanner.Next())
        if (t.kind != Kind::Space) tokens.push_back(t);
    const auto text = [&](const Token& t) { return sql.substr(t.begin, t.end - t.begin); };
    const auto isPunct = [&](std::size_t i, char c) {
        return i < tokens.size() && tokens[i].kind == Kind::Punct && sql[tokens[i].begin] == c;
    };

    std::string out;
    std::size_t copied = 0;
    int depth = 0;
    int fromDepth = -1;  // paren depth of the FROM list being read, -1 outside one
    bool expectTable = false;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        if (isPunct(i, '(')) {
            ++depth;
            expectTable = false;
            continue;
        }
        if (isPunct(i, ')')) {
            if (depth == fromDepth) fromDepth = -1;
            --depth;
            continue;
        }
        if (isPunct(i, ',')) {
            // Comparing depths leaves out the commas in f(1, 2), and the -1 leaves out those of a
            // select list.
            expectTable = depth == fromDepth;
            continue;
        }
        if (t.kind == Kind::Word && IsAnyKeyword(text(t), {"FROM", "JOIN"})) {
            expectTable = true;
            fromDepth = depth;
            continue;
        }
        if (t.kind == Kind::Word && IsAnyKeyword(text(t), {"WHERE", "GROUP", "ORDER", "HAVING", "LIMIT", "UNION",
                                                           "EXCEPT", "INTERSECT", "WINDOW", "ON", "USING"})) {
            fromDepth = -1;
            expectTable = false;
            continue;
        }
        if (!expectTable) continue;
        // Cleared after one token, so an alias is not taken for a table: in FROM Goods g only
        // Goods reaches `resolve`.
        expectTable = false;
        if (t.kind != Kind::Word && t.kind != Kind::QuotedName) continue;
        if (isPunct(i + 1, '.') || isPunct(i + 1, '(')) continue;  // schema.table, or a function
        const std::string name = t.kind == Kind::Word ? std::string(text(t)) : Unquote(text(t));
        // `copied` moves only on a replacement, so an unresolved name goes out unchanged with the
        // next stretch.
        if (auto actual = resolve(name)) {
            out.append(sql.substr(copied, t.begin - copied));
            out += QuoteIdentifier(*actual);
            copied = t.end;
        }
    }
    out.append(sql.substr(copied));
    return out;
}

}  // namespace ado::sql
