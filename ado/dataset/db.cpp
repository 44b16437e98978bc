/*
 * Keeps a query's result in memory and lets controls browse, sort, search and edit it. Open takes
 * the result from the virtual Execute, which may defer most of the rows; methods that need them
 * fetch them through ReadDeferredRows. Sorting rearranges row numbers and not cells, so several
 * data sets can share one row store. An edit lives in buffers until Post hands the changed columns
 * to WriteChange and, once that succeeds, copies them into the shared rows. Changes of state
 * travel from the data set to its data sources and on to their links. The functions at the end
 * hold a row and byte budget for results.
 */
#include "ado/dataset/db.h"

#include <algorithm>
#include <numeric>

#include <unistd.h>

#include "ado/dataset/loaded_rows.h"
#include "ado/text/text.h"
#include "rtl/textutils.h"

namespace ado {

namespace {

using rtl::Trim;

// True when s ends with the word after a blank, in any letter case. Only s is upper-cased, so the
// word must be passed in capitals. "Price desc" ends with DESC; "Pricedesc" does not, nor does
// "DESC" alone, which is then taken as a column name.
bool EndsWithWord(const std::string& s, std::string_view word) {
    if (s.size() <= word.size()) return false;
    const std::string tail = s.substr(s.size() - word.size());
    const char before = s[s.size() - word.size() - 1];
    return (before == ' ' || before == '\t') &&
           std::equal(tail.begin(), tail.end(), word.begin(),
                      [](char a, char b) { return std::toupper(static_cast<unsigned char>(a)) == b; });
}

}  // namespace

// A cell is reached in two steps: a displayed row gives a row number through `order`, and that
// number gives the cells in `rows`. With `loaded` {4, 7, 9} and `order` {9, 4, 7}, displayed row 0
// is stored row 9. `order` holds the same numbers as `loaded`, and `rows` is null while the data
// set is closed.
struct TDataSet::Impl {
    TDataSetState state = TDataSetState::dsInactive;
    Result result;  // what describes the result; its rows are in `rows`
    // The rows, perhaps shared with the provider or another data set. A post
    // changes them in place: every holder then shows the row as stored.
    std::shared_ptr<LoadedRows> rows;
    std::vector<int> loaded;  // the result's order: query row -> row of `rows`
    std::vector<int> order;   // displayed row -> row of `rows`
    bool pending = false;     // the rows are still to be read (DeferRows)
    int pendingRows = -1;     // what the whole result will count, -1 if unknown
    std::vector<std::string> foldedColumns;  // for FieldIndex, which controls call on every row
    // Position in `order`, not in `rows`; -1 when there is no current row.
    int recNo = -1;
    // The order text as given to SetSort, trimmed; empty means the query's own order.
    std::string sort;
    // Not owned. Each source takes itself off the list when it is destroyed or gets another data
    // set.
    std::vector<TDataSource*> sources;
    // This and the next two vectors have one entry per column during an edit and are empty
    // otherwise.
    std::vector<Variant> editValues;  // the row being edited
    std::vector<Variant> originals;   // what it held when the edit began
    std::vector<bool> edited;         // which of its columns were changed
    // The layout's Active value, acted on in Loaded.
    bool openWhenLoaded = false;

    int RowCount() const { return static_cast<int>(order.size()); }
    const CellStore& Cells() const { return rows->Cells(); }
    const Variant& Cell(int row, int column) const { return Cells().At(order[static_cast<std::size_t>(row)], column); }

    // Accepts both forms a result comes in. A shared one brings a row store and the list of its
    // rows that belong to the query. Otherwise the cells become a store of their own, and every
    // row is listed: three rows give 0, 1, 2. The display order starts as the query order in both
    // cases.
    void Adopt(Result&& loadedResult) {
        if (loadedResult.shared) {
            rows = std::move(loadedResult.shared);
            loaded = std::move(loadedResult.rows);
        } else {
            rows = std::make_shared<LoadedRows>(std::move(loadedResult.cells));
            loaded.resize(static_cast<std::size_t>(rows->Rows()));
            std::iota(loaded.begin(), loaded.end(), 0);
        }
        // The row data is taken out before the result is kept, so `result` only describes the
        // columns, table and key and holds no second reference to the rows.
        loadedResult.shared.reset();
        loadedResult.rows = {};
        loadedResult.cells = CellStore();
        result = std::move(loadedResult);
        order = loaded;
    }
};

TDataSet::TDataSet(rtl::TComponent* owner) : TComponent(owner), d_(std::make_unique<Impl>()) {}

// SetDataSet(nullptr) makes the source detach itself, which erases it from the list being walked;
// hence the copy. The sources of an open data set also tell their links that it closed.
TDataSet::~TDataSet() {
    for (TDataSource* source : std::vector(d_->sources)) source->SetDataSet(nullptr);
}

bool TDataSet::Active() const { return d_->state != TDataSetState::dsInactive; }
TDataSetState TDataSet::State() const { return d_->state; }

void TDataSet::SetActive(bool value) { value ? Open() : Close(); }

// Execute runs while the state is still inactive, so an exception from it leaves the data set
// closed. Fields, order, position and state are all in place before anyone is notified, because
// listeners read them at once.
void TDataSet::Open() {
    if (Active()) return;
    // Cleared before Execute, which sets them again through DeferRows if it returns only the first
    // row.
    d_->pending = false;
    d_->pendingRows = -1;
    Result result = Execute();
    const bool pending = d_->pending;
    d_->Adopt(std::move(result));
    d_->pending = pending;
    d_->foldedColumns.clear();
    for (const auto& column : d_->result.columns) d_->foldedColumns.push_back(text::FoldCase(column));
    d_->sort.clear();
    d_->state = TDataSetState::dsBrowse;
    d_->recNo = d_->order.empty() ? -1 : 0;
    AnnounceOpened();
}

// All sources hear of the opening before any hears of the current record, so no control is asked
// to show a record while another still holds the former result. AfterScroll comes last and is
// skipped for an empty result.
void TDataSet::AnnounceOpened() {
    for (TDataSource* source : std::vector(d_->sources)) source->NotifyOpened();
    for (TDataSource* source : std::vector(d_->sources)) source->NotifyRecordChanged();
    if (d_->recNo >= 0 && AfterScroll) AfterScroll(this);
}

// An edit in progress is dropped without being written. The state is inactive before the sources
// are notified, so a control that asks back sees a closed data set.
void TDataSet::Close() {
    if (!Active()) return;
    d_->editValues.clear();
    d_->originals.clear();
    d_->edited.clear();
    d_->result = Result{};
    d_->rows.reset();
    d_->loaded = {};
    d_->pending = false;
    d_->pendingRows = -1;
    d_->foldedColumns.clear();
    d_->order = {};
    d_->sort.clear();
    d_->recNo = -1;
    d_->state = TDataSetState::dsInactive;
    for (TDataSource* source : std::vector(d_->sources)) source->NotifyClosed();
}

int TDataSet::FieldCount() const { return static_cast<int>(d_->result.columns.size()); }

const std::string& TDataSet::FieldName(int index) const {
    if (index < 0 || index >= FieldCount())
        throw EDatabaseError("Нет поля с номером " + std::to_string(index) + " в наборе данных «" + DescribeForErrors() + "»");
    return d_->result.columns[static_cast<std::size_t>(index)];
}

// An exact match is tried over all columns before a folded one. With columns "Id" and "ID", asking
// for "ID" finds the second, while "id" finds the first. Returns -1 when neither way matches.
int TDataSet::FieldIndex(const std::string& name) const {
    const auto& columns = d_->result.columns;
    if (auto it = std::find(columns.begin(), columns.end(), name); it != columns.end())
        return static_cast<int>(it - columns.begin());
    const auto& folded = d_->foldedColumns;
    if (auto it = std::find(folded.begin(), folded.end(), text::FoldCase(name)); it != folded.end())
        return static_cast<int>(it - folded.begin());
    return -1;
}

// For use inside Execute: Open resets both fields just before that call. A negative count means
// the number of rows is unknown until they are read.
void TDataSet::DeferRows(int rows) {
    d_->pending = true;
    d_->pendingRows = rows;
}

// By default the query is simply run again. A class whose Execute returns only a first row has to
// override this, or that single row would be taken for the whole result.
TDataSet::Result TDataSet::ExecuteDeferred() { return Execute(); }

// Swaps the opened first row for the whole result, once. It is const because reading methods such
// as RecordCount and Value call it; what changes is when the rows are held, and the cast allows
// that.
void TDataSet::ReadDeferredRows() const {
    if (!d_->pending) return;
    auto* self = const_cast<TDataSet*>(this);
    Result whole;
    try {
        whole = self->ExecuteDeferred();
    } catch (...) {
        // Without its rows the data set cannot stand by the count and first
        // row it opened on: it closes, and the reader hears why.
        self->Close();
        throw;
    }
    // What the open showed: its count and first row.
    const int announced = d_->pendingRows;
    // This keeps the old store alive, since Adopt replaces d_->rows and the first row is compared
    // further down.
    const std::shared_ptr<LoadedRows> opened = d_->rows;
    const int openedFirst = d_->loaded.empty() ? -1 : d_->loaded.front();
    // Cleared after ExecuteDeferred, whose default runs Execute and may call DeferRows again, and
    // before the listeners are told, so that their reads do not start another fetch.
    d_->pending = false;
    d_->Adopt(std::move(whole));
    // The file may have changed since the open counted its rows.
    if (d_->order.empty()) d_->recNo = -1;
    else if (d_->recNo < 0) d_->recNo = 0;
    else d_->recNo = std::min(d_->recNo, d_->RowCount() - 1);
    const int first = d_->loaded.empty() ? -1 : d_->loaded.front();
    // Counts are compared only when the open announced one: 120 announced and 118 read means
    // changed. Gaining or losing the first row counts as well. Otherwise the loop compares the two
    // first rows cell by cell and stops at the first difference.
    bool changed = (announced >= 0 && announced != d_->RowCount()) || (openedFirst < 0) != (first < 0);
    for (int c = 0; !changed && first >= 0 && c < FieldCount(); ++c)
        changed = !(opened->Cells().At(openedFirst, c) == d_->Cells().At(first, c));
    // Then the controls showed rows that are not these: they are told as at
    // an open, so that none keeps a row or a count of the other result.
    if (changed) self->AnnounceOpened();
}

void TDataSet::FetchRows() const { ReadDeferredRows(); }

// A count announced at the open answers without reading the rows. When none was given, the whole
// result is read to count it.
int TDataSet::RecordCount() const {
    if (d_->pending && d_->pendingRows >= 0) return d_->pendingRows;
    ReadDeferredRows();
    return d_->RowCount();
}
int TDataSet::RecNo() const { return d_->recNo; }
bool TDataSet::IsEmpty() const { return RecordCount() == 0; }

// With an announced count the position can move ahead of the rows held; they are read when a value
// is asked for. Going to the current row does nothing, so an edit there goes on.
void TDataSet::SetRecNo(int row) {
    if (!Active()) throw EDatabaseError("Набор данных «" + DescribeForErrors() + "» закрыт");
    if (row < 0 || row >= RecordCount())
        throw EDatabaseError("Нет строки " + std::to_string(row) + " в наборе данных «" + DescribeForErrors() +
                             "» (строк: " + std::to_string(RecordCount()) + ")");
    if (row == d_->recNo) return;
    // Moving off an edited row keeps the edit, as leaving a row does elsewhere.
    if (d_->state == TDataSetState::dsEdit) Post();
    d_->recNo = row;
    for (TDataSource* source : std::vector(d_->sources)) source->NotifyRecordChanged();
    if (AfterScroll) AfterScroll(this);
}

void TDataSet::First() {
    if (!IsEmpty()) SetRecNo(0);
}
void TDataSet::Last() {
    if (!IsEmpty()) SetRecNo(RecordCount() - 1);
}
// Stays on the last row when there is no next one, without notifying or raising. Prior does the
// same on the first row.
void TDataSet::Next() {
    if (d_->recNo >= 0 && d_->recNo + 1 < RecordCount()) SetRecNo(d_->recNo + 1);
}
void TDataSet::Prior() {
    if (d_->recNo > 0) SetRecNo(d_->recNo - 1);
}

// During an edit this returns the value typed so far, not the stored one.
Variant TDataSet::FieldValues(const std::string& name) const {
    const int column = FieldIndex(name);
    if (column < 0)
        throw EDatabaseError("Поле «" + name + "» не найдено в наборе данных «" + DescribeForErrors() + "»");
    if (!(d_->recNo == 0 && d_->RowCount() > 0)) ReadDeferredRows();  // the first row is read already
    // Checked after the deferred read, which sets recNo to -1 when the result turns out to be
    // empty.
    if (d_->recNo < 0)
        throw EDatabaseError("Нет текущей записи: набор данных «" + DescribeForErrors() + "» " +
                             (Active() ? "пуст" : "закрыт") + " (поле «" + name + "»)");
    if (d_->state == TDataSetState::dsEdit) return d_->editValues[static_cast<std::size_t>(column)];
    return d_->Cell(d_->recNo, column);
}

// The reference points into the edit buffer or the row store, so it must not be kept across a call
// that ends the edit or replaces the rows.
const Variant& TDataSet::Value(int row, int column) const {
    if (!(row == 0 && d_->RowCount() > 0)) ReadDeferredRows();  // the first row is read already
    if (row < 0 || row >= d_->RowCount() || column < 0 || column >= FieldCount())
        throw EDatabaseError("Нет ячейки (" + std::to_string(row) + ", " + std::to_string(column) +
                             ") в наборе данных «" + DescribeForErrors() + "»");
    if (row == d_->recNo && d_->state == TDataSetState::dsEdit) return d_->editValues[static_cast<std::size_t>(column)];
    return d_->Cell(row, column);
}

const std::string& TDataSet::Sort() const { return d_->sort; }

// Sorts by one or more columns, in the form "Price DESC, [Name]". The first part gives "Price",
// descending; the second loses its brackets and sorts ascending. An empty order has no keys and
// brings back the order of the query.
void TDataSet::SetSort(const std::string& order) {
    if (!Active()) throw EDatabaseError("Набор данных «" + DescribeForErrors() + "» закрыт: сортировка невозможна");
    // Parse the whole order before touching anything, so a refused order leaves
    // the rows as they were.
    struct Key {
        int column;
        bool descending;
    };
    std::vector<Key> keys;
    const std::string whole = Trim(order);
    // The bound is <= so that a trailing comma is noticed: for "a," the second pass starts at 2,
    // the length of the text, finds an empty part and raises.
    for (std::size_t start = 0; !whole.empty() && start <= whole.size();) {
        const std::size_t comma = std::min(whole.find(',', start), whole.size());
        std::string part = Trim(std::string_view(whole).substr(start, comma - start));
        start = comma + 1;
        bool descending = false;
        if (EndsWithWord(part, "DESC")) {
            descending = true;
            part = Trim(std::string_view(part).substr(0, part.size() - 4));
        } else if (EndsWithWord(part, "ASC")) {
            part = Trim(std::string_view(part).substr(0, part.size() - 3));
        }
        // Brackets allow a column name that would otherwise read as a direction, as in "[Unit
        // ASC]".
        if (part.size() >= 2 && part.front() == '[' && part.back() == ']') part = part.substr(1, part.size() - 2);
        if (part.empty())
            throw EDatabaseError("Неверный порядок сортировки «" + order + "» набора данных «" + DescribeForErrors() +
                                 "»: ожидалось «поле ASC» или «поле DESC»");
        const int column = FieldIndex(part);
        if (column < 0)
            throw EDatabaseError("Поле «" + part + "» для сортировки не найдено в наборе данных «" +
                                 DescribeForErrors() + "»");
        keys.push_back({column, descending});
    }
    // The edit is posted while recNo still points at its row, and so that the new values take part
    // in the sort.
    if (d_->state == TDataSetState::dsEdit) Post();

    ReadDeferredRows();
    // The stored row number is remembered, not the position, since the position is what the sort
    // changes.
    const int current = d_->recNo >= 0 ? d_->order[static_cast<std::size_t>(d_->recNo)] : -1;
    // Each sort starts from the query order, so rows with equal keys do not depend on what the
    // data set was sorted by before.
    d_->order = d_->loaded;
    const LoadedRows& rows = *d_->rows;
    // Ranks cover every row of the store, while this data set may show only a few of them. They
    // are used when already computed, or when the store has at most 16 times the rows shown: 100
    // rows out of 1600 qualify, 100 out of 1601 are sorted by comparison.
    if (keys.size() == 1 && (rows.HasRanks(keys[0].column) || static_cast<std::size_t>(rows.Rows()) <= 16 * d_->loaded.size())) {
        // One column, the common case (a title click): each row's rank in the
        // column's order is kept with the rows, so placing them is a counting
        // sort by rank, stable, in linear time. Descending counts the ranks
        // from the top; rows of equal rank keep their query order either way,
        // as a stable sort would keep them.
        const auto& ranks = rows.Ranks(keys[0].column);
        const std::uint32_t count = rows.RankCount(keys[0].column);
        const bool descending = keys[0].descending;
        // With three ranks, descending turns 0, 1, 2 into 2, 1, 0.
        const auto bucket = [&](int r) {
            const std::uint32_t rank = ranks[static_cast<std::size_t>(r)];
            return descending ? count - 1 - rank : rank;
        };
        // Counting one slot higher makes the running sum give each bucket's first position. Three
        // rows in buckets 1, 0, 1 count to {0, 1, 2} and sum to {0, 1, 3}: the first row goes to
        // position 1, the second to 0 and the third to 2.
        std::vector<std::uint32_t> start(static_cast<std::size_t>(count) + 1, 0);
        for (int r : d_->loaded) ++start[bucket(r) + 1];
        for (std::size_t b = 1; b < start.size(); ++b) start[b] += start[b - 1];
        // The increment moves a bucket's next free position on, so rows of one bucket follow each
        // other in query order.
        for (int r : d_->loaded) d_->order[start[bucket(r)]++] = r;
    } else {
        const CellStore& cells = rows.Cells();
        // The first key that differs decides. Full ties return false, as a strict ordering must,
        // and the stable sort then keeps the query order.
        std::stable_sort(d_->order.begin(), d_->order.end(), [&](int a, int b) {
            for (const Key& key : keys) {
                const int c = CompareValues(cells.At(a, key.column), cells.At(b, key.column));
                if (c != 0) return key.descending ? c > 0 : c < 0;
            }
            return false;
        });
    }
    d_->sort = whole;
    // The same row stays current, though its number may change. It is found again because `order`
    // still holds the same row numbers as `loaded`.
    if (current >= 0)
        d_->recNo = static_cast<int>(std::find(d_->order.begin(), d_->order.end(), current) - d_->order.begin());
    // Reported as a reordering, not as a record change, and AfterScroll is not called, because the
    // current row is still the same one.
    for (TDataSource* source : std::vector(d_->sources)) source->NotifyReordered();
}

// A second call during an edit returns at once, so the values typed so far are kept. The whole
// result is read first, because the opened first row may lack the key that Post needs.
void TDataSet::Edit() {
    if (d_->state == TDataSetState::dsEdit) return;
    ReadDeferredRows();
    if (d_->recNo < 0)
        throw EDatabaseError("Нет текущей записи для изменения: набор данных «" + DescribeForErrors() + "» " +
                             (Active() ? "пуст" : "закрыт"));
    d_->editValues.clear();
    for (int c = 0; c < FieldCount(); ++c) d_->editValues.push_back(d_->Cell(d_->recNo, c));
    d_->originals = d_->editValues;
    d_->edited.assign(static_cast<std::size_t>(FieldCount()), false);
    d_->state = TDataSetState::dsEdit;
}

// Changes only the buffer; nothing reaches the row store or the database before Post. The column
// is marked even if the value is the same, and Post sorts that out.
void TDataSet::SetFieldValue(const std::string& name, const Variant& value) {
    if (d_->state != TDataSetState::dsEdit)
        throw EDatabaseError("Набор данных «" + DescribeForErrors() + "» не в режиме редактирования: поле «" + name +
                             "» изменить нельзя");
    const int column = FieldIndex(name);
    if (column < 0)
        throw EDatabaseError("Поле «" + name + "» не найдено в наборе данных «" + DescribeForErrors() + "»");
    d_->editValues[static_cast<std::size_t>(column)] = value;
    d_->edited[static_cast<std::size_t>(column)] = true;
}

// Writes the edit and ends it. The stored rows change only after WriteChange has returned, so a
// refused write leaves them as they were, apart from a conflict, which brings in the values stored
// meanwhile.
void TDataSet::Post() {
    if (d_->state != TDataSetState::dsEdit)
        throw EDatabaseError("Нет редактируемой записи: набор данных «" + DescribeForErrors() +
                             "» не в режиме редактирования");
    // The links and then BeforePost run before the changes are collected, so values they set
    // through SetFieldValue are written too.
    for (TDataSource* source : std::vector(d_->sources)) source->NotifyUpdateData();
    if (BeforePost) BeforePost(this);
    if (d_->state != TDataSetState::dsEdit) return;  // BeforePost ended the edit itself
    // The three lists run in parallel: entry i of columns, values and originals speaks of the same
    // column.
    RowChange change;
    for (int c = 0; c < FieldCount(); ++c) {
        if (!d_->edited[static_cast<std::size_t>(c)]) continue;
        Variant& value = d_->editValues[static_cast<std::size_t>(c)];
        const Variant& original = d_->originals[static_cast<std::size_t>(c)];
        // Typed back to what it was: nothing to write, nothing to check.
        if (value == original) continue;
        change.columns.push_back(c);
        change.values.push_back(value);
        change.originals.push_back(original);
    }
    const int stored = d_->order[static_cast<std::size_t>(d_->recNo)];
    const Result& result = d_->result;
    // The key comes from the stored cells and not from the edit buffer, so a row whose key column
    // was edited is still looked up by its old key.
    change.key = result.KeyOf(d_->Cells(), stored);
    // Only a conflict is handled here. Any other exception leaves the data set in dsEdit with the
    // typed values, so they can be corrected and posted again, or cancelled.
    try {
        // Called with no changed column too, so that a file that cannot be
        // written refuses every Post, not only those that change something.
        WriteChange(result, change);
    } catch (const EUpdateConflict& conflict) {
        // The row shows what is stored now, and the edit is over: what the
        // user typed was about values that no longer hold.
        if (const auto& now = conflict.Stored(); now && static_cast<int>(now->size()) == FieldCount())
            for (int c = 0; c < FieldCount(); ++c)
                if (!(d_->Cells().At(stored, c) == (*now)[static_cast<std::size_t>(c)]))
                    d_->rows->Set(stored, c, (*now)[static_cast<std::size_t>(c)]);
        Cancel();
        throw;
    }
    // The rows may be shared with the provider's kept table and with other
    // data sets: each of them shows what is stored now.
    for (std::size_t i = 0; i < change.columns.size(); ++i)
        if (!(d_->Cells().At(stored, change.columns[i]) == change.values[i]))
            d_->rows->Set(stored, change.columns[i], std::move(change.values[i]));
    // The row keeps its displayed place even if a column it is sorted by has changed; a new
    // SetSort would move it.
    d_->state = TDataSetState::dsBrowse;
    d_->editValues.clear();
    d_->originals.clear();
    d_->edited.clear();
    for (TDataSource* source : std::vector(d_->sources)) source->NotifyValuesChanged();
}

// Dropping the buffers is enough to undo an edit, since the typed values were never put into the
// rows. Does nothing outside an edit, so it can be called at any time.
void TDataSet::Cancel() {
    if (d_->state != TDataSetState::dsEdit) return;
    d_->state = TDataSetState::dsBrowse;
    d_->editValues.clear();
    d_->originals.clear();
    d_->edited.clear();
    for (TDataSource* source : std::vector(d_->sources)) source->NotifyValuesChanged();
}

void TDataSet::CheckModifiable() {}

// For data sets that only implement WriteRow. The originals are not passed on, so no conflict is
// detected on this path, and the key is returned as it was before the write.
Variant TDataSet::WriteChange(const Result& result, const RowChange& change) {
    if (change.insert)
        throw EDatabaseError("В набор данных «" + DescribeForErrors() + "» нельзя добавить запись");
    WriteRow(result, change.key, change.columns, change.values);
    return change.key;
}

// Passes the new record to WriteChange and returns its answer. The record is not added to the rows
// shown here: it appears once the data set is opened again. The current row and an edit in
// progress are not touched.
Variant TDataSet::InsertRecord(const std::vector<std::pair<std::string, Variant>>& values) {
    if (!Active()) throw EDatabaseError("Набор данных «" + DescribeForErrors() + "» закрыт: запись не добавить");
    // A first row an open previewed may lack what the whole result tells of
    // the table's rows (the rowid they are known by).
    if (!d_->result.Keyed()) ReadDeferredRows();
    RowChange change;
    change.insert = true;
    for (const auto& [name, value] : values) {
        const int column = FieldIndex(name);
        if (column < 0)
            throw EDatabaseError("Поле «" + name + "» не найдено в наборе данных «" + DescribeForErrors() + "»");
        change.columns.push_back(column);
        change.values.push_back(value);
    }
    return WriteChange(d_->result, change);
}

// Searches in displayed order, so after a sort it finds the first match as shown. It compares
// stored cells, not values being typed. Moving goes through SetRecNo, which posts an edit on
// another row; without a match the position stays.
bool TDataSet::Locate(const std::string& name, const Variant& value) {
    const int column = FieldIndex(name);
    if (column < 0)
        throw EDatabaseError("Поле «" + name + "» не найдено в наборе данных «" + DescribeForErrors() + "»");
    ReadDeferredRows();
    for (int row = 0; row < d_->RowCount(); ++row)
        if (d_->Cell(row, column) == value) {
            SetRecNo(row);
            return true;
        }
    return false;
}

bool TDataSet::LocateKey(const Variant& key) {
    ReadDeferredRows();
    // Asked after the read, because the first row alone may come without a key when the whole
    // result has one.
    if (!d_->result.Keyed()) return false;
    for (int row = 0; row < d_->RowCount(); ++row)
        if (d_->result.KeyOf(d_->Cells(), d_->order[static_cast<std::size_t>(row)]) == key) {
            SetRecNo(row);
            return true;
        }
    return false;
}

const std::string& TDataSet::ResultTable() const { return d_->result.table; }

bool TDataSet::Keyed() const { return d_->result.Keyed(); }

// Describes columns, table and key only; Adopt has moved the rows out of it. Close empties it.
const TDataSet::Result& TDataSet::OpenResult() const { return d_->result; }

// Empty when no column of the result is the key.
std::string TDataSet::KeyField() const {
    const Result& result = d_->result;
    return result.keyColumn >= 0 ? result.columns[static_cast<std::size_t>(result.keyColumn)] : std::string();
}

// Active is only noted, as the open has to wait until the other properties are set. The event
// properties give a method's name, which the reader turns into a handler.
bool TDataSet::ReadProperty(const std::string& name, const rtl::LayoutValue& value, rtl::LayoutReader& reader) {
    if (name == "Active") {
        d_->openWhenLoaded = rtl::LayoutBool(value, reader, Name(), name);
        return true;
    }
    if (name == "AfterScroll") {
        AfterScroll = reader.Method<TDataSetNotifyEvent>(rtl::LayoutString(value, reader, Name(), name), Name());
        return true;
    }
    if (name == "BeforePost") {
        BeforePost = reader.Method<TDataSetNotifyEvent>(rtl::LayoutString(value, reader, Name(), name), Name());
        return true;
    }
    return TComponent::ReadProperty(name, value, reader);
}

void TDataSet::Loaded() {
    if (d_->openWhenLoaded) Open();
}

void TDataSet::AttachDataSource(TDataSource* source) {
    if (std::find(d_->sources.begin(), d_->sources.end(), source) == d_->sources.end()) d_->sources.push_back(source);
}

void TDataSet::DetachDataSource(TDataSource* source) { std::erase(d_->sources, source); }

TDataSource::TDataSource(rtl::TComponent* owner) : TComponent(owner) {}

// Detaching here keeps the data set from notifying a source that no longer exists.
TDataSource::~TDataSource() {
    if (dataSet_) dataSet_->DetachDataSource(this);
}

// Moves the source to another data set and tells its links what they now see. An open data set is
// announced like a fresh open, even if the former one was open too, without a closed notice in
// between. Links hear of a closing only when an open data set gives way to a closed one or to
// none.
void TDataSource::SetDataSet(TDataSet* dataSet) {
    if (dataSet == dataSet_) return;
    // Read before dataSet_ is replaced, as the former data set cannot be asked afterwards.
    const bool wasActive = dataSet_ && dataSet_->Active();
    if (dataSet_) dataSet_->DetachDataSource(this);
    dataSet_ = dataSet;
    if (dataSet_) dataSet_->AttachDataSource(this);
    if (dataSet_ && dataSet_->Active()) {
        NotifyOpened();
        NotifyRecordChanged();
    } else if (wasActive) {
        NotifyClosed();
    }
}

void TDataSource::AddLink(TDataLink* link) {
    if (std::find(links_.begin(), links_.end(), link) == links_.end()) links_.push_back(link);
}

void TDataSource::RemoveLink(TDataLink* link) { std::erase(links_, link); }

bool TDataSource::ReadProperty(const std::string& name, const rtl::LayoutValue& value, rtl::LayoutReader& reader) {
    if (name == "DataSet") {
        dataSetName_ = rtl::LayoutString(value, reader, Name(), name);
        return true;
    }
    return TComponent::ReadProperty(name, value, reader);
}

// The data set may be loaded before or after this source: if it is already open, SetDataSet tells
// the links now, and otherwise its Open will.
void TDataSource::Loaded() {
    if (dataSetName_.empty()) return;
    auto* dataSet = dynamic_cast<TDataSet*>(Owner() ? Owner()->FindComponent(dataSetName_) : nullptr);
    if (!dataSet)
        throw rtl::EComponentError("Источник данных «" + Name() + "»: набор данных «" + dataSetName_ +
                                   "» не найден в окне");
    SetDataSet(dataSet);
}

// Links are called from a copy: a control may unlink itself while notified.
void TDataSource::NotifyOpened() {
    for (TDataLink* link : std::vector(links_)) link->DataSetOpened();
}
void TDataSource::NotifyClosed() {
    for (TDataLink* link : std::vector(links_)) link->DataSetClosed();
}
void TDataSource::NotifyRecordChanged() {
    for (TDataLink* link : std::vector(links_)) link->RecordChanged();
}
void TDataSource::NotifyReordered() {
    for (TDataLink* link : std::vector(links_)) link->DataSetReordered();
}
void TDataSource::NotifyValuesChanged() {
    for (TDataLink* link : std::vector(links_)) link->RecordValuesChanged();
}
// Runs in the other direction from the notices above: Post calls it so that links can hand in what
// they hold before the record is written.
void TDataSource::NotifyUpdateData() {
    for (TDataLink* link : std::vector(links_)) link->UpdateData();
}

std::string DisplayText(const Variant& value) { return value.ToString(); }

void RegisterDataSetClasses() { rtl::RegisterComponentClass<TDataSource>("TDataSource"); }

namespace {

// Two million rows, and a quarter of the physical memory in bytes: a machine with 8 GiB gets 2
// GiB.
ResultBudget DefaultResultBudget() {
    ResultBudget budget;
    budget.rows = 2'000'000;
    // sysconf returns -1 when it cannot tell, hence the checks for values above zero. Both numbers
    // are widened to 64 bits before they are multiplied, so the product does not overflow where
    // long has 32 bits.
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGE_SIZE);
    // Where the system will not say, 2 GiB.
    budget.bytes = pages > 0 && pageSize > 0 ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize) / 4
                                             : std::uint64_t{2} << 30;
    return budget;
}

// Built at the first call, so the system is not asked before a budget is needed. SetResultBudget
// writes through the returned reference.
ResultBudget& BudgetInForce() {
    static ResultBudget budget = DefaultResultBudget();
    return budget;
}

}  // namespace

ResultBudget CurrentResultBudget() { return BudgetInForce(); }

// Each limit is set by itself, and zero restores its default: {0, 1 GiB} keeps two million rows
// and lowers the bytes to 1 GiB.
void SetResultBudget(ResultBudget budget) {
    const ResultBudget defaults = DefaultResultBudget();
    BudgetInForce() = {budget.rows > 0 ? budget.rows : defaults.rows, budget.bytes > 0 ? budget.bytes : defaults.bytes};
}

}  // namespace ado
