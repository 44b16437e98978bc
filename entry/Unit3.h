#pragma once
// The record entry window "Добавление записи": product fields bound to nothing
// and a picture chooser; "Применить" posts the catalogue's row being edited and
// shows the chosen picture in the catalogue's picture box.

#include <string>

#include "vcl/dbctrls.h"
#include "vcl/forms.h"
#include "vcl/opendialog.h"
#include "vcl/stdctrls.h"

class TForm3 : public vcl::TForm {
public:
    explicit TForm3(rtl::TComponent* Owner);

    vcl::TDBEdit* DBEdit2 = nullptr;
    vcl::TDBEdit* DBEdit3 = nullptr;
    vcl::TDBMemo* DBMemo1 = nullptr;
    vcl::TLabel* Label1 = nullptr;
    vcl::TLabel* Label2 = nullptr;
    vcl::TLabel* Label3 = nullptr;
    vcl::TLabel* Label4 = nullptr;
    vcl::TLabel* Label5 = nullptr;
    vcl::TButton* Button1 = nullptr;
    vcl::TButton* Button2 = nullptr;
    vcl::TButton* Button3 = nullptr;
    vcl::TEdit* Edit1 = nullptr;
    vcl::TOpenDialog* OpenDialog1 = nullptr;

    void Button1Click(rtl::TObject* Sender);
    void Button2Click(rtl::TObject* Sender);
};

extern TForm3* Form3;

// The picture file last confirmed in "Обзор": empty from start-up, kept for the
// whole run (closing the window does not clear it).
extern std::string ChosenPicturePath;
