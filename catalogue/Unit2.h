#pragma once
// The catalogue window: ten category buttons, the product grid, the current
// product's picture, price, quantity and description, the search row and the menu.

#include "vcl/forms.h"
#include "vcl/menus.h"

class TForm2 : public vcl::TForm {
public:
    explicit TForm2(rtl::TComponent* Owner);

    vcl::TMainMenu* MainMenu1 = nullptr;
    vcl::TMenuItem* N1 = nullptr;
    vcl::TMenuItem* N2 = nullptr;
    vcl::TMenuItem* N3 = nullptr;
    vcl::TMenuItem* N4 = nullptr;
    vcl::TMenuItem* N101 = nullptr;
    vcl::TMenuItem* N5 = nullptr;

    void N2Click(rtl::TObject* Sender);
    void N3Click(rtl::TObject* Sender);
    void FormClose(rtl::TObject* Sender, vcl::TCloseAction& Action);
};

extern TForm2* Form2;
