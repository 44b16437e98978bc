#include "vcl/dbgrids.h"

#include <QAbstractButton>
#include <QAbstractTableModel>
#include <QEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QTableView>
#include <algorithm>
#include <optional>
#include <utility>

#include "vcl/forms.h"
#include "vcl/qt/layoutlists.h"
#include "vcl/qt/twin.h"

namespace vcl {

namespace {

// VCL's width of the indicator column.
constexpr int kIndicatorWidth = 11;

// Every option a stored grid may name.
constexpr const char* kOptionNames[] = {"dgEditing",    "dgAlwaysShowEditor",    "dgTitles",        "dgIndicator",
                                        "dgColumnResize", "dgColLines",          "dgRowLines",      "dgTabs",
                                        "dgRowSelect",  "dgAlwaysShowSelection", "dgConfirmDelete", "dgCancelOnExit",
                                        "dgMultiSelect"};

// A row or title height for text in `font`: the text, a little air, the grid line.
int LineHeight(const TFont& font) { return QFontMetrics(ToQFont(font)).height() + 4; }

// The rows of the data set as the view asks for them. Nothing is read ahead: the
// view asks only for the cells it draws, so a large result costs what a small
// one does. The row count and the columns' field numbers are taken at each
// reset; an open that did not count its rows shows none until they are read
// (before the grid's first paint), when the grid is reset again.
class GridModel : public QAbstractTableModel {
public:
    explicit GridModel(const TDBGrid* grid, QObject* parent) : QAbstractTableModel(parent), grid_(grid) {}

    void Reset() {
        beginResetModel();
        const ado::TDataSet* dataSet = grid_->DataSet();
        const bool active = dataSet && dataSet->Active();
        rows_ = active ? dataSet->RecordCountIfKnown().value_or(0) : 0;
        fields_.clear();
        for (int c = 0; c < grid_->ColumnCount(); ++c)
            fields_.push_back(active ? dataSet->FieldIndex(grid_->Columns(c).FieldName()) : -1);
        endResetModel();
    }

    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : rows_; }
    int columnCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : static_cast<int>(fields_.size());
    }

    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole && role != Qt::TextAlignmentRole) return {};
        const rtl::Variant* value = Cell(index);
        if (!value) return {};
        if (role == Qt::TextAlignmentRole) {
            // Numbers line up at the right, as numeric fields do.
            const bool number = value->IsInteger() || value->IsReal() || value->IsCurrency();
            return QVariant::fromValue(Qt::AlignVCenter | (number ? Qt::AlignRight : Qt::AlignLeft));
        }
        return Q(ado::DisplayText(*value));
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section < grid_->ColumnCount())
            return Q(grid_->Columns(section).Title().Caption());
        return {};
    }

    Qt::ItemFlags flags(const QModelIndex&) const override { return Qt::ItemIsEnabled | Qt::ItemIsSelectable; }

private:
    const rtl::Variant* Cell(const QModelIndex& index) const {
        const ado::TDataSet* dataSet = grid_->DataSet();
        const int column = index.column();
        if (!dataSet || !dataSet->Active() || index.row() >= std::min(rows_, dataSet->RecordCount()) ||
            column >= static_cast<int>(fields_.size()) || fields_[static_cast<std::size_t>(column)] < 0)
            return nullptr;
        return &dataSet->Value(index.row(), fields_[static_cast<std::size_t>(column)]);
    }

    const TDBGrid* grid_;
    int rows_ = 0;
    std::vector<int> fields_;
};

// Draws a fixed cell: flat in the grid's fixed colour with a raised edge.
void PaintFixedCell(QPainter* p, const QRect& rect, const QColor& fill) {
    p->fillRect(rect, fill);
    p->setPen(Qt::white);
    p->drawLine(rect.topLeft(), rect.topRight());
    p->drawLine(rect.topLeft(), rect.bottomLeft());
    p->setPen(QColor(160, 160, 160));
    p->drawLine(rect.bottomLeft(), rect.bottomRight());
    p->drawLine(rect.topRight(), rect.bottomRight());
}

// The title row (horizontal) or the indicator column (vertical), drawn flat in
// the grid's fixed colour with a raised edge, as fixed cells are.
class GridHeader : public QHeaderView {
public:
    GridHeader(Qt::Orientation orientation, const TDBGrid* grid) : QHeaderView(orientation), grid_(grid) {
        setSectionsClickable(true);
        setHighlightSections(false);
        setMinimumSectionSize(1);
    }

    // Fixed, so that the view never measures sections (one per row, vertically).
    QSize sizeHint() const override {
        if (orientation() == Qt::Vertical) return QSize(kIndicatorWidth, length());
        return QSize(length(), TitleHeight());
    }
    // The title row's face, once the grid's fonts are settled
    // (TDBGrid::FontChanged), not while it is built in the face it starts with.
    // Its height is measured when it is first asked for (the view laid out,
    // shown or drawn): measuring opens the face, which a window not yet shown
    // has no need of.
    void SetTitleFont(const QFont& font) {
        titleFont_ = font;
        titleHeight_.reset();
        updateGeometry();
    }
    bool TitleMeasured() const { return titleHeight_.has_value(); }

protected:
    // The title row shows nothing of the selection (its sections are never
    // highlighted), so a new current row leaves it as it is; the toolkit
    // would repaint the whole row on every row change.
    QRegion visualRegionForSelection(const QItemSelection& selection) const override {
        if (orientation() == Qt::Horizontal) return {};
        return QHeaderView::visualRegionForSelection(selection);
    }

    void paintSection(QPainter* p, const QRect& rect, int logicalIndex) const override {
        p->save();
        // The fixed cells' colours are the header's palette (TDBGrid::ApplyFixedColours).
        PaintFixedCell(p, rect, palette().color(QPalette::Button));
        if (orientation() == Qt::Horizontal) {
            if (logicalIndex < grid_->ColumnCount()) {
                p->setFont(ToQFont(grid_->TitleFont()));
                p->setPen(palette().color(QPalette::ButtonText));
                p->drawText(rect.adjusted(2, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter,
                            Q(grid_->Columns(logicalIndex).Title().Caption()));
            }
        } else if (const ado::TDataSet* dataSet = grid_->DataSet(); dataSet && dataSet->RecNo() == logicalIndex) {
            const QPoint c = rect.center();
            const QPoint arrow[] = {{c.x() - 2, c.y() - 4}, {c.x() - 2, c.y() + 4}, {c.x() + 2, c.y()}};
            p->setPen(Qt::NoPen);
            p->setBrush(Qt::black);
            p->drawPolygon(arrow, 3);
        }
        p->restore();
    }

private:
    const TDBGrid* grid_;
    int TitleHeight() const {
        if (!titleHeight_) titleHeight_ = QFontMetrics(titleFont_).height() + 4;
        return *titleHeight_;
    }

    QFont titleFont_;
    mutable std::optional<int> titleHeight_;
};

// The cell where the title row meets the indicator column is a fixed cell too;
// the toolkit would paint it as a button in the style's colours.
class CornerPainter : public QObject {
public:
    CornerPainter(const TDBGrid* grid, QObject* parent) : QObject(parent), grid_(grid) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint) return false;
        auto* corner = static_cast<QWidget*>(watched);
        QPainter p(corner);
        PaintFixedCell(&p, corner->rect(), ToQColor(grid_->FixedColor()));
        return true;
    }

private:
    const TDBGrid* grid_;
};

class GridView : public QTableView {
public:
    explicit GridView(TDBGrid* grid) : grid_(grid), model_(new GridModel(grid, this)) {
        setHorizontalHeader(new GridHeader(Qt::Horizontal, grid));
        setVerticalHeader(new GridHeader(Qt::Vertical, grid));
        setModel(model_);
        setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
        setEditTriggers(NoEditTriggers);
        setSelectionMode(SingleSelection);
        setSortingEnabled(false);
        setWordWrap(false);
        setTextElideMode(Qt::ElideNone);
        setCornerButtonEnabled(false);
        if (auto* corner = findChild<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly))
            corner->installEventFilter(new CornerPainter(grid, this));
        // Every row is as high as every other: the view then finds a row by
        // arithmetic and never measures rows.
        verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
        horizontalHeader()->setStretchLastSection(false);
        connect(selectionModel(), &QItemSelectionModel::currentChanged, [this](const QModelIndex& current) {
            if (showing_ || !current.isValid()) return;
            column_ = current.column();
            grid_->UserChoseRow(current.row());
        });
        connect(horizontalHeader(), &QHeaderView::sectionClicked, [this](int column) { grid_->UserClickedTitle(column); });
        connect(horizontalHeader(), &QHeaderView::sectionResized, [this](int column, int, int size) {
            if (!showing_ && column < grid_->ColumnCount()) grid_->Columns(column).SetWidth(size - 1);
        });
    }

    // After the rows, the columns or their fields changed.
    void Reset() {
        const bool showing = std::exchange(showing_, true);
        shownRow_ = -1;
        model_->Reset();
        ApplyWidths();
        showing_ = showing;
    }

    void ApplyWidths() {
        const bool showing = std::exchange(showing_, true);
        // A stored width is the cell's; the section also holds the grid line.
        for (int c = 0; c < grid_->ColumnCount(); ++c) horizontalHeader()->resizeSection(c, grid_->Columns(c).Width() + 1);
        showing_ = showing;
    }

    // Moves the highlight to the data set's current row, without asking the data
    // set to move. `sameRowChanged`: the row shown already may hold new values
    // (the data set reported it), so the whole grid is repainted when the row
    // stays; without it the grid only follows a move.
    void ShowCurrentRow(bool sameRowChanged = true) {
        const ado::TDataSet* dataSet = grid_->DataSet();
        const int row = dataSet && dataSet->Active() ? dataSet->RecNo() : -1;
        // Indexes of the model the view shows, which a proxy in front of the
        // rows would make other than model_.
        const QAbstractItemModel* shown = model();
        const bool showing = std::exchange(showing_, true);
        if (row < 0 || row >= shown->rowCount() || shown->columnCount() == 0) {
            selectionModel()->clear();
        } else {
            const QModelIndex index = shown->index(row, std::min(column_, shown->columnCount() - 1));
            const auto rows = selectionBehavior() == SelectRows ? QItemSelectionModel::Rows : QItemSelectionModel::NoUpdate;
            if (currentIndex().isValid()) selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | rows);
            else selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | rows);
            scrollTo(index);
        }
        showing_ = showing;
        // A new current row repaints itself: the view repaints the rows that
        // lost and gained the highlight, the indicator column its two cells,
        // and the rest of the grid stands. The same row reported again may
        // hold new values, so then the whole grid is repainted.
        if (std::exchange(shownRow_, row) == row && sameRowChanged) {
            verticalHeader()->viewport()->update();
            viewport()->update();
        }
    }

    // The current row's values changed (a post, a cancel): a row shown and
    // highlighted already keeps its highlight, is brought into view, and the
    // grid is painted again; any other is shown as a new current row.
    void ShowCurrentValues() {
        const ado::TDataSet* dataSet = grid_->DataSet();
        const int row = dataSet && dataSet->Active() ? dataSet->RecNo() : -1;
        const QAbstractItemModel* shown = model();
        const bool kept = row >= 0 && row == shownRow_ && row < shown->rowCount() && shown->columnCount() > 0;
        const QModelIndex index = kept ? shown->index(row, std::min(column_, shown->columnCount() - 1)) : QModelIndex();
        if (!kept || !selectionModel()->isSelected(index)) {
            ShowCurrentRow();
            return;
        }
        const bool showing = std::exchange(showing_, true);
        scrollTo(index);
        showing_ = showing;
        verticalHeader()->viewport()->update();
        viewport()->update();
    }

protected:
    // The view has a current cell only once the user is in it: a screen
    // reader takes the current cell for the focused one (its state says so),
    // so from the moment the focus leaves, and while the user types in the
    // search box or presses a category button, the row the grid highlights
    // is only selected. The focus coming in makes that cell current again.
    void focusInEvent(QFocusEvent* e) override {
        if (!currentIndex().isValid()) {
            const QModelIndexList selected = selectionModel()->selectedIndexes();
            if (!selected.isEmpty()) {
                const bool showing = std::exchange(showing_, true);
                const QModelIndex cell = model()->index(selected.first().row(), std::min(column_, model()->columnCount() - 1));
                selectionModel()->setCurrentIndex(cell, QItemSelectionModel::NoUpdate);
                showing_ = showing;
            }
        }
        QTableView::focusInEvent(e);
    }
    void focusOutEvent(QFocusEvent* e) override {
        QTableView::focusOutEvent(e);
        const bool showing = std::exchange(showing_, true);
        selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
        showing_ = showing;
    }
    // The table tells screen readers that its new current cell has the
    // focus; only while the view has it is that so.
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override {
        if (hasFocus()) QTableView::currentChanged(current, previous);
        else QAbstractItemView::currentChanged(current, previous);
    }

    // The rows a data set deferred are read before any is drawn, not by the
    // first cell drawn: should they differ from what the open gave, the grid
    // is reset through its link first and then draws them; should the read
    // fail, the data set closes and the error is shown, and the grid draws
    // no rows.
    void paintEvent(QPaintEvent* e) override {
        if (!ReadRows()) return;
        QTableView::paintEvent(e);
    }
    // Shown, the grid is drawn next and takes keys and clicks: it reads them
    // now, so that it has its rows (and their count) before any of these.
    void showEvent(QShowEvent* e) override {
        QTableView::showEvent(e);
        ReadRows();
    }

    // The view places its title row, indicator column and scroll bars from
    // the title row's height; in a window not yet shown that waits until the
    // grid is first resized, shown or drawn (a grab included), so that the
    // title's face is not opened for a window the user may never see.
    void updateGeometries() override {
        if (!placed_ && !window()->isVisible() && !static_cast<GridHeader*>(horizontalHeader())->TitleMeasured()) {
            geometriesPending_ = true;
            return;
        }
        geometriesPending_ = false;
        QTableView::updateGeometries();
    }
    bool event(QEvent* e) override {
        if (!placed_ && (e->type() == QEvent::Resize || e->type() == QEvent::Show || e->type() == QEvent::Paint)) {
            placed_ = true;
            if (geometriesPending_) updateGeometries();
        }
        return QTableView::event(e);
    }

    // False when the grid went with its handler's error.
    bool ReadRows() {
        if (const ado::TDataSet* dataSet = grid_->DataSet(); dataSet && dataSet->Active())
            return Deliver(grid_, [dataSet] { dataSet->FetchRows(); });
        return true;
    }

    // Tab and Shift+Tab move between the cells; Ctrl+Tab and Ctrl+Shift+Tab
    // leave the grid for the next or previous control, as in other data grids.
    // Ctrl+Space activates the title of the current cell's column, as a click
    // on it does, so that sorting needs no mouse.
    void keyPressEvent(QKeyEvent* e) override {
        const bool ctrl = e->modifiers() & Qt::ControlModifier;
        if (ctrl && (e->key() == Qt::Key_Tab || e->key() == Qt::Key_Backtab)) {
            const bool back = e->key() == Qt::Key_Backtab || (e->modifiers() & Qt::ShiftModifier);
            // The widget's own chain, not the view's move to the next cell.
            QWidget::focusNextPrevChild(!back);
            return;
        }
        if (ctrl && e->key() == Qt::Key_Space && !(e->modifiers() & ~(Qt::ControlModifier | Qt::KeypadModifier))) {
            if (horizontalHeader()->isVisible()) grid_->UserClickedTitle(column_);
            return;
        }
        QTableView::keyPressEvent(e);
    }

    // The user's clicks and keys only move the current cell; what is selected
    // follows the data set's current row (ShowCurrentRow), which may refuse the move.
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex&, const QEvent*) const override {
        return QItemSelectionModel::NoUpdate;
    }

private:
    TDBGrid* grid_;
    GridModel* model_;
    int column_ = 0;
    bool showing_ = false;  // the layer itself is moving the view
    int shownRow_ = -1;     // the row ShowCurrentRow last made current
    bool placed_ = false, geometriesPending_ = false;
};

GridView* View(const TDBGrid* grid) { return static_cast<GridView*>(grid->twin().widget.data()); }

}  // namespace

void TColumnTitle::SetCaption(const std::string& caption) {
    caption_ = caption;
    grid_.ColumnChanged();
}

void TColumn::SetFieldName(const std::string& name) {
    fieldName_ = name;
    grid_.ColumnChanged();
}

void TColumn::SetWidth(int width) {
    width_ = std::max(0, width);
    grid_.ColumnResized();
}

TDBGrid::TDBGrid(rtl::TComponent* owner)
    : TWinControl(owner),
      binding_(*this, [this](DataBinding::Change change) { DataChanged(change); }) {
    SetTwin(std::make_unique<Twin>(new GridView(this)));
    // Read out by screen readers after the grid's name: the keys that are not
    // the usual ones (GridView::keyPressEvent).
    twin().widget->setAccessibleDescription(
        QStringLiteral("Ctrl+Пробел: сортировка по текущему столбцу; Ctrl+Tab: к следующему элементу окна"));
    SetTabStop(true);
    SetOptions({"dgEditing", "dgTitles", "dgIndicator", "dgColumnResize", "dgColLines", "dgRowLines", "dgTabs",
                "dgConfirmDelete", "dgCancelOnExit"});
    SetColor(clWindow);
    FontChangedOnceRead();
}

TDBGrid::~TDBGrid() = default;

TColumn& TDBGrid::AddColumn(const std::string& fieldName, const std::string& caption, int width) {
    columns_.push_back(std::unique_ptr<TColumn>(new TColumn(*this, ColumnCount())));
    TColumn& column = *columns_.back();
    column.fieldName_ = fieldName;
    column.title_.caption_ = caption;
    column.width_ = std::max(0, width);
    ColumnChanged();
    return column;
}

void TDBGrid::ClearColumns() {
    columns_.clear();
    View(this)->Reset();
}

void TDBGrid::ColumnChanged() {
    GridView* view = View(this);
    view->Reset();
    view->ShowCurrentRow();
}

void TDBGrid::ColumnResized() { View(this)->ApplyWidths(); }

void TDBGrid::DataChanged(DataBinding::Change change) {
    GridView* view = View(this);
    switch (change) {
        case DataBinding::Change::Opened:
        case DataBinding::Change::Closed:
            view->Reset();
            break;
        case DataBinding::Change::Reordered:
        case DataBinding::Change::Rows:
            view->Reset();
            view->ShowCurrentRow();
            break;
        case DataBinding::Change::Record:
            view->ShowCurrentRow();
            break;
        case DataBinding::Change::Values:
            view->ShowCurrentValues();
            break;
    }
}

void TDBGrid::UserChoseRow(int row) {
    ado::TDataSet* dataSet = DataSet();
    if (!dataSet || !dataSet->Active() || row == dataSet->RecNo()) return;
    if (!Deliver(this, [dataSet, row] { dataSet->SetRecNo(row); })) return;
    // The data set may have refused the row, or a handler moved on to another.
    // A move it made was shown as it reported it (DataChanged), so a row shown
    // already is not repainted again.
    View(this)->ShowCurrentRow(false);
}

void TDBGrid::UserClickedTitle(int column) {
    if (column < 0 || column >= ColumnCount()) return;
    TColumn* clicked = &Columns(column);
    Deliver(this, [this, clicked] {
        if (OnTitleClick) OnTitleClick(clicked);
    });
}

void TDBGrid::SetFixedColor(TColor color) {
    fixedColor_ = color;
    ApplyFixedColours();
}

void TDBGrid::ApplyFixedColours() {
    GridView* view = View(this);
    for (QHeaderView* header : {view->horizontalHeader(), view->verticalHeader()}) {
        QPalette p = header->palette();
        p.setColor(QPalette::Button, ToQColor(fixedColor_));
        SetTextColour(p, titleFont_.Color, fixedColor_);
        header->setPalette(p);
        header->viewport()->update();
    }
    if (auto* corner = view->findChild<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly)) corner->update();
}

void TDBGrid::SetTitleFont(const TFont& font) {
    titleFont_ = font;
    titleFontSet_ = true;
    FontChanged();
}

void TDBGrid::FontChanged() {
    TWinControl::FontChanged();
    if (!titleFontSet_) titleFont_ = Font();
    GridView* view = View(this);
    view->verticalHeader()->setDefaultSectionSize(LineHeight(Font()));
    view->horizontalHeader()->setFont(ToQFont(titleFont_));
    ApplyFixedColours();
    static_cast<GridHeader*>(view->horizontalHeader())->SetTitleFont(ToQFont(titleFont_));
    view->ApplyWidths();
    view->viewport()->update();
}

void TDBGrid::ColorChanged() {
    // The ground first: the text colours are then kept readable on it.
    GridView* view = View(this);
    QPalette p = view->palette();
    p.setColor(QPalette::Base, ToQColor(Color()));
    view->setPalette(p);
    TWinControl::ColorChanged();
}

bool TDBGrid::HasOption(const char* name) const {
    return std::find(options_.begin(), options_.end(), name) != options_.end();
}

void TDBGrid::SetOptions(std::vector<std::string> options) {
    options_ = std::move(options);
    GridView* view = View(this);
    view->horizontalHeader()->setVisible(HasOption("dgTitles"));
    view->verticalHeader()->setVisible(HasOption("dgIndicator"));
    const bool rowSelect = HasOption("dgRowSelect");
    view->setSelectionBehavior(rowSelect ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
    // Tab moves between the cells only where there are cells to choose.
    view->setTabKeyNavigation(HasOption("dgTabs") && !rowSelect);
    view->ShowCurrentRow();
}

bool TDBGrid::ReadProperty(const std::string& name, const rtl::LayoutValue& value, rtl::LayoutReader& reader) {
    const std::string& n = Name();
    if (binding_.ReadProperty(name, value, reader, nullptr)) return true;
    if (name == "Columns") {
        if (!value.is_array()) reader.Fail(n, "свойство «Columns» должно быть списком столбцов");
        ClearColumns();
        for (const auto& stored : value) {
            if (!stored.is_object()) reader.Fail(n, "столбец должен быть объектом");
            std::string fieldName, caption;
            int width = 64;
            for (auto it = stored.begin(); it != stored.end(); ++it) {
                if (it.key() == "FieldName") fieldName = rtl::LayoutString(it.value(), reader, n, "Columns.FieldName");
                else if (it.key() == "Title") caption = rtl::LayoutString(it.value(), reader, n, "Columns.Title");
                else if (it.key() == "Width") width = rtl::LayoutInt(it.value(), reader, n, "Columns.Width");
                else reader.Fail(n, "неизвестное свойство столбца «" + it.key() + "»");
            }
            AddColumn(fieldName, caption, width);
        }
    } else if (name == "FixedColor") {
        TColor c;
        if (!ColorFromName(rtl::LayoutString(value, reader, n, name), c))
            reader.Fail(n, "неизвестный цвет «" + value.get<std::string>() + "»");
        SetFixedColor(c);
    } else if (name == "TitleFont") {
        TFont font = titleFont_;
        font.Read(value, reader, *this, name);
        SetTitleFont(font);
    } else if (name == "Options") {
        std::vector<std::string> options = LayoutStrings(value, reader, n, name);
        for (const std::string& option : options)
            if (std::find(std::begin(kOptionNames), std::end(kOptionNames), option) == std::end(kOptionNames))
                reader.Fail(n, "неизвестный параметр «" + option + "» в свойстве «Options»");
        // Options whose effect the grid does not have are accepted only where
        // leaving them out changes nothing.
        for (const char* option : kOptionNames) {
            const bool present = std::find(options.begin(), options.end(), option) != options.end();
            reader.CheckFixed(*this, std::string("Options.") + option, present);
        }
        SetOptions(std::move(options));
    } else if (name == "OnTitleClick") {
        OnTitleClick = reader.Method<TDBGridClickEvent>(rtl::LayoutString(value, reader, n, name), n);
    } else {
        return TWinControl::ReadProperty(name, value, reader);
    }
    return true;
}

void TDBGrid::Loaded() {
    TWinControl::Loaded();
    binding_.Resolve();
}

}  // namespace vcl
