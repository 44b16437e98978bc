#pragma once
// A read-only grid over the rows of a data source: a title row, an indicator
// column that marks the current row, one column per stored field name. By
// keyboard: arrows and Tab move the current cell, Ctrl+Tab and Ctrl+Shift+Tab
// leave the grid, Ctrl+Space activates the current column's title.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vcl/dbctrls.h"

namespace vcl {

class TDBGrid;

class TColumnTitle {
public:
    const std::string& Caption() const { return caption_; }
    void SetCaption(const std::string& caption);

private:
    friend class TColumn;
    friend class TDBGrid;
    explicit TColumnTitle(TDBGrid& grid) : grid_(grid) {}
    TDBGrid& grid_;
    std::string caption_;
};

class TColumn {
public:
    TColumn(const TColumn&) = delete;
    TColumn& operator=(const TColumn&) = delete;

    // The field shown; a name the data set does not have shows empty cells.
    const std::string& FieldName() const { return fieldName_; }
    void SetFieldName(const std::string& name);
    TColumnTitle& Title() { return title_; }
    const TColumnTitle& Title() const { return title_; }
    // The cell width in pixels, the grid line not included.
    int Width() const { return width_; }
    void SetWidth(int width);

    int Index() const { return index_; }
    TDBGrid& Grid() const { return grid_; }

private:
    friend class TDBGrid;
    TColumn(TDBGrid& grid, int index) : grid_(grid), index_(index), title_(grid) {}
    TDBGrid& grid_;
    int index_;
    std::string fieldName_;
    TColumnTitle title_;
    int width_ = 64;
};

using TDBGridClickEvent = std::function<void(TColumn* Column)>;

class TDBGrid : public TWinControl {
public:
    explicit TDBGrid(rtl::TComponent* owner);
    ~TDBGrid() override;

    ado::TDataSource* DataSource() const { return binding_.Source(); }
    void SetDataSource(ado::TDataSource* source) { binding_.SetSource(source); }
    // The source's data set, nullptr when there is none.
    ado::TDataSet* DataSet() const { return binding_.DataSet(); }

    int ColumnCount() const { return static_cast<int>(columns_.size()); }
    TColumn& Columns(int index) const { return *columns_.at(static_cast<std::size_t>(index)); }
    TColumn& AddColumn(const std::string& fieldName, const std::string& caption, int width);
    void ClearColumns();

    // The colour of the title row and the indicator column (Color is the cells').
    TColor FixedColor() const { return fixedColor_; }
    void SetFixedColor(TColor color);
    // The titles' font; follows Font until set.
    const TFont& TitleFont() const { return titleFont_; }
    void SetTitleFont(const TFont& font);

    // VCL-style option names. dgTitles and dgIndicator show the title row and
    // the indicator column (both are on by default), dgRowSelect highlights the
    // whole current row, dgTabs lets Tab move between cells. The grid never
    // edits, so the editing options change nothing; it always has column
    // lines, row lines and resizable columns, and never several selected rows.
    const std::vector<std::string>& Options() const { return options_; }
    void SetOptions(std::vector<std::string> options);

    // The user clicked a column title.
    TDBGridClickEvent OnTitleClick;

    // Layout properties: DataSource, Columns ([{"FieldName", "Title", "Width"}]),
    // FixedColor, TitleFont, Options, OnTitleClick, and those of TWinControl
    // (Color and Font are the cells').
    bool ReadProperty(const std::string& name, const rtl::LayoutValue& value, rtl::LayoutReader& reader) override;
    void Loaded() override;

    // Called by the twin: the user chose row `row` (0-based) or clicked the title
    // of column `column`.
    void UserChoseRow(int row);
    void UserClickedTitle(int column);

protected:
    void FontChanged() override;
    void ColorChanged() override;

private:
    friend class TColumn;
    friend class TColumnTitle;
    // A column's field or title changed; its width changed.
    void ColumnChanged();
    void ColumnResized();
    // Gives the title row and the indicator column their ground and readable title text.
    void ApplyFixedColours();
    void DataChanged(DataBinding::Change change);
    bool HasOption(const char* name) const;

    DataBinding binding_;
    std::vector<std::unique_ptr<TColumn>> columns_;
    TColor fixedColor_ = clBtnFace;
    TFont titleFont_;
    bool titleFontSet_ = false;
    std::vector<std::string> options_;
};

}  // namespace vcl
