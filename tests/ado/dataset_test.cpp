// The data set's cursor, values, notifications and Sort, on the shop fixture.

#include "fixture.h"

namespace {

using fixture::ExpectError;
using fixture::ShopTest;
using Log = std::vector<std::string>;

// A control's view of its data source, writing what it is told to a log that
// AfterScroll writes to as well, so the order of the two shows.
struct RecordingLink : ado::TDataLink {
    // Both arguments are kept by reference, so the log and the data set must outlive the link.
    // DataSetTest declares them before link_ for that reason.
    explicit RecordingLink(Log& log, const ado::TDataSet& dataSet) : log(log), dataSet(dataSet) {}
    void DataSetOpened() override { log.push_back("opened"); }
    void DataSetClosed() override { log.push_back("closed"); }
    // The position is read when the notice arrives, so the entry shows whether the cursor had
    // already moved by then.
    void RecordChanged() override { log.push_back("record " + std::to_string(dataSet.RecNo())); }
    void DataSetReordered() override { log.push_back("reordered " + std::to_string(dataSet.RecNo())); }
    Log& log;
    const ado::TDataSet& dataSet;
};

// Wires one query to a recording control and to an AfterScroll handler that share log_. Member
// order matters: link_ takes references to log_ and query_, so it comes after both.
class DataSetTest : public ShopTest {
protected:
    void SetUp() override {
        // Must come first: it creates the file and connection_, which the query needs. The query
        // is left closed, so a test can log the opening or replace the SQL before it.
        ShopTest::SetUp();
        query_.SetName("ADOQuery1");
        query_.SetConnection(connection_);
        query_.SQL().Add("Select * FROM Акустика");
        source_.SetDataSet(&query_);
        source_.AddLink(&link_);
        query_.AfterScroll = [this](ado::TDataSet* d) {
            // Logged before the throw, so a failing handler still leaves its entry.
            log_.push_back("scroll " + std::to_string(d->RecNo()));
            if (throwOnScroll_) throw ado::EDatabaseError("обработчик упал");
        };
    }
    void TearDown() override {
        // link_ is destroyed before source_, being declared after it, so it is detached here while
        // both are alive.
        source_.RemoveLink(&link_);
        ShopTest::TearDown();
    }
    // Hands over the entries and leaves the log empty, so each expectation covers only what
    // happened since the previous call.
    Log TakeLog() { return std::exchange(log_, {}); }

    ado::TADOQuery query_{nullptr};
    ado::TDataSource source_{nullptr};
    Log log_;
    RecordingLink link_{log_, query_};
    // The handler reads this through the captured this on every call, so a test can switch it on
    // after a successful Open.
    bool throwOnScroll_ = false;
};

TEST_F(DataSetTest, ControlsHearOfEveryRowChangeBeforeAfterScroll) {
    query_.Open();
    EXPECT_EQ(TakeLog(), (Log{"opened", "record 0", "scroll 0"}));
    query_.Next();
    query_.Last();
    // Last jumps from row 1 to row 5, the sixth, with one pair of notices and none for the rows
    // passed over.
    EXPECT_EQ(TakeLog(), (Log{"record 1", "scroll 1", "record 5", "scroll 5"}));
    query_.Next();  // already on the last row: nothing moves
    query_.SetRecNo(5);
    EXPECT_EQ(TakeLog(), Log{});
    query_.Close();
    EXPECT_EQ(TakeLog(), Log{"closed"});
    EXPECT_EQ(query_.RecNo(), -1);
}

TEST_F(DataSetTest, EmptyResultClearsControlsWithoutAfterScroll) {
    query_.SQL().Clear();
    query_.SQL().Add("Select * FROM Мыши");
    TakeLog();
    query_.Open();
    // Мыши has a table but no rows, so the control is told of row -1, and no scroll follows
    // because there is no row to scroll to.
    EXPECT_EQ(TakeLog(), (Log{"opened", "record -1"}));
    EXPECT_TRUE(query_.IsEmpty());
    query_.Next();
    query_.First();
    EXPECT_EQ(TakeLog(), Log{});
    ExpectError([&] { query_.FieldValues("Наименование"); }, {"Нет текущей записи", "ADOQuery1", "Наименование"});
}

TEST_F(DataSetTest, AfterScrollErrorPropagatesWithTheRowChanged) {
    query_.Open();
    // Set only after Open, whose own scroll to row 0 would otherwise throw first.
    throwOnScroll_ = true;
    ExpectError([&] { query_.Next(); }, {"обработчик упал"});
    // The cursor moves before the handler runs, so the error does not undo the step from row 0 to
    // row 1, which is Код 2.
    EXPECT_EQ(query_.RecNo(), 1);
    EXPECT_EQ(query_.FieldValues("Код"), ado::Variant(2));
    // Open throws from the scroll to its first row, after the rows are loaded, which is why the
    // data set is still active on row 0 afterwards.
    ExpectError([&] { query_.Close(), query_.Open(); }, {"обработчик упал"});
    EXPECT_TRUE(query_.Active());
    EXPECT_EQ(query_.RecNo(), 0);
}

TEST_F(DataSetTest, ValuesKeepTheirKindAndNullApartFromEmptyText) {
    query_.Open();
    query_.SetRecNo(1);  // Код 2: empty description, no photo
    EXPECT_TRUE(query_.FieldValues("Описание").IsText());
    EXPECT_EQ(query_.FieldValues("Описание").AsText(), "");
    EXPECT_TRUE(query_.FieldValues("Photo").IsNull());
    EXPECT_EQ(query_.FieldValues("Цена"), ado::Variant(990.5));
    EXPECT_EQ(query_.FieldValues("Количество"), ado::Variant(std::int64_t{0}));
    // The kind goes by the value and not by the column: 990.5 comes back as a real, while 1500 in
    // the same column is an integer.
    EXPECT_EQ(query_.Value(0, query_.FieldIndex("Цена")), ado::Variant(std::int64_t{1500}));
    // Display text uses a decimal comma and adds no padding zeros: 990.5 reads 990,5 and 1500
    // stays 1500.
    EXPECT_EQ(ado::DisplayText(query_.FieldValues("Цена")), "990,5");
    EXPECT_EQ(ado::DisplayText(query_.Value(5, query_.FieldIndex("Цена"))), "15999,99");
    EXPECT_EQ(ado::DisplayText(query_.Value(0, query_.FieldIndex("Цена"))), "1500");
    EXPECT_EQ(ado::DisplayText(query_.FieldValues("Photo")), "");
}

// Values copied out of the loaded rows own their text: they outlive the rows,
// whether the data set closes or loads again.
TEST_F(DataSetTest, CopiedValuesOutliveTheLoadedRows) {
    query_.Open();
    query_.SetRecNo(2);  // Код 3: a name of many bytes, no description
    const ado::Variant name = query_.FieldValues("Наименование");
    const ado::Variant description = query_.FieldValues("Описание");
    // Row 1 stores an empty text where row 2 stores Null, so the two copies check that the
    // difference survives too.
    const ado::Variant empty = query_.Value(1, query_.FieldIndex("Описание"));
    // Closing, loading again and closing once more replaces and then drops the rows the copies
    // came from before anything is compared.
    query_.Close();
    query_.Open();
    query_.Close();
    EXPECT_EQ(name, ado::Variant("Наушники O'Neill Студия"));
    EXPECT_TRUE(description.IsNull());
    EXPECT_TRUE(empty.IsText());
    EXPECT_EQ(empty.AsText(), "");
}

// A column declared CURRENCY (as the Access reader declares money) gives exact
// Currency values from text and integers.
TEST_F(DataSetTest, CurrencyColumnsBecomeExactCurrency) {
    fixture::Exec(dir_ / "варбан.mdb", R"(CREATE TABLE Деньги (Код INTEGER PRIMARY KEY, Цена CURRENCY);
        INSERT INTO Деньги VALUES (1, '15999.9900'), (2, 20000), (3, '-0.0001'), (4, NULL), (5, 'не число');)");
    query_.SQL().Clear();
    query_.SQL().Add("Select * FROM Деньги ORDER BY Код");
    query_.Open();
    const int price = query_.FieldIndex("Цена");
    // Currency counts ten-thousandths: 15999.99 becomes 159999900, 20000 becomes 200000000 and
    // -0.0001 becomes -1, the smallest step.
    EXPECT_EQ(query_.Value(0, price), ado::Variant(rtl::Currency{159999900}));
    EXPECT_EQ(query_.Value(1, price), ado::Variant(rtl::Currency{200000000}));
    EXPECT_EQ(query_.Value(2, price), ado::Variant(rtl::Currency{-1}));
    EXPECT_TRUE(query_.Value(3, price).IsNull());
    // Text that is not a number stays text instead of becoming zero or Null.
    EXPECT_EQ(query_.Value(4, price), ado::Variant("не число"));
    EXPECT_EQ(ado::DisplayText(query_.Value(0, price)), "15999,99");
}

TEST_F(DataSetTest, SortReordersLoadedRowsAndKeepsTheCurrentRecord) {
    struct Case {
        std::string order;
        std::vector<std::string> codes;
    };
    // The cases run in turn on one open data set, so each starts from the order the last one left.
    // The second key decides between the equal prices of 1 and 5: Акустика Яр precedes Колонки,
    // giving 5 before 1. The empty order at the end must bring back the query's order.
    const Case cases[] = {
        // Russian order: Ё with Е, letter case only after the letters.
        {"Наименование ASC", {"5", "4", "6", "2", "1", "3"}},
        {"наименование desc", {"3", "1", "2", "6", "4", "5"}},
        // Numbers by value, Null first; equal prices keep query order (1 before 5).
        {"Цена ASC", {"4", "2", "1", "5", "3", "6"}},
        {"Цена DESC", {"6", "3", "1", "5", "2", "4"}},
        {"Цена", {"4", "2", "1", "5", "3", "6"}},
        {"Цена DESC, Наименование ASC", {"6", "3", "5", "1", "2", "4"}},
        {"", {"1", "2", "3", "4", "5", "6"}},
    };
    query_.Open();
    query_.SetRecNo(2);  // Код 3
    TakeLog();
    for (const auto& c : cases) {
        query_.SetSort(c.order);
        EXPECT_EQ(Column(query_, "Код"), c.codes) << c.order;
        // The cursor follows the record and not the row number: Код 3 is at row 2 at first, at row
        // 5 by name ascending and at row 0 descending.
        EXPECT_EQ(query_.FieldValues("Код"), ado::Variant(3)) << c.order;
        EXPECT_EQ(query_.Sort(), c.order);
        // One notice for each sort and no scroll, since the current record is still the same.
        EXPECT_EQ(TakeLog(), Log{"reordered " + std::to_string(query_.RecNo())}) << c.order;
    }
}

TEST_F(DataSetTest, BadSortIsRefusedAndChangesNothing) {
    query_.Open();
    query_.SetSort("Цена DESC");
    query_.SetRecNo(1);
    const auto before = Column(query_, "Код");
    TakeLog();
    // An unknown field, an unknown direction, a trailing comma, an empty item and a direction
    // without a field.
    for (const char* order : {"Вес ASC", "Цена DOWN", "Цена ASC,", ",", "ASC"}) {
        ExpectError([&] { query_.SetSort(order); }, {"ADOQuery1"});
        EXPECT_EQ(Column(query_, "Код"), before) << order;
        EXPECT_EQ(query_.Sort(), "Цена DESC");
        EXPECT_EQ(query_.RecNo(), 1);
    }
    // Checked after the loop, so it covers every refused order: controls hear nothing of them.
    EXPECT_EQ(TakeLog(), Log{});
}

TEST_F(DataSetTest, SortIsDroppedWhenTheQueryRunsAgain) {
    query_.Open();
    query_.SetSort("Наименование DESC");
    query_.Close();
    query_.Open();
    // Reopening clears the text of the sort along with its effect, so Sort() and the row order
    // still agree.
    EXPECT_EQ(query_.Sort(), "");
    EXPECT_EQ(Column(query_, "Код"), (std::vector<std::string>{"1", "2", "3", "4", "5", "6"}));
}

}  // namespace
