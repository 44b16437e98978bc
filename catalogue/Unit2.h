#pragma once
// The catalogue window: ten category buttons, the product grid, the current
// product's picture, price, quantity and description, the search row and the menu.

#include <string>

#include "ado/adodb.h"
#include "catalogue/categories.h"
#include "vcl/buttons.h"
#include "vcl/dbctrls.h"
#include "vcl/dbgrids.h"
#include "vcl/forms.h"
#include "vcl/menus.h"
#include "vcl/stdctrls.h"

class TForm2 : public vcl::TForm {
public:
    explicit TForm2(rtl::TComponent* Owner);
    ~TForm2() override;

    // The first thing the creation shows is the first product's photo, whose
    // check (its whole file decoded but for the pixels) is the longest step
    // of the creation: the program's start-up has it read ahead and checked
    // on a thread, through a connection of its own, from before the sign-in
    // window is made, and the creation's load takes that check when it reads
    // the same file (vcl::ReadJpegAhead). Only for a catalogue in a SQLite
    // file: opening an Access file is work of another size, and a server is
    // not to be asked twice. Called once, before the window is created.
    static void ReadFirstPhotoAhead();

    vcl::TLabel* Label1 = nullptr;
    vcl::TDBGrid* DBGrid1 = nullptr;
    vcl::TDBImage* DBImage1 = nullptr;
    vcl::TButton* Button1 = nullptr;
    vcl::TButton* Button2 = nullptr;
    vcl::TButton* Button3 = nullptr;
    vcl::TButton* Button4 = nullptr;
    vcl::TButton* Button5 = nullptr;
    vcl::TButton* Button6 = nullptr;
    vcl::TButton* Button7 = nullptr;
    vcl::TButton* Button8 = nullptr;
    vcl::TButton* Button9 = nullptr;
    vcl::TButton* Button10 = nullptr;
    vcl::TDBMemo* DBMemo1 = nullptr;
    vcl::TButton* Button11 = nullptr;
    vcl::TButton* Button12 = nullptr;
    vcl::TEdit* Edit1 = nullptr;
    vcl::TComboBox* ComboBox1 = nullptr;
    vcl::TDBEdit* DBEdit1 = nullptr;
    vcl::TDBEdit* DBEdit2 = nullptr;
    vcl::TBitBtn* BitBtn1 = nullptr;
    vcl::TMainMenu* MainMenu1 = nullptr;
    vcl::TMenuItem* N1 = nullptr;
    vcl::TMenuItem* N2 = nullptr;
    vcl::TMenuItem* N3 = nullptr;
    vcl::TMenuItem* N4 = nullptr;
    vcl::TMenuItem* N101 = nullptr;
    vcl::TMenuItem* N5 = nullptr;
    ado::TDataSource* DataSource1 = nullptr;
    ado::TADOConnection* ADOConnection1 = nullptr;
    ado::TADOQuery* ADOQuery1 = nullptr;
    ado::TADOTable* ADOTable1 = nullptr;

    void FormCreate(rtl::TObject* Sender);
    void FormClose(rtl::TObject* Sender, vcl::TCloseAction& Action);
    void Button1Click(rtl::TObject* Sender);
    void Button2Click(rtl::TObject* Sender);
    void Button3Click(rtl::TObject* Sender);
    void Button4Click(rtl::TObject* Sender);
    void Button5Click(rtl::TObject* Sender);
    void Button6Click(rtl::TObject* Sender);
    void Button7Click(rtl::TObject* Sender);
    void Button8Click(rtl::TObject* Sender);
    void Button9Click(rtl::TObject* Sender);
    void Button10Click(rtl::TObject* Sender);
    void Button11Click(rtl::TObject* Sender);
    void N2Click(rtl::TObject* Sender);
    void N3Click(rtl::TObject* Sender);
    void Edit1Change(rtl::TObject* Sender);
    void BitBtn1Click(rtl::TObject* Sender);
    void DBGrid1TitleClick(vcl::TColumn* Column);
    void ADOQuery1AfterScroll(ado::TDataSet* DataSet);

    // With the `editing` setting, for a consultant: price, quantity and
    // description take typing, which edits the current row; "Изменить"
    // changes it in the record entry window, "Добавить" adds a product there.
    // Called by the sign-in window once a sign-in is accepted: `consultant`
    // tells who signed in. A wrong setting is reported, and nobody edits.
    void SignedIn(bool consultant);
    // Whether the user signed in may change the catalogue.
    bool Editing = false;
    // Posts the edit of the current row, if there is one: every command that
    // leaves the row (a category, the search, another user, exit, closing,
    // the record entry window) runs it first, so that no edit is lost
    // silently; a post that fails stops the command. Nothing without Editing.
    void PostEdit();
    // The typed price and quantity read into numbers; a wrong one is refused,
    // the focus back in its field.
    void ADOQuery1BeforePost(ado::TDataSet* DataSet);
    // "Изменить" with editing on: the current row in the record entry window.
    void Button12Click(rtl::TObject* Sender);

    // With editing on, «Файл» begins with the price lists' commands and a
    // line; without, they are hidden and the menu is the stored one.
    vcl::TMenuItem* PriceListImport = nullptr;
    vcl::TMenuItem* PriceListExport = nullptr;
    vcl::TMenuItem* PriceListPrint = nullptr;
    vcl::TMenuItem* PriceListLine = nullptr;
    // «Импорт прайс-листа…»: a supplier's price list chosen in the file
    // dialog, for the category the grid shows or for each line's own, and
    // its dry run's report in the report window, which may write it; the grid
    // then shows the new values.
    void PriceListImportClick(rtl::TObject* Sender);
    // «Экспорт прайс-листа…»: the category the grid shows, or all, into the
    // file named in the save dialog, as CSV, XLSX or PDF by its extension.
    void PriceListExportClick(rtl::TObject* Sender);
    // «Печать прайс-листа…»: the pages of the PDF price list, previewed and
    // printed from the print dialog.
    void PriceListPrintClick(rtl::TObject* Sender);
    // The category whose products the grid shows, or nullptr.
    const catalogue::Category* ShownCategory() const;
    // Opens the grid's data set again, on the row that was current: values
    // written by another connection show.
    void ShowStoredValues();

    // Shows the current product's picture in DBImage1.
    void LoadProductPhoto();

    // The application's exception display while this window lives: a data
    // layer error on the connection that creation left without a connection
    // string (no database file) also says which file is missing and where.
    void ApplicationException(rtl::TObject* Sender, const rtl::Exception& E);

    // The direction of the next title click, for every column and every result.
    bool NextSortAscending = false;
};

extern TForm2* Form2;

namespace catalogue {

// The file of a product's picture: the photo folder of the working directory
// followed by the Photo value, whose "\" separate folders. A value that would
// leave the photo folder (an absolute path, a ".." part) raises rtl::Exception;
// links beneath the folder are checked when the file is opened.
std::string PhotoPath(const std::string& photo);

}  // namespace catalogue
