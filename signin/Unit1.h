#pragma once
// The sign-in window: the user chooses guest or sales consultant and presses
// "Войти"; a consultant must type the consultant password.

#include "vcl/comctrls.h"
#include "vcl/forms.h"
#include "vcl/stdctrls.h"

class TForm1 : public vcl::TForm {
public:
    explicit TForm1(rtl::TComponent* Owner);

    vcl::TProgressBar* ProgressBar1 = nullptr;
    vcl::TButton* Button1 = nullptr;
    vcl::TRadioButton* RadioButton1 = nullptr;
    vcl::TRadioButton* RadioButton2 = nullptr;
    vcl::TEdit* Edit1 = nullptr;
    vcl::TLabel* Label1 = nullptr;

    void Button1Click(rtl::TObject* Sender);
    void RadioButton1Click(rtl::TObject* Sender);
    void RadioButton2Click(rtl::TObject* Sender);
    void FormActivate(rtl::TObject* Sender);
    void Edit1KeyPress(rtl::TObject* Sender, char16_t& Key);
};

extern TForm1* Form1;
