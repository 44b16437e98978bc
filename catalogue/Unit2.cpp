#include "catalogue/Unit2.h"

#include "signin/Unit1.h"

TForm2* Form2 = nullptr;

TForm2::TForm2(rtl::TComponent* Owner) : TForm(Owner) {
    PublishField("MainMenu1", MainMenu1);
    PublishField("N1", N1);
    PublishField("N2", N2);
    PublishField("N3", N3);
    PublishField("N4", N4);
    PublishField("N101", N101);
    PublishField("N5", N5);
    Publish("N2Click", &TForm2::N2Click);
    Publish("N3Click", &TForm2::N3Click);
    Publish("FormClose", &TForm2::FormClose);
    LoadLayout("Form2");
}

void TForm2::N2Click(rtl::TObject*) {
    Form2->Hide();
    Form1->Show();
}

void TForm2::N3Click(rtl::TObject*) {
    Form1->Close();
    Form2->Close();
}

// The title bar's close button would otherwise only hide this window, leaving a
// running program with nothing on screen (the sign-in window is hidden while
// the catalogue is shown): it ends the application as "Выход" does.
void TForm2::FormClose(rtl::TObject*, vcl::TCloseAction&) { Form1->Close(); }
