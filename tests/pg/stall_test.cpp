// A server that stops answering (its processes stopped with SIGSTOP, or a
// row held by another connection): the terminal's wait ends at its own
// deadline or when the waiter gives up, the statement is cancelled on the
// server, and the next action connects again.

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <chrono>
#include <thread>

#include "ado/dataset/db.h"
#include "ado/dataset/server_wait.h"
#include "ado/pg/database.h"
#include "server.h"

namespace {

using namespace std::chrono_literals;

using pgtest::Failure;

// Gives up after `patience`, noting which server it waited for.
struct GivingUp {
    std::vector<std::string> asked;
    explicit GivingUp(std::chrono::milliseconds patience) {
        ado::SetServerWaiter([this, patience](const std::string& server, ado::PendingAnswer& answer,
                                              std::chrono::steady_clock::time_point) {
            asked.push_back(server);
            return answer.WaitUntil(std::chrono::steady_clock::now() + patience) ? ado::WaitOutcome::Answered
                                                                                   : ado::WaitOutcome::GivenUp;
        });
    }
    ~GivingUp() { ado::SetServerWaiter({}); }
};

TEST(StalledServer, TheWaitEndsAtTheTerminalsDeadlineOrWhenGivenUpAndTheNextActionConnectsAgain) {
    PGTEST_REQUIRE_SERVER();
    pgtest::OwnServer own;
    // The server's own limit of 1 s: the terminal waits 5 s more.
    const auto db = ado::pg::Database::Open(own.ConnInfo() + " options='-c statement_timeout=1s'", true);
    ASSERT_EQ(db->Query("SELECT 1", {}, "q").RowCount(), 1);

    own.Stop();
    const std::string past = Failure([&] { db->Query("SELECT 2", {}, "ADOQuery1"); });
    EXPECT_NE(past.find("Сервер базы данных «" + db->Name() + "» не ответил за 6 с (набор данных «ADOQuery1»)"),
              std::string::npos) << past;
    {
        // Connecting again to a server that does not answer: given up.
        GivingUp waiter(300ms);
        const std::string given = Failure([&] { db->Query("SELECT 3", {}, "ADOQuery1"); });
        EXPECT_NE(given.find("Ожидание ответа сервера базы данных «" + db->Name() + "» прекращено (подключение)"),
                  std::string::npos) << given;
        EXPECT_EQ(waiter.asked, std::vector<std::string>{db->Name()});
    }
    own.Continue();
    EXPECT_EQ(db->Query("SELECT 4", {}, "q").At(0, 0).AsInteger(), 4);
}

// A statement the terminal stops waiting for does not go on running on the
// server: it is cancelled there, even when the server's process serving it
// was stopped when the user gave up.
TEST(StalledServer, AStatementGivenUpOnIsCancelledOnTheServer) {
    PGTEST_REQUIRE_SERVER();
    pgtest::ScratchDatabase scratch;
    const auto db = ado::pg::Database::Open(scratch.ConnInfo(), true);
    const auto sleeping = [&] {
        const auto watcher = ado::pg::Database::Open(scratch.ConnInfo() + " application_name=watcher", true);
        return watcher->Query("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
                              "AND state = 'active' AND application_name = 'torvinka'", {}, "q")
            .At(0, 0)
            .AsInteger();
    };
    const auto waitUntilNoneSleeps = [&] {
        for (int i = 0; i < 100 && sleeping() > 0; ++i) std::this_thread::sleep_for(50ms);
        return sleeping();
    };
    for (const bool frozen : {false, true}) {
        SCOPED_TRACE(frozen ? "the serving process stopped" : "the server busy");
        ASSERT_EQ(db->Query("SELECT 1", {}, "q").RowCount(), 1);
        std::vector<int> backends;
        if (frozen) {
            backends = pgtest::Backends(scratch.Name());
            ASSERT_EQ(backends.size(), 1u);
        }
        pgtest::Freeze(backends);
        std::string given;
        {
            GivingUp waiter(300ms);
            given = Failure([&] { db->Query("SELECT pg_sleep(60)", {}, "ADOQuery1"); });
        }
        EXPECT_NE(given.find("прекращено (набор данных «ADOQuery1»): запрос отменён"), std::string::npos) << given;
        pgtest::Thaw(backends);
        EXPECT_EQ(waitUntilNoneSleeps(), 0);
    }
}

// A post the server keeps waiting (another connection holds the row) is
// waited for as any late answer, through the waiter: written when the answer
// comes; when the user stops waiting, cancelled on the server, nothing
// written, and the message says it is not known whether the row was.
TEST(StalledServer, APostKeptWaitingIsWrittenWhenItsAnswerComesAndNothingIsWhenGivenUp) {
    PGTEST_REQUIRE_SERVER();
    pgtest::ScratchDatabase scratch;
    scratch.Exec("CREATE TABLE t (\"Код\" integer PRIMARY KEY, \"Цена\" numeric); INSERT INTO t VALUES (1, 10)");
    const auto db = ado::pg::Database::Open(scratch.ConnInfo(), false);
    const ado::ResultSet rows = db->Query("SELECT * FROM t", {}, "q");
    ASSERT_EQ(rows.keyColumn, 0);
    const auto post = [&](rtl::Variant from, std::int64_t to) {
        db->WriteRows(rows, {ado::RowChange{rtl::Variant(std::int64_t{1}), {1}, {rtl::Variant(to)}, {from}}}, "ADOQuery1");
    };
    // Another connection holds the row until it commits; it reads it too.
    std::unique_ptr<PGconn, decltype(&PQfinish)> holder(PQconnectdb(scratch.ConnInfo().c_str()), &PQfinish);
    const auto exec = [&](const char* sql) {
        std::unique_ptr<PGresult, decltype(&PQclear)> r(PQexec(holder.get(), sql), &PQclear);
        EXPECT_LT(PQresultStatus(r.get()), PGRES_BAD_RESPONSE) << PQerrorMessage(holder.get());
        return PQntuples(r.get()) == 1 ? std::string(PQgetvalue(r.get(), 0, 0)) : std::string();
    };
    const auto price = [&] { return exec("SELECT \"Цена\" FROM t"); };
    struct Waiter {
        ~Waiter() { ado::SetServerWaiter({}); }
    } restore;
    int asked = 0;

    // The row is let go only once the terminal has waited past its own short
    // wait and asked the waiter: the answer then comes, the row is written.
    ado::SetServerWaiter([&](const std::string&, ado::PendingAnswer& answer, std::chrono::steady_clock::time_point until) {
        ++asked;
        exec("COMMIT");
        return answer.WaitUntil(until) ? ado::WaitOutcome::Answered : ado::WaitOutcome::PastDeadline;
    });
    exec("BEGIN; SELECT * FROM t FOR UPDATE");
    post(rows.At(0, 1), 20);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(price(), "20");

    // Given up while the row is held: the UPDATE is cancelled, its
    // connection ends, and the row, let go after that, keeps its price.
    ado::SetServerWaiter([&](const std::string&, ado::PendingAnswer&, std::chrono::steady_clock::time_point) {
        ++asked;
        return ado::WaitOutcome::GivenUp;
    });
    exec("BEGIN; SELECT * FROM t FOR UPDATE");
    const std::string given = Failure([&] { post(rtl::Variant(std::int64_t{20}), 30); });
    EXPECT_EQ(asked, 2);
    EXPECT_NE(given.find("Ожидание ответа сервера базы данных «" + db->Name() + "» прекращено"), std::string::npos)
        << given;
    EXPECT_NE(given.find("Записана ли строка, неизвестно"), std::string::npos) << given;
    for (int i = 0; i < 100 && !pgtest::Backends(scratch.Name()).empty(); ++i) std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(pgtest::Backends(scratch.Name()).empty());
    exec("COMMIT");
    EXPECT_EQ(price(), "20");

    // The next post connects again and is written.
    ado::SetServerWaiter({});
    post(rtl::Variant(std::int64_t{20}), 40);
    EXPECT_EQ(price(), "40");
}

}  // namespace
