/*
 * Rewrites a query by collecting replacements at byte offsets and splicing them in at the end.
 * Table names are substituted first, because the tables found decide which words count as columns,
 * which ORDER BY terms are text and which key can break ties. The main loop then moves values into
 * Statement::values as it meets their markers and notes where the sort clause and its tail lie,
 * which the ORDER BY steps rely on. All offsets refer to the text after table substitution.
 */
#include "ado/pg/translate.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>

#include "ado/dataset/db.h"
#include "ado/sql_scan.h"
#include "ado/text/text.h"
#include "rtl/numbers.h"

namespace ado::pg {

namespace {

using sql::Piece;
using sql::PieceKind;

// Words never taken for a column name, whatever the tables hold.
bool IsReserved(std::string_view word) {
    // Put in quotes as a column, a keyword such as DESC would no longer act as one and the
    // statement would break.
    static constexpr std::string_view kWords[] = {
        "ALL",    "AND",   "AS",     "ASC",    "BETWEEN", "BY",     "CASE",   "CAST",      "COLLATE", "CROSS",
        "DESC",   "DISTINCT", "ELSE", "END",   "ESCAPE",  "EXCEPT", "EXISTS", "FALSE",     "FOR",     "FROM",
        "FULL",   "GLOB",  "GROUP",  "HAVING", "IN",      "INNER",  "INTERSECT", "IS",     "ISNULL",  "JOIN",
        "LEFT",   "LIKE",  "LIMIT",  "NATURAL", "NOT",    "NOTNULL", "NULL",  "OFFSET",    "ON",      "OR",
        "ORDER",  "OUTER", "RIGHT",  "SELECT", "THEN",    "TRUE",   "UNION",  "USING",     "WHEN",    "WHERE",
        "WINDOW", "WITH"};
    return std::any_of(std::begin(kWords), std::end(kWords), [&](std::string_view k) { return sql::IsKeyword(word, k); });
}

void AppendEscaped(std::string& out, char32_t c) {
    // A backslash before a letter or digit has a meaning of its own, as in \d, so those stay bare.
    // The server honours the backslash inside [...] too, so LikeToRegex uses the same escaping
    // there.
    if (c < 0x80) {
        // Letters and digits stand for themselves; every other ASCII character
        // is taken literally behind a backslash.
        if (!std::isalnum(static_cast<int>(c))) out += '\\';
        out += static_cast<char>(c);
        return;
    }
    // Nothing beyond ASCII is special to the server's expressions.
    char buffer[4];
    std::int32_t length = 0;
    UBool error = false;
    U8_APPEND(buffer, length, 4, static_cast<UChar32>(c), error);
    if (!error) out.append(buffer, static_cast<std::size_t>(length));
}

// Bytes [begin, end) of the query give way to `text`; begin == end is a pure insertion.
struct Replacement {
    std::size_t begin, end;
    std::string text;
};

}  // namespace

std::string LikeToRegex(std::string_view pattern, char32_t escape) {
    const std::vector<text::LikeStep> steps = text::LikeSteps(pattern, escape);
    std::string out;
    // No steps at all gives `^$`, which matches only the empty text, while a lone AnyRun gives an
    // empty expression, which matches every text. AnyRun followed by Chars {a, A} gives `[aA]$`.
    const bool anchoredStart = steps.empty() || steps.front().kind != text::LikeStep::Kind::AnyRun;
    const bool anchoredEnd = steps.empty() || steps.back().kind != text::LikeStep::Kind::AnyRun;
    if (anchoredStart) out += '^';
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const text::LikeStep& step = steps[i];
        switch (step.kind) {
        case text::LikeStep::Kind::AnyRun:
            // A leading or trailing run is what an unanchored match means.
            if (i != 0 && i + 1 != steps.size()) out += ".*";
            break;
        case text::LikeStep::Kind::OneChar:
            out += '.';
            break;
        case text::LikeStep::Kind::Chars:
            if (step.chars.size() == 1) {
                AppendEscaped(out, step.chars[0]);
            } else {
                out += '[';
                for (char32_t c : step.chars) AppendEscaped(out, c);
                out += ']';
            }
            break;
        }
    }
    if (anchoredEnd) out += '$';
    return out;
}

std::optional<std::string> ServerText(const rtl::Variant& value) {
    if (value.IsNull()) return std::nullopt;
    if (value.IsInteger()) return std::to_string(value.AsInteger());
    if (value.IsReal()) return rtl::RealText(value.AsReal());
    if (value.IsCurrency()) return value.AsCurrency().ShortText('.');
    return std::string(value.AsText());
}

Statement Translate(std::string_view original, const Parameters& parameters, const std::string& who,
                    const Catalogue& catalogue) {
    // Tables first: every name after FROM/JOIN that the database holds, in
    // quotes as stored.
    std::vector<std::string> tables;
    // Counts each call of the callback, whether or not the name is found. A table offered twice
    // gives 2 places but one entry in `tables`, which later keeps the key from being appended.
    int tablePlaces = 0;
    const std::string sqlText = sql::ReplaceTableNames(original, [&](const std::string& name) -> std::optional<std::string> {
        ++tablePlaces;
        auto stored = catalogue.findTable(name);
        if (stored && std::find(tables.begin(), tables.end(), *stored) == tables.end()) tables.push_back(*stored);
        return stored;
    });
    const std::string_view s = sqlText;

    // Column names of those tables, by their folded form.
    std::map<std::string, std::string> columns;
    std::vector<std::string> texts;  // folded
    std::vector<const TableShape*> shapes;
    for (const std::string& table : tables)
        if (const TableShape* shape = catalogue.shape(table)) {
            shapes.push_back(shape);
            for (const std::string& column : shape->columns) columns.emplace(text::FoldCase(column), column);
            for (const std::string& column : shape->texts) texts.push_back(text::FoldCase(column));
        }

    const std::vector<Piece> pieces = sql::Pieces(s);
    const auto text = [&](std::size_t i) { return s.substr(pieces[i].begin, pieces[i].end - pieces[i].begin); };
    const auto isPunct = [&](std::size_t i, char c) {
        return i < pieces.size() && pieces[i].kind == PieceKind::Punct && s[pieces[i].begin] == c;
    };
    const auto isWord = [&](std::size_t i, std::string_view keyword) {
        return i < pieces.size() && pieces[i].kind == PieceKind::Word && sql::IsKeyword(text(i), keyword);
    };

    Statement statement;
    // Repeated use of a parameter outside LIKE shares one number: `a = :x OR b = :X` uses $1
    // twice. A LIKE takes a fresh slot each time, since the value sent there is a regular
    // expression, not the parameter's own text.
    std::map<std::string, int> plainSlots;  // folded name -> $n of its value as given
    const auto valueOf = [&](std::string_view marker) -> const rtl::Variant& {
        const std::string name = text::FoldCase(marker.substr(1));
        auto it = std::find_if(parameters.begin(), parameters.end(),
                               [&](const auto& p) { return text::FoldCase(p.first) == name; });
        if (it == parameters.end())
            throw EDatabaseError("Параметру «" + std::string(marker.substr(1)) + "» запроса набора данных «" + who +
                                 "» не задано значение");
        return it->second;
    };
    const auto slot = [&](std::optional<std::string> value) {
        statement.values.push_back(std::move(value));
        return "$" + std::to_string(statement.values.size());
    };
    // A `:name` marker, not the second colon of a `::type` cast.
    const auto isMarker = [&](std::size_t i) {
        return pieces[i].kind == PieceKind::Parameter && s[pieces[i].begin] == ':' &&
               !(i > 0 && isPunct(i - 1, ':') && pieces[i - 1].end == pieces[i].begin);
    };

    std::vector<Replacement> replacements;
    int depth = 0;
    bool simple = true;  // no parentheses, joins, groups or compound parts
    std::optional<std::size_t> orderBy, tail;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const Piece& p = pieces[i];
        // Parentheses clear `simple` even for a function call: with `SELECT max(a)`, the server
        // would refuse an ORDER BY on a key that is neither grouped nor aggregated.
        if (isPunct(i, '(')) ++depth, simple = false;
        if (isPunct(i, ')')) --depth;
        if (p.kind == PieceKind::Word) {
            const std::string_view w = text(i);
            for (std::string_view k : {"JOIN", "UNION", "EXCEPT", "INTERSECT", "GROUP", "DISTINCT", "HAVING", "WINDOW"})
                if (sql::IsKeyword(w, k)) simple = false;
            // An ORDER BY inside a subquery or a window definition lies at depth 1 or more and
            // does not sort the result, so it is passed over.
            if (depth == 0 && sql::IsKeyword(w, "ORDER") && isWord(i + 1, "BY")) orderBy = i;
            if (depth == 0 && !tail && (sql::IsKeyword(w, "LIMIT") || sql::IsKeyword(w, "OFFSET") || sql::IsKeyword(w, "FOR")))
                tail = i;
        }
        if (depth == 0 && !tail && isPunct(i, ';')) tail = i;

        if (isWord(i, "LIKE")) {
            const bool negated = i > 0 && isWord(i - 1, "NOT");
            // The negation moves into the operator, so NOT is replaced too: `name NOT LIKE :p`
            // becomes `name !~ $1`. NOT is reserved and got no replacement in the step before, so
            // the ranges do not overlap.
            const std::size_t from = negated ? pieces[i - 1].begin : p.begin;
            const std::size_t operand = i + 1;
            std::optional<std::string> pattern;
            bool known = false;
            if (operand < pieces.size() && isMarker(operand)) {
                const rtl::Variant& v = valueOf(text(operand));
                // A Null value leaves `pattern` unset but still known. The slot then carries NULL,
                // and `x ~ NULL`, like `x LIKE NULL`, is true of no row.
                if (!v.IsNull()) pattern = v.ToString();
                known = true;
            } else if (operand < pieces.size() && pieces[operand].kind == PieceKind::Literal) {
                pattern = sql::Unquoted(text(operand));
                known = true;
            }
            if (!known)
                throw EDatabaseError("Запрос набора данных «" + who +
                                     "»: образец после LIKE должен быть параметром («:имя») или строкой в кавычках");
            std::size_t end = pieces[operand].end;
            char32_t escape = 0;
            if (isWord(operand + 1, "ESCAPE") && operand + 2 < pieces.size() &&
                pieces[operand + 2].kind == PieceKind::Literal) {
                // One character, whatever its length in UTF-8, as the file takes it.
                const std::string e = sql::Unquoted(text(operand + 2));
                // U8_NEXT leaves k at the byte length of the first character. 'я' gives 2 of 2
                // bytes and passes; 'ab' stops at 1 of 2 and is refused. An empty literal keeps c
                // at -1, and malformed UTF-8 makes it negative, so both are refused.
                std::int32_t k = 0;
                UChar32 c = -1;
                if (!e.empty()) U8_NEXT(e.data(), k, static_cast<std::int32_t>(e.size()), c);
                if (c < 0 || k != static_cast<std::int32_t>(e.size()))
                    throw EDatabaseError("Запрос набора данных «" + who + "»: после ESCAPE нужен один знак");
                escape = static_cast<char32_t>(c);
                end = pieces[operand + 2].end;
            }
            std::optional<std::string> regex;
            if (pattern) regex = LikeToRegex(*pattern, escape);
            replacements.push_back({from, end, std::string(negated ? "!~ " : "~ ") + slot(std::move(regex))});
            // Steps over the operand, and over ESCAPE with its literal, so that the pattern's
            // marker is not bound again as a plain value. With LIKE at piece 5, i becomes 6, or 8
            // with ESCAPE.
            i = (end == pieces[operand].end) ? operand : operand + 2;
            continue;
        }
        if (isMarker(i)) {
            const std::string name = text::FoldCase(text(i).substr(1));
            auto found = plainSlots.find(name);
            const std::string ref = found != plainSlots.end() ? "$" + std::to_string(found->second)
                                                              : slot(ServerText(valueOf(text(i))));
            if (found == plainSlots.end()) plainSlots[name] = static_cast<int>(statement.values.size());
            replacements.push_back({p.begin, p.end, ref});
            continue;
        }
        // Markers were handled above, so a piece with ':' that gets here belongs to a cast and
        // stays as written, as does one starting with '@'. Any other Parameter piece has no name
        // to find a value by.
        if (p.kind == PieceKind::Parameter && s[p.begin] != '@' && !(s[p.begin] == ':' && !isMarker(i)))
            throw EDatabaseError("Запрос набора данных «" + who + "» содержит параметр без имени; ожидались «:имя»");
        // A word before '(' is a function and one before '.' a qualifier, so in `t.name` only
        // `name` is looked up among the columns.
        if (p.kind == PieceKind::Word && !IsReserved(text(i)) && !isPunct(i + 1, '(') && !isPunct(i + 1, '.')) {
            auto column = columns.find(text::FoldCase(text(i)));
            if (column != columns.end()) replacements.push_back({p.begin, p.end, sql::QuoteIdentifier(column->second)});
        }
    }

    // Each term of the ORDER BY: a text column in the Russian order whatever
    // the table declares; NULL where the file puts it (before every value,
    // where the server puts it after).
    if (orderBy) {
        int level = 0;
        const std::size_t last = tail.value_or(pieces.size());
        std::size_t start = *orderBy + 2;
        // Runs one past the final piece, so that the last term is closed just like those that end
        // at a comma.
        for (std::size_t i = start; i <= last; ++i) {
            if (i < last && isPunct(i, '(')) ++level;
            if (i < last && isPunct(i, ')')) --level;
            if (i < last && !(level == 0 && isPunct(i, ','))) continue;
            if (i == start) break;
            const std::size_t end = i - 1;
            const bool direction = isWord(end, "ASC") || isWord(end, "DESC");
            // With ASC or DESC set aside, a term whose last piece is also its first is a bare
            // name. `Name DESC` can get the collation, `lower(Name)` cannot.
            const std::size_t core = direction ? end - 1 : end;
            if (core == start && (pieces[core].kind == PieceKind::Word || pieces[core].kind == PieceKind::QuotedName) &&
                std::find(texts.begin(), texts.end(), text::FoldCase(sql::Unquoted(text(core)))) != texts.end())
                replacements.push_back({pieces[core].end, pieces[core].end, " COLLATE \"ru-x-icu\""});
            start = i + 1;
            if (isWord(end, "FIRST") || isWord(end, "LAST")) continue;
            // Without ASC or DESC this lands at the same offset as the collation, which was pushed
            // first, as the grammar needs: `"Name" COLLATE "ru-x-icu" NULLS FIRST`.
            replacements.push_back({pieces[end].end, pieces[end].end, isWord(end, "DESC") ? " NULLS LAST" : " NULLS FIRST"});
        }
    }

    // The key settles ties only where each result row is one row of one table. After DISTINCT or
    // UNION the server could also refuse a sort term that is not in the select list.
    if (simple && tablePlaces == 1 && shapes.size() == 1 && !shapes[0]->key.empty() && !pieces.empty() &&
        isWord(0, "SELECT")) {
        const std::string key = sql::QuoteIdentifier(shapes[0]->key);
        // Right after the last piece of the clause it ends.
        const std::size_t at = !tail ? s.size() : *tail > 0 ? pieces[*tail - 1].end : 0;
        // With key id, `SELECT * FROM t ORDER BY a LIMIT 5` ends in `"a" NULLS FIRST, "id" LIMIT
        // 5`. The NULLS text shares this offset and must come first, so this push has to stay
        // after the loop over the terms.
        replacements.push_back({at, at, (orderBy ? ", " : " ORDER BY ") + key});
    }

    // Stable: insertions at one place keep the order they were made in.
    std::stable_sort(replacements.begin(), replacements.end(),
                     [](const Replacement& a, const Replacement& b) { return a.begin < b.begin; });
    // The ranges must be sorted and must not overlap: one that began before `copied` would make
    // the unsigned length r.begin - copied wrap round and duplicate text.
    std::size_t copied = 0;
    for (const Replacement& r : replacements) {
        statement.text.append(s.substr(copied, r.begin - copied));
        statement.text += r.text;
        copied = r.end;
    }
    statement.text.append(s.substr(copied));
    return statement;
}

}  // namespace ado::pg
