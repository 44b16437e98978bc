// libpq is opened at the first connection: a missing or foreign library is a
// Russian error that says which library and which package, not a crash.
#include <gtest/gtest.h>

#include <string>

#include "ado/dataset/db.h"
#include "ado/pg/libpq.h"

namespace {

std::string LoadError(const std::string& soname) {
    try {
        ado::pg::LoadLibpq(soname);
    } catch (const ado::EDatabaseError& e) {
        return e.Message();
    }
    return "(no error)";
}

TEST(Libpq, LibraryThatCannotBeUsedIsNamed) {
    const std::string missing = LoadError("libtorvinka-absent.so.5");
    EXPECT_NE(missing.find("Не удалось загрузить библиотеку клиента PostgreSQL «libtorvinka-absent.so.5»"),
              std::string::npos) << missing;
    EXPECT_NE(missing.find("установите пакет libpq5"), std::string::npos) << missing;

    // A library that opens but is not libpq.
    const std::string foreign = LoadError("libm.so.6");
    EXPECT_NE(foreign.find("«libm.so.6» нет функции PQcancel"), std::string::npos) << foreign;
}

TEST(Libpq, InstalledLibraryGivesEveryFunction) {
    const ado::pg::Libpq& pq = ado::pg::Pq();
    EXPECT_EQ(&pq, &ado::pg::Pq());
    EXPECT_NE(pq.PQclear, nullptr);
    EXPECT_NE(pq.PQstatus, nullptr);
    // A connection that cannot be made is reported by the library, not lost.
    const char* keywords[] = {"host", "connect_timeout", nullptr};
    const char* values[] = {"/nonexistent-socket-folder", "1", nullptr};
    PGconn* conn = pq.PQconnectdbParams(keywords, values, 0);
    EXPECT_NE(pq.PQstatus(conn), CONNECTION_OK);
    EXPECT_NE(std::string(pq.PQerrorMessage(conn)).find("/nonexistent-socket-folder"), std::string::npos);
    pq.PQfinish(conn);
}

}  // namespace
