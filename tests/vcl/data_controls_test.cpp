// Data-aware controls over a data set of fixed rows: the grid, the fields, the
// picture box; driven by real clicks and keys.

#include <gtest/gtest.h>

#include <QFile>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QScreen>
#include <QTableView>
#include <QTextCursor>
#include <QTemporaryDir>
#include <QTest>
#include <optional>
#include <set>

#include "metafile_files.h"
#include "picture_files.h"
#include "support.h"
#include "vcl/dbctrls.h"
#include "vcl/dbgrids.h"
#include "vcl/forms.h"
#include "vcl/qt/twin.h"
#include "vcl/snapshot.h"

namespace {

using rtl::Variant;
using vcltest::PressKey;
using vcltest::Type;
using vcltest::WidgetOf;

// A data set over rows made by a function: what a query hands the controls,
// without a database. Rows cannot be written.
class TTestRows : public ado::TDataSet {
public:
    using TDataSet::TDataSet;
    std::vector<std::string> columns{"Наименование", "Цена", "Описание", "Photo"};
    int count = 0;
    std::function<std::vector<Variant>(int row)> row;
    // When set, the open gives this one row and `announced` for the count, as
    // a query that defers its rows does, and the first read of the rest gives
    // the rows of `row`, or raises `failure` when that is set.
    std::optional<std::vector<Variant>> openedFirst;
    int announced = -1;
    std::string failure;
    int deferredReads = 0;

protected:
    Result Execute() override {
        if (openedFirst) {
            DeferRows(announced);
            return Rows(1, [this](int) { return *openedFirst; });
        }
        return Rows(count, row);
    }
    Result ExecuteDeferred() override {
        ++deferredReads;
        if (!failure.empty()) throw ado::EDatabaseError(failure);
        return Rows(count, row);
    }
    void WriteRow(const Result&, const Variant&, const std::vector<int>&, const std::vector<Variant>&) override {
        throw ado::EDatabaseError("Таблица «Товары» открыта только для чтения");
    }
    std::string DescribeForErrors() const override { return Name(); }

private:
    Result Rows(int n, const std::function<std::vector<Variant>(int row)>& make) const {
        Result result;
        result.columns = columns;
        result.declaredTypes.assign(columns.size(), "");
        result.cells = ado::CellStore(static_cast<int>(columns.size()));
        for (int r = 0; r < n; ++r) {
            Variant* cells = result.cells.AppendRow();
            std::vector<Variant> values = make(r);
            std::copy(values.begin(), values.end(), cells);
        }
        return result;
    }
};

const std::vector<std::vector<Variant>> kProducts = {
    {"Материнская плата", rtl::Currency{159'999'900}, "Формат ATX\r\nчетыре слота памяти", "photo/1.jpg"},
    {"Видеокарта", 20000, "Восемь гигабайт", "photo/2.jpg"},
    {"Кулер", 0.5, Variant(), Variant()},
};

class TDataForm : public vcl::TForm {
public:
    explicit TDataForm(rtl::TComponent* owner) : TForm(owner) {
        PublishField("Rows", Rows);
        PublishField("DBGrid1", DBGrid1);
        PublishField("DBEdit1", DBEdit1);
        PublishField("DBMemo1", DBMemo1);
        PublishField("DBImage1", DBImage1);
        PublishField("DBEdit2", DBEdit2);
        PublishField("DBMemo2", DBMemo2);
        Publish("DBGrid1TitleClick", &TDataForm::DBGrid1TitleClick);
        LoadLayout("Data");
    }
    TTestRows* Rows = nullptr;
    vcl::TDBGrid* DBGrid1 = nullptr;
    vcl::TDBEdit* DBEdit1 = nullptr;
    vcl::TDBMemo* DBMemo1 = nullptr;
    vcl::TDBImage* DBImage1 = nullptr;
    vcl::TDBEdit* DBEdit2 = nullptr;
    vcl::TDBMemo* DBMemo2 = nullptr;
    std::function<void(vcl::TColumn*)> onTitleClick;
    void DBGrid1TitleClick(vcl::TColumn* Column) {
        if (onTitleClick) onTitleClick(Column);
    }
};

const char* kLayout = R"({"class": "TDataForm", "name": "Data",
  "properties": {"Left": 0, "Top": 0, "Width": 760, "Height": 520, "Caption": "Каталог"},
  "children": [
    {"class": "TTestRows", "name": "Rows"},
    {"class": "TDataSource", "name": "DataSource1", "properties": {"DataSet": "Rows"}},
    {"class": "TDBGrid", "name": "DBGrid1", "properties": {"Left": 8, "Top": 8, "Width": 440, "Height": 200,
       "TabOrder": 0, "DataSource": "DataSource1", "Color": "clGradientInactiveCaption", "FixedColor": "clSkyBlue",
       "ReadOnly": true, "Options": ["dgTitles", "dgIndicator", "dgColumnResize", "dgColLines", "dgRowLines", "dgRowSelect"],
       "Font": {"Name": "MS Sans Serif", "Height": -11}, "TitleFont": {"Name": "MS Sans Serif", "Height": -11, "Style": ["fsBold"]},
       "OnTitleClick": "DBGrid1TitleClick",
       "Columns": [{"FieldName": "Наименование", "Title": "Наименование", "Width": 340},
                   {"FieldName": "Цена", "Title": "Цена", "Width": 60}]}},
    {"class": "TDBEdit", "name": "DBEdit1", "properties": {"Left": 460, "Top": 8, "Width": 120, "Height": 21,
       "TabOrder": 1, "DataSource": "DataSource1", "DataField": "Цена", "AutoSelect": false, "ReadOnly": true}},
    {"class": "TDBMemo", "name": "DBMemo1", "properties": {"Left": 460, "Top": 40, "Width": 200, "Height": 80,
       "TabOrder": 2, "DataSource": "DataSource1", "DataField": "Описание"}},
    {"class": "TDBImage", "name": "DBImage1", "properties": {"Left": 8, "Top": 220, "Width": 265, "Height": 185,
       "TabOrder": 3, "DataSource": "DataSource1", "DataField": "Photo", "Stretch": false}},
    {"class": "TDBEdit", "name": "DBEdit2", "properties": {"Left": 460, "Top": 140, "Width": 120, "Height": 21,
       "TabOrder": 4}},
    {"class": "TDBMemo", "name": "DBMemo2", "properties": {"Left": 460, "Top": 170, "Width": 200, "Height": 80,
       "TabOrder": 5}}
  ]})";

// Counts which rows the view asks for, standing between the view and the grid's rows.
class RowProbe : public QIdentityProxyModel {
public:
    mutable std::set<int> rowsRead;
    QVariant data(const QModelIndex& index, int role) const override {
        rowsRead.insert(index.row());
        return QIdentityProxyModel::data(index, role);
    }
};

// One memo, of the class and with the scroll bars its layout gives.
class TMemoForm : public vcl::TForm {
public:
    explicit TMemoForm(rtl::TComponent* owner) : TForm(owner) {
        PublishField("Memo1", Memo1);
        LoadLayout("Memo");
    }
    vcl::TCustomMemo* Memo1 = nullptr;
};

struct DataControlsTest : ::testing::Test {
    vcltest::LayoutSource layouts;
    vcltest::MessageBoxes boxes;
    TDataForm* form = nullptr;
    TTestRows* rows = nullptr;
    std::vector<int> scrolls;  // RecNo at each AfterScroll

    void SetUp() override {
        rtl::RegisterComponentClass<TTestRows>("TTestRows");
        layouts.Add("Data", kLayout);
        form = new TDataForm(vcl::Application);
        rows = form->Rows;
        rows->count = static_cast<int>(kProducts.size());
        rows->row = [](int r) { return kProducts[static_cast<std::size_t>(r)]; };
        rows->AfterScroll = [this](ado::TDataSet* d) { scrolls.push_back(d->RecNo()); };
        form->Show();
    }
    void TearDown() override {
        delete form;
        vcltest::ProcessEvents();
    }

    QTableView* Grid() const { return static_cast<QTableView*>(WidgetOf(*form->DBGrid1)); }
    QString Cell(int row, int column) const { return Grid()->model()->index(row, column).data().toString(); }
    void ClickCell(int row, int column) {
        QTableView* view = Grid();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                          view->visualRect(view->model()->index(row, column)).center());
    }
    // The dark pixels of `row`'s indicator cell in `shot`, a picture of `shotOf`.
    int DarkIndicatorPixels(const QImage& shot, const QWidget* shotOf, int row) const {
        const QHeaderView* indicator = Grid()->verticalHeader();
        int dark = 0;
        const QPoint top = indicator->mapTo(shotOf, QPoint(0, indicator->sectionViewportPosition(row)));
        for (int y = 0; y < indicator->sectionSize(row); ++y)
            for (int x = 0; x < indicator->width(); ++x)
                if (shot.pixelColor(top + QPoint(x, y)).lightness() < 60) ++dark;
        return dark;
    }
    // The row the grid highlights as current, -1 for none, -2 for a muddle.
    // The current cell, where the grid has one (only once the user is in it),
    // lies in that row.
    int HighlightedRow() const {
        const QModelIndexList selected = Grid()->selectionModel()->selectedIndexes();
        const QModelIndex current = Grid()->currentIndex();
        if (selected.isEmpty()) return current.isValid() ? -2 : -1;
        const int row = selected[0].row();
        for (const QModelIndex& index : selected)
            if (index.row() != row) return -2;
        if (current.isValid() && current.row() != row) return -2;
        return row;
    }
};

TEST_F(DataControlsTest, GridShowsTitlesWhileClosedAndTheRowsOnceOpen) {
    QTableView* view = Grid();
    QHeaderView* titles = view->horizontalHeader();
    const auto expectTitlesOnly = [&] {
        EXPECT_EQ(view->model()->rowCount(), 0);
        ASSERT_EQ(titles->count(), 2);
        EXPECT_EQ(view->model()->headerData(0, Qt::Horizontal).toString(), "Наименование");
        EXPECT_EQ(view->model()->headerData(1, Qt::Horizontal).toString(), "Цена");
        // The stored widths are the cells'; the sections hold the grid line too.
        EXPECT_EQ(titles->sectionSize(0), 341);
        EXPECT_EQ(titles->sectionSize(1), 61);
        EXPECT_TRUE(titles->isVisible());
    };
    expectTitlesOnly();

    rows->Open();
    ASSERT_EQ(view->model()->rowCount(), 3);
    const char* expected[][2] = {{"Материнская плата", "15999,99"}, {"Видеокарта", "20000"}, {"Кулер", "0,5"}};
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(Cell(r, 0), expected[r][0]);
        EXPECT_EQ(Cell(r, 1), expected[r][1]);
    }
    EXPECT_EQ(view->model()->index(0, 1).data(Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignHorizontal_Mask,
              Qt::AlignRight);
    EXPECT_EQ(HighlightedRow(), 0);
    EXPECT_EQ(titles->sectionSize(0), 341);  // widths survive the reset

    rows->Close();
    expectTitlesOnly();
    EXPECT_EQ(HighlightedRow(), -1);
}

TEST_F(DataControlsTest, SortingReordersTheRowsAndTheCurrentRecordStaysHighlighted) {
    rows->Open();
    scrolls.clear();
    rows->SetSort("Цена DESC");
    EXPECT_EQ(Cell(0, 0), "Видеокарта");
    EXPECT_EQ(Cell(1, 0), "Материнская плата");
    EXPECT_EQ(Cell(2, 0), "Кулер");
    EXPECT_EQ(rows->RecNo(), 1);
    EXPECT_EQ(HighlightedRow(), 1);
    EXPECT_EQ(form->DBEdit1->Text(), "15999,99");
    EXPECT_TRUE(scrolls.empty());
}

TEST_F(DataControlsTest, GridPaintsItsColoursAndTheIndicatorAtTheCurrentRow) {
    rows->Open();
    rows->SetRecNo(1);
    QTableView* view = Grid();
    const QImage shot = view->grab().toImage();
    const QPoint origin = view->viewport()->mapTo(view, QPoint(0, 0));
    // Below the last row the grid shows its cell colour; the title row its fixed colour.
    const QPoint belowRows = origin + QPoint(20, view->rowViewportPosition(2) + view->rowHeight(2) + 20);
    EXPECT_EQ(shot.pixelColor(belowRows), vcl::ToQColor(vcl::clGradientInactiveCaption));
    const QHeaderView* titles = view->horizontalHeader();
    EXPECT_EQ(shot.pixelColor(titles->mapTo(view, QPoint(titles->sectionSize(0) - 20, 3))),
              vcl::ToQColor(vcl::clSkyBlue));

    // The indicator: a dark arrow in the current row's cell, none in the others.
    const QHeaderView* indicator = view->verticalHeader();
    EXPECT_EQ(indicator->width(), 11);
    EXPECT_GT(DarkIndicatorPixels(shot, view, 1), 5);
    EXPECT_EQ(DarkIndicatorPixels(shot, view, 0), 0);
    EXPECT_EQ(DarkIndicatorPixels(shot, view, 2), 0);
}

// What the screen shows after the row changes, painted as the event loop
// paints (only what was marked for repainting), not drawn afresh as grab()
// would: the old row loses its highlight and its arrow, the new one gains
// them, and the memo shows the new row, with a scroll bar to match: the last
// row's description is too long for the memo.
TEST_F(DataControlsTest, AfterARowChangeTheScreenShowsOnlyTheNewRowAsCurrent) {
    QWidget* window = WidgetOf(*form);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    rows->row = [](int r) {
        std::vector<Variant> row = kProducts[static_cast<std::size_t>(r)];
        if (r == 2) row[2] = "одна\r\nдве\r\nтри\r\nчетыре\r\nпять\r\nшесть\r\nсемь\r\nвосемь\r\nдевять";
        return row;
    };
    rows->Open();
    QTableView* view = Grid();
    const auto screen = [&] {
        vcltest::ProcessEvents();
        return window->screen()->grabWindow(window->winId()).toImage();
    };
    const auto cellColour = [&](const QImage& shot, int row) {
        const QRect cell = view->visualRect(view->model()->index(row, 0));
        return shot.pixelColor(view->viewport()->mapTo(window, cell.topLeft() + QPoint(cell.width() - 4, 2)));
    };
    const QImage first = screen();
    const QColor current = cellColour(first, 0), plain = cellColour(first, 1);
    ASSERT_NE(current, plain);
    for (const int row : {1, 2, 0, 2}) {
        SCOPED_TRACE(row);
        rows->SetRecNo(row);
        const QImage shot = screen();
        for (int r = 0; r < 3; ++r) {
            EXPECT_EQ(cellColour(shot, r), r == row ? current : plain) << "row " << r;
            if (r == row) EXPECT_GT(DarkIndicatorPixels(shot, window, r), 5) << "row " << r;
            else EXPECT_EQ(DarkIndicatorPixels(shot, window, r), 0) << "row " << r;
        }
        EXPECT_EQ(shot.copy(QRect(WidgetOf(*form->DBMemo1)->mapTo(window, QPoint(0, 0)),
                                  WidgetOf(*form->DBMemo1)->size())),
                  WidgetOf(*form->DBMemo1)->grab().toImage().convertToFormat(shot.format()));
    }
}

TEST_F(DataControlsTest, TheCornerCellHasTheTitleAndIndicatorColour) {
    QTableView* view = Grid();
    const QHeaderView* titles = view->horizontalHeader();
    const QHeaderView* indicator = view->verticalHeader();
    // The corner lies left of the titles and above the indicator column.
    const QRect corner(indicator->mapTo(view, QPoint(0, 0)).x(), titles->mapTo(view, QPoint(0, 0)).y(),
                       indicator->width(), titles->height());
    ASSERT_GT(corner.width(), 4);
    ASSERT_GT(corner.height(), 4);
    for (vcl::TColor colour : {vcl::clSkyBlue, vcl::RGB(200, 120, 40)}) {
        form->DBGrid1->SetFixedColor(colour);
        const QImage shot = view->grab().toImage();
        EXPECT_EQ(shot.pixelColor(corner.center()), vcl::ToQColor(colour));
        EXPECT_EQ(shot.pixelColor(corner.topLeft() + QPoint(3, 3)), vcl::ToQColor(colour));
    }
}

TEST_F(DataControlsTest, ClicksAndKeysInTheGridMoveTheDataSet) {
    rows->Open();
    scrolls.clear();
    struct Step {
        const char* what;
        std::function<void()> act;
        int recNo;
        std::vector<int> scrolls;  // since the start
    };
    QWidget* view = Grid();
    const Step steps[] = {
        {"click row 2", [&] { ClickCell(2, 0); }, 2, {2}},
        {"click the same row", [&] { ClickCell(2, 1); }, 2, {2}},
        {"key up", [&] { PressKey(view, Qt::Key_Up); }, 1, {2, 1}},
        {"key down", [&] { PressKey(view, Qt::Key_Down); }, 2, {2, 1, 2}},
        {"key down at the end", [&] { PressKey(view, Qt::Key_Down); }, 2, {2, 1, 2}},
        {"click row 0", [&] { ClickCell(0, 1); }, 0, {2, 1, 2, 0}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        EXPECT_EQ(rows->RecNo(), step.recNo);
        EXPECT_EQ(HighlightedRow(), step.recNo);
        EXPECT_EQ(scrolls, step.scrolls);
    }
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(DataControlsTest, TheGridShowsWhatTheDataSetMadeOfAMove) {
    struct Case {
        const char* what;
        std::function<void()> prepare;
        ado::TDataSetNotifyEvent afterScroll;
        int recNo;         // after a click on row 2
        const char* shown;  // the message box, "" for none
    };
    const Case cases[] = {
        {"AfterScroll fails: the row has moved all the same", [] {},
         [](ado::TDataSet*) { throw ado::EDatabaseError("Нет файла фото «photo/3.jpg»"); }, 2,
         "Нет файла фото «photo/3.jpg»"},
        {"AfterScroll moves on to another row", [] {},
         [](ado::TDataSet* d) {
             if (d->RecNo() == 2) d->SetRecNo(1);
         },
         1, ""},
        {"the data set refuses to leave an edited row",
         [this] {
             rows->Edit();
             rows->SetFieldValue("Цена", 1);
         },
         nullptr, 0, "Таблица «Товары» открыта только для чтения"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rows->AfterScroll = nullptr;
        rows->Close();
        rows->Open();
        boxes.shown.clear();
        c.prepare();
        rows->AfterScroll = c.afterScroll;
        ClickCell(2, 0);
        EXPECT_EQ(rows->RecNo(), c.recNo);
        EXPECT_EQ(HighlightedRow(), c.recNo);
        if (*c.shown) {
            ASSERT_EQ(boxes.shown.size(), 1u);
            EXPECT_EQ(boxes.shown[0].text, c.shown);
        } else {
            EXPECT_TRUE(boxes.shown.empty());
        }
        rows->Cancel();
    }
}

TEST_F(DataControlsTest, TitleClickReportsTheColumnAndLeavesTheRow) {
    rows->Open();
    rows->SetRecNo(1);
    scrolls.clear();
    std::vector<std::string> clicked;
    form->onTitleClick = [&](vcl::TColumn* column) {
        clicked.push_back(column->FieldName() + "/" + std::to_string(column->Index()));
        if (column->Index() == 0) throw ado::EDatabaseError("Сортировка не удалась");
    };
    QHeaderView* titles = Grid()->horizontalHeader();
    for (int section : {1, 0}) {
        const QPoint middle(titles->sectionViewportPosition(section) + titles->sectionSize(section) / 2,
                            titles->height() / 2);
        QTest::mouseClick(titles->viewport(), Qt::LeftButton, {}, middle);
    }
    EXPECT_EQ(clicked, (std::vector<std::string>{"Цена/1", "Наименование/0"}));
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, "Сортировка не удалась");
    EXPECT_EQ(rows->RecNo(), 1);
    EXPECT_TRUE(scrolls.empty());
    EXPECT_EQ(HighlightedRow(), 1);
}

TEST_F(DataControlsTest, ALargeResultIsReadOnlyWhereTheGridShowsIt) {
    rows->count = 100'000;
    rows->row = [](int r) { return std::vector<Variant>{"Товар " + std::to_string(r), r, "", ""}; };
    QTableView* view = Grid();
    RowProbe probe;
    probe.setSourceModel(view->model());
    view->setModel(&probe);

    rows->Open();
    EXPECT_TRUE(probe.rowsRead.empty()) << "opening read " << probe.rowsRead.size() << " rows";
    EXPECT_EQ(probe.rowCount(), 100'000);
    EXPECT_GT(view->verticalScrollBar()->maximum(), 99'000);

    const int visibleRows = view->viewport()->height() / view->rowHeight(0) + 1;
    view->grab();
    ASSERT_FALSE(probe.rowsRead.empty());
    EXPECT_LE(*probe.rowsRead.rbegin(), visibleRows);

    probe.rowsRead.clear();
    rows->Last();
    view->grab();
    ASSERT_FALSE(probe.rowsRead.empty());
    EXPECT_GE(*probe.rowsRead.begin(), 100'000 - visibleRows - 1);
    EXPECT_EQ(*probe.rowsRead.rbegin(), 99'999);
    EXPECT_EQ(probe.index(99'999, 0).data().toString(), "Товар 99999");
    view->setModel(probe.sourceModel());
}

// A data set that opened on a first row and a count which its rows, read at
// the grid's first paint, no longer bear out (another program changed the
// file meanwhile): the grid and the fields show only the rows read, and a
// read that fails shows its error and leaves the grid empty.
TEST_F(DataControlsTest, TheGridDrawsTheRowsReadNotWhatTheOpenAnnounced) {
    QTableView* view = Grid();
    rows->openedFirst = {"Снятый товар", 1, "", ""};
    rows->announced = 5;
    rows->Open();
    EXPECT_EQ(view->model()->rowCount(), 5);
    EXPECT_EQ(form->DBEdit1->Text(), "1");
    scrolls.clear();
    view->grab();
    EXPECT_TRUE(boxes.shown.empty()) << boxes.shown[0].text;
    ASSERT_EQ(view->model()->rowCount(), 3);
    EXPECT_EQ(Cell(0, 0), "Материнская плата");
    EXPECT_EQ(Cell(2, 0), "Кулер");
    EXPECT_EQ(form->DBEdit1->Text(), "15999,99");
    EXPECT_EQ(scrolls, std::vector<int>{0});
    EXPECT_EQ(HighlightedRow(), 0);

    rows->Close();
    rows->failure = "Файл «варбан.mdb» повреждён или не является базой Access: таблица «Товары»";
    rows->Open();
    EXPECT_EQ(view->model()->rowCount(), 5);
    view->grab();
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, rows->failure);
    EXPECT_FALSE(rows->Active());
    EXPECT_EQ(view->model()->rowCount(), 0);
    EXPECT_EQ(form->DBEdit1->Text(), "");
}

// An open that gave its first row and no count: the hidden grid reads
// nothing and lists no row; shown, it reads the rows once and lists them all,
// the first current, while the fields keep the row they showed and the
// after-scroll notification does not run again.
TEST_F(DataControlsTest, AGridShownReadsTheRowsAnOpenLeftUncounted) {
    QTableView* view = Grid();
    form->Hide();
    rows->openedFirst = kProducts[0];
    rows->announced = -1;
    rows->Open();
    EXPECT_EQ(rows->deferredReads, 0);
    EXPECT_EQ(view->model()->rowCount(), 0);
    EXPECT_EQ(form->DBEdit1->Text(), "15999,99");
    EXPECT_EQ(scrolls, std::vector<int>{0});

    form->Show();
    EXPECT_EQ(rows->deferredReads, 1);
    ASSERT_EQ(view->model()->rowCount(), 3);
    EXPECT_EQ(Cell(2, 0), "Кулер");
    EXPECT_EQ(HighlightedRow(), 0);
    EXPECT_EQ(form->DBEdit1->Text(), "15999,99");
    EXPECT_EQ(scrolls, std::vector<int>{0});
    view->grab();
    EXPECT_EQ(rows->deferredReads, 1);
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(DataControlsTest, FieldsShowTheCurrentRowAndNothingWhenClosed) {
    auto* edit = static_cast<QLineEdit*>(WidgetOf(*form->DBEdit1));
    auto* memo = static_cast<QPlainTextEdit*>(WidgetOf(*form->DBMemo1));
    struct Step {
        const char* what;
        std::function<void()> act;
        std::string price, description;
    };
    const Step steps[] = {
        {"closed", [] {}, "", ""},
        {"opened", [&] { rows->Open(); }, "15999,99", "Формат ATX\r\nчетыре слота памяти"},
        {"row 1", [&] { rows->SetRecNo(1); }, "20000", "Восемь гигабайт"},
        {"row 2 (Null)", [&] { rows->SetRecNo(2); }, "0,5", ""},
        {"closed again", [&] { rows->Close(); }, "", ""},
        {"opened on an empty result", [&] {
             rows->count = 0;
             rows->Open();
         }, "", ""},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        EXPECT_EQ(form->DBEdit1->Text(), step.price);
        EXPECT_EQ(edit->text().toStdString(), step.price);
        EXPECT_EQ(form->DBMemo1->Text(), step.description);
        EXPECT_EQ(memo->toPlainText().replace('\n', "\r\n").toStdString(), step.description);
    }
    EXPECT_EQ(memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
}

// A row with the texts shown already leaves the field and the memo as they
// are; one the user scrolled, moved the caret in or selected in shows the row
// as every row change does: the caret at the end of the field, the memo at its
// top with the caret at the start.
TEST_F(DataControlsTest, FieldsMovingToTheSameTextsStayAsEveryRowChangeLeavesThem) {
    auto* edit = static_cast<QLineEdit*>(WidgetOf(*form->DBEdit1));
    auto* memo = static_cast<QPlainTextEdit*>(WidgetOf(*form->DBMemo1));
    const std::string lines = "одна\r\nдве\r\nтри\r\nчетыре\r\nпять\r\nшесть\r\nсемь\r\nвосемь\r\nдевять";
    rows->count = 6;
    rows->row = [&](int r) { return std::vector<Variant>{"Товар " + std::to_string(r), 100, lines, Variant()}; };
    rows->Open();
    vcltest::ProcessEvents();
    ASSERT_GT(memo->verticalScrollBar()->maximum(), 0);
    struct Step {
        const char* what;
        std::function<void()> disturb;
    };
    const Step steps[] = {
        {"left as shown", [] {}},
        {"memo scrolled down", [&] { memo->verticalScrollBar()->setValue(memo->verticalScrollBar()->maximum()); }},
        {"memo caret moved", [&] { memo->moveCursor(QTextCursor::Down); }},
        {"field caret moved", [&] { edit->setCursorPosition(1); }},
        {"field text selected", [&] { edit->selectAll(); }},
    };
    int row = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.disturb();
        rows->SetRecNo(++row);
        vcltest::ProcessEvents();
        EXPECT_EQ(edit->text(), QStringLiteral("100"));
        EXPECT_EQ(edit->cursorPosition(), 3);
        EXPECT_FALSE(edit->hasSelectedText());
        EXPECT_EQ(memo->toPlainText().replace('\n', "\r\n").toStdString(), lines);
        EXPECT_EQ(memo->verticalScrollBar()->value(), 0);
        EXPECT_EQ(memo->textCursor().position(), 0);
    }
}

TEST(MemoScrollBars, OnlyWhereTheLayoutAsksForThem) {
    struct Case {
        const char* scrollBars;  // nullptr: not stored
        bool vertical, horizontal;
    };
    const Case cases[] = {
        {nullptr, false, false},       {"ssNone", false, false}, {"ssVertical", true, false},
        {"ssHorizontal", false, true}, {"ssBoth", true, true},
    };
    std::string longText;
    for (int i = 0; i < 40; ++i) longText += "Строка описания, что длиннее окна, номер " + std::to_string(i) + "\r\n";
    for (const char* memoClass : {"TMemo", "TDBMemo"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(memoClass) + " " + (c.scrollBars ? c.scrollBars : "(not stored)"));
            std::string properties = R"("Left": 8, "Top": 8, "Width": 120, "Height": 60, "WordWrap": false)";
            if (c.scrollBars) properties += std::string(R"(, "ScrollBars": ")") + c.scrollBars + "\"";
            vcltest::LayoutSource memoLayouts;
            memoLayouts.Add("Memo", R"({"class": "TMemoForm", "name": "Memo", "properties": {"Width": 200, "Height": 120},
              "children": [{"class": ")" + std::string(memoClass) + R"(", "name": "Memo1", "properties": {)" +
                                        properties + "}}]}");
            TMemoForm memoForm(vcl::Application);
            memoForm.Memo1->SetText(longText);
            memoForm.Show();
            vcltest::ProcessEvents();
            auto* box = static_cast<QPlainTextEdit*>(WidgetOf(*memoForm.Memo1));
            EXPECT_EQ(box->verticalScrollBar()->isVisible(), c.vertical);
            EXPECT_EQ(box->horizontalScrollBar()->isVisible(), c.horizontal);
        }
    }
}

TEST_F(DataControlsTest, FieldsIgnoreTypingYetTakeTheFocusInTabOrder) {
    rows->Open();
    form->DBImage1->SetFocus();
    // Bound or not, typing changes nothing; Tab walks on through each field.
    vcl::TWinControl* const order[] = {form->DBEdit2, form->DBMemo2, form->DBGrid1, form->DBEdit1, form->DBMemo1};
    for (vcl::TWinControl* field : order) {
        SCOPED_TRACE(field->Name());
        PressKey(WidgetOf(*form)->focusWidget(), Qt::Key_Tab);
        ASSERT_TRUE(field->Focused());
        if (field == form->DBGrid1) continue;
        QWidget* widget = WidgetOf(*field);
        const QString before = widget->property(field == form->DBEdit1 || field == form->DBEdit2 ? "text" : "plainText").toString();
        Type(widget, "abc");
        PressKey(widget, Qt::Key_Backspace);
        PressKey(widget, Qt::Key_Delete);
        EXPECT_EQ(widget->property(field == form->DBEdit1 || field == form->DBEdit2 ? "text" : "plainText").toString(), before);
    }
    EXPECT_EQ(form->DBEdit2->Text(), "");
    EXPECT_EQ(form->DBMemo2->Text(), "");
    EXPECT_EQ(form->DBEdit1->Text(), "15999,99");
    EXPECT_EQ(rows->State(), ado::TDataSetState::dsBrowse);
}

TEST_F(DataControlsTest, AutoSelectDecidesWhetherEnteringByTabSelectsTheText) {
    rows->Open();
    // Only an active window's widgets are told that they got the focus.
    QWidget* window = WidgetOf(*form);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    auto* edit = static_cast<QLineEdit*>(WidgetOf(*form->DBEdit1));
    for (bool autoSelect : {false, true}) {
        SCOPED_TRACE(autoSelect ? "AutoSelect" : "no AutoSelect");
        form->DBEdit1->SetAutoSelect(autoSelect);
        form->DBGrid1->SetFocus();
        PressKey(WidgetOf(*form->DBGrid1), Qt::Key_Tab);
        ASSERT_TRUE(form->DBEdit1->Focused());
        EXPECT_EQ(edit->selectedText(), autoSelect ? "15999,99" : "");
    }
}

struct DataImageTest : DataControlsTest {
    QTemporaryDir dir;
    std::string Picture(int width, int height) {
        return vcltest::WritePicture(vcltest::QuarterPicture(width, height),
                                     dir.filePath(QStringLiteral("%1x%2.jpg").arg(width).arg(height)), "jpg");
    }
    QImage Shown() const { return WidgetOf(*form->DBImage1)->grab().toImage(); }
};

TEST_F(DataImageTest, ThePictureGoesWhenTheRowChangesOrTheDataSetCloses) {
    const std::string file = Picture(64, 48);
    ASSERT_FALSE(file.empty());
    vcl::TPicture& picture = form->DBImage1->Picture();
    rows->Open();
    picture.LoadFromFile(file);
    ASSERT_FALSE(picture.Empty());
    EXPECT_TRUE(vcltest::Near(Shown().pixelColor(10, 10), vcltest::kTopLeft));

    rows->SetRecNo(1);
    EXPECT_TRUE(picture.Empty());
    EXPECT_EQ(Shown().pixelColor(10, 10), Qt::white);

    picture.LoadFromFile(file);
    rows->Close();
    EXPECT_TRUE(picture.Empty());
    EXPECT_EQ(Shown().pixelColor(10, 10), Qt::white);

    // The program loads the new row's picture after the binding has emptied the box.
    rows->AfterScroll = [&](ado::TDataSet*) { picture.LoadFromFile(file); };
    rows->Open();
    rows->SetRecNo(2);
    EXPECT_EQ(picture.Width(), 64);
}

TEST_F(DataImageTest, StretchFillsTheBoxWhateverTheProportions) {
    vcl::TDBImage* box = form->DBImage1;
    // Inside the sunken 2-px frame of the 265 x 185 box.
    const QRect inside(2, 2, 261, 181);
    struct Case {
        int width, height;
    };
    for (const Case c : {Case{1200, 900}, Case{40, 200}, Case{400, 60}}) {  // the first one averaged
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        box->Picture().LoadFromFile(Picture(c.width, c.height));
        ASSERT_EQ(box->Picture().Width(), c.width);
        ASSERT_EQ(box->Picture().Height(), c.height);

        box->SetStretch(true);
        QImage shot = Shown();
        ASSERT_EQ(shot.size(), QSize(265, 185));
        EXPECT_TRUE(vcltest::Near(shot.pixelColor(inside.topLeft()), vcltest::kTopLeft));
        EXPECT_TRUE(vcltest::Near(shot.pixelColor(inside.topRight()), vcltest::kTopRight));
        EXPECT_TRUE(vcltest::Near(shot.pixelColor(inside.bottomLeft()), vcltest::kBottomLeft));
        EXPECT_TRUE(vcltest::Near(shot.pixelColor(inside.bottomRight()), vcltest::kBottomRight));
        EXPECT_FALSE(vcltest::Near(shot.pixelColor(0, 0), vcltest::kTopLeft));  // the frame stays

        // At its own size from the top left, clipped at the frame, the rest white.
        box->SetStretch(false);
        shot = Shown();
        EXPECT_TRUE(vcltest::Near(shot.pixelColor(inside.topLeft()), vcltest::kTopLeft));
        const QPoint last(std::min(c.width, 261) - 1, std::min(c.height, 181) - 1);
        EXPECT_TRUE(vcltest::Near(shot.pixelColor(inside.topLeft() + last),
                                  vcltest::QuarterAt(c.width, c.height, last.x(), last.y())));
        if (c.width < 261) {
            EXPECT_EQ(shot.pixelColor(inside.topLeft() + QPoint(c.width + 1, 0)), Qt::white);
        }
        if (c.height < 181) {
            EXPECT_EQ(shot.pixelColor(inside.topLeft() + QPoint(0, c.height + 1)), Qt::white);
        }
    }
    // The next picture replaces the stretched one the box keeps between paints.
    QImage plain(50, 50, QImage::Format_RGB32);
    plain.fill(vcltest::kTopRight);
    box->Picture().LoadFromFile(vcltest::WritePicture(plain, dir.filePath("plain.jpg"), "jpg"));
    box->SetStretch(true);
    EXPECT_TRUE(vcltest::Near(Shown().pixelColor(inside.topLeft()), vcltest::kTopRight));
}

// A shown box stretches each new picture as it comes in, before it paints:
// whatever the order of loads and paints, it paints the picture loaded last,
// stretched as a paint alone would have stretched it.
TEST_F(DataImageTest, AShownBoxPaintsThePictureLoadedLast) {
    vcl::TDBImage* box = form->DBImage1;
    box->SetStretch(true);
    const auto plain = [this](const char* name, QColor colour) {
        QImage image(320, 240, QImage::Format_RGB32);
        image.fill(colour);
        return vcltest::WritePicture(image, dir.filePath(name), "jpg");
    };
    const std::string red = plain("red.jpg", vcltest::kTopLeft), blue = plain("blue.jpg", vcltest::kTopRight);
    const std::string quarters = Picture(640, 480);
    struct Step {
        std::string file;
        bool paint;
        QColor shown;  // at the inside's top left, once painted
    };
    const std::vector<Step> steps = {
        {red, true, vcltest::kTopLeft},      {blue, false, {}}, {red, true, vcltest::kTopLeft},
        {red, true, vcltest::kTopLeft},      {blue, true, vcltest::kTopRight},
        {quarters, false, {}},               {blue, false, {}}, {quarters, true, vcltest::kTopLeft},
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        box->Picture().LoadFromFile(steps[i].file);
        if (steps[i].paint) {
            EXPECT_TRUE(vcltest::Near(Shown().pixelColor(2, 2), steps[i].shown));
        }
    }
    // The same pixels as the box stretching at its paint (a new size).
    const QImage shown = Shown();
    QWidget* widget = WidgetOf(*box);
    widget->resize(widget->size() + QSize(1, 0));
    Shown();
    widget->resize(widget->size() - QSize(1, 0));
    EXPECT_EQ(Shown(), shown);
    // Resized after the picture came in, the box stretches it to its new size.
    box->Picture().LoadFromFile(blue);
    box->Picture().LoadFromFile(quarters);
    widget->resize(widget->size() + QSize(1, 0));
    const QImage resized = Shown();
    widget->resize(widget->size() + QSize(1, 0));
    Shown();
    widget->resize(widget->size() - QSize(1, 0));
    EXPECT_EQ(Shown(), resized);
}

// On a screen of two device pixels per layout pixel (QT_SCALE_FACTOR=2; the
// test binary is run so once more), a stretched picture is scaled to the
// device's pixels: a checkerboard of single pixels as large as the inside of
// the box in device pixels is shown pixel for pixel and stays a checkerboard.
using HiDpiImageTest = DataImageTest;

TEST_F(HiDpiImageTest, AStretchedPictureIsDrawnAtTheDevicesResolution) {
    vcl::TDBImage* box = form->DBImage1;
    const qreal ratio = WidgetOf(*box)->devicePixelRatioF();
    if (ratio < 2) GTEST_SKIP() << "runs with QT_SCALE_FACTOR=2";
    const QRect inside(2, 2, 261, 181);  // inside the sunken frame, in layout pixels
    QImage board(int(inside.width() * ratio), int(inside.height() * ratio), QImage::Format_RGB32);
    for (int y = 0; y < board.height(); ++y)
        for (int x = 0; x < board.width(); ++x) board.setPixel(x, y, (x + y) % 2 ? 0xFFFFFFFF : 0xFF000000);
    box->Picture().LoadFromFile(vcltest::WritePicture(board, dir.filePath("board.bmp"), "bmp"));
    box->SetStretch(true);

    const QImage shot = Shown();
    ASSERT_EQ(shot.size(), (QSizeF(265, 185) * ratio).toSize());
    const QPoint origin = (QPointF(inside.topLeft()) * ratio).toPoint();
    int wrong = 0;
    for (const QPoint at : {QPoint(0, 0), QPoint(100, 37), QPoint(board.width() - 6, board.height() - 6)})
        for (int dy = 0; dy < 6; ++dy)
            for (int dx = 0; dx < 6; ++dx) {
                const QPoint p = at + QPoint(dx, dy);
                if (shot.pixel(origin + p) != board.pixel(p)) ++wrong;
            }
    EXPECT_EQ(wrong, 0) << "the board is blurred or shifted";
}

// A picture of a window is as sharp as the screen: twice the outer size, and
// the box's checkerboard in it pixel for pixel.
TEST_F(HiDpiImageTest, AWindowsPictureIsTakenInDevicePixels) {
    const qreal ratio = WidgetOf(*form)->devicePixelRatioF();
    if (ratio < 2) GTEST_SKIP() << "runs with QT_SCALE_FACTOR=2";
    QImage board(200, 200, QImage::Format_RGB32);
    for (int y = 0; y < board.height(); ++y)
        for (int x = 0; x < board.width(); ++x) board.setPixel(x, y, (x + y) % 2 ? 0xFFFFFFFF : 0xFF000000);
    form->DBImage1->Picture().LoadFromFile(vcltest::WritePicture(board, dir.filePath("board.bmp"), "bmp"));
    form->DBImage1->SetStretch(false);

    const std::string file = dir.filePath("form.png").toStdString();
    vcl::SnapshotForm(*form, file);
    const QImage shot(QString::fromStdString(file));
    ASSERT_EQ(shot.size(), (QSizeF(form->Width(), form->Height()) * ratio).toSize());
    // The box's inside, in the window's client area under the title bar and border.
    const QPoint inside = (QPointF(vcl::FrameModel::Border + form->DBImage1->Left() + 2,
                                   vcl::FrameModel::TitleBar + form->DBImage1->Top() + 2) * ratio).toPoint();
    // At its own size a layout pixel is two device pixels each way: 2 x 2 blocks.
    int wrong = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            if (shot.pixel(inside + QPoint(x, y)) != board.pixel(x / 2, y / 2)) ++wrong;
    EXPECT_EQ(wrong, 0);
}

TEST_F(DataImageTest, MetafilesFillTheBoxStretchedLikeAnyPicture) {
    vcl::TDBImage* box = form->DBImage1;
    const QRect inside(2, 2, 261, 181);
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    // Small pictures, so that scaling their pixels would blur the quarters'
    // edges over many pixels of the box.
    const Case cases[] = {
        {"quarters.wmf", vcltest::QuarterWmf(8, 6, true)},
        {"quarters-twips.wmf", vcltest::QuarterWmf(160, 40, true, 1440)},
        {"quarters-standard.wmf", vcltest::QuarterWmf(10, 4, false)},
        {"quarters.emf", vcltest::QuarterEmf(12, 8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile file(dir.filePath(c.name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(c.bytes), c.bytes.size());
        file.close();
        box->SetStretch(false);
        box->Picture().LoadFromFile(file.fileName().toStdString());
        ASSERT_TRUE(vcltest::WaitForDrawing(box->Picture()));
        box->SetStretch(true);
        // Drawn at its own size, the box asks for it afresh at the box's size
        // as it paints; the picture changes again when those pixels arrive.
        (void)Shown();
        ASSERT_TRUE(vcltest::WaitForDrawing(box->Picture()));
        const QImage shot = Shown();
        const QPoint corners[] = {inside.topLeft(), inside.topRight(), inside.bottomLeft(), inside.bottomRight()};
        const QColor colours[] = {vcltest::kTopLeft, vcltest::kTopRight, vcltest::kBottomLeft, vcltest::kBottomRight};
        for (int i = 0; i < 4; ++i) EXPECT_TRUE(vcltest::Near(shot.pixelColor(corners[i]), colours[i])) << i;
        // Drawn afresh at the box's size: the quarters meet sharply in the middle.
        const QPoint middle = inside.topLeft() + QPoint(inside.width() / 2, inside.height() / 2);
        const QPoint near[] = {{-4, -4}, {4, -4}, {-4, 4}, {4, 4}};
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE(vcltest::Near(shot.pixelColor(middle + near[i]), colours[i], 8)) << "beside the middle " << i;
    }
}

}  // namespace

namespace {

class TBrokenForm : public vcl::TForm {
public:
    explicit TBrokenForm(rtl::TComponent* owner) : TForm(owner) { LoadLayout("Broken"); }
};

TEST(DataControlsLayout, AnUnknownDataSourceFailsNamingControlAndSource) {
    rtl::RegisterComponentClass<TTestRows>("TTestRows");
    for (const char* control : {"TDBGrid", "TDBEdit", "TDBMemo", "TDBImage"}) {
        for (const auto& [source, problem] : {std::pair{"Nope", "не найден в окне"}, {"Rows", "не является источником данных"}}) {
            SCOPED_TRACE(std::string(control) + " → " + source);
            vcltest::LayoutSource layouts;
            layouts.Add("Broken", std::string(R"({"class": "TBrokenForm", "name": "Broken", "children": [
                {"class": "TTestRows", "name": "Rows"},
                {"class": ")") + control + R"(", "name": "Field1", "properties": {"DataSource": ")" + source + R"("}}]})");
            try {
                TBrokenForm form(vcl::Application);
                ADD_FAILURE() << "the layout loaded";
            } catch (const rtl::EComponentError& e) {
                EXPECT_EQ(e.Message(), std::string("Элемент «Field1»: источник данных «") + source + "» " + problem);
            }
        }
    }
}

}  // namespace
