#pragma once
// The window «Импорт прайс-листа»: the report of an import's dry run (what a
// supplier's price list would add to the catalogue, change in it and refuse);
// «Применить» writes it, «Отмена» closes it and the catalogue stays as it was.

#include <functional>

#include "pricelists/import.h"
#include "vcl/forms.h"
#include "vcl/memo.h"
#include "vcl/stdctrls.h"

class TPriceListReport : public vcl::TForm {
public:
    explicit TPriceListReport(rtl::TComponent* Owner);
    ~TPriceListReport() override;

    vcl::TLabel* Label1 = nullptr;
    vcl::TMemo* Memo1 = nullptr;
    vcl::TButton* Button1 = nullptr;
    vcl::TButton* Button2 = nullptr;

    // «Применить»: writes every good line in one transaction, then shows the
    // report of the write; the button is spent, «Отмена» becomes «Закрыть».
    void Button1Click(rtl::TObject* Sender);
    // «Отмена» / «Закрыть».
    void Button2Click(rtl::TObject* Sender);

    // Shows the report of `import` modally, until the window is closed; once
    // «Применить» has written, `written` runs (the catalogue shows the new
    // values). «Применить» is offered only when the list adds or changes
    // something.
    void ShowReport(pricelists::Import& import, std::function<void()> written);

private:
    pricelists::Import* import_ = nullptr;
    std::function<void()> written_;
};

// The report window while it is shown, else nullptr.
extern TPriceListReport* PriceListReport;
