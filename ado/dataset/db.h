#pragma once
// Data sets and data sources: the part of the data layer that data-aware controls
// and windows see. A data set holds its whole result on the client (static
// cursor); one that defers its rows (DeferRows) reads them once, at the first
// use, and holds them from then on.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ado/dataset/result.h"
#include "rtl/classes.h"
#include "rtl/variant.h"

namespace ado {

using rtl::Variant;

// Every failure of the data layer. The message is Russian and names the file,
// table or column involved; the engine's own message, where there is one, is kept.
class EDatabaseError : public rtl::Exception {
public:
    using Exception::Exception;
};

// A change that was not written because the row was changed or deleted
// elsewhere after the edit began. `stored` holds the row as it is stored now
// (the result's columns in their order), nullopt when it is gone.
class EUpdateConflict : public EDatabaseError {
public:
    EUpdateConflict(const std::string& message, std::optional<std::vector<Variant>> stored)
        : EDatabaseError(message), stored_(std::move(stored)) {}
    const std::optional<std::vector<Variant>>& Stored() const { return stored_; }

private:
    std::optional<std::vector<Variant>> stored_;
};

enum class TDataSetState { dsInactive, dsBrowse, dsEdit };

class TDataSet;
using TDataSetNotifyEvent = std::function<void(TDataSet* DataSet)>;

// What a data source tells the controls linked to it.
class TDataLink {
public:
    virtual ~TDataLink() = default;
    virtual void DataSetOpened() {}
    virtual void DataSetClosed() {}
    // The current row changed (another row, or the first row of a new result).
    virtual void RecordChanged() {}
    // The current row stayed, its values changed (a post, a cancel, a
    // conflict's stored values). By default as RecordChanged.
    virtual void RecordValuesChanged() { RecordChanged(); }
    // A post is about to write the row: a control puts what the user typed
    // into the row being edited (SetFieldValue).
    virtual void UpdateData() {}
    // The rows were re-ordered in place (Sort); the current row may have moved.
    virtual void DataSetReordered() {}
};

class TDataSource;

class TDataSet : public rtl::TComponent {
public:
    explicit TDataSet(rtl::TComponent* owner);
    ~TDataSet() override;

    bool Active() const;
    // true runs Open, false runs Close.
    void SetActive(bool value);
    void Open();
    void Close();
    TDataSetState State() const;

    // Columns of the open result, in result order.
    int FieldCount() const;
    const std::string& FieldName(int index) const;
    // Index of the column `name` (exact name first, then regardless of letter
    // case, Cyrillic included), or -1.
    int FieldIndex(const std::string& name) const;

    // Rows and the current row. RecNo is 0-based, -1 when there is no current row
    // (closed or empty). Moving to another row notifies the linked controls and
    // then raises AfterScroll; an exception from AfterScroll propagates with the
    // row already changed.
    int RecordCount() const;
    int RecNo() const;
    void SetRecNo(int row);
    void First();
    void Next();
    void Prior();
    void Last();
    bool IsEmpty() const;

    // The current row's value of column `name`; raises EDatabaseError naming the
    // column when there is none, and when there is no current row.
    Variant FieldValues(const std::string& name) const;
    // Any loaded row's value, for controls that draw many rows.
    const Variant& Value(int row, int column) const;
    // Reads rows the open deferred (DeferRows), now; nothing when there are
    // none. A control that draws many rows calls it before drawing: should
    // the whole result differ from what the open gave (another program
    // changed the data meanwhile), the linked controls are told as at an open
    // (Opened, Record, then AfterScroll) before anything draws a row. A read
    // that fails closes the data set and raises.
    void FetchRows() const;

    // "column ASC" or "column DESC"; empty restores query order. Re-orders the
    // loaded rows in place, keeps the current record current, raises for an
    // unknown column or malformed order (the order then stays as it was).
    const std::string& Sort() const;
    void SetSort(const std::string& order);

    // Editing: Edit enters the edit state on the current row; SetFieldValue
    // changes a column of the row being edited; Post writes it to its table in a
    // transaction, by the row's identity, or raises "no row is being edited".
    // Post first has the linked controls put what the user typed into the row
    // (UpdateData), then runs BeforePost, which may change values or raise to
    // refuse the post; it writes only the changed columns, on the condition
    // that they still hold what they held when Edit began. When they do not
    // (the row was changed or deleted elsewhere), the row takes the stored
    // values, the edit ends and the EUpdateConflict propagates. Any other
    // failure leaves the edit as it was. After a post the row holds the new
    // values, in every data set that shares it.
    void Edit();
    void SetFieldValue(const std::string& name, const Variant& value);
    void Post();
    void Cancel();
    // Raises the error a post would meet whatever it changed (a read-only
    // database, with what to do about it); nothing when the data set may be
    // changed. Edit itself does not check.
    virtual void CheckModifiable();

    // Adds a row to the open result's table in one transaction, with `values`
    // by column name (the others Null, the key chosen by the database), and
    // returns its key. The loaded rows are not changed: open the data set
    // again to show the row. Raises EDatabaseError naming the column or table.
    Variant InsertRecord(const std::vector<std::pair<std::string, Variant>>& values);
    // Makes the first row whose `name` equals `value` current; false (and no
    // move) when there is none.
    bool Locate(const std::string& name, const Variant& value);
    // Makes the row whose key (its key column's value, or its rowid on a
    // table without one) is `key` current, as InsertRecord returned it; false
    // (and no move) when there is none.
    bool LocateKey(const Variant& key);
    // The table every row of the open result comes from, and the column
    // holding its key; "" when there is none.
    const std::string& ResultTable() const;
    std::string KeyField() const;
    // Whether each row of the open result can be found again in that table to
    // be written back: by its key column, or by the rowid its provider read
    // with it (ResultSet::Keyed).
    bool Keyed() const;

    TDataSetNotifyEvent AfterScroll;
    TDataSetNotifyEvent BeforePost;

    // Layout properties: Active (opened once the layout is read), AfterScroll,
    // BeforePost.
    bool ReadProperty(const std::string& name, const rtl::LayoutValue& value, rtl::LayoutReader& reader) override;
    void Loaded() override;

    // Used by TDataSource.
    void AttachDataSource(TDataSource* source);
    void DetachDataSource(TDataSource* source);

protected:
    // What a concrete data set supplies: run its command and return the whole
    // result, and write the changed columns of one row (by its key, the value of
    // result.keyColumn) to result.table.
    using Result = ResultSet;
    virtual Result Execute() = 0;
    virtual void WriteRow(const Result& result, const Variant& key, const std::vector<int>& columns,
                          const std::vector<Variant>& values) = 0;
    // Writes one change (ado/dataset/result.h), an insert's included, and returns the
    // key of the row written. By default an update through WriteRow, without
    // the condition on the originals; an insert is refused.
    virtual Variant WriteChange(const Result& result, const RowChange& change);
    // How messages name this data set: its component name.
    virtual std::string DescribeForErrors() const = 0;

    // For a data set that reads its rows at the first use rather than at Open:
    // its Execute returns the result's columns and its first row at most
    // (enough to tell whether there is a current row), and calls DeferRows
    // with the whole result's row count, -1 when unknown. The first read of
    // another row, of an unknown count, or of the order then replaces that
    // result by ExecuteDeferred's, the whole one; an exception from it reaches
    // that reader.
    void DeferRows(int rows = -1);
    virtual Result ExecuteDeferred();
    // What describes the open result (columns, table, keys); its rows are the
    // data set's own.
    const Result& OpenResult() const;

private:
    void ReadDeferredRows() const;
    // Tells the linked controls of a new result, then raises AfterScroll.
    void AnnounceOpened();

    struct Impl;
    std::unique_ptr<Impl> d_;
};

class TDataSource : public rtl::TComponent {
public:
    explicit TDataSource(rtl::TComponent* owner);
    ~TDataSource() override;

    TDataSet* DataSet() const { return dataSet_; }
    void SetDataSet(TDataSet* dataSet);

    void AddLink(TDataLink* link);
    void RemoveLink(TDataLink* link);

    bool ReadProperty(const std::string& name, const rtl::LayoutValue& value, rtl::LayoutReader& reader) override;
    void Loaded() override;

    // Called by the data set.
    void NotifyOpened();
    void NotifyClosed();
    void NotifyRecordChanged();
    void NotifyReordered();
    void NotifyUpdateData();
    void NotifyValuesChanged();

private:
    TDataSet* dataSet_ = nullptr;
    std::string dataSetName_;  // from the layout, resolved in Loaded
    std::vector<TDataLink*> links_;
};

// Registers TDataSource with the layout reader.
void RegisterDataSetClasses();

// Formats a value for an edit field as a Russian user reads it: decimal comma,
// no trailing zeros of the fraction, text unchanged, Null empty.
std::string DisplayText(const Variant& value);

}  // namespace ado
