#include "ado/sql_scan.h"

#include <gtest/gtest.h>

#include "ado/text.h"

namespace {

TEST(SqlScan, ParameterNamesSkipLiteralsAndComments) {
    using Names = std::vector<std::string>;
    EXPECT_EQ(ado::sql::ParameterNames("SELECT * FROM t WHERE a LIKE :P ORDER BY a"), Names{"P"});
    EXPECT_EQ(ado::sql::ParameterNames("WHERE a = :Имя AND b = ':нет' AND c = :Имя -- :нет\n AND d = :x2 /* :нет */"),
              (Names{"Имя", "x2"}));
    EXPECT_EQ(ado::sql::ParameterNames("SELECT \"a:b\" FROM [c:d] WHERE e = 'it''s :no'"), Names{});
}

TEST(SqlScan, TableNamesAfterFromAndJoinAreResolved) {
    // The schema holds "Акустика" and "Мыши"; lookups ignore letter case.
    const auto resolve = [](const std::string& name) -> std::optional<std::string> {
        for (std::string stored : {"Акустика", "Мыши"})
            if (stored != name && ado::text::FoldCase(stored) == ado::text::FoldCase(name)) return stored;
        return std::nullopt;
    };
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
