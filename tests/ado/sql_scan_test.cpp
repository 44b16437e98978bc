/*
 * Checks the text-level handling of SQL: finding bound parameters, rewriting table names to their
 * stored spelling, recognising a plain table query and giving ORDER BY terms a collation. Each
 * test passes literal statements through one function and compares the result with the expected
 * text or names, so no statement here is executed. A concern shared by the tests is text that only
 * resembles SQL: what stands in string literals, quoted names and comments must not be taken for
 * syntax.
 */
#include "ado/sql_scan.h"

#include <gtest/gtest.h>

#include "ado/text/text.h"

namespace {

TEST(SqlScan, ParameterNamesSkipLiteralsAndComments) {
    using Names = std::vector<std::string>;
    EXPECT_EQ(ado::sql::ParameterNames("SELECT * FROM t WHERE a LIKE :P ORDER BY a"), Names{"P"});
    // Имя is used twice but listed once, in order of first use. The three :нет stand in a literal,
    // a line comment and a block comment; the newline ends the line comment, so :x2 after it still
    // counts.
    EXPECT_EQ(ado::sql::ParameterNames("WHERE a = :Имя AND b = ':нет' AND c = :Имя -- :нет\n AND d = :x2 /* :нет */"),
              (Names{"Имя", "x2"}));
    EXPECT_EQ(ado::sql::ParameterNames("SELECT \"a:b\" FROM [c:d] WHERE e = 'it''s :no'"), Names{});
}

TEST(SqlScan, TableNamesAfterFromAndJoinAreResolved) {
    // The schema holds "Акустика" and "Мыши"; lookups ignore letter case.
    const auto resolve = [](const std::string& name) -> std::optional<std::string> {
        // A name already spelled as stored gives nullopt, just like an unknown one, and the
        // statement then keeps its text: акустика gives Акустика, while Акустика and процессоры
        // give nothing.
        for (std::string stored : {"Акустика", "Мыши"})
            if (stored != name && ado::text::FoldCase(stored) == ado::text::FoldCase(name)) return stored;
        return std::nullopt;
    };
    // A replaced name is written in double quotes even where the source had brackets, as
    // [акустика] shows. A comma continues the list of tables and a subquery's own FROM counts, but
    // a name after a schema prefix and a table function with its argument stay as written.
    const std::pair<const char*, const char*> cases[] = {
        {"Select * FROM акустика", "Select * FROM \"Акустика\""},
        {"Select * FROM Акустика WHERE Наименование LIKE :P", "Select * FROM Акустика WHERE Наименование LIKE :P"},
        {"select 'from акустика', :акустика from АКУСТИКА where x = 'join мыши'",
         "select 'from акустика', :акустика from \"Акустика\" where x = 'join мыши'"},
        {"select * from мыши m join [акустика] a on m.x = a.x", "select * from \"Мыши\" m join \"Акустика\" a on m.x = a.x"},
        {"select * from мыши, акустика where 1", "select * from \"Мыши\", \"Акустика\" where 1"},
        {"select * from (select * from акустика) s", "select * from (select * from \"Акустика\") s"},
        {"select * from main.акустика", "select * from main.акустика"},
        {"select * from pragma_table_info('акустика')", "select * from pragma_table_info('акустика')"},
        {"-- from акустика\nselect 1", "-- from акустика\nselect 1"},
        {"select * from процессоры", "select * from процессоры"},
    };
    for (const auto& [sql, expected] : cases) EXPECT_EQ(ado::sql::ReplaceTableNames(sql, resolve), expected) << sql;
}

}  // namespace

namespace {

TEST(SqlScan, TableQueriesAreRecognisedByTheirWholeText) {
    struct Case {
        const char* sql;
        bool recognised;
        const char* table;
        // Column and parameter are set together or empty together: empty in a recognised row means
        // that the query has no LIKE filter.
        const char* column;
        const char* parameter;
    };
    // Names come back without their quotes or brackets. The WHERE and ORDER BY columns must be the
    // same apart from letter case, and the WHERE spelling is returned: Name with ORDER BY NAME
    // gives Name.
    const Case cases[] = {
        {"Select * FROM Акустика", true, "Акустика", "", ""},
        {"Select * from  Акустика;", true, "Акустика", "", ""},
        {"SELECT * FROM [Мыши]", true, "Мыши", "", ""},
        {"Select * FROM Акустика\nWHERE Наименование LIKE :Text ORDER BY Наименование\n", true, "Акустика",
         "Наименование", "Text"},
        {"select * from \"Акустика\" where \"Наименование\" like :p order by Наименование asc", true, "Акустика",
         "Наименование", "p"},
        {"SELECT * FROM t WHERE Name LIKE :p ORDER BY NAME", true, "t", "Name", "p"},
        // Anything else goes to the engine.
        {"SELECT * FROM t WHERE a LIKE :p ORDER BY b", false, "", "", ""},
        {"SELECT * FROM t WHERE a LIKE :p ORDER BY a DESC", false, "", "", ""},
        {"SELECT * FROM t WHERE a LIKE :p ORDER BY a COLLATE NOCASE", false, "", "", ""},
        {"SELECT * FROM t WHERE a LIKE 'x%' ORDER BY a", false, "", "", ""},
        {"SELECT * FROM t WHERE a LIKE ?1 ORDER BY a", false, "", "", ""},
        {"SELECT * FROM t WHERE a LIKE :p ESCAPE '!' ORDER BY a", false, "", "", ""},
        {"SELECT * FROM t WHERE a LIKE :p", false, "", "", ""},
        {"SELECT * FROM t -- all", false, "", "", ""},
        {"SELECT * FROM t LIMIT 1", false, "", "", ""},
        {"SELECT a FROM t", false, "", "", ""},
        {"SELECT * FROM main.t", false, "", "", ""},
        {"SELECT * FROM t, u", false, "", "", ""},
    };
    for (const Case& c : cases) {
        const auto query = ado::sql::ReadTableQuery(c.sql);
        // ASSERT leaves the test at the first wrong verdict, so a query that gets past it has
        // expected names to compare, and an absent one is skipped before it is dereferenced.
        ASSERT_EQ(query.has_value(), c.recognised) << c.sql;
        if (!query) continue;
        EXPECT_EQ(query->table, c.table) << c.sql;
        EXPECT_EQ(query->column, c.column) << c.sql;
        EXPECT_EQ(query->parameter, c.parameter) << c.sql;
    }
}

TEST(SqlScan, OrderByTermsGetTheCollationUnlessTheyNameOne) {
    // The collation goes directly after the term's expression, ahead of ASC, DESC, NULLS LAST or a
    // window frame: "a desc, b" becomes "a COLLATE R desc, b COLLATE R". Subqueries and OVER
    // clauses are treated alike.
    const std::pair<const char*, const char*> cases[] = {
        {"SELECT * FROM t ORDER BY a", "SELECT * FROM t ORDER BY a COLLATE R"},
        {"SELECT * FROM t WHERE a LIKE :p ORDER BY a;", "SELECT * FROM t WHERE a LIKE :p ORDER BY a COLLATE R;"},
        {"select * from t order by a desc, b, 2 asc nulls last limit 3",
         "select * from t order by a COLLATE R desc, b COLLATE R, 2 COLLATE R asc nulls last limit 3"},
        {"SELECT * FROM t ORDER BY a COLLATE BINARY, lower(b) DESC",
         "SELECT * FROM t ORDER BY a COLLATE BINARY, lower(b) COLLATE R DESC"},
        {"SELECT * FROM (SELECT * FROM t ORDER BY a) ORDER BY \"b c\"",
         "SELECT * FROM (SELECT * FROM t ORDER BY a COLLATE R) ORDER BY \"b c\" COLLATE R"},
        {"SELECT row_number() OVER (ORDER BY a ROWS UNBOUNDED PRECEDING) FROM t",
         "SELECT row_number() OVER (ORDER BY a COLLATE R ROWS UNBOUNDED PRECEDING) FROM t"},
        {"SELECT 'order by a' FROM t -- order by b", "SELECT 'order by a' FROM t -- order by b"},
        {"SELECT * FROM t", "SELECT * FROM t"},
    };
    // R is only a name to insert; no such collation has to be registered.
    for (const auto& [sql, expected] : cases) EXPECT_EQ(ado::sql::CollateOrderBy(sql, "R"), expected) << sql;
}

}  // namespace
