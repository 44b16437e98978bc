/*
 * Shows what an import would do and lets the user apply it. ShowReport stores the caller's import
 * and callback, fills the window and blocks in ShowModal; meanwhile Button1Click applies that same
 * import, replaces the report and runs the callback.
 */
#include "catalogue/price_list_report.h"

#include <filesystem>

TPriceListReport* PriceListReport = nullptr;

TPriceListReport::TPriceListReport(rtl::TComponent* Owner) : TForm(Owner) {
    PublishField("Label1", Label1);
    PublishField("Memo1", Memo1);
    PublishField("Button1", Button1);
    PublishField("Button2", Button2);
    Publish("Button1Click", &TPriceListReport::Button1Click);
    Publish("Button2Click", &TPriceListReport::Button2Click);
    // Comes last, once the fields and handlers are published under their names.
    LoadLayout("PriceListReport");
}

TPriceListReport::~TPriceListReport() {
    // Also clears the pointer when an exception leaves ShowModal and the reset after it is
    // skipped.
    if (PriceListReport == this) PriceListReport = nullptr;
}

void TPriceListReport::ShowReport(pricelists::Import& import, std::function<void()> written) {
    import_ = &import;
    written_ = std::move(written);
    Label1->SetCaption("Что прайс-лист «" + std::filesystem::path(import.Planned().file).filename().string() +
                       "» изменит в каталоге:");
    Memo1->SetText(import.Report());
    const bool writes = import.Planned().Count(pricelists::Action::Kind::Add) > 0 ||
                        import.Planned().Count(pricelists::Action::Kind::Change) > 0;
    Button1->SetEnabled(writes);
    Button2->SetCaption(writes ? "Отмена" : "Закрыть");
    PriceListReport = this;
    ShowModal();
    PriceListReport = nullptr;
    // The import belongs to the caller and may be gone after this returns.
    import_ = nullptr;
}

void TPriceListReport::Button1Click(rtl::TObject*) {
    if (!import_ || !Button1->Enabled()) return;
    // A failure (the file locked, the server gone) writes nothing and is
    // shown; the report stays, and «Применить» can be pressed again.
    const bool wrote = import_->Apply();
    Memo1->SetText(import_->Report());
    // Disabled before the callback runs, so the check at the top stops a second Apply.
    Button1->SetEnabled(false);
    Button2->SetCaption("Закрыть");
    Button2->SetFocus();
    if (wrote && written_) written_();
}

void TPriceListReport::Button2Click(rtl::TObject*) { Close(); }
