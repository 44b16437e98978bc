#pragma once
// Data-aware controls: they show a field of the current row of a data source
// and follow it as the row changes. An edit field or memo that is not
// read-only also takes typing: the first change starts an edit of the current
// row, what was typed goes into the row when the data set posts, Enter (in a
// memo Ctrl+Enter) posts and Escape cancels.

#include <functional>
#include <memory>
#include <string>

#include "ado/dataset/db.h"
#include "vcl/memo.h"
#include "vcl/pictures.h"
#include "vcl/stdctrls.h"

namespace vcl {

// The data source a data-aware control follows: named in the layout and looked
// up among the owner's components once the layout is read, or set by the
// program. The source may be destroyed before the control.
class DataBinding : private ado::TDataLink {
public:
    // Values: the current row stayed and its values changed (post, cancel).
    // Rows: the rows an open left unread and uncounted are read; the current
    // row and its values are as they were.
    enum class Change { Opened, Closed, Record, Reordered, Values, Rows };
    // `update` runs when the data set is about to post (TDataLink::UpdateData).
    DataBinding(const rtl::TComponent& control, std::function<void(Change)> changed,
                std::function<void()> update = {});
    ~DataBinding() override;
    DataBinding(const DataBinding&) = delete;
    DataBinding& operator=(const DataBinding&) = delete;

    // nullptr when none is set or it was destroyed.
    ado::TDataSource* Source() const;
    // Leaving a source reports Closed; joining one whose data set is open
    // reports Opened and Record, as the data set would when opened.
    void SetSource(ado::TDataSource* source);
    // The source's data set, nullptr when there is no source or no data set.
    ado::TDataSet* DataSet() const;
    // A data set is there and open.
    bool Active() const;

    // Reads the layout's "DataSource" (a component name, looked up by Resolve)
    // and, for a control that shows a field, "DataField" into `field`.
    bool ReadProperty(const std::string& name, const rtl::LayoutValue& value, rtl::LayoutReader& reader,
                      std::string* field);
    // Raises EComponentError naming the control and the source when the owner
    // has no data source of that name.
    void Resolve();

    // The current row's value of `field` as an edit field shows it; "" without
    // a field name, an open data set or a current row. Raises the data set's
    // error for a field it does not have.
    std::string FieldText(const std::string& field) const;

private:
    void DataSetOpened() override { changed_(Change::Opened); }
    void DataSetClosed() override { changed_(Change::Closed); }
    void RecordChanged() override { changed_(Change::Record); }
    void RecordValuesChanged() override { changed_(Change::Values); }
    void DataSetReordered() override { changed_(Change::Reordered); }
    void DataSetRowsRead() override { changed_(Change::Rows); }
    void UpdateData() override {
        if (update_) update_();
    }

    const rtl::TComponent& control_;
    std::function<void(Change)> changed_;
    std::function<void()> update_;
    ado::TDataSource* source_ = nullptr;
    std::weak_ptr<void> sourceAlive_;
    std::string sourceName_;
};

// What every control that shows one field has: the source, the field, and
// their layout properties DataSource and DataField.
class FieldControl {
public:
    ado::TDataSource* DataSource() const { return binding_.Source(); }
    void SetDataSource(ado::TDataSource* source) { binding_.SetSource(source); }
    const std::string& DataField() const { return dataField_; }
    void SetDataField(const std::string& field);

protected:
    explicit FieldControl(const rtl::TComponent& control);
    virtual ~FieldControl() = default;
    // The data set opened, closed, moved to another row or was re-ordered; the
    // field changed (reported as Record).
    virtual void FieldChanged(DataBinding::Change change) = 0;
    // The data set is about to post: a control that took typing puts it into
    // the row (nothing by default).
    virtual void UpdateData() {}
    // The data set the control edits: its source's, open, on a current row,
    // with a field named; nullptr otherwise.
    ado::TDataSet* EditedDataSet() const;
    // Typing changed the control's text. With EditedDataSet, the
    // first change starts its edit (CheckModifiable, Edit); a refusal is shown
    // and the field shows the stored value again. Returns whether the text
    // stands (false: the control showed the stored text instead).
    bool UserTyped(const rtl::TComponent& control, const std::function<void(const std::string&)>& show);
    // Enter (post) or Escape (cancel) on the edited row; false when there is
    // no edit to act on, and the key is the control's own.
    bool UserPost(const rtl::TComponent& control);
    bool UserCancel(const rtl::TComponent& control);
    // Puts the typed text into the row being edited, when typing changed it.
    void PutTypedText(const std::string& text);
    bool typed_ = false;  // the text shown is the user's, not the row's
    bool ReadFieldProperty(const std::string& name, const rtl::LayoutValue& value, rtl::LayoutReader& reader) {
        return binding_.ReadProperty(name, value, reader, &dataField_);
    }
    void ResolveDataSource() { binding_.Resolve(); }
    std::string FieldText() const { return binding_.FieldText(dataField_); }

private:
    DataBinding binding_;
    std::string dataField_;
};

// A single-line field: the current row's value of DataField. Read-only by
// default: it then ignores typing, and without a data source shows nothing,
// yet takes the focus like any edit box. Not read-only, it takes typing (see
// above); without a data source its text is its own, as an edit box's.
class TDBEdit : public TCustomEdit, public FieldControl {
public:
    explicit TDBEdit(rtl::TComponent* owner);

    // Entering the field by the keyboard selects its text (on by default).
    bool AutoSelect() const { return autoSelect_; }
    void SetAutoSelect(bool v) { autoSelect_ = v; }

    // Layout properties: DataSource, DataField, AutoSelect, and those of
    // TCustomEdit.
    bool ReadProperty(const std::string& name, const rtl::LayoutValue& value, rtl::LayoutReader& reader) override;
    void Loaded() override;

    // Called by the twin: the text the user left in the field, and Enter or
    // Escape (true when the field acted on it).
    void UserChangedText(const std::string& text);
    bool UserPressedEnter() { return UserPost(*this); }
    bool UserPressedEscape() { return UserCancel(*this); }

private:
    void FieldChanged(DataBinding::Change change) override;
    void UpdateData() override { PutTypedText(Text()); }
    bool autoSelect_ = true;
};

// A multi-line field, wrapped at the box's width, with the scroll bars its
// layout asks for (none by default). Read-only by default; otherwise, and
// without a data source, it behaves as TDBEdit does, Ctrl+Enter posting.
class TDBMemo : public TCustomMemo, public FieldControl {
public:
    explicit TDBMemo(rtl::TComponent* owner);

    // Layout properties: DataSource, DataField, and those of TCustomMemo.
    bool ReadProperty(const std::string& name, const rtl::LayoutValue& value, rtl::LayoutReader& reader) override;
    void Loaded() override;

    void UserEdited(const std::string& text) override;
    bool UserCommand(TMemoCommand command) override;

private:
    void FieldChanged(DataBinding::Change change) override;
    // The lines are joined only when typing changed them.
    void UpdateData() override {
        if (typed_) PutTypedText(Text());
    }
};

// A picture box bound to a data source. The field names the picture's file and
// holds no picture data, so the binding supplies no picture: it empties the
// picture whenever the current row changes or the data set closes, and the
// program loads the row's picture into Picture().
class TDBImage : public TWinControl, public FieldControl {
public:
    explicit TDBImage(rtl::TComponent* owner);
    ~TDBImage() override;

    // The picture shown; its OnChange belongs to the box, which repaints.
    TPicture& Picture() { return picture_; }
    const TPicture& Picture() const { return picture_; }
    // true: the picture is scaled to fill the box inside its frame, proportions
    // not kept; false: drawn at its own size from the top left, clipped.
    bool Stretch() const { return stretch_; }
    void SetStretch(bool v);

    // Layout properties: DataSource, DataField, Stretch, and those of TWinControl.
    bool ReadProperty(const std::string& name, const rtl::LayoutValue& value, rtl::LayoutReader& reader) override;
    void Loaded() override;

private:
    void FieldChanged(DataBinding::Change change) override;
    TPicture picture_;
    bool stretch_ = false;
};

}  // namespace vcl
