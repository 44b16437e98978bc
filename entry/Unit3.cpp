/*
 * Handles the product entry window in its three modes. Prepare sets the mode and the fields before
 * the window is shown, and Button2Click then dispatches on that mode. Plain posts the row being
 * edited in the catalogue, while Add and Change read the fields, keep a copy of the chosen picture
 * and write the row, dropping the copy if the write fails. ChosenPicturePath and pictureChosen_
 * together decide whether there is a new picture to keep.
 */
#include "entry/Unit3.h"

#include "catalogue/Unit2.h"
#include "catalogue/categories.h"
#include "catalogue/photo_copy.h"
#include "catalogue/values.h"
#include "vcl/pictures.h"

// ReadFields and Button1Click reach the window through this pointer, not through `this`, so it
// must be set before they run.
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
    // The name edit has no name to publish, so it is found by type and empty name once the layout
    // has loaded. Were there several, the last would win; Prepare uses the pointer unchecked, so
    // the layout must contain one.
    for (int i = 0; i < ComponentCount(); ++i)
        if (auto* edit = dynamic_cast<vcl::TDBEdit*>(Components(i)); edit && edit->Name().empty()) nameField_ = edit;
}

void TForm3::Button1Click(rtl::TObject*) {
    // Cancelling the dialog leaves the earlier path and flag as they were.
    if (!Form3->OpenDialog1->Execute()) return;
    ChosenPicturePath = Form3->OpenDialog1->FileName();
    Form3->Edit1->SetText(ChosenPicturePath);
    pictureChosen_ = true;
}

void TForm3::Button2Click(rtl::TObject*) {
    if (mode_ == TMode::Add) return AddProduct();
    if (mode_ == TMode::Change) return ChangeProduct();
    // Post first: while no row is being edited the data layer refuses it, and
    // nothing below runs.
    Form2->DataSource1->DataSet()->Post();
    Form2->DBImage1->SetStretch(true);
    // Goes by the path alone, not pictureChosen_, so a picture confirmed in an earlier showing is
    // loaded again.
    Form2->DBImage1->Picture().LoadFromFile(ChosenPicturePath);
}

void TForm3::Prepare(TMode mode) {
    mode_ = mode;
    pictureChosen_ = false;
    const bool plain = mode == TMode::Plain;
    // Set in every mode, since the same window may have been shown as Plain before and must take
    // typing again.
    for (vcl::TDBEdit* field : {nameField_, DBEdit2, DBEdit3}) field->SetReadOnly(plain);
    DBMemo1->SetReadOnly(plain);
    if (mode == TMode::Add) {
        ClearFields();
    } else if (mode == TMode::Change) {
        ado::TDataSet* products = Form2->DataSource1->DataSet();
        const auto text = [&](std::string_view column) { return ado::DisplayText(products->FieldValues(std::string(column))); };
        nameField_->SetText(text(catalogue::kNameColumn));
        DBEdit2->SetText(text(catalogue::kPriceColumn));
        DBEdit3->SetText(text(catalogue::kQuantityColumn));
        DBMemo1->SetText(text(catalogue::kDescriptionColumn));
        const std::string photo = text(catalogue::kPhotoColumn);
        // Only the text shows the stored photo. ChosenPicturePath and pictureChosen_ stay
        // untouched, so Apply without a new choice leaves the Photo column alone.
        Edit1->SetText(photo.empty() ? std::string() : catalogue::PhotoPath(photo));
    }
}

void TForm3::ClearFields() {
    for (vcl::TDBEdit* field : {nameField_, DBEdit2, DBEdit3}) field->SetText("");
    DBMemo1->SetText("");
    Edit1->SetText("");
    ChosenPicturePath.clear();
}

std::string TForm3::KeepChosenPicture() {
    // Both tests matter: the flag rules out a path left from an earlier showing, and the empty
    // path rules out a flag still set after AddProduct has cleared the fields for the next
    // product.
    if (!pictureChosen_ || ChosenPicturePath.empty()) return {};
    // Refused before anything is written when it does not load as a picture.
    vcl::TPicture check;
    check.LoadFromFile(ChosenPicturePath);
    return catalogue::KeepPicture(ChosenPicturePath);
}

namespace {

// The four fields as the catalogue stores them; a wrong one is refused, the
// focus in it.
struct Product {
    std::string name;
    rtl::Currency price;
    std::int64_t quantity = 0;
    std::string description;
};

Product ReadFields() {
    Product product;
    // Runs one conversion and passes its result on. Only EValueError moves the focus; the rethrow
    // ends ReadFields at the first wrong field, before its callers have written anything.
    const auto read = [](vcl::TWinControl* field, auto convert) {
        try {
            return convert();
        } catch (const catalogue::EValueError&) {
            field->SetFocus();
            throw;
        }
    };
    product.name = read(Form3->NameField(), [] {
        return catalogue::ReadName(Form3->NameField()->Text(), Form3->Label1->Caption());
    });
    product.price = read(Form3->DBEdit2, [] { return catalogue::ReadPrice(Form3->DBEdit2->Text(), Form3->Label2->Caption()); });
    product.quantity = read(Form3->DBEdit3, [] {
        return catalogue::ReadQuantity(Form3->DBEdit3->Text(), Form3->Label3->Caption());
    });
    product.description = Form3->DBMemo1->Text();
    return product;
}

}  // namespace

void TForm3::AddProduct() {
    const Product product = ReadFields();
    ado::TDataSet* products = Form2->DataSource1->DataSet();
    // Looked up before the picture is kept, so that a refusal here leaves no copy behind.
    const catalogue::Category* category = catalogue::FindByTable(products->ResultTable());
    if (!products->Active() || !category)
        throw rtl::Exception("Товар добавляется в категорию, которую показывает каталог: выберите категорию кнопкой "
                             "и нажмите «Применить» снова.");
    const std::string photo = KeepChosenPicture();
    // Declared outside the try because the new row is located by it after the query is reopened.
    ado::Variant key;
    try {
        // 1. Post: the new row, in one transaction.
        key = products->InsertRecord({{std::string(catalogue::kNameColumn), product.name},
                                      {std::string(catalogue::kPriceColumn), product.price},
                                      {std::string(catalogue::kQuantityColumn), product.quantity},
                                      {std::string(catalogue::kDescriptionColumn), product.description},
                                      {std::string(catalogue::kPhotoColumn), photo}});
    } catch (...) {
        // ChosenPicturePath still names the source here, as ClearFields runs only after success.
        catalogue::ForgetPicture(photo, ChosenPicturePath);
        throw;
    }
    // 2-3. The category again, the new row current: its picture shows.
    Form2->ADOQuery1->SQL().Clear();
    // Outside the try: the row is already stored and refers to the photo, so a failure from here
    // on must not drop the copy.
    Form2->ADOQuery1->SQL().Add(std::string(category->query));
    Form2->ADOQuery1->SetActive(true);
    Form2->ADOQuery1->LocateKey(key);
    ClearFields();
    nameField_->SetFocus();
}

void TForm3::ChangeProduct() {
    const Product product = ReadFields();
    ado::TDataSet* products = Form2->DataSource1->DataSet();
    // Done before Edit, so a picture that does not load leaves the row out of editing.
    const std::string photo = KeepChosenPicture();
    try {
        // 1. Post what changed, on the condition that nobody changed it meanwhile.
        products->Edit();
        const auto set = [&](std::string_view column, const ado::Variant& value) {
            const ado::Variant stored = products->FieldValues(std::string(column));
            // A column is written only if both the value and its displayed text differ. A stored
            // value of another type that reads the same, say 5 against 5, counts as unchanged.
            if (!(stored == value) && ado::DisplayText(stored) != ado::DisplayText(value))
                products->SetFieldValue(std::string(column), value);
        };
        set(catalogue::kNameColumn, product.name);
        set(catalogue::kPriceColumn, product.price);
        set(catalogue::kQuantityColumn, product.quantity);
        set(catalogue::kDescriptionColumn, product.description);
        if (!photo.empty()) products->SetFieldValue(std::string(catalogue::kPhotoColumn), photo);
        products->Post();
    } catch (...) {
        // Also reached when Edit or a field assignment throws, so the row is not left half
        // changed.
        products->Cancel();
        catalogue::ForgetPicture(photo, ChosenPicturePath);
        throw;
    }
    // 2-3. The picture shown, stretched.
    if (!photo.empty()) {
        Form2->DBImage1->SetStretch(true);
        Form2->DBImage1->Picture().LoadFromFile(catalogue::PhotoPath(photo), std::string(catalogue::kPhotoDirectory));
        Edit1->SetText(catalogue::PhotoPath(photo));
        // The window keeps its fields after a change, so without this a second Apply would keep
        // the same picture again.
        pictureChosen_ = false;
    }
}
