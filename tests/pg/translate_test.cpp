// The file provider's SQL made into the server's: what reaches the server is
// checked here without one; that it means the same is checked on the server
// (provider_test.cpp).

#include <gtest/gtest.h>

#include "ado/dataset/db.h"
#include "ado/pg/translate.h"

namespace {

using ado::pg::LikeToRegex;
using ado::pg::Translate;

ado::pg::Catalogue Shop() {
    static const ado::pg::TableShape acoustics{
        "Акустика", {"Код", "Наименование", "Цена", "Photo"}, "Код", {}, {"Наименование", "Photo"}};
    static const ado::pg::TableShape log{"Журнал", {"Запись"}, "", {}, {"Запись"}};
    return {[](const std::string& name) -> std::optional<std::string> {
                if (name == "акустика" || name == "Акустика" || name == "АКУСТИКА") return "Акустика";
                if (name == "журнал") return "Журнал";
                return std::nullopt;
            },
            [](const std::string& stored) -> const ado::pg::TableShape* {
                if (stored == "Акустика") return &acoustics;
                if (stored == "Журнал") return &log;
                return nullptr;
            }};
}

TEST(Translate, StatementsTheWindowsRun) {
    const struct {
        const char* sql;
        const char* text;
    } cases[] = {
        // A plain read keeps the file's order: by key.
        {"Select * from  Акустика", "Select * from  \"Акустика\" ORDER BY \"Код\""},
        {"SELECT * FROM акустика WHERE Наименование LIKE :Text ORDER BY Наименование",
         "SELECT * FROM \"Акустика\" WHERE \"Наименование\" ~ $1 ORDER BY \"Наименование\" COLLATE \"ru-x-icu\" NULLS FIRST, \"Код\""},
        // NULL before every value going up, after them going down, as in the file.
        {"SELECT * FROM Акустика ORDER BY Цена DESC, Photo ASC LIMIT 3",
         "SELECT * FROM \"Акустика\" ORDER BY \"Цена\" DESC NULLS LAST, \"Photo\" COLLATE \"ru-x-icu\" ASC NULLS FIRST, "
         "\"Код\" LIMIT 3"},
        // Only a text column gets the Russian order; an expression keeps its own.
        {"SELECT * FROM журнал ORDER BY \"Запись\" DESC, length(Запись)",
         "SELECT * FROM \"Журнал\" ORDER BY \"Запись\" COLLATE \"ru-x-icu\" DESC NULLS LAST, length(\"Запись\") NULLS FIRST"},
        // Unquoted ASCII names as stored, whatever case they were written in.
        {"SELECT photo, ЦЕНА FROM Акустика WHERE код = :k LIMIT 5",
         "SELECT \"Photo\", \"Цена\" FROM \"Акустика\" WHERE \"Код\" = $1 ORDER BY \"Код\" LIMIT 5"},
        // No key, or more than one table, or an aggregate: no order is added.
        {"SELECT * FROM журнал", "SELECT * FROM \"Журнал\""},
        {"SELECT count(*) FROM Акустика", "SELECT count(*) FROM \"Акустика\""},
        // Literals and quoted names stay as written.
        {"SELECT 'Цена :k photo' AS \"photo\" FROM Акустика NOT LIKE",
         nullptr},
    };
    const ado::Parameters parameters{{"Text", rtl::Variant("%ёж%")}, {"K", rtl::Variant(std::int64_t{7})}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        if (!c.text) {
            EXPECT_THROW(Translate(c.sql, parameters, "ADOQuery1", Shop()), ado::EDatabaseError);
            continue;
        }
        EXPECT_EQ(Translate(c.sql, parameters, "ADOQuery1", Shop()).text, c.text);
    }
}

TEST(Translate, ValuesAreBoundNeverSpliced) {
    const std::string evil = "'; DROP TABLE \"Акустика\"; --";
    const auto s = Translate("SELECT * FROM Акустика WHERE Наименование = :t OR Photo LIKE :t OR Photo = :T",
                             {{"t", rtl::Variant(evil)}}, "q", Shop());
    EXPECT_EQ(s.text, "SELECT * FROM \"Акустика\" WHERE \"Наименование\" = $1 OR \"Photo\" ~ $2 OR \"Photo\" = $1 "
                      "ORDER BY \"Код\"");
    ASSERT_EQ(s.values.size(), 2u);
    EXPECT_EQ(s.values[0], evil);
    EXPECT_EQ(s.values[1], LikeToRegex(evil, 0));
    // A cast is no parameter; a value missing is named.
    EXPECT_EQ(Translate("SELECT '5'::integer", {}, "q", Shop()).text, "SELECT '5'::integer");
    try {
        Translate("SELECT * FROM Акустика WHERE Код = :Нет", {}, "ADOQuery1", Shop());
        FAIL();
    } catch (const ado::EDatabaseError& e) {
        EXPECT_NE(std::string(e.what()).find("«Нет»"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("ADOQuery1"), std::string::npos) << e.what();
    }
}

TEST(Translate, NumbersReachTheServerWithAPoint) {
    EXPECT_EQ(ado::pg::ServerText(rtl::Variant(rtl::Currency{24909900})), "2490.99");
    EXPECT_EQ(ado::pg::ServerText(rtl::Variant(-0.5)), "-0.5");
    EXPECT_EQ(ado::pg::ServerText(rtl::Variant()), std::nullopt);
}

TEST(LikeToRegex, Patterns) {
    const struct {
        const char* pattern;
        char32_t escape;
        const char* regex;
    } cases[] = {
        {"%ёж%", 0, "[ёЁ][жЖ]"},
        {"a_c", 0, "^[aA].[cC]$"},
        {"", 0, "^$"},
        {"%", 0, ""},
        {"%%x%%", 0, "[xX]"},
        {"1.5%", 0, "^1\\.5"},
        // Without ESCAPE a backslash is an ordinary character, as in the file.
        {"\\%", 0, "^\\\\"},
        {"!%!_%", U'!', "^\\%\\_"},
        // Kelvin sign and long s fold with k and s.
        {"ks", 0, "^[kK\u212A][sS\u017F]$"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(LikeToRegex(c.pattern, c.escape), c.regex);
    }
}

}  // namespace
