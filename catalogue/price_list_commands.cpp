// The catalogue window's price-list commands (editing on): import, export and
// print, through the same library as torvinka-import and torvinka-export.

#include <map>
#include <memory>

#include "catalogue/Unit2.h"
#include "catalogue/price_list_report.h"
#include "pricelists/catalogue.h"
#include "pricelists/export.h"
#include "pricelists/import.h"
#include "pricelists/qt/paint.h"
#include "pricelists/qt/pdf.h"
#include "vcl/dialogs.h"
#include "vcl/opendialog.h"
#include "vcl/printdialog.h"

namespace {

using catalogue::Category;

// What the commands work on: the category the grid shows (when it shows
// one) or every category.
vcl::TDialogChoice CategoryChoice(const Category* shown, const char* all) {
    // Chosen reads the index by this order, so both need the same `shown`. With a shown category,
    // 0 is that category and 1 is all; without one, 0 is already all.
    vcl::TDialogChoice choice;
    choice.caption = "Категории:";
    if (shown) choice.items.push_back("«" + std::string(shown->listText) + "» (показана в окне)");
    choice.items.emplace_back(all);
    return choice;
}

// The category of the item chosen: the first is the shown one, if any.
const Category* Chosen(const Category* shown, int index) { return shown && index == 0 ? shown : nullptr; }

}  // namespace

// Gives nullptr when no dataset is open, and the commands then offer only the choice of all
// categories.
const Category* TForm2::ShownCategory() const {
    const ado::TDataSet* products = Form2->DataSource1->DataSet();
    if (!products || !products->Active()) return nullptr;
    const std::string& table = products->ResultTable();
    if (const Category* exact = catalogue::FindByTable(table)) return exact;
    // A file may spell the table in another letter case.
    return pricelists::FindCategory(table);
}

void TForm2::ShowStoredValues() {
    ado::TDataSet* products = Form2->DataSource1->DataSet();
    if (!products || !products->Active()) return;
    // Key, current value and sort are taken while the dataset is still open, because it is closed
    // and reopened below.
    const std::string key = products->KeyField();
    // Stays null without a key field or a current record, and then no row is looked for
    // afterwards.
    const ado::Variant current =
        !key.empty() && products->RecNo() >= 0 ? products->FieldValues(key) : ado::Variant();
    const std::string sort = products->Sort();
    products->SetActive(false);
    products->SetActive(true);
    if (!sort.empty()) products->SetSort(sort);
    // The row is found by its key, not by its old number: an import may have added rows, and the
    // number could now mean another product.
    if (!current.IsNull()) products->Locate(key, current);
    LoadProductPhoto();
}

void TForm2::PriceListImportClick(rtl::TObject*) {
    PostEdit();
    const Category* shown = ShownCategory();
    vcl::TOpenDialog dialog(nullptr);
    dialog.SetTitle("Импорт прайс-листа");
    dialog.SetFilter("Прайс-лист (CSV, XLSX)|*.csv;*.xlsx;*.txt|Все файлы|*");
    dialog.Choice() = CategoryChoice(shown, "все (категорию строки называет столбец «Категория»)");
    if (!dialog.Execute()) return;
    pricelists::ImportOptions options;
    // A null category stands for all of them; the list's own column then names the category of
    // each line.
    options.category = Chosen(shown, dialog.Choice().index);
    options.dryRunNote = "Пробный прогон: ничего не записано. Чтобы записать, нажмите «Применить».\n";
    // Lives on this stack frame while the report window holds only a pointer to it. That works
    // because ShowReport returns after the window has closed.
    pricelists::Import import(dialog.FileName(), options, nullptr);
    const auto report = std::make_unique<TPriceListReport>(vcl::Application);
    report->ShowReport(import, [this] { ShowStoredValues(); });
}

void TForm2::PriceListExportClick(rtl::TObject*) {
    PostEdit();
    const Category* shown = ShownCategory();
    vcl::TSaveDialog dialog(nullptr);
    dialog.SetTitle("Экспорт прайс-листа");
    dialog.SetFilter("Таблица CSV|*.csv|Книга Excel|*.xlsx|Документ PDF|*.pdf");
    dialog.Choice() = CategoryChoice(shown, "все категории");
    if (!dialog.Execute()) return;
    const std::string file = dialog.FileName();
    // The format follows from the file name the dialog returned, not from the filter picked in it.
    const pricelists::Format format = pricelists::FormatOfFile(file);
    // Opened after PostEdit and read apart from the window's dataset, so the window's sort and
    // current row play no part in the export.
    pricelists::Catalogue catalogue(pricelists::FindCatalogue(), false);
    const auto list = catalogue.List(Chosen(shown, dialog.Choice().index));
    pricelists::WritePriceList(list, file, format, pricelists::Today());
    vcl::MessageDlg("Прайс-лист записан в файл «" + file + "»: товаров " + std::to_string(list.size()) + ".",
                    vcl::TMsgDlgType::mtInformation, vcl::mbOK, 0);
}

void TForm2::PriceListPrintClick(rtl::TObject*) {
    PostEdit();
    const Category* shown = ShownCategory();
    // Opened once and kept until the dialog ends, because the painting below reads from it on
    // demand.
    pricelists::Catalogue catalogue(pricelists::FindCatalogue(), false);
    // Taken once, so pages painted again after midnight still carry the same date.
    const std::string date = pricelists::Today();
    vcl::TPrintDialog dialog(nullptr);
    dialog.SetTitle("Печать прайс-листа");
    dialog.Choice() = CategoryChoice(shown, "все категории");
    // Each choice's products are read once, at its first painting.
    std::map<const Category*, std::vector<pricelists::Listed>> lists;
    // Holds this method's locals by reference, so it may run only while Execute does.
    dialog.OnPaintPages = [&](QPagedPaintDevice& device, int choice) {
        const Category* only = Chosen(shown, choice);
        auto it = lists.find(only);
        // The null key holds the list of all categories. Repainting a choice reuses its stored
        // list, so the products cannot differ from one painting to the next.
        if (it == lists.end()) it = lists.emplace(only, catalogue.List(only)).first;
        return pricelists::PaintPriceList(device, it->second, date);
    };
    dialog.Execute();
}
