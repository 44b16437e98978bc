// The whole catalogue on a genuine Access file (the shop's 100,000-product
// file, where the fixtures folder is present): categories, grid, fields,
// photos, search and sort as on our own format, and nothing ever written.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "catalogue/Unit2.h"
#include "catalogue_fixture.h"
#include "catalogue_window.h"
#include "program.h"

namespace {

namespace fs = std::filesystem;
using vcltest::Click;
using vcltest::Type;
using vcltest::WidgetOf;

const fs::path kArchive = fs::path(TORVINKA_JET_FIXTURES) / "bench-jet4-100k.mdb.gz";

std::string Bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The shop's file unpacked as the catalogue of `dir`.
void UnpackCatalogue(const fs::path& dir) {
    const std::string command = "gzip -dc '" + kArchive.string() + "' > '" + (dir / "варбан.mdb").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
}

TEST(AccessCatalogue, WorksAsOnOurOwnFormatAndIsNeverWritten) {
    WINDOWS_FILE_ONLY();
    if (!fs::exists(kArchive)) GTEST_SKIP() << "no Access fixtures here";
    windowstest::Program program([](const fs::path& dir) {
        UnpackCatalogue(dir);
        windowstest::WritePicture(dir, "p0.jpg", 40, 30, 0xE01010);
        windowstest::WritePicture(dir, "p1.jpg", 40, 30, 0x1010E0);
    });
    const std::string before = Bytes(program.Dir() / "варбан.mdb");
    ASSERT_TRUE(program.boxes.shown.empty()) << program.boxes.shown[0].text;
    EXPECT_EQ(Form2->DBGrid1->Width(), 440);
    EXPECT_EQ(Form2->ADOQuery1->RecordCount(), 100000);
    EXPECT_EQ(windowstest::GridNames().front(), "Колонки Свен Ак-1000");
    EXPECT_EQ(Form2->DBEdit1->Text(), "11348");
    EXPECT_EQ(Form2->DBEdit2->Text(), "84");
    EXPECT_EQ(windowstest::BoxPixel(132, 92).red() > 180, true);
    windowstest::ClickGridRow(1);
    EXPECT_EQ(windowstest::BoxPixel(132, 92).blue() > 180, true);

    // A category button, then a search of the list's category in any letter case.
    Click(WidgetOf(*Form2->Button9));
    EXPECT_EQ(windowstest::GridNames().front(), "Наушники Эдифаер ОЗ-1000");
    program.boxes.shown.clear();
    Type(WidgetOf(*Form2->Edit1), "СВЕН ак-100");
    const auto names = windowstest::GridNames();
    ASSERT_FALSE(names.empty());
    for (const auto& name : names) EXPECT_NE(name.find("Свен Ак-100"), std::string::npos) << name;
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    // A title click sorts by price, descending first.
    windowstest::ClickGridTitle(1);
    const int price = Form2->ADOQuery1->FieldIndex("Цена");
    for (int row = 1; row < Form2->ADOQuery1->RecordCount(); ++row)
        EXPECT_GE(Form2->ADOQuery1->Value(row - 1, price).ToDouble(), Form2->ADOQuery1->Value(row, price).ToDouble());

    // Saving is refused: the file is opened read-only.
    Form2->ADOQuery1->Edit();
    try {
        Form2->ADOQuery1->Post();
        ADD_FAILURE() << "Post wrote to an Access file";
    } catch (const rtl::Exception& e) {
        EXPECT_NE(e.Message().find("только для чтения"), std::string::npos) << e.Message();
    }
    Form2->ADOQuery1->Cancel();
    EXPECT_EQ(Bytes(program.Dir() / "варбан.mdb"), before);
}

// The first product's photo damaged: on the Access file too, the creation
// reports it, with the message a visit of the row gives, and the window comes
// up on the other rows.
TEST(AccessCatalogue, ADamagedFirstPhotoIsReportedAtCreationAsOnAVisit) {
    WINDOWS_FILE_ONLY();
    if (!fs::exists(kArchive)) GTEST_SKIP() << "no Access fixtures here";
    windowstest::Program program([](const fs::path& dir) {
        UnpackCatalogue(dir);
        windowstest::WritePicture(dir, "p1.jpg", 40, 30, windowstest::kBlue);
        std::ofstream(dir / "photo/p0.jpg") << "\xFF\xD8\xFF\xE0 garbage that is no JPEG at all";
    });
    ASSERT_EQ(program.boxes.shown.size(), 1u);
    const std::string atCreation = program.boxes.shown[0].text;
    EXPECT_NE(atCreation.find("JPEG error #"), std::string::npos) << atCreation;
    EXPECT_NE(atCreation.find("photo/p0.jpg"), std::string::npos) << atCreation;
    EXPECT_TRUE(windowstest::BoxEmpty());
    program.Start();
    windowstest::ClickGridRow(1);
    EXPECT_TRUE(windowstest::NearColour(windowstest::BoxPixel(132, 92), windowstest::kBlue));
    windowstest::ClickGridRow(0);
    ASSERT_EQ(program.boxes.shown.size(), 2u);
    EXPECT_EQ(program.boxes.shown[1].text, atCreation);
}

// UTF-16LE, as Jet 4 stores text it cannot compress.
std::string Utf16(const std::string& utf8) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        std::uint32_t code = c;
        if (c >= 0xE0) code = (c & 0x0F) << 12 | (utf8[i + 1] & 0x3F) << 6 | (utf8[i + 2] & 0x3F), i += 3;
        else if (c >= 0xC0) code = (c & 0x1F) << 6 | (utf8[i + 1] & 0x3F), i += 2;
        else ++i;
        out += static_cast<char>(code & 0xFF);
        out += static_cast<char>(code >> 8);
    }
    return out;
}

// The shop's file with one category's table damaged (its definition page no
// longer one, as a failing disk leaves it): the catalogue opens on Акустика
// as ever, the damaged category's button shows an error naming the table and
// the file, and every other category still works.
TEST(AccessCatalogue, ADamagedCategoryFailsAloneWhenItsButtonIsClicked) {
    WINDOWS_FILE_ONLY();
    if (!fs::exists(kArchive)) GTEST_SKIP() << "no Access fixtures here";
    windowstest::Program program([](const fs::path& dir) {
        const fs::path file = dir / "варбан.mdb";
        UnpackCatalogue(dir);
        windowstest::WritePicture(dir, "p0.jpg", 40, 30, 0xE01010);
        std::string bytes = Bytes(file);
        // ОЗУ's first product, on a data page of ОЗУ, which names its table's definition page.
        const std::size_t at = bytes.find(Utf16("Наушники Эдифаер ОЗ-1000"));
        ASSERT_NE(at, std::string::npos);
        const std::size_t page = at / 4096 * 4096;
        ASSERT_EQ(bytes[page], 1);
        const std::size_t definition = (static_cast<unsigned char>(bytes[page + 4]) |
                                        static_cast<unsigned char>(bytes[page + 5]) << 8 |
                                        static_cast<unsigned char>(bytes[page + 6]) << 16) * std::size_t{4096};
        ASSERT_EQ(bytes[definition], 2);
        bytes[definition] = 0x7f;
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    });
    ASSERT_TRUE(program.boxes.shown.empty()) << program.boxes.shown[0].text;
    EXPECT_EQ(Form2->ADOQuery1->RecordCount(), 100000);

    Click(WidgetOf(*Form2->Button9));
    ASSERT_EQ(program.boxes.shown.size(), 1u);
    const std::string message = program.boxes.shown[0].text;
    EXPECT_NE(message.find("«ОЗУ»"), std::string::npos) << message;
    EXPECT_NE(message.find("варбан.mdb"), std::string::npos) << message;
    EXPECT_NE(message.find("повреждён"), std::string::npos) << message;

    program.boxes.shown.clear();
    Click(WidgetOf(*Form2->Button8));
    EXPECT_TRUE(program.boxes.shown.empty()) << program.boxes.shown[0].text;
    EXPECT_EQ(Form2->ADOQuery1->RecordCount(), 10000);
    Click(WidgetOf(*Form2->Button2));
    EXPECT_TRUE(program.boxes.shown.empty());
    EXPECT_EQ(Form2->ADOQuery1->RecordCount(), 100000);
}

}  // namespace
