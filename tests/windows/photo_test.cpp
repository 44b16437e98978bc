// Product photos that are not what they claim (a named pipe, a link out of the
// photo folder, a forged progressive file), and photos drawn from a decode
// reduced to the box, compared with the full decode.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QAbstractScrollArea>
#include <QFrame>
#include <QRegion>
#include <QHeaderView>
#include <QPaintEvent>
#include <QScreen>
#include <QTableView>
#include <QTest>
#include <QWidget>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "catalogue/Unit2.h"
#include "entry/Unit3.h"
#include "signin/Unit1.h"
#include "catalogue_fixture.h"
#include "catalogue_window.h"
#include "encoder.h"
#include "metafile_files.h"
#include "program.h"
#include "support.h"
#include "vcl/jpegimage.h"
#include "vcl/pictures.h"
#include "vcl/qt/graphicimage.h"

namespace {

namespace fs = std::filesystem;
using vcltest::WidgetOf;
using windowstest::BoxEmpty;
using windowstest::BoxPixel;
using windowstest::ClickGridRow;
using windowstest::kBlue;
using windowstest::kGreen;
using windowstest::kRed;
using windowstest::NearColour;
using windowstest::Product;
using windowstest::Program;

Product Row(const std::string& name, const std::string& photo) { return {name, "1", "1", "", photo}; }

void WriteJpeg(const fs::path& path, const jpeg::testing::Samples& samples, const jpeg::testing::EncodeOptions& options) {
    fs::create_directories(path.parent_path());
    jpeg::testing::WriteFile(path.string(), jpeg::testing::Encode(samples, options));
}

// A named pipe nobody writes to would block the opening for ever: as the first
// product's photo, the window would never appear. The ctest timeout catches
// a program that blocks.
TEST(HostilePhotos, ANamedPipeAsTheFirstPhotoIsReportedAndTheWindowComesUp) {
    Program program([](const fs::path& dir) {
        windowstest::WriteCatalogue(dir, {{"Акустика", {Row("канал", "pipe.jpg"), Row("хороший", "blue.jpg")}}});
        windowstest::WritePicture(dir, "blue.jpg", 64, 48, kBlue);
        ASSERT_EQ(::mkfifo((dir / "photo/pipe.jpg").c_str(), 0600), 0);
    });
    // The first row's load fails while the category opens, which ends that step.
    ASSERT_EQ(program.boxes.shown.size(), 1u);
    EXPECT_EQ(program.boxes.shown[0].text,
              "Не удалось открыть файл «photo/pipe.jpg»: это не обычный файл, а именованный канал, "
              "изображение из него не загружается");
    EXPECT_NE(Form3, nullptr);  // start-up went on
    program.Start();
    EXPECT_TRUE(WidgetOf(*Form1)->isVisible());
    EXPECT_TRUE(BoxEmpty());
    ClickGridRow(1);
    EXPECT_TRUE(NearColour(BoxPixel(132, 92), kBlue));
}

// A product whose photo is a metafile that takes libwmf seconds to draw: the
// window comes up at once with the box empty, a row change onto it returns at
// once, moving on before the drawing ends drops it (no message, the next
// product's photo shows), and staying ends in a message naming the file.
TEST(HostilePhotos, ASlowMetafileNeitherHoldsTheWindowNorOutlivesItsRow) {
    Program program([](const fs::path& dir) {
        windowstest::WriteCatalogue(dir, {{"Акустика", {Row("медленный", "slow.wmf"), Row("хороший", "blue.jpg")}}});
        windowstest::WritePicture(dir, "blue.jpg", 64, 48, kBlue);
        std::ofstream(dir / "photo/slow.wmf", std::ios::binary) << vcltest::SlowWmf().toStdString();
    });
    program.Start();
    EXPECT_TRUE(Form2->DBImage1->Picture().Pending());
    EXPECT_TRUE(program.boxes.shown.empty());
    ClickGridRow(1);
    EXPECT_TRUE(NearColour(BoxPixel(132, 92), kBlue));
    QTest::qWait(2000);
    EXPECT_TRUE(program.boxes.shown.empty());
    EXPECT_TRUE(NearColour(BoxPixel(132, 92), kBlue));

    ClickGridRow(0);
    EXPECT_TRUE(Form2->DBImage1->Picture().Pending());
    EXPECT_TRUE(BoxEmpty());
    ASSERT_TRUE(vcltest::WaitForDrawing(Form2->DBImage1->Picture()));
    ASSERT_EQ(program.boxes.shown.size(), 1u);
    EXPECT_EQ(program.boxes.shown[0].text.rfind(
                  "Метафайл «photo/slow.wmf» не удалось нарисовать: он слишком сложен или повреждён", 0),
              0u)
        << program.boxes.shown[0].text;
    EXPECT_TRUE(BoxEmpty());
}

// The photo folder is a link to a shared folder, as shops keep it; links
// inside it work, links out of it are refused as ".." is, and so are folders,
// pipes and forged progressive files.
void LinkedPhotos(const fs::path& dir) {
    windowstest::WriteCatalogue(dir, {{"Акустика",
                                       {Row("хороший", "red.jpg"), Row("ссылка внутри", "same.jpg"),
                                        Row("ссылка в подпапку", "sub\\up.jpg"), Row("ссылка наружу", "out.jpg"),
                                        Row("passwd", "passwd.jpg"), Row("папка наружу", "elsewhere\\c.jpg"),
                                        Row("папка", "folder.jpg"), Row("канал", "pipe.jpg"),
                                        Row("сканы", "scans.jpg"), Row("хороший 2", "blue.jpg")}}});
    fs::create_directories(dir / "shared/photo");
    fs::create_directory_symlink("shared/photo", dir / "photo");
    windowstest::WritePicture(dir, "red.jpg", 64, 48, kRed);
    windowstest::WritePicture(dir, "blue.jpg", 64, 48, kBlue);
    windowstest::WritePicture(dir, "sub/green.jpg", 64, 48, kGreen);
    fs::create_symlink("red.jpg", dir / "photo/same.jpg");
    fs::create_symlink("../blue.jpg", dir / "photo/sub/up.jpg");
    // Outside the photo folder: a picture, and a folder with one.
    jpeg::testing::Samples green{64, 48, JCS_RGB, std::vector<std::uint8_t>(64 * 48 * 3, 0)};
    for (std::size_t i = 1; i < green.data.size(); i += 3) green.data[i] = 0xC0;
    WriteJpeg(dir / "outside.jpg", green, {});
    WriteJpeg(dir / "outside/c.jpg", green, {});
    fs::create_symlink("../../outside.jpg", dir / "photo/out.jpg");
    fs::create_symlink("/etc/passwd", dir / "photo/passwd.jpg");
    fs::create_directory_symlink((dir / "outside").string(), dir / "photo/elsewhere");
    fs::create_directory(dir / "photo/folder.jpg");
    ASSERT_EQ(::mkfifo((dir / "photo/pipe.jpg").c_str(), 0600), 0);
    jpeg::testing::EncodeOptions scans;
    scans.scans = 300;
    WriteJpeg(dir / "photo/scans.jpg", jpeg::testing::PhotoLike(64, 48), scans);
}

TEST(HostilePhotos, LinksOutOfThePhotoFolderAndFilesThatAreNoPicturesAreRefused) {
    Program program(LinkedPhotos);
    ASSERT_TRUE(program.boxes.shown.empty());
    EXPECT_TRUE(NearColour(BoxPixel(132, 92), kRed));
    const std::string outside = "он находится вне папки «photo» (ссылка ведёт за её пределы)";
    const struct {
        int row;
        unsigned colour;       // shown when `message` is empty
        std::string message;   // a part of the message shown
    } cases[] = {
        {1, kRed, ""},
        {2, kBlue, ""},
        {3, 0, "«photo/out.jpg»: " + outside},
        {4, 0, "«photo/passwd.jpg»: " + outside},
        {5, 0, "«photo/elsewhere/c.jpg»: " + outside},
        {6, 0, "«photo/folder.jpg»: это не обычный файл, а папка"},
        {7, 0, "«photo/pipe.jpg»: это не обычный файл, а именованный канал"},
        {8, 0, "Файл «photo/scans.jpg» не показывается: в нём более 100 проходов"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        program.boxes.shown.clear();
        ClickGridRow(c.row);
        EXPECT_EQ(Form2->ADOQuery1->RecNo(), c.row);
        if (c.message.empty()) {
            EXPECT_TRUE(program.boxes.shown.empty());
            EXPECT_TRUE(NearColour(BoxPixel(132, 92), c.colour));
        } else {
            ASSERT_EQ(program.boxes.shown.size(), 1u);
            EXPECT_NE(program.boxes.shown[0].text.find(c.message), std::string::npos) << program.boxes.shown[0].text;
            EXPECT_EQ(program.boxes.shown[0].text.find("root:"), std::string::npos);
            EXPECT_TRUE(BoxEmpty());
        }
        ClickGridRow(9);
        EXPECT_TRUE(NearColour(BoxPixel(132, 92), kBlue));
    }
}

// Creation loads the first product's photo twice (after the category opens
// and once more directly), in the hidden window: the first load checks the
// file and decodes nothing, the second reads the same bytes and takes the
// check. The first drawing decodes it. Shown, the window decodes each row's
// photo at the row change, afresh on moving back.
TEST(PhotoDecodes, CreationChecksTheFirstPhotoOnceAndEachRowChangeDecodesItsOwn) {
    const std::uint64_t decodes = vcl::JpegDecodes(), checks = vcl::JpegChecks();
    Program program([](const fs::path& dir) {
        windowstest::WriteCatalogue(dir, {{"Акустика", {Row("красная", "red.jpg"), Row("синяя", "blue.jpg")}}});
        windowstest::WritePicture(dir, "red.jpg", 640, 480, kRed);
        windowstest::WritePicture(dir, "blue.jpg", 640, 480, kBlue);
    });
    ASSERT_TRUE(program.boxes.shown.empty());
    EXPECT_EQ(vcl::JpegChecks(), checks + 1);
    EXPECT_EQ(vcl::JpegDecodes(), decodes);
    EXPECT_EQ(Form2->DBImage1->Picture().Width(), 640);
    Form2->Show();
    EXPECT_TRUE(NearColour(BoxPixel(132, 92), kRed));
    EXPECT_EQ(vcl::JpegDecodes(), decodes + 1);
    const struct {
        int row;
        unsigned colour;
    } moves[] = {{1, kBlue}, {0, kRed}, {1, kBlue}};
    std::uint64_t expected = decodes + 1;
    for (const auto& m : moves) {
        SCOPED_TRACE(m.row);
        ClickGridRow(m.row);
        EXPECT_EQ(vcl::JpegDecodes(), ++expected);
        EXPECT_TRUE(NearColour(BoxPixel(132, 92), m.colour));
    }
    EXPECT_EQ(vcl::JpegChecks(), checks + 1);
}

// Where a widget is painted, as the event loop paints: the rectangles of its
// paint events.
class PaintRecorder : public QObject {
public:
    explicit PaintRecorder(QWidget* widget) { widget->installEventFilter(this); }
    std::vector<QRect> painted;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) painted.push_back(static_cast<QPaintEvent*>(event)->rect());
        return false;
    }
};

// A row change repaints what changed, once: the photo inside the box, not the
// box's frame; in the grid the two rows that lost and gained the highlight,
// not its title row nor the rest of the rows; not the fields and memo, whose
// texts are those of the row before. The screen still shows the frame.
TEST(PhotoDecodes, ARowChangeRepaintsOnlyWhatChanged) {
    Program program([](const fs::path& dir) {
        windowstest::WriteCatalogue(dir, {{"Акустика", {Row("красная", "red.jpg"), Row("синяя", "blue.jpg")}}});
        windowstest::WritePicture(dir, "red.jpg", 640, 480, kRed);
        windowstest::WritePicture(dir, "blue.jpg", 640, 480, kBlue);
    });
    Form2->Show();
    QWidget* window = WidgetOf(*Form2);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    vcltest::ProcessEvents();
    auto* box = static_cast<QFrame*>(WidgetOf(*Form2->DBImage1));
    auto* view = qobject_cast<QTableView*>(WidgetOf(*Form2->DBGrid1));
    ASSERT_NE(view, nullptr);
    const auto screen = [&] {
        vcltest::ProcessEvents();
        return window->screen()->grabWindow(window->winId()).toImage();
    };
    const QRect onScreen(box->mapTo(window, QPoint(0, 0)), box->size());
    const QImage before = screen().copy(onScreen);
    PaintRecorder boxPaints(box), titlePaints(view->horizontalHeader()->viewport()), rowPaints(view->viewport());
    PaintRecorder pricePaints(WidgetOf(*Form2->DBEdit1)), quantityPaints(WidgetOf(*Form2->DBEdit2)),
        memoPaints(static_cast<QAbstractScrollArea*>(WidgetOf(*Form2->DBMemo1))->viewport());
    // A row's band across the grid, its grid line included.
    const auto rowRect = [&](int row) {
        return QRect(0, view->rowViewportPosition(row), view->viewport()->width(), view->rowHeight(row));
    };
    const QRegion twoRows = QRegion(rowRect(0)) | rowRect(1);

    ClickGridRow(1);
    const QImage after = screen().copy(onScreen);
    EXPECT_TRUE(NearColour(after.pixelColor(onScreen.width() / 2, onScreen.height() / 2), kBlue));
    ASSERT_EQ(boxPaints.painted.size(), 1u);
    for (const QRect& r : boxPaints.painted) EXPECT_TRUE(box->contentsRect().contains(r)) << r.x() << "," << r.y();
    EXPECT_TRUE(titlePaints.painted.empty());
    ASSERT_FALSE(rowPaints.painted.empty());
    for (const QRect& r : rowPaints.painted)
        EXPECT_TRUE((QRegion(r) - twoRows).isEmpty()) << r.x() << "," << r.y() << " " << r.width() << "×" << r.height();
    EXPECT_TRUE(pricePaints.painted.empty());
    EXPECT_TRUE(quantityPaints.painted.empty());
    EXPECT_TRUE(memoPaints.painted.empty());
    // The frame on the screen is the one painted when the window was shown.
    const int frame = box->frameWidth();
    ASSERT_GT(frame, 0);
    for (const QRect& edge : {QRect(0, 0, box->width(), frame), QRect(0, box->height() - frame, box->width(), frame),
                              QRect(0, 0, frame, box->height()), QRect(box->width() - frame, 0, frame, box->height())})
        EXPECT_EQ(after.copy(edge), before.copy(edge));
}

// Peak signal-to-noise ratio of `a` against `b` over `area`, in dB, on the
// three colour channels.
double Psnr(const QImage& a, const QImage& b, const QRect& area) {
    double squares = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            for (int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)}) squares += d * d;
        }
    const double mse = squares / (3.0 * area.width() * area.height());
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// The box draws a photo from a decode reduced to its size in device pixels;
// the same photo decoded at full size and stretched by the same box must look
// the same. Run at a device pixel ratio of 1 and, by a second test entry, of 2.
TEST(ReducedPhotos, ThePhotoShownIsWithin35DbOfTheFullDecodeStretchedAlike) {
    const struct {
        int width, height;  // the photo
        int boxWidth, boxHeight;
        QSize kept, keptAt2;  // the pixels the reduced decode keeps, at ratio 1 and 2
    } cases[] = {
        {640, 480, 265, 185, {320, 240}, {640, 480}},      // 1/2; at 2 the full size
        {1632, 1224, 265, 185, {408, 306}, {816, 612}},    // 1/4; 1/2
        {4000, 3000, 265, 185, {500, 375}, {1000, 750}},   // 1/8; 1/4
        {1632, 1224, 600, 400, {816, 612}, {1632, 1224}},  // a larger box
        {900, 1600, 120, 300, {225, 400}, {450, 800}},     // upright
        {200, 150, 265, 185, {200, 150}, {200, 150}},      // smaller than the box: full size
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " × " + std::to_string(c.height) + " in " +
                     std::to_string(c.boxWidth) + " × " + std::to_string(c.boxHeight));
        Program program([&](const fs::path& dir) {
            windowstest::WriteCatalogue(dir, {{"Акустика", {Row("малая", "small.jpg"), Row("фото", "photo.jpg")}}});
            windowstest::WritePicture(dir, "small.jpg", 16, 16, kRed);
            jpeg::testing::EncodeOptions options;
            options.quality = 90;
            WriteJpeg(dir / "photo/photo.jpg", jpeg::testing::PhotoLike(c.width, c.height), options);
        });
        vcl::TDBImage* box = Form2->DBImage1;
        box->SetBounds(box->Left(), box->Top(), c.boxWidth, c.boxHeight);
        ClickGridRow(1);
        ASSERT_TRUE(program.boxes.shown.empty());
        QWidget* widget = WidgetOf(*box);
        const QImage reduced = widget->grab().toImage();
        const vcl::TGraphic* graphic = box->Picture().Graphic();
        ASSERT_NE(graphic, nullptr);
        EXPECT_EQ(box->Picture().Width(), c.width);
        EXPECT_EQ(box->Picture().Height(), c.height);
        const qreal ratio = widget->devicePixelRatioF();
        ASSERT_TRUE(ratio == 1 || ratio == 2) << ratio;
        EXPECT_EQ(graphic->Image()->image.size(), ratio == 1 ? c.kept : c.keptAt2);

        vcl::TPicture full;
        full.LoadFromFile((program.Dir() / "photo/photo.jpg").string());
        ASSERT_EQ(full.Graphic()->Image()->image.size(), QSize(c.width, c.height));
        box->Picture().Assign(full);
        const QImage reference = widget->grab().toImage();
        ASSERT_EQ(reduced.size(), reference.size());
        const QRect inside = static_cast<const QFrame*>(widget)->contentsRect();
        const QRect device(inside.topLeft() * ratio, inside.size() * ratio);
        ASSERT_EQ(reduced.size(), widget->size() * ratio);
        EXPECT_GE(Psnr(reduced, reference, device), 35.0);
    }
}

// Drawn at its own size, a photo loaded reduced shows its full pixels.
TEST(ReducedPhotos, UnstretchedThePhotoIsDrawnFromItsFullPixels) {
    Program program([](const fs::path& dir) {
        windowstest::WriteCatalogue(dir, {{"Акустика", {Row("половины", "split.jpg")}}});
        windowstest::WritePicture(dir, "split.jpg", 1600, 1200, kRed, kBlue);
    });
    vcl::TDBImage* box = Form2->DBImage1;
    EXPECT_LT(box->Picture().Graphic()->Image()->image.width(), 1600);
    box->SetStretch(false);
    // At its own size the box shows the picture's top left: all red, while
    // stretched the right half was blue.
    EXPECT_TRUE(NearColour(BoxPixel(250, 92), kRed));
    box->SetStretch(true);
    EXPECT_TRUE(NearColour(BoxPixel(250, 92), kBlue));
}

}  // namespace
