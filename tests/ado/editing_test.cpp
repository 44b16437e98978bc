// Writing the catalogue file: a post names the values the row had when the
// edit began, waits a while for another program's lock, and a post that was
// acknowledged survives the program being killed.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <thread>

#include "ado/provider.h"
#include "fixture.h"

namespace {

using fixture::ExpectError;
using fixture::ShopTest;

struct FileEditing : ShopTest {
    // A second program's connection to the same file, as another terminal or tool.
    std::unique_ptr<ado::TADOQuery> Other(const std::string& sql) {
        auto* connection = new ado::TADOConnection(&owner_);
        connection->SetConnectionString(fixture::kConnectionString);
        auto query = std::make_unique<ado::TADOQuery>(nullptr);
        query->SetName("ADOQuery2");
        query->SetConnection(connection);
        query->SQL().Add(sql);
        query->Open();
        return query;
    }
    std::string Stored(const std::string& sql) {
        auto check = Other(sql);
        return check->Value(0, 0).ToString();
    }
};

TEST_F(FileEditing, TwoConnectionsNeverOverwriteEachOthersChange) {
    auto here = OpenQuery("Select * FROM Акустика");
    auto there = Other("Select * FROM Акустика");
    here->Edit();
    there->Edit();
    here->SetFieldValue("Цена", rtl::Currency{16000000});
    there->SetFieldValue("Цена", rtl::Currency{17000000});
    there->SetFieldValue("Количество", 9);
    here->Post();
    // The second post began from 1500: it is refused, naming what is stored.
    try {
        there->Post();
        ADD_FAILURE() << "the second post overwrote the first";
    } catch (const ado::EUpdateConflict& e) {
        EXPECT_NE(e.Message().find("«Цена» — «1600»"), std::string::npos) << e.Message();
        EXPECT_EQ(e.Message().find("Количество"), std::string::npos) << e.Message();  // unchanged elsewhere
        ASSERT_TRUE(e.Stored().has_value());
    }
    EXPECT_EQ(there->State(), ado::TDataSetState::dsBrowse);
    EXPECT_EQ(there->FieldValues("Цена").ToString(), "1600");  // shown as stored
    EXPECT_EQ(there->FieldValues("Количество").ToString(), "3");
    EXPECT_EQ(Stored("SELECT Цена || '/' || Количество FROM Акустика WHERE Код = 1"), "1600/3");

    // Changes of different columns of one row both stand.
    here->Edit();
    there->Edit();
    here->SetFieldValue("Описание", std::string("Новый"));
    there->SetFieldValue("Количество", 8);
    here->Post();
    there->Post();
    EXPECT_EQ(Stored("SELECT Описание || '/' || Количество FROM Акустика WHERE Код = 1"), "Новый/8");

    // Letter case of a text counts, whatever the column declares (NOCASE).
    here->Edit();
    here->SetFieldValue("Описание", std::string("Другой"));
    fixture::Exec(dir_ / "варбан.mdb", "UPDATE Акустика SET Описание = 'НОВЫЙ' WHERE Код = 1");
    ExpectError([&] { here->Post(); }, {"изменена в другом месте", "«Описание» — «НОВЫЙ»"});

    // Deleted elsewhere.
    here->SetRecNo(1);
    here->Edit();
    here->SetFieldValue("Количество", 4);
    fixture::Exec(dir_ / "варбан.mdb", "DELETE FROM Акустика WHERE Код = 2");
    ExpectError([&] { here->Post(); }, {"удалена в другом месте"});
}

// What a tool calls: several changes in one transaction, all or none.
TEST_F(FileEditing, WriteRowsWritesAllOrNoneAndInsertsWithTheNextKey) {
    connection_->SetConnected(true);
    const ado::Database& db = connection_->Database();
    const ado::ResultSet rows = db.Query("Select * FROM Акустика", {}, "прайс");
    const auto price = [](std::int64_t roubles) { return rtl::Variant(rtl::Currency{roubles * 10000}); };
    const std::vector<ado::RowChange> stale = {
        {rtl::Variant(std::int64_t{1}), {2}, {price(10)}, {rows.At(0, 2)}},
        {rtl::Variant(std::int64_t{2}), {2}, {price(20)}, {price(1)}},  // not what is stored
    };
    ExpectError([&] { db.WriteRows(rows, stale, "прайс"); }, {"изменена в другом месте", "(Код 2)"});
    EXPECT_EQ(Stored("SELECT Цена FROM Акустика WHERE Код = 1"), "1500");

    ado::RowChange added;
    added.insert = true;
    added.columns = {1, 2};
    added.values = {rtl::Variant("Колонки новые"), price(700)};
    const auto keys = db.WriteRows(rows, {{rtl::Variant(std::int64_t{1}), {2}, {price(10)}, {rows.At(0, 2)}}, added},
                                   "прайс");
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[1], rtl::Variant(std::int64_t{7}));
    EXPECT_EQ(Stored("SELECT Цена FROM Акустика WHERE Код = 1"), "10");
    EXPECT_EQ(Stored("SELECT Наименование || '/' || Цена FROM Акустика WHERE Код = 7"), "Колонки новые/700");
}

// The kept rows take a write of many rows as the file does, whatever the
// order of their keys: the next load, answered from them, is the file's.
TEST_F(FileEditing, AWriteOfManyRowsShowsInTheNextLoadAsInTheFile) {
    connection_->SetConnected(true);
    const ado::Database& db = connection_->Database();
    const ado::ResultSet rows = db.Query("Select * FROM Акустика", {}, "прайс");
    std::vector<ado::RowChange> changes;
    for (const std::int64_t key : {4, 2, 5, 6, 1}) {
        int row = 0;
        while (rows.At(row, 0) != rtl::Variant(key)) ++row;
        changes.push_back({rtl::Variant(key), {2}, {rtl::Variant(rtl::Currency{(100 + key) * 10000})}, {rows.At(row, 2)}});
    }
    db.WriteRows(rows, changes, "прайс");
    const ado::ResultSet again = db.Query("Select * FROM Акустика", {}, "прайс");
    ASSERT_EQ(again.RowCount(), rows.RowCount());
    for (int row = 0; row < again.RowCount(); ++row)
        EXPECT_EQ(again.At(row, 2).ToString(),
                  Stored("SELECT Цена FROM Акустика WHERE Код = " + again.At(row, 0).ToString()))
            << again.At(row, 0).ToString();
}

// A table another tool made, without a key column: while the program edits,
// its rows are read with their rowids and written back by them; browsing
// reads the rows alone.
TEST_F(FileEditing, ATableWithoutAKeyColumnIsWrittenByRowidOnlyWhileEditing) {
    fixture::Exec(dir_ / "варбан.mdb", "CREATE TABLE Склад (Наименование TEXT, Количество INTEGER);"
                                       "INSERT INTO Склад (rowid, Наименование, Количество) VALUES "
                                       "(5, 'Ель', 1), (7, 'Кедр', 2), (9, 'Сосна', 3), (11, 'Ясень', 4);"
                                       "DELETE FROM Склад WHERE rowid = 7;"
                                       "CREATE TABLE Ключи (Наименование TEXT PRIMARY KEY, Количество) WITHOUT ROWID;"
                                       "INSERT INTO Ключи VALUES ('Ель', 1);");
    connection_->SetConnected(true);
    EXPECT_EQ(connection_->Database().Query("SELECT * FROM Склад", {}, "проверка").rowids, nullptr);
    auto query = OpenQuery("SELECT * FROM Склад");
    query->SetSort("Количество DESC");
    query->SetRecNo(1);  // Сосна, the second row stored
    EXPECT_FALSE(query->Keyed());
    query->Edit();
    query->SetFieldValue("Количество", 30);
    ExpectError([&] { query->Post(); }, {"нельзя сохранить", "у таблицы «Склад» нет ключа", "rowid"});
    query->Cancel();

    // Editing begins: the open rows are read again, on the same row and in the same order.
    connection_->SetEditing(true);
    EXPECT_TRUE(query->Keyed());
    EXPECT_EQ(Column(*query, "Наименование"), (std::vector<std::string>{"Ясень", "Сосна", "Ель"}));
    EXPECT_EQ(query->RecNo(), 1);
    query->Edit();
    query->SetFieldValue("Количество", 30);
    query->Post();
    EXPECT_EQ(Stored("SELECT group_concat(rowid || '=' || Количество, ' ') FROM Склад"), "5=1 9=30 11=4");

    // A VACUUM elsewhere renumbers the rows: nothing is written by a rowid of before.
    query->SetRecNo(0);
    query->Edit();
    query->SetFieldValue("Количество", 40);
    fixture::Exec(dir_ / "варбан.mdb", "VACUUM");
    ExpectError([&] { query->Post(); }, {"перестроен", "VACUUM", "Изменение не сохранено"});
    EXPECT_EQ(Stored("SELECT group_concat(rowid || '=' || Количество, ' ') FROM Склад"), "1=1 2=30 3=4");
    // Read again, the rows go by their new rowids; one deleted elsewhere is reported as such.
    query->Close();
    query->Open();
    query->Edit();
    query->SetFieldValue("Количество", 10);
    query->Post();
    query->SetRecNo(2);
    query->Edit();
    query->SetFieldValue("Количество", 40);
    fixture::Exec(dir_ / "варбан.mdb", "DELETE FROM Склад WHERE Наименование = 'Ясень'");
    ExpectError([&] { query->Post(); }, {"(rowid 3) удалена в другом месте"});
    EXPECT_EQ(Stored("SELECT group_concat(rowid || '=' || Количество, ' ') FROM Склад"), "1=10 2=30");

    // A WITHOUT ROWID table has neither: the first change says so, and what to do.
    auto keys = OpenQuery("SELECT * FROM Ключи");
    ExpectError([&] { keys->CheckModifiable(); }, {"у таблицы «Ключи»", "WITHOUT ROWID", "INTEGER PRIMARY KEY"});
}

TEST_F(FileEditing, AWriteWaitsForAnotherProgramsLockAndThenSaysSoKeepingTheEdit) {
    auto here = OpenQuery("Select * FROM Акустика");
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open((dir_ / "варбан.mdb").c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    here->Edit();
    here->SetFieldValue("Количество", 11);
    const auto start = std::chrono::steady_clock::now();
    ExpectError([&] { here->Post(); }, {"файл занят", "осталось на экране"});
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(here->State(), ado::TDataSetState::dsEdit);
    EXPECT_EQ(here->FieldValues("Количество").ToString(), "11");

    // A lock let go while the post waits: the post goes through.
    std::thread release([other] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    });
    here->Post();
    release.join();
    sqlite3_close(other);
    EXPECT_EQ(Stored("SELECT Количество FROM Акустика WHERE Код = 1"), "11");
}

// A program killed in the middle of a stream of posts: the file is whole and
// holds every post the program was told had been written.
TEST_F(FileEditing, KilledDuringPostsTheFileIsWholeAndHoldsEveryAcknowledgedPost) {
    int acks[2];
    ASSERT_EQ(pipe(acks), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(acks[0]);
        try {
            auto query = MakeQuery("Select * FROM Акустика");
            query->Open();
            for (std::int64_t i = 1;; ++i) {
                query->SetRecNo(static_cast<int>(i % 6));
                query->Edit();
                query->SetFieldValue("Количество", i);
                query->Post();
                const std::int64_t ack = i;
                if (write(acks[1], &ack, sizeof ack) != sizeof ack) _exit(2);
            }
        } catch (...) {
            _exit(3);
        }
    }
    close(acks[1]);
    std::map<int, std::int64_t> acknowledged;  // row (Код) -> last value told written
    std::int64_t ack = 0;
    while (acknowledged.size() < 6 || ack < 60) {
        ASSERT_EQ(read(acks[0], &ack, sizeof ack), static_cast<ssize_t>(sizeof ack)) << "the posting program stopped";
        acknowledged[static_cast<int>(ack % 6) + 1] = ack;
    }
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    close(acks[0]);
    EXPECT_TRUE(WIFSIGNALED(status));

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir_ / "варбан.mdb").c_str(), &db), SQLITE_OK);  // rolls back a torn transaction
    sqlite3_stmt* check = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok");
    sqlite3_finalize(check);
    sqlite3_close(db);
    for (const auto& [key, value] : acknowledged) {
        const std::int64_t stored = std::stoll(Stored("SELECT Количество FROM Акустика WHERE Код = " + std::to_string(key)));
        // The one post under way when the program died may have been written too.
        EXPECT_TRUE(stored == value || stored == value + 6) << "Код " << key << ": " << stored << ", acknowledged " << value;
    }
}

}  // namespace
