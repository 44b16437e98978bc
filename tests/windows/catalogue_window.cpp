#include "catalogue_window.h"

#include <QHeaderView>
#include <QTableView>
#include <QTest>
#include <cstdlib>

#include "catalogue/Unit2.h"
#include "support.h"

namespace windowstest {

namespace {

// The grid as the user meets it, shown: with the rows its data set left to
// read at the open read (and with them their count), as a grid does when it
// is shown, while the window may be hidden here.
QTableView* View() {
    if (ado::TDataSet* rows = Form2->DBGrid1->DataSet(); rows && rows->Active()) rows->FetchRows();
    QWidget* w = vcltest::WidgetOf(*Form2->DBGrid1);
    if (auto* view = qobject_cast<QTableView*>(w)) return view;
    return w->findChild<QTableView*>();
}

}  // namespace

std::vector<std::string> GridNames() {
    QTableView* view = View();
    std::vector<std::string> names;
    for (int row = 0; row < view->model()->rowCount(); ++row)
        names.push_back(view->model()->index(row, 0).data().toString().toStdString());
    return names;
}

std::string GridCell(int row, int column) {
    return View()->model()->index(row, column).data().toString().toStdString();
}

void ClickGridRow(int row) {
    QTableView* view = View();
    const QRect cell = view->visualRect(view->model()->index(row, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
}

void ClickGridTitle(int column) {
    QHeaderView* header = View()->horizontalHeader();
    const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(x, header->height() / 2));
}

QColor BoxPixel(int x, int y) { return vcltest::WidgetOf(*Form2->DBImage1)->grab().toImage().pixelColor(x, y); }

bool BoxEmpty() { return Form2->DBImage1->Picture().Empty(); }


bool NearColour(const QColor& colour, unsigned rgb) {
    auto close = [](int a, int b) { return std::abs(a - b) <= 24; };
    return close(colour.red(), (rgb >> 16) & 0xFF) && close(colour.green(), (rgb >> 8) & 0xFF) &&
           close(colour.blue(), rgb & 0xFF);
}

}  // namespace windowstest
