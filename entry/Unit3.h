#pragma once
// The record entry window "Добавление записи": product fields bound to nothing
// and a picture chooser; "Применить" posts the catalogue's row being edited and
// shows the chosen picture in the catalogue's picture box. With editing on
// (TForm2::Editing) the same window adds a product to the category shown, or
// changes the current one ("Изменение записи").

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

    // What the window does this time it is shown: as it always did (Plain:
    // fields that take no typing, Apply posts the catalogue's edit), or with
    // editing on, add a product or change the current one.
    enum class TMode { Plain, Add, Change };
    // Sets the fields up for `mode` before showing: Add empties them, Change
    // fills them from the catalogue's current row and shows its picture's path.
    void Prepare(TMode mode);
    TMode Mode() const { return mode_; }
    // The product name field, which the layout leaves without a name.
    vcl::TDBEdit* NameField() const { return nameField_; }

private:
    void AddProduct();
    void ChangeProduct();
    // The Photo value for the picture chosen in this showing, checked to load
    // as a picture and kept in the photo folder; "" when none was chosen.
    std::string KeepChosenPicture();
    void ClearFields();

    TMode mode_ = TMode::Plain;
    vcl::TDBEdit* nameField_ = nullptr;
    bool pictureChosen_ = false;  // "Обзор" confirmed a file since Prepare
};

extern TForm3* Form3;

// The picture file last confirmed in "Обзор": empty from start-up, kept for the
// whole run (closing the window does not clear it).
extern std::string ChosenPicturePath;
