/*
 * Holds a query's loaded rows on the client and lets controls move through, sort and edit them.
 * Open takes the rows from Execute; from then on a list of loaded row numbers gives the order
 * shown, so sorting rearranges that list while the cells stay put. Edits collect in a copy of the
 * current row until Post passes them to WriteRow and stores them, or Cancel drops them. News
 * travels from TDataSet through its TDataSource objects to their TDataLink objects, after the
 * state they may read back is set. The last part keeps the limits on a result's size.
 */
#include "ado/db.h"

#include <algorithm>
#include <numeric>

#include <unistd.h>

#include "ado/text.h"
#include "rtl/textutils.h"

namespace ado {

namespace {

// Order of values of one column: Null, then numbers by value, then text in
// dictionary order (SQLite's own order of storage classes).
int TypeRank(const Variant& v) {
    // Whatever is neither Null nor text counts as a number, so integers, currency and reals share
    // rank 1 and are compared by value.
    if (v.IsNull()) return 0;
    if (v.IsText()) return 2;
    return 1;
}

// Two integers or two currencies are compared in their own integer form. Other pairs go through
// `wide`: integer 12 against currency 12.5 (scaled 125000) becomes 12.0 against 12.5 and gives -1.
int CompareNumbers(const Variant& a, const Variant& b) {
    if (a.IsInteger() && b.IsInteger()) return a.AsInteger() < b.AsInteger() ? -1 : a.AsInteger() > b.AsInteger();
    if (a.IsCurrency() && b.IsCurrency())
        return a.AsCurrency().scaled < b.AsCurrency().scaled ? -1 : a.AsCurrency().scaled > b.AsCurrency().scaled;
    // Mixed kinds: long double holds every int64 and every scaled currency exactly.
    const auto wide = [](const Variant& v) -> long double {
        if (v.IsInteger()) return static_cast<long double>(v.AsInteger());
        if (v.IsCurrency()) return static_cast<long double>(v.AsCurrency().scaled) / 10000.0L;
        return v.AsReal();
    };
    const long double x = wide(a), y = wide(b);
    return x < y ? -1 : x > y;
}

// The rank decides between kinds, so any number sorts before any text. Two Nulls compare equal,
// which leaves their order to the next sort key or to the stable sort.
int CompareValues(const Variant& a, const Variant& b) {
    const int ra = TypeRank(a), rb = TypeRank(b);
    if (ra != rb) return ra < rb ? -1 : 1;
    if (ra == 1) return CompareNumbers(a, b);
    if (ra == 2) return text::Compare(a.AsText(), b.AsText());
    return 0;
}

using rtl::Trim;

// Tells whether `s` ends in `word`, in any letter case, after a space or tab. `word` must be given
// in capitals, since only the tail of `s` is raised. A string no longer than the word is refused
// first: a field named just "Desc" stays a name, and reading the character before the tail stays
// in range.
bool EndsWithWord(const std::string& s, std::string_view word) {
    if (s.size() <= word.size()) return false;
    const std::string tail = s.substr(s.size() - word.size());
    const char before = s[s.size() - word.size() - 1];
    return (before == ' ' || before == '\t') &&
           std::equal(tail.begin(), tail.end(), word.begin(),
                      [](char a, char b) { return std::toupper(static_cast<unsigned char>(a)) == b; });
}

}  // namespace

// Two row numberings meet here: a displayed row indexes `order`, and the entry found there indexes
// `result.cells`. Code that takes a row from a caller must go through `order`, as Cell does, or it
// reads the wrong row once a sort is in force.
struct TDataSet::Impl {
    TDataSetState state = TDataSetState::dsInactive;
    Result result;
    std::vector<std::string> foldedColumns;  // for FieldIndex, which controls call on every row
    std::vector<int> order;  // displayed row -> loaded row
    // A displayed row, counted from 0; -1 while the set is closed or has no rows.
    int recNo = -1;
    std::string sort;
    std::vector<TDataSource*> sources;
    // Filled by Edit with the whole row, not just the changed columns, so reads during an edit
    // need no merging.
    std::vector<Variant> editValues;  // the row being edited
    std::vector<bool> edited;         // which of its columns were changed
    bool openWhenLoaded = false;

    int RowCount() const { return static_cast<int>(order.size()); }
    const Variant& Cell(int row, int column) const { return result.cells.At(order[static_cast<std::size_t>(row)], column); }
};

TDataSet::TDataSet(rtl::TComponent* owner) : TComponent(owner), d_(std::make_unique<Impl>()) {}

TDataSet::~TDataSet() {
    // Walks a copy, because SetDataSet(nullptr) calls back into DetachDataSource, which erases
    // from the list itself.
    for (TDataSource* source : std::vector(d_->sources)) source->SetDataSet(nullptr);
}

bool TDataSet::Active() const { return d_->state != TDataSetState::dsInactive; }
TDataSetState TDataSet::State() const { return d_->state; }

void TDataSet::SetActive(bool value) { value ? Open() : Close(); }

void TDataSet::Open() {
    if (Active()) return;
    // Runs before any member changes: if Execute throws, the set is still closed and its sources
    // have heard nothing.
    Result result = Execute();
    d_->result = std::move(result);
    d_->foldedColumns.clear();
    for (const auto& column : d_->result.columns) d_->foldedColumns.push_back(text::FoldCase(column));
    d_->order.resize(static_cast<std::size_t>(d_->result.cells.Rows()));
    std::iota(d_->order.begin(), d_->order.end(), 0);
    d_->sort.clear();
    d_->state = TDataSetState::dsBrowse;
    d_->recNo = d_->order.empty() ? -1 : 0;
    // All sources hear of the opening before any hears of the current record, so a control can set
    // up its columns before it is asked to show a row.
    for (TDataSource* source : std::vector(d_->sources)) source->NotifyOpened();
    for (TDataSource* source : std::vector(d_->sources)) source->NotifyRecordChanged();
    if (d_->recNo >= 0 && AfterScroll) AfterScroll(this);
}

void TDataSet::Close() {
    if (!Active()) return;
    // An edit in progress is discarded here, not posted; a caller that wants to keep it must call
    // Post before Close.
    d_->editValues.clear();
    d_->edited.clear();
    d_->result = Result{};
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

// An exact match wins over one that differs in case: with columns "Name" and "name", asking for
// "name" finds the second, while "NAME" finds the first. Among equal names the first column is
// taken. An unknown name gives -1, which callers must check before indexing.
int TDataSet::FieldIndex(const std::string& name) const {
    const auto& columns = d_->result.columns;
    if (auto it = std::find(columns.begin(), columns.end(), name); it != columns.end())
        return static_cast<int>(it - columns.begin());
    const auto& folded = d_->foldedColumns;
    if (auto it = std::find(folded.begin(), folded.end(), text::FoldCase(name)); it != folded.end())
        return static_cast<int>(it - folded.begin());
    return -1;
}

int TDataSet::RecordCount() const { return d_->RowCount(); }
int TDataSet::RecNo() const { return d_->recNo; }
bool TDataSet::IsEmpty() const { return d_->order.empty(); }

void TDataSet::SetRecNo(int row) {
    if (!Active()) throw EDatabaseError("Набор данных «" + DescribeForErrors() + "» закрыт");
    if (row < 0 || row >= RecordCount())
        throw EDatabaseError("Нет строки " + std::to_string(row) + " в наборе данных «" + DescribeForErrors() +
                             "» (строк: " + std::to_string(RecordCount()) + ")");
    // Going to the row already current neither posts its edit nor notifies anyone.
    if (row == d_->recNo) return;
    // Moving off an edited row keeps the edit, as leaving a row does elsewhere.
    if (d_->state == TDataSetState::dsEdit) Post();
    // Reached only when the Post above did not throw; a refused write leaves the position on the
    // edited row, still in edit mode.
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
void TDataSet::Next() {
    // On the last row this does nothing, and on an empty or closed set recNo is -1, so it does not
    // reach the exception in SetRecNo.
    if (d_->recNo >= 0 && d_->recNo + 1 < RecordCount()) SetRecNo(d_->recNo + 1);
}
void TDataSet::Prior() {
    if (d_->recNo > 0) SetRecNo(d_->recNo - 1);
}

Variant TDataSet::FieldValues(const std::string& name) const {
    const int column = FieldIndex(name);
    if (column < 0)
        throw EDatabaseError("Поле «" + name + "» не найдено в наборе данных «" + DescribeForErrors() + "»");
    if (d_->recNo < 0)
        throw EDatabaseError("Нет текущей записи: набор данных «" + DescribeForErrors() + "» " +
                             (Active() ? "пуст" : "закрыт") + " (поле «" + name + "»)");
    // During an edit the pending value is returned, so code that has just called SetFieldValue
    // reads back what it set.
    if (d_->state == TDataSetState::dsEdit) return d_->editValues[static_cast<std::size_t>(column)];
    return d_->Cell(d_->recNo, column);
}

// Returns a reference into the set's own storage. For the row being edited it points into
// editValues, which Post and Cancel clear; for other rows it points into the loaded cells, which
// Close discards. Copy the value to keep it longer.
const Variant& TDataSet::Value(int row, int column) const {
    if (row < 0 || row >= RecordCount() || column < 0 || column >= FieldCount())
        throw EDatabaseError("Нет ячейки (" + std::to_string(row) + ", " + std::to_string(column) +
                             ") в наборе данных «" + DescribeForErrors() + "»");
    if (row == d_->recNo && d_->state == TDataSetState::dsEdit) return d_->editValues[static_cast<std::size_t>(column)];
    return d_->Cell(row, column);
}

const std::string& TDataSet::Sort() const { return d_->sort; }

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
    // "Name DESC, Price" is cut at 9 into "Name DESC", then from 10 to the end, 15, into "Price";
    // start becomes 16 and the loop stops. The `<=` lets a trailing comma yield one last empty
    // part, which is refused below. An empty order yields no keys at all.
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
        // Brackets come off after the direction is read. A field whose name ends in a separate
        // word "desc" can therefore be sorted by in brackets: the closing bracket keeps the word
        // from being taken as a direction.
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
    // Must precede the reordering: Post finds the stored row through `order` and recNo, which
    // match only until `order` is rewritten. If it throws, the old sort stays.
    if (d_->state == TDataSetState::dsEdit) Post();

    // Remembers the current record by its loaded row, the one number that sorting does not change.
    const int current = d_->recNo >= 0 ? d_->order[static_cast<std::size_t>(d_->recNo)] : -1;
    // Each sort starts from the loaded order, not from the previous sort, so ties fall back to
    // loaded order. With no keys the comparison below is always false, and an empty order thus
    // restores the loaded order.
    std::iota(d_->order.begin(), d_->order.end(), 0);
    const CellStore& cells = d_->result.cells;
    const int rows = static_cast<int>(d_->order.size());
    // A single number in the column sends the sort to the general branch, since the keys below are
    // made from text alone.
    const auto textOnly = [&](int column) {
        for (int r = 0; r < rows; ++r)
            if (const Variant& v = cells.At(r, column); !v.IsText() && !v.IsNull()) return false;
        return true;
    };
    if (keys.size() == 1 && textOnly(keys[0].column)) {
        // One text column, the common case (a title click on the names): each
        // text is collated once into a key, and the keys sort as bytes. Null
        // comes first, as it does in CompareValues.
        struct Entry {
            bool null;
            std::string key;
            int row;
        };
        std::vector<Entry> entries;
        entries.reserve(static_cast<std::size_t>(rows));
        for (int r = 0; r < rows; ++r) {
            const Variant& v = cells.At(r, keys[0].column);
            entries.push_back({v.IsNull(), v.IsNull() ? std::string() : text::SortKey(v.AsText()), r});
        }
        const bool descending = keys[0].descending;
        std::stable_sort(entries.begin(), entries.end(), [descending](const Entry& a, const Entry& b) {
            // Null needs its own flag because its key is empty, as the key of some text might be.
            // Descending tests c > 0 instead of reversing the result, so equal rows keep their
            // loaded order both ways, and Nulls go last.
            const int c = a.null != b.null ? (a.null ? -1 : 1) : a.key.compare(b.key);
            return descending ? c > 0 : c < 0;
        });
        for (int r = 0; r < rows; ++r) d_->order[static_cast<std::size_t>(r)] = entries[static_cast<std::size_t>(r)].row;
    } else {
        // Later keys are consulted only where the earlier ones tie, each with its own direction.
        std::stable_sort(d_->order.begin(), d_->order.end(), [&](int a, int b) {
            for (const Key& key : keys) {
                const int c = CompareValues(cells.At(a, key.column), cells.At(b, key.column));
                if (c != 0) return key.descending ? c > 0 : c < 0;
            }
            return false;
        });
    }
    d_->sort = whole;
    // The record stays current while its position changes: if loaded row 0 was current and `order`
    // is now {2, 0, 1}, recNo becomes 1. This is why the sources are told of a reordering and not
    // of a record change.
    if (current >= 0)
        d_->recNo = static_cast<int>(std::find(d_->order.begin(), d_->order.end(), current) - d_->order.begin());
    for (TDataSource* source : std::vector(d_->sources)) source->NotifyReordered();
}

void TDataSet::Edit() {
    if (d_->state == TDataSetState::dsEdit) return;
    if (d_->recNo < 0)
        throw EDatabaseError("Нет текущей записи для изменения: набор данных «" + DescribeForErrors() + "» " +
                             (Active() ? "пуст" : "закрыт"));
    d_->editValues.clear();
    // Copies the values, so that changing them leaves the loaded cells as they were for Cancel to
    // return to.
    for (int c = 0; c < FieldCount(); ++c) d_->editValues.push_back(d_->Cell(d_->recNo, c));
    d_->edited.assign(static_cast<std::size_t>(FieldCount()), false);
    d_->state = TDataSetState::dsEdit;
}

void TDataSet::SetFieldValue(const std::string& name, const Variant& value) {
    if (d_->state != TDataSetState::dsEdit)
        throw EDatabaseError("Набор данных «" + DescribeForErrors() + "» не в режиме редактирования: поле «" + name +
                             "» изменить нельзя");
    const int column = FieldIndex(name);
    if (column < 0)
        throw EDatabaseError("Поле «" + name + "» не найдено в наборе данных «" + DescribeForErrors() + "»");
    d_->editValues[static_cast<std::size_t>(column)] = value;
    // Marks the column even if the new value equals the old one; Post will then pass it to
    // WriteRow. Sources are not told until Post or Cancel.
    d_->edited[static_cast<std::size_t>(column)] = true;
}

void TDataSet::Post() {
    if (d_->state != TDataSetState::dsEdit)
        throw EDatabaseError("Нет редактируемой записи: набор данных «" + DescribeForErrors() +
                             "» не в режиме редактирования");
    std::vector<int> columns;
    std::vector<Variant> values;
    for (int c = 0; c < FieldCount(); ++c) {
        if (!d_->edited[static_cast<std::size_t>(c)]) continue;
        columns.push_back(c);
        values.push_back(d_->editValues[static_cast<std::size_t>(c)]);
    }
    // The loaded row behind the current position. The cells are written back by this number, so
    // the row keeps its displayed place even if a sorted column changed.
    const int stored = d_->order[static_cast<std::size_t>(d_->recNo)];
    {
        // Called with no changed column too, so that a file that cannot be
        // written refuses every Post, not only those that change something.
        const Result& result = d_->result;
        // Taken from the loaded cells, not from editValues: if the key column itself was edited,
        // WriteRow still gets the key the row was loaded with. Without a key column it gets Null.
        const Variant key = result.keyColumn >= 0 ? result.cells.At(stored, result.keyColumn) : Variant();
        WriteRow(result, key, columns, values);
    }
    // The cells change only once WriteRow has returned. If it throws, the set is still in edit
    // mode with its values intact, so the caller can try Post again or Cancel.
    for (std::size_t i = 0; i < columns.size(); ++i) d_->result.cells.At(stored, columns[i]) = std::move(values[i]);
    d_->state = TDataSetState::dsBrowse;
    d_->editValues.clear();
    d_->edited.clear();
    for (TDataSource* source : std::vector(d_->sources)) source->NotifyRecordChanged();
}

void TDataSet::Cancel() {
    if (d_->state != TDataSetState::dsEdit) return;
    d_->state = TDataSetState::dsBrowse;
    d_->editValues.clear();
    d_->edited.clear();
    // Reads of this row switch from the edited values back to the loaded ones, so controls must
    // fetch it again.
    for (TDataSource* source : std::vector(d_->sources)) source->NotifyRecordChanged();
}

bool TDataSet::ReadProperty(const std::string& name, const rtl::LayoutValue& value, rtl::LayoutReader& reader) {
    if (name == "Active") {
        // Only noted here; Loaded does the opening.
        d_->openWhenLoaded = rtl::LayoutBool(value, reader, Name(), name);
        return true;
    }
    if (name == "AfterScroll") {
        AfterScroll = reader.Method<TDataSetNotifyEvent>(rtl::LayoutString(value, reader, Name(), name), Name());
        return true;
    }
    return TComponent::ReadProperty(name, value, reader);
}

// Works whether the set or its TDataSource is loaded first: a source already attached hears the
// opening from Open, and one attached later is brought up to date by SetDataSet.
void TDataSet::Loaded() {
    if (d_->openWhenLoaded) Open();
}

// Called from TDataSource::SetDataSet, which keeps both sides' pointers in step. The list does not
// own the sources, and a repeated attach is ignored so that a source is not notified twice.
void TDataSet::AttachDataSource(TDataSource* source) {
    if (std::find(d_->sources.begin(), d_->sources.end(), source) == d_->sources.end()) d_->sources.push_back(source);
}

void TDataSet::DetachDataSource(TDataSource* source) { std::erase(d_->sources, source); }

TDataSource::TDataSource(rtl::TComponent* owner) : TComponent(owner) {}

TDataSource::~TDataSource() {
    if (dataSet_) dataSet_->DetachDataSource(this);
}

void TDataSource::SetDataSet(TDataSet* dataSet) {
    if (dataSet == dataSet_) return;
    // Read before detaching, since the links need to hear of a closing only if they had an open
    // set before.
    const bool wasActive = dataSet_ && dataSet_->Active();
    if (dataSet_) dataSet_->DetachDataSource(this);
    dataSet_ = dataSet;
    if (dataSet_) dataSet_->AttachDataSource(this);
    // Moving from one open set to another sends just the opening, with no closing in between, so a
    // link must be able to take DataSetOpened while it still shows the old set. An open set
    // replaced by a closed one or by none sends the closing.
    if (dataSet_ && dataSet_->Active()) {
        NotifyOpened();
        NotifyRecordChanged();
    } else if (wasActive) {
        NotifyClosed();
    }
}

// Adding a link sends it nothing, even when the data set is open already; the link has to fetch
// the present state itself.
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

void TDataSource::Loaded() {
    if (dataSetName_.empty()) return;
    // The name is looked up here, not in ReadProperty, so the data set may come later in the
    // layout than its source. A missing owner, an unknown name and a component of another class
    // all end in the same error.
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

std::string DisplayText(const Variant& value) { return value.ToString(); }

void RegisterDataSetClasses() { rtl::RegisterComponentClass<TDataSource>("TDataSource"); }

namespace {

ResultBudget DefaultResultBudget() {
    ResultBudget budget;
    budget.rows = 2'000'000;
    // sysconf returns -1 for what it cannot tell, hence the tests for > 0. The product is taken in
    // 64 bits: 2,097,152 pages of 4096 bytes are 8 GiB, which gives a budget of 2 GiB.
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGE_SIZE);
    // Where the system will not say, 2 GiB.
    budget.bytes = pages > 0 && pageSize > 0 ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize) / 4
                                             : std::uint64_t{2} << 30;
    return budget;
}

ResultBudget& BudgetInForce() {
    // Computed at the first use and kept, so the system is not asked again for each load.
    static ResultBudget budget = DefaultResultBudget();
    return budget;
}

}  // namespace

ResultBudget CurrentResultBudget() { return BudgetInForce(); }

void SetResultBudget(ResultBudget budget) {
    const ResultBudget defaults = DefaultResultBudget();
    // Each field falls back separately: {500, 0} limits the rows to 500 and leaves the bytes at
    // their default, and {0, 0} restores both defaults.
    BudgetInForce() = {budget.rows > 0 ? budget.rows : defaults.rows, budget.bytes > 0 ? budget.bytes : defaults.bytes};
}

}  // namespace ado
