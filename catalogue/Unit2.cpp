#include "catalogue/Unit2.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <utility>

#include "catalogue/categories.h"
#include "catalogue/values.h"
#include "entry/Unit3.h"
#include "signin/Unit1.h"
#include "settings/editing.h"
#include "settings/settings.h"
#include "vcl/jpegimage.h"

TForm2* Form2 = nullptr;

using catalogue::kCategories;

namespace {

// Whether `file` is a SQLite file: its first 16 bytes say so.
bool IsSqliteFile(const std::filesystem::path& file) {
    char header[16] = {};
    std::ifstream in(file, std::ios::binary);
    return in.read(header, sizeof header) && std::string_view(header, sizeof header) == std::string_view("SQLite format 3\0", 16);
}

// Whether the start-up read the first photo ahead for the creation to come.
bool g_firstPhotoReadAhead = false;

// The photo of `products`' current row read ahead and checked on a thread
// (vcl::ReadJpegAhead), for a load of it to come; nothing for a row without
// one or a name the load refuses (the load says so itself).
void ReadPhotoAhead(ado::TDataSet& products) {
    if (products.RecNo() < 0) return;
    const std::string photo = products.FieldValues(std::string(catalogue::kPhotoColumn)).ToString();
    if (photo.empty()) return;
    std::string path;
    try {
        path = catalogue::PhotoPath(photo);
    } catch (const rtl::Exception&) {
        return;
    }
    vcl::ReadJpegAhead([path]() -> std::optional<vcl::TGraphicSource> {
        return vcl::TGraphicSource{path, std::string(catalogue::kPhotoDirectory), {}, true};
    });
}

}  // namespace

void TForm2::ReadFirstPhotoAhead() {
    const std::filesystem::path file{std::string(catalogue::kDatabaseFile)};
    try {
        if (!settings::ReadDatabaseSetting(settings::ConfigurationFiles()).empty() || !IsSqliteFile(file)) return;
    } catch (const std::exception&) {
        return;  // the creation reads the settings itself, and says what fails
    }
    vcl::ReadJpegAhead([]() -> std::optional<vcl::TGraphicSource> {
        ado::TADOConnection connection(nullptr);
        connection.SetLoginPrompt(false);
        connection.SetConnectionString(catalogue::CatalogueConnectionString({}));
        connection.SetConnected(true);
        ado::TADOQuery first(nullptr);
        first.SetConnection(&connection);
        first.SQL().Add(std::string(kCategories[0].query));
        first.Open();
        if (first.RecNo() < 0) return std::nullopt;
        const std::string photo = first.FieldValues(std::string(catalogue::kPhotoColumn)).ToString();
        if (photo.empty()) return std::nullopt;
        return vcl::TGraphicSource{catalogue::PhotoPath(photo), std::string(catalogue::kPhotoDirectory), {}, true};
    });
    g_firstPhotoReadAhead = true;
}

TForm2::TForm2(rtl::TComponent* Owner) : TForm(Owner) {
    PublishField("Label1", Label1);
    PublishField("DBGrid1", DBGrid1);
    PublishField("DBImage1", DBImage1);
    PublishField("Button1", Button1);
    PublishField("Button2", Button2);
    PublishField("Button3", Button3);
    PublishField("Button4", Button4);
    PublishField("Button5", Button5);
    PublishField("Button6", Button6);
    PublishField("Button7", Button7);
    PublishField("Button8", Button8);
    PublishField("Button9", Button9);
    PublishField("Button10", Button10);
    PublishField("DBMemo1", DBMemo1);
    PublishField("Button11", Button11);
    PublishField("Button12", Button12);
    PublishField("Edit1", Edit1);
    PublishField("ComboBox1", ComboBox1);
    PublishField("DBEdit1", DBEdit1);
    PublishField("DBEdit2", DBEdit2);
    PublishField("BitBtn1", BitBtn1);
    PublishField("MainMenu1", MainMenu1);
    PublishField("N1", N1);
    PublishField("N2", N2);
    PublishField("N3", N3);
    PublishField("N4", N4);
    PublishField("N101", N101);
    PublishField("N5", N5);
    PublishField("DataSource1", DataSource1);
    PublishField("ADOConnection1", ADOConnection1);
    PublishField("ADOQuery1", ADOQuery1);
    PublishField("ADOTable1", ADOTable1);
    Publish("FormCreate", &TForm2::FormCreate);
    Publish("FormClose", &TForm2::FormClose);
    Publish("Button1Click", &TForm2::Button1Click);
    Publish("Button2Click", &TForm2::Button2Click);
    Publish("Button3Click", &TForm2::Button3Click);
    Publish("Button4Click", &TForm2::Button4Click);
    Publish("Button5Click", &TForm2::Button5Click);
    Publish("Button6Click", &TForm2::Button6Click);
    Publish("Button7Click", &TForm2::Button7Click);
    Publish("Button8Click", &TForm2::Button8Click);
    Publish("Button9Click", &TForm2::Button9Click);
    Publish("Button10Click", &TForm2::Button10Click);
    Publish("Button11Click", &TForm2::Button11Click);
    Publish("N2Click", &TForm2::N2Click);
    Publish("N3Click", &TForm2::N3Click);
    Publish("Edit1Change", &TForm2::Edit1Change);
    Publish("BitBtn1Click", &TForm2::BitBtn1Click);
    Publish("DBGrid1TitleClick", &TForm2::DBGrid1TitleClick);
    Publish("ADOQuery1AfterScroll", &TForm2::ADOQuery1AfterScroll);
    try {
        LoadLayout("Form2");
    } catch (...) {
        vcl::ForgetJpegAhead();  // no creation to take it
        throw;
    }
    // The search reads the names, a title click sorts by a grid column: the
    // data layer prepares both after every category load, on threads of its
    // own, so the first keystroke and title click find them ready.
    ado::ColumnUse use{.searched = {std::string(catalogue::kNameColumn)}, .sorted = {}};
    for (int i = 0; i < DBGrid1->ColumnCount(); ++i) use.sorted.push_back(DBGrid1->Columns(i).FieldName());
    ADOConnection1->SetColumnUse(std::move(use));
    // The price lists' commands go beyond the stored menu: made here, hidden
    // until a sign-in turns editing on.
    const auto item = [this](const char* name, const char* caption, void (TForm2::*handler)(rtl::TObject*)) {
        auto* made = new vcl::TMenuItem(this);
        made->SetName(name);
        made->SetCaption(caption);
        made->SetVisible(false);
        if (handler) made->OnClick = [this, handler](rtl::TObject* Sender) { (this->*handler)(Sender); };
        return made;
    };
    PriceListImport = item("PriceListImport", "Импорт прайс-листа…", &TForm2::PriceListImportClick);
    PriceListExport = item("PriceListExport", "Экспорт прайс-листа…", &TForm2::PriceListExportClick);
    PriceListPrint = item("PriceListPrint", "Печать прайс-листа…", &TForm2::PriceListPrintClick);
    PriceListLine = item("PriceListLine", "-", nullptr);
    std::size_t at = 0;
    for (vcl::TMenuItem* made : {PriceListImport, PriceListExport, PriceListPrint, PriceListLine}) N1->Insert(at++, made);
    // Editing goes beyond the stored window: its handlers are attached here,
    // and act only while Editing holds.
    ADOQuery1->BeforePost = [this](ado::TDataSet* DataSet) { ADOQuery1BeforePost(DataSet); };
    vcl::Application->OnException = [this](rtl::TObject* Sender, const rtl::Exception& E) {
        ApplicationException(Sender, E);
    };
}

TForm2::~TForm2() {
    if (vcl::Application) vcl::Application->OnException = nullptr;
}

// Creation stops at step 2 when "варбан.mdb" is missing and leaves the
// connection without a connection string; every later query then fails with
// the data layer's "no connection string", which names no file. The shop needs
// to know which file is missing and in which folder the program looked.
void TForm2::ApplicationException(rtl::TObject*, const rtl::Exception& E) {
    namespace fs = std::filesystem;
    const fs::path file{std::string(catalogue::kDatabaseFile)};
    std::error_code ec;
    if (dynamic_cast<const ado::EDatabaseError*>(&E) && !ADOConnection1->Connected() &&
        ADOConnection1->ConnectionString().empty() && !fs::exists(file, ec)) {
        const fs::path folder = fs::current_path(ec);
        vcl::Application->ShowException(ado::EDatabaseError(
            E.Message() + "\nФайл базы данных «" + file.string() + "» не найден в рабочей папке «" +
            folder.string() + "»."));
        return;
    }
    vcl::Application->ShowException(E);
}

void TForm2::FormCreate(rtl::TObject*) {
    // The photo read ahead serves this creation's loads, or none.
    struct Forget {
        ~Forget() { vcl::ForgetJpegAhead(); }
    } forget;
    const bool photoReadAhead = std::exchange(g_firstPhotoReadAhead, false);
    const std::string server = settings::ReadDatabaseSetting(settings::ConfigurationFiles());
    // 1-2. Without the database file the window keeps its layout state,
    // silently; a server is asked instead, and reports what fails.
    if (server.empty() && !std::filesystem::exists(std::filesystem::path(std::string(catalogue::kDatabaseFile)))) return;
    // 3-5.
    if (Form2->ADOConnection1->Connected()) Form2->ADOConnection1->SetConnected(false);
    Form2->ADOConnection1->SetConnectionString(catalogue::CatalogueConnectionString(server));
    Form2->ADOConnection1->SetConnected(true);
    // 6.
    Form2->ADOTable1->SetTableName("акустика");
    Form2->ADOTable1->SetActive(true);
    // Where the start-up did not read the first photo ahead (an Access file,
    // a server), it is checked on a thread from the table's first row while
    // the category opens and its controls are filled: the first load takes it.
    if (!photoReadAhead) ReadPhotoAhead(*Form2->ADOTable1);
    // 7.
    Form2->DBGrid1->SetDataSource(Form2->DataSource1);
    // 8. The stored text, "Select * from  Акустика".
    Form2->ADOQuery1->SetActive(true);
    // 9.
    Form2->DBGrid1->SetWidth(440);
    Form2->DBGrid1->SetVisible(true);
    // 10.
    LoadProductPhoto();
}

// The title bar's close button would otherwise only hide this window, leaving a
// running program with nothing on screen (the sign-in window is hidden while
// the catalogue is shown): it ends the application as "Выход" does.
void TForm2::FormClose(rtl::TObject*, vcl::TCloseAction&) {
    PostEdit();
    Form1->Close();
}

void TForm2::Button1Click(rtl::TObject*) {
    PostEdit();
    Form2->ADOQuery1->SQL().Clear();
    Form2->ADOQuery1->SQL().Add(std::string(catalogue::ByButton("Button1").query));
    Form2->ADOQuery1->SetActive(true);
}

void TForm2::Button2Click(rtl::TObject*) {
    PostEdit();
    Form2->ADOQuery1->SQL().Clear();
    Form2->ADOQuery1->SQL().Add(std::string(catalogue::ByButton("Button2").query));
    Form2->ADOQuery1->SetActive(true);
}

void TForm2::Button3Click(rtl::TObject*) {
    PostEdit();
    Form2->ADOQuery1->SQL().Clear();
    Form2->ADOQuery1->SQL().Add(std::string(catalogue::ByButton("Button3").query));
    Form2->ADOQuery1->SetActive(true);
}

void TForm2::Button4Click(rtl::TObject*) {
    PostEdit();
    Form2->ADOQuery1->SQL().Clear();
    Form2->ADOQuery1->SQL().Add(std::string(catalogue::ByButton("Button4").query));
    Form2->ADOQuery1->SetActive(true);
}

void TForm2::Button5Click(rtl::TObject*) {
    PostEdit();
    Form2->ADOQuery1->SQL().Clear();
    Form2->ADOQuery1->SQL().Add(std::string(catalogue::ByButton("Button5").query));
    Form2->ADOQuery1->SetActive(true);
}

void TForm2::Button6Click(rtl::TObject*) {
    PostEdit();
    Form2->ADOQuery1->SQL().Clear();
    Form2->ADOQuery1->SQL().Add(std::string(catalogue::ByButton("Button6").query));
    Form2->ADOQuery1->SetActive(true);
}

void TForm2::Button7Click(rtl::TObject*) {
    PostEdit();
    Form2->ADOQuery1->SQL().Clear();
    Form2->ADOQuery1->SQL().Add(std::string(catalogue::ByButton("Button7").query));
    Form2->ADOQuery1->SetActive(true);
}

void TForm2::Button8Click(rtl::TObject*) {
    PostEdit();
    Form2->ADOQuery1->SQL().Clear();
    Form2->ADOQuery1->SQL().Add(std::string(catalogue::ByButton("Button8").query));
    Form2->ADOQuery1->SetActive(true);
}

void TForm2::Button9Click(rtl::TObject*) {
    PostEdit();
    Form2->ADOQuery1->SQL().Clear();
    Form2->ADOQuery1->SQL().Add(std::string(catalogue::ByButton("Button9").query));
    Form2->ADOQuery1->SetActive(true);
}

void TForm2::Button10Click(rtl::TObject*) {
    PostEdit();
    Form2->ADOQuery1->SQL().Clear();
    Form2->ADOQuery1->SQL().Add(std::string(catalogue::ByButton("Button10").query));
    Form2->ADOQuery1->SetActive(true);
}

void TForm2::Button11Click(rtl::TObject*) {
    PostEdit();
    Form3->SetCaption("Добавление записи");
    Form3->Prepare(Editing ? TForm3::TMode::Add : TForm3::TMode::Plain);
    Form3->ShowModal();
}

void TForm2::Button12Click(rtl::TObject*) {
    PostEdit();
    ado::TDataSet* products = Form2->DataSource1->DataSet();
    if (!products->Active() || products->RecNo() < 0)
        throw rtl::Exception("Нет товара для изменения: выберите категорию и товар в списке.");
    Form3->SetCaption("Изменение записи");
    Form3->Prepare(TForm3::TMode::Change);
    Form3->ShowModal();
}

void TForm2::N2Click(rtl::TObject*) {
    PostEdit();
    Form2->Hide();
    Form1->Show();
}

void TForm2::N3Click(rtl::TObject*) {
    PostEdit();
    Form1->Close();
    Form2->Close();
}

void TForm2::SignedIn(bool consultant) {
    Editing = false;
    const auto apply = [this] {
        Form2->DBEdit1->SetReadOnly(!Editing);
        Form2->DBEdit2->SetReadOnly(!Editing);
        Form2->DBMemo1->SetReadOnly(!Editing);
        Form2->Button12->OnClick = Editing ? rtl::TNotifyEvent([this](rtl::TObject* Sender) { Button12Click(Sender); })
                                           : rtl::TNotifyEvent();
        for (vcl::TMenuItem* item : {PriceListImport, PriceListExport, PriceListPrint, PriceListLine})
            item->SetVisible(Editing);
        // Only an editing consultant's loads read what finds a row again in a
        // table without a key column; browsing reads the rows alone.
        Form2->ADOConnection1->SetEditing(Editing);
    };
    apply();
    // A guest never edits, whatever the setting says: it is not even read.
    if (!consultant) return;
    Editing = settings::ReadEditingSetting(settings::ConfigurationFiles()) == settings::Editing::Consultant;
    apply();
}

void TForm2::PostEdit() {
    // Without editing nothing of the window starts an edit, and nothing posts one.
    if (Editing && Form2->ADOQuery1->State() == ado::TDataSetState::dsEdit) Form2->ADOQuery1->Post();
}

void TForm2::ADOQuery1BeforePost(ado::TDataSet* DataSet) {
    if (!Editing) return;
    // What the fields typed arrives as text; values set otherwise (the record
    // entry window's) are numbers already.
    const auto read = [&](std::string_view column, vcl::TWinControl* field, auto convert) {
        const ado::Variant typed = DataSet->FieldValues(std::string(column));
        if (!typed.IsText()) return;
        try {
            DataSet->SetFieldValue(std::string(column), convert(typed.AsText(), column));
        } catch (const catalogue::EValueError&) {
            field->SetFocus();
            throw;
        }
    };
    read(catalogue::kPriceColumn, Form2->DBEdit1,
         [](std::string_view text, std::string_view column) { return ado::Variant(catalogue::ReadPrice(text, column)); });
    read(catalogue::kQuantityColumn, Form2->DBEdit2, [](std::string_view text, std::string_view column) {
        return ado::Variant(catalogue::ReadQuantity(text, column));
    });
}

namespace {

// The search's second line: the name contains the bound text, by name ascending.
constexpr const char* kSearchCondition = "WHERE Наименование LIKE :Text ORDER BY Наименование";

}  // namespace

void TForm2::Edit1Change(rtl::TObject*) {
    // 1.
    const std::string text = Form2->Edit1->Text();
    if (text.empty()) return;
    PostEdit();
    // 2.
    Form2->ADOQuery1->SetActive(false);
    Form2->ADOQuery1->SQL().Clear();
    // 3. With no position chosen but the list's text naming a category (as at
    // start, when it reads "Акустика"), that category is searched.
    int position = Form2->ComboBox1->ItemIndex();
    if (position < 0 || position > 9) {
        if (const catalogue::Category* named = catalogue::FindByListText(Form2->ComboBox1->Text()))
            position = named->position;
    }
    // 4. The text reaches the database only as the bound parameter.
    switch (position) {
        case 0:
            Form2->ADOQuery1->SQL().Add(std::string(kCategories[0].query));
            break;
        case 1:
            Form2->ADOQuery1->SQL().Add(std::string(kCategories[1].query));
            break;
        case 2:
            Form2->ADOQuery1->SQL().Add(std::string(kCategories[2].query));
            break;
        case 3:
            Form2->ADOQuery1->SQL().Add(std::string(kCategories[3].query));
            break;
        case 4:
            Form2->ADOQuery1->SQL().Add(std::string(kCategories[4].query));
            break;
        case 5:
            Form2->ADOQuery1->SQL().Add(std::string(kCategories[5].query));
            break;
        case 6:
            Form2->ADOQuery1->SQL().Add(std::string(kCategories[6].query));
            break;
        case 7:
            Form2->ADOQuery1->SQL().Add(std::string(kCategories[7].query));
            break;
        case 8:
            Form2->ADOQuery1->SQL().Add(std::string(kCategories[8].query));
            break;
        case 9:
            Form2->ADOQuery1->SQL().Add(std::string(kCategories[9].query));
            break;
        default:
            return;  // no category: the data set stays closed
    }
    Form2->ADOQuery1->SQL().Add(kSearchCondition);
    Form2->ADOQuery1->Parameters().ParamByName("Text")->SetValue("%" + text + "%");
    // 5.
    Form2->ADOQuery1->Open();
    // 6.
    Form2->DataSource1->SetDataSet(Form2->ADOQuery1);
}

void TForm2::BitBtn1Click(rtl::TObject*) {
    Form2->Edit1->Clear();
    Form2->ComboBox1->SetItemIndex(0);
}

void TForm2::DBGrid1TitleClick(vcl::TColumn* Column) {
    const std::string order = Column->FieldName() + (Form2->NextSortAscending ? " ASC" : " DESC");
    Form2->ADOQuery1->SetSort(order);
    // Only a sort that was applied turns the direction round.
    Form2->NextSortAscending = !Form2->NextSortAscending;
}

void TForm2::ADOQuery1AfterScroll(ado::TDataSet*) { LoadProductPhoto(); }

void TForm2::LoadProductPhoto() {
    ado::TDataSet* products = Form2->DataSource1->DataSet();
    // Without a current product (closed or empty result) the box stays empty.
    if (products == nullptr || !products->Active() || products->RecNo() < 0) {
        Form2->DBImage1->Picture().Clear();
        return;
    }
    // 1.
    const std::string photo = products->FieldValues(std::string(catalogue::kPhotoColumn)).ToString();
    // 2.
    Form2->DBImage1->SetStretch(true);
    // A product without a picture (Null or empty Photo) shows an empty box.
    if (photo.empty()) {
        Form2->DBImage1->Picture().Clear();
        return;
    }
    // 3. Read beneath the photo folder: a link inside it that leads out of it
    // is refused as a ".." is.
    Form2->DBImage1->Picture().LoadFromFile(catalogue::PhotoPath(photo), std::string(catalogue::kPhotoDirectory));
}

namespace catalogue {

std::string PhotoPath(const std::string& photo) {
    std::string relative = photo;
    for (char& c : relative)
        if (c == '\\') c = '/';
    const std::filesystem::path path(relative);
    bool escapes = path.is_absolute() || path.has_root_name() ||
                   (relative.size() >= 2 && relative[1] == ':');  // a drive letter
    for (const auto& part : path)
        if (part == "..") escapes = true;
    if (escapes)
        throw rtl::Exception("Изображение товара «" + photo + "» находится вне папки «" + std::string(kPhotoDirectory) +
                             "»: такой путь не загружается. Укажите в поле Photo файл внутри папки «" +
                             std::string(kPhotoDirectory) + "».");
    return std::string(kPhotoDirectory) + "/" + relative;
}

}  // namespace catalogue
