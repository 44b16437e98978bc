// A server that stops answering (its processes stopped with SIGSTOP): the
// terminal's wait ends at its own deadline or when the waiter gives up, the
// statement is cancelled on the server, and the next action connects again.

#include <gtest/gtest.h>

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

}  // namespace
