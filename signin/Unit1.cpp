#include "signin/Unit1.h"

#include "catalogue/Unit2.h"
#include "settings/password.h"
#include "vcl/dialogs.h"
#include "vcl/system.h"

TForm1* Form1 = nullptr;

TForm1::TForm1(rtl::TComponent* Owner) : TForm(Owner) {
    PublishField("ProgressBar1", ProgressBar1);
    PublishField("Button1", Button1);
    PublishField("RadioButton1", RadioButton1);
    PublishField("RadioButton2", RadioButton2);
    PublishField("Edit1", Edit1);
    PublishField("Label1", Label1);
    Publish("Button1Click", &TForm1::Button1Click);
    Publish("RadioButton1Click", &TForm1::RadioButton1Click);
    Publish("RadioButton2Click", &TForm1::RadioButton2Click);
    Publish("FormActivate", &TForm1::FormActivate);
    Publish("Edit1KeyPress", &TForm1::Edit1KeyPress);
    LoadLayout("Form1");
}

void TForm1::FormActivate(rtl::TObject*) {
    Form1->RadioButton1->SetChecked(true);
    Form1->ProgressBar1->SetPosition(0);
    Form1->ProgressBar1->SetVisible(false);
    Form1->Edit1->SetVisible(false);
}

void TForm1::RadioButton1Click(rtl::TObject*) { Form1->Edit1->SetVisible(false); }

void TForm1::RadioButton2Click(rtl::TObject*) {
    Form1->Edit1->SetVisible(true);
    Form1->Edit1->SetFocus();
}

void TForm1::Edit1KeyPress(rtl::TObject*, char16_t& Key) {
    if (Key == 13) Form1->Button1->SetFocus();
}

void TForm1::Button1Click(rtl::TObject*) {
    // 1. Show the bar. 2. 21 steps of 5, each drawn before a 30 ms pause; the bar
    // holds at 100 on the last one.
    Form1->ProgressBar1->SetVisible(true);
    for (int i = 0; i < 21; ++i) {
        Form1->ProgressBar1->SetPosition(Form1->ProgressBar1->Position() + 5);
        vcl::Sleep(30);
    }
    // 3. Guest: straight in; the bar stays full until the next activation.
    if (Form1->RadioButton1->Checked()) {
        Form1->Edit1->SetVisible(false);
        Form1->Hide();
        Form2->Show();
        Form2->SignedIn(false);
        return;
    }
    // 4. Consultant.
    Form1->Edit1->SetVisible(true);
    const bool accepted = settings::IsConsultantPassword(Form1->Edit1->Text());
    if (accepted) {
        Form1->Hide();
        Form2->Show();
    } else {
        vcl::MessageDlg("Неверный пароль!", vcl::TMsgDlgType::mtWarning, vcl::mbOK, 0);
    }
    Form1->Edit1->SetText("");
    Form1->ProgressBar1->SetPosition(0);
    Form1->ProgressBar1->SetVisible(false);
    // Last: a wrong editing setting is reported over the catalogue, which
    // then only browses.
    if (accepted) Form2->SignedIn(true);
}
