#pragma once
// Data-aware controls: they show a field of the current row of a data source
// and follow it as the row changes. None of them writes to the data set.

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
    enum class Change { Opened, Closed, Record, Reordered };
    DataBinding(const rtl::TComponent& control, std::function<void(Change)> changed);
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
    void DataSetReordered() override { changed_(Change::Reordered); }

    const rtl::TComponent& control_;
    std::function<void(Change)> changed_;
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
    bool ReadFieldProperty(const std::string& name, const rtl::LayoutValue& value, rtl::LayoutReader& reader) {
        return binding_.ReadProperty(name, value, reader, &dataField_);
    }
    void ResolveDataSource() { binding_.Resolve(); }
    std::string FieldText() const { return binding_.FieldText(dataField_); }

private:
    DataBinding binding_;
    std::string dataField_;
};

// A single-line field, read-only: the current row's value of DataField.
// Without a data source it shows nothing and ignores typing, yet takes the
// focus like any edit box.
class TDBEdit : public TCustomEdit, public FieldControl {
public:
    explicit TDBEdit(rtl::TComponent* owner);

    // Entering the field by the keyboard selects its text (on by default).
    bool AutoSelect() const { return autoSelect_; }
    void SetAutoSelect(bool v) { autoSelect_ = v; }

    // Layout properties: DataSource, DataField, AutoSelect, and those of
    // TCustomEdit; the field stays read-only whatever ReadOnly says.
    bool ReadProperty(const std::string& name, const rtl::LayoutValue& value, rtl::LayoutReader& reader) override;
    void Loaded() override;

private:
    void FieldChanged(DataBinding::Change change) override;
    bool autoSelect_ = true;
};

// A multi-line field, read-only, wrapped at the box's width, with the scroll
// bars its layout asks for (none by default). Without a data source it behaves
// as TDBEdit does.
class TDBMemo : public TCustomMemo, public FieldControl {
public:
    explicit TDBMemo(rtl::TComponent* owner);

    // Layout properties: DataSource, DataField, and those of TCustomMemo; the
    // field stays read-only whatever ReadOnly says.
    bool ReadProperty(const std::string& name, const rtl::LayoutValue& value, rtl::LayoutReader& reader) override;
    void Loaded() override;

private:
    void FieldChanged(DataBinding::Change change) override;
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
