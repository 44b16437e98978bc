#include "entry/Unit3.h"

#include "catalogue/Unit2.h"

TForm3* Form3 = nullptr;
std::string ChosenPicturePath;

TForm3::TForm3(rtl::TComponent* Owner) : TForm(Owner) {
    PublishField("DBEdit2", DBEdit2);
    PublishField("DBEdit3", DBEdit3);
    PublishField("DBMemo1", DBMemo1);
    PublishField("Label1", Label1);
    PublishField("Label2", Label2);
    PublishField("Label3", Label3);
    PublishField("Label4", Label4);
    PublishField("Label5", Label5);
    PublishField("Button1", Button1);
    PublishField("Button2", Button2);
    PublishField("Button3", Button3);
    PublishField("Edit1", Edit1);
    PublishField("OpenDialog1", OpenDialog1);
    Publish("Button1Click", &TForm3::Button1Click);
    Publish("Button2Click", &TForm3::Button2Click);
    LoadLayout("Form3");
}

void TForm3::Button1Click(rtl::TObject*) {
    if (!Form3->OpenDialog1->Execute()) return;
    ChosenPicturePath = Form3->OpenDialog1->FileName();
    Form3->Edit1->SetText(ChosenPicturePath);
}

void TForm3::Button2Click(rtl::TObject*) {
    // Post first: while no row is being edited the data layer refuses it, and
    // nothing below runs.
    Form2->DataSource1->DataSet()->Post();
    Form2->DBImage1->SetStretch(true);
    Form2->DBImage1->Picture().LoadFromFile(ChosenPicturePath);
}
