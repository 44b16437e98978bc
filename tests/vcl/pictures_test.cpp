// Pictures by file extension, their failures, and buttons with a glyph.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QTemporaryDir>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <typeindex>

#include "jpeg/decoder.h"
#include "metafile_files.h"
#include "picture_files.h"
#include "support.h"
#include "vcl/buttons.h"
#include "vcl/forms.h"
#include "vcl/jpegimage.h"
#include "vcl/pictures.h"
#include "vcl/qt/graphicimage.h"

namespace {

using vcltest::kBottomRight;
using vcltest::kTopLeft;
using vcltest::kTopRight;
using vcltest::Near;

struct PicturesTest : ::testing::Test {
    QTemporaryDir dir;
    vcl::TPicture picture;
    int changes = 0;
    void SetUp() override {
        picture.OnChange = [this](rtl::TObject* sender) {
            EXPECT_EQ(sender, &picture);
            ++changes;
        };
    }
    std::string Path(const QString& name) const { return dir.filePath(name).toStdString(); }
    std::string Write(const QString& name, const char* format, int width = 32, int height = 24) const {
        return vcltest::WritePicture(vcltest::QuarterPicture(width, height), dir.filePath(name), format);
    }
    std::string WriteBytes(const QString& name, const QByteArray& bytes) const {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) return {};
        return Path(name);
    }
    const QImage& Pixels() const { return picture.Graphic()->Image()->image; }
    // Loads `file` into the picture: something is shown, and OnChange ran
    // once, or for a picture drawn in the background twice (the load, then
    // the pixels).
    ::testing::AssertionResult LoadsOnce(const std::string& file, int expectedChanges = 1) {
        if (file.empty()) return ::testing::AssertionFailure() << "the file was not written";
        changes = 0;
        picture.LoadFromFile(file);
        if (!vcltest::WaitForDrawing(picture)) return ::testing::AssertionFailure() << "still drawing";
        if (changes != expectedChanges) return ::testing::AssertionFailure() << "OnChange ran " << changes << " times";
        if (picture.Empty()) return ::testing::AssertionFailure() << "nothing loaded";
        return ::testing::AssertionSuccess();
    }
};

TEST_F(PicturesTest, TheExtensionChoosesTheFormatInAnyLetterCase) {
    struct Case {
        const char* name;
        const char* format;
        std::type_index graphic;
    };
    const Case cases[] = {
        {"a.jpg", "jpg", typeid(vcl::TJPEGImage)},  {"b.JPG", "jpg", typeid(vcl::TJPEGImage)},
        {"c.jpeg", "jpg", typeid(vcl::TJPEGImage)}, {"d.JPEG", "jpg", typeid(vcl::TJPEGImage)},
        {"e.bmp", "bmp", typeid(vcl::TBitmap)},     {"f.Ico", "ico", typeid(vcl::TIcon)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(LoadsOnce(Write(c.name, c.format)));
        EXPECT_EQ(std::type_index(typeid(*picture.Graphic())), c.graphic);
        EXPECT_EQ(picture.Width(), 32);
        EXPECT_EQ(picture.Height(), 24);
        EXPECT_TRUE(Near(Pixels().pixelColor(0, 0), kTopLeft));
        EXPECT_TRUE(Near(Pixels().pixelColor(31, 23), kBottomRight));
    }
    // A JPEG is decoded straight into the pixels the screen takes, unconverted.
    picture.LoadFromFile(Write("g.jpg", "jpg"));
    EXPECT_EQ(Pixels().format(), QImage::Format_RGB32);

    std::vector<std::string> registered;
    for (const auto& format : vcl::TPicture::FileFormats())
        if (format.description == "JPEG Image File") registered.push_back(format.extension);
    EXPECT_EQ(registered, (std::vector<std::string>{"jpeg", "jpg"}));
}

TEST_F(PicturesTest, AFailedLoadRaisesNamingTheFileAndLeavesThePictureEmpty) {
    const std::string good = Write("good.jpg", "jpg");
    QFile goodFile(QString::fromStdString(good));
    ASSERT_TRUE(goodFile.open(QIODevice::ReadOnly));
    const QByteArray jpegBytes = goodFile.readAll();
    struct Case {
        const char* what;
        std::string file;
        std::type_index error;
        std::string message;  // the whole message, or a part of it when `whole` is false
        bool whole;
    };
    const std::string absentJpeg = Path("absent.jpg");
    const std::string absentBmp = Path("absent.bmp");
    // Sparse: a file named like a photo, too large to be read into memory.
    QFile huge(dir.filePath("huge.jpg"));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly) && huge.resize(qint64{257} << 20));
    huge.close();
    const Case cases[] = {
        {"unknown extension", "photo/x.gif", typeid(vcl::EInvalidGraphic),
         "Неизвестное расширение файла изображения «.gif»: «photo/x.gif»", true},
        {"no extension", "photo.d/x", typeid(vcl::EInvalidGraphic),
         "У файла изображения «photo.d/x» нет расширения: формат неизвестен", true},
        {"missing JPEG", absentJpeg, typeid(jpeg::EJPEGFileError), absentJpeg, false},
        {"truncated JPEG", WriteBytes("cut.jpg", jpegBytes.left(jpegBytes.size() / 2)), typeid(jpeg::EJPEGError),
         "JPEG error #", false},
        {"not a JPEG", WriteBytes("text.jpg", "это не картинка"), typeid(jpeg::EJPEGError), "«" + Path("text.jpg") + "»",
         false},
        {"huge JPEG", Path("huge.jpg"), typeid(jpeg::EJPEGFileError),
         "Файл «" + Path("huge.jpg") + "» слишком велик для изображения: допускается не более 256 МБ", true},
        {"missing bitmap", absentBmp, typeid(vcl::EInvalidGraphic), "«" + absentBmp + "» не найден", false},
        {"damaged bitmap", WriteBytes("bad.bmp", "BM это не картинка"), typeid(vcl::EInvalidGraphic),
         "Не удалось прочитать изображение «" + Path("bad.bmp") + "»: ", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.file.empty());
        picture.LoadFromFile(good);
        changes = 0;
        try {
            picture.LoadFromFile(c.file);
            ADD_FAILURE() << "no error";
        } catch (const rtl::Exception& e) {
            EXPECT_EQ(std::type_index(typeid(e)), c.error);
            if (c.whole) EXPECT_EQ(e.Message(), c.message);
            else EXPECT_NE(e.Message().find(c.message), std::string::npos) << e.Message();
        }
        EXPECT_TRUE(picture.Empty());
        EXPECT_EQ(picture.Graphic(), nullptr);
        EXPECT_EQ(picture.Width(), 0);
        EXPECT_EQ(changes, 1);
    }
}

TEST_F(PicturesTest, MetafilesLoadBesideBitmapsAndIconsAtTheirOwnSize) {
    struct Case {
        const char* name;
        QByteArray bytes;
        QSize size;  // in pixels at 96 dots per inch
    };
    const Case cases[] = {
        {"placeable.wmf", vcltest::QuarterWmf(64, 48, true), {64, 48}},
        // 1440 units to the inch: 960 x 720 units are 64 x 48 pixels.
        {"twips.WMF", vcltest::QuarterWmf(960, 720, true, 1440), {64, 48}},
        {"standard.wmf", vcltest::QuarterWmf(40, 30, false), {40, 30}},
        {"enhanced.emf", vcltest::QuarterEmf(64, 48), {64, 48}},
        {"enhanced.EMF", vcltest::QuarterEmf(30, 40), {30, 40}},
        // The contents decide, not the extension.
        {"enhanced-named.wmf", vcltest::QuarterEmf(64, 48), {64, 48}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(LoadsOnce(WriteBytes(c.name, c.bytes), 2));
        EXPECT_EQ(std::type_index(typeid(*picture.Graphic())), std::type_index(typeid(vcl::TMetafile)));
        EXPECT_EQ(QSize(picture.Width(), picture.Height()), c.size);
        const int w = picture.Width(), h = picture.Height();
        for (const QPoint at : {QPoint(w / 4, h / 4), QPoint(3 * w / 4, h / 4), QPoint(w / 4, 3 * h / 4),
                                QPoint(3 * w / 4, 3 * h / 4), QPoint(1, 1), QPoint(w - 2, h - 2)})
            EXPECT_TRUE(Near(Pixels().pixelColor(at), vcltest::QuarterAt(w, h, at.x(), at.y()), 8))
                << at.x() << "," << at.y();
    }
    std::vector<std::string> metafiles;
    for (const auto& format : vcl::TPicture::FileFormats())
        if (format.extension == "wmf" || format.extension == "emf") metafiles.push_back(format.description);
    EXPECT_EQ(metafiles, (std::vector<std::string>{"Enhanced Metafiles", "Metafiles"}));
}

TEST_F(PicturesTest, ADamagedMetafileRaisesNamingTheFile) {
    const QByteArray wmf = vcltest::QuarterWmf(64, 48, true);
    const QByteArray standard = vcltest::QuarterWmf(64, 48, false);
    const QByteArray emf = vcltest::QuarterEmf(64, 48);
    QByteArray badSum = wmf;
    badSum[20] = static_cast<char>(badSum[20] ^ 0x55);
    QByteArray longRecord = standard;
    longRecord[18] = static_cast<char>(0xFF);  // the first record claims 255 words
    QByteArray emfTooLong = emf;
    emfTooLong[48] = static_cast<char>(emfTooLong[48] + 40);  // more bytes than the file holds
    QByteArray emfZeroRecord = emf;
    for (int i = 92; i < 96; ++i) emfZeroRecord[i] = 0;  // the first record's size
    // The standard header's largest record: 1,850,000,000 words, a 3.7 GB
    // buffer for libwmf to allocate.
    QByteArray hugeRecord = wmf;
    for (int i = 0; i < 4; ++i) hugeRecord[22 + 12 + i] = static_cast<char>((1'850'000'000u >> (8 * i)) & 0xFF);
    QByteArray hugeFile = standard;
    hugeFile[6] = static_cast<char>(0xFF);  // the file's size in words, more than it holds
    hugeFile[7] = static_cast<char>(0x7F);
    QByteArray manyRecords = emf;
    for (int i = 0; i < 4; ++i) manyRecords[52 + i] = static_cast<char>((1'000'000u >> (8 * i)) & 0xFF);
    // A font created under index 7 of a table of 2 entries.
    std::vector<std::uint32_t> font(1 + 23, 0);  // the index and a LOGFONTW
    font[0] = 7;
    const QByteArray fontOutside = vcltest::QuarterEmf(64, 48, {{82, font}});
    // A pen whose record ends before its index.
    const QByteArray shortPen = vcltest::QuarterEmf(64, 48, {{38, {}}});
    struct Case {
        const char* name;
        QByteArray bytes;
        std::string why;
    };
    const Case cases[] = {
        {"text.wmf", "это не метафайл, а просто текст", "нет заголовка метафайла"},
        {"empty.emf", "", "нет заголовка метафайла"},
        {"cut.wmf", wmf.left(wmf.size() - 20), "запись выходит за конец файла"},
        {"no-end.wmf", wmf.left(wmf.size() - 6), "нет записи конца метафайла"},
        {"sum.wmf", badSum, "неверная контрольная сумма заголовка"},
        {"record.wmf", longRecord, "запись выходит за конец файла"},
        {"cut.emf", emf.left(emf.size() - 12), "заголовок не сходится с длиной файла"},
        {"long.emf", emfTooLong, "заголовок не сходится с длиной файла"},
        {"zero.emf", emfZeroRecord, "запись выходит за конец файла"},
        {"header.emf", emf.left(88), "заголовок не сходится с длиной файла"},
        {"huge-record.wmf", hugeRecord, "заголовок обещает запись длиной 3700000000 байт, а в файле их " +
                                            std::to_string(hugeRecord.size())},
        {"huge-file.wmf", hugeFile, "заголовок обещает больше, чем есть в файле"},
        {"records.emf", manyRecords, "в заголовке 1000000 записей"},
        {"font.emf", fontOutside, "запись №19 ссылается на объект 7 вне таблицы из 2"},
        {"short-pen.emf", shortPen, "запись №19 (тип 38) обрезана"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = WriteBytes(c.name, c.bytes);
        ASSERT_FALSE(file.empty());
        picture.LoadFromFile(WriteBytes("good.wmf", wmf));
        try {
            picture.LoadFromFile(file);
            ADD_FAILURE() << "no error";
        } catch (const vcl::EInvalidGraphic& e) {
            EXPECT_EQ(e.Message(), "Метафайл «" + file + "» повреждён: " + c.why);
        }
        EXPECT_TRUE(picture.Empty());
    }
    const std::string absent = Path("absent.emf");
    EXPECT_THROW(
        {
            try {
                picture.LoadFromFile(absent);
            } catch (const vcl::EInvalidGraphic& e) {
                EXPECT_EQ(e.Message(), "Файл изображения «" + absent + "» не найден");
                throw;
            }
        },
        vcl::EInvalidGraphic);
}

// A metafile is drawn by the renderer in the background: the load returns at
// once with the picture empty and pending while the event loop goes on; one
// past the budget ends in a Russian message naming the file and an empty
// picture; a drawing whose picture was replaced meanwhile is dropped.
TEST_F(PicturesTest, AMetafileIsDrawnInTheBackgroundWithinItsBudget) {
    vcltest::MessageBoxes boxes;
    const std::string slow = WriteBytes("slow.wmf", vcltest::SlowWmf());
    const std::string good = WriteBytes("good.emf", vcltest::QuarterEmf(64, 48));
    ASSERT_FALSE(slow.empty());
    ASSERT_FALSE(good.empty());

    changes = 0;
    picture.LoadFromFile(good);
    EXPECT_TRUE(picture.Pending());
    EXPECT_TRUE(picture.Empty());
    EXPECT_EQ(changes, 1);
    ASSERT_TRUE(vcltest::WaitForDrawing(picture));
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(QSize(picture.Width(), picture.Height()), QSize(64, 48));
    EXPECT_TRUE(Near(Pixels().pixelColor(3, 3), kTopLeft, 8));

    changes = 0;
    picture.LoadFromFile(slow);
    EXPECT_TRUE(picture.Pending());
    EXPECT_TRUE(picture.Empty());
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start(20);
    ASSERT_TRUE(vcltest::WaitForDrawing(picture));
    EXPECT_GT(ticks, 5) << "the event loop stood still while the metafile was drawn";
    EXPECT_TRUE(picture.Empty());
    EXPECT_EQ(picture.Graphic(), nullptr);
    EXPECT_EQ(changes, 2);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text.rfind("Метафайл «" + slow + "» не удалось нарисовать: он слишком сложен или повреждён", 0),
              0u)
        << boxes.shown[0].text;

    // Replaced while it is drawn: nothing of it arrives, not even its failure.
    boxes.shown.clear();
    picture.LoadFromFile(slow);
    ASSERT_TRUE(LoadsOnce(Write("next.bmp", "bmp")));
    QTest::qWait(2000);
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(std::type_index(typeid(*picture.Graphic())), std::type_index(typeid(vcl::TBitmap)));
    picture.LoadFromFile(slow);
    picture.Clear();
    QTest::qWait(2000);
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_TRUE(picture.Empty());
}

// libemf2svg calls FcFini() as it converts a file with text, which aborts a
// process whose fontconfig state Qt holds: an EMF with text drawn, then text
// drawn here, leaves this process running.
TEST_F(PicturesTest, AnEmfWithTextLeavesTheProgramsFontsAlone) {
    std::vector<std::uint32_t> font(1 + 23, 0);
    font[0] = 1;
    font[1] = static_cast<std::uint32_t>(-20);  // the height
    font[5] = 400;                              // the weight
    font[8] = 'A' | ('r' << 16);                // the face name, UTF-16: "Arial"
    font[9] = 'i' | ('a' << 16);
    font[10] = 'l';
    // EMR_EXTTEXTOUTW: bounds, mode, scales, then an EMRTEXT of two glyph
    // indexes at 2, 20 (ETO_GLYPH_INDEX: libemf2svg looks the font up through
    // fontconfig, then calls FcFini).
    const std::vector<std::uint32_t> text{0, 0, 60, 40, 1, 0, 0, 2, 20, 2, 76, 0x10, 0, 0, 60, 40, 0, 43 | (76u << 16)};
    const std::string file = WriteBytes("text.emf", vcltest::QuarterEmf(64, 48, {{82, font}, {37, {1}}, {84, text}}));
    ASSERT_TRUE(LoadsOnce(file, 2));
    QImage here(80, 30, QImage::Format_RGB32);
    here.fill(Qt::white);
    {
        QPainter painter(&here);
        painter.setFont(QFont("DejaVu Sans", 12));
        painter.drawText(QRect(0, 0, 80, 30), Qt::AlignCenter, "Текст");
    }
    int inked = 0;
    for (int y = 0; y < here.height(); ++y)
        for (int x = 0; x < here.width(); ++x) inked += here.pixel(x, y) != 0xFFFFFFFFu;
    EXPECT_GT(inked, 20);
}

TEST_F(PicturesTest, AssignCopiesTheGraphicAndClearEmpties) {
    picture.LoadFromFile(Write("a.bmp", "bmp", 20, 10));
    vcl::TPicture copy;
    copy.Assign(picture);
    ASSERT_FALSE(copy.Empty());
    EXPECT_NE(copy.Graphic(), picture.Graphic());
    EXPECT_EQ(std::type_index(typeid(*copy.Graphic())), std::type_index(typeid(vcl::TBitmap)));
    EXPECT_EQ(copy.Width(), 20);
    EXPECT_EQ(copy.Height(), 10);

    changes = 0;
    picture.Clear();
    EXPECT_TRUE(picture.Empty());
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(copy.Empty());
    copy.Assign(picture);
    EXPECT_TRUE(copy.Empty());
}

TEST_F(PicturesTest, AJpegReusesFreedPixelsThatHoldItButNeverSharedOnes) {
    const std::string first = Write("first.jpg", "jpg", 64, 48);
    QImage green(64, 48, QImage::Format_RGB32);
    green.fill(QColor(30, 200, 30));
    const std::string second = vcltest::WritePicture(green, dir.filePath("second.jpg"), "jpg");
    const std::string small = Write("small.jpg", "jpg", 16, 8);
    const auto block = [this] { return static_cast<const void*>(Pixels().constBits()); };
    picture.LoadFromFile(first);
    const void* firstBlock = block();
    picture.Clear();
    picture.LoadFromFile(second);  // same size
    EXPECT_EQ(block(), firstBlock);
    EXPECT_TRUE(Near(Pixels().pixelColor(0, 0), QColor(30, 200, 30)));
    picture.Clear();
    picture.LoadFromFile(small);  // a smaller picture fits in the same block
    EXPECT_EQ(block(), firstBlock);
    EXPECT_EQ(Pixels().size(), QSize(16, 8));
    picture.Clear();
    picture.LoadFromFile(second);  // and the larger one again
    EXPECT_EQ(block(), firstBlock);

    // Pixels another picture still shows are not written over.
    vcl::TPicture shown;
    shown.Assign(picture);
    picture.Clear();
    picture.LoadFromFile(first);
    EXPECT_NE(block(), static_cast<const void*>(shown.Graphic()->Image()->image.constBits()));
    EXPECT_TRUE(Near(shown.Graphic()->Image()->image.pixelColor(0, 0), QColor(30, 200, 30)));
    EXPECT_TRUE(Near(Pixels().pixelColor(0, 0), kTopLeft));
}

// A JPEG stream of `bytes` lengthened to `length` by a comment segment right
// after its start marker; the pixels stay the same.
QByteArray PaddedTo(const QByteArray& bytes, qsizetype length) {
    const qsizetype payload = length - bytes.size() - 4;
    if (payload < 0 || payload > 0xFFFF - 2 || !bytes.startsWith("\xFF\xD8")) return {};
    QByteArray comment("\xFF\xFE", 2);
    comment.append(char((payload + 2) >> 8)).append(char((payload + 2) & 0xFF)).append(QByteArray(payload, 'x'));
    return bytes.left(2) + comment + bytes.mid(2);
}

// Loading the bytes of the last decoded JPEG again, for the same drawn size,
// shares its pixels; other bytes, even in a file of the same length and time,
// or another size decode afresh, large full pixels are not kept, and a file
// that fails fails every time.
TEST_F(PicturesTest, AJpegLoadedAgainFromTheSameBytesSharesThePixelsButNeverStaleOnes) {
    const auto jpegOf = [](const QImage& image) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "jpg", 100);
        return bytes;
    };
    const QByteArray quarters = jpegOf(vcltest::QuarterPicture(64, 48));
    QImage green(64, 48, QImage::Format_RGB32);
    green.fill(kTopRight);
    const QByteArray plain = jpegOf(green);
    const qsizetype length = std::max(quarters.size(), plain.size()) + 16;
    const std::string file = WriteBytes("same.jpg", PaddedTo(quarters, length));
    ASSERT_FALSE(file.empty());
    picture.OnDrawSize = [] { return vcl::TDrawSize{30, 20}; };

    const std::uint64_t before = vcl::JpegDecodes();
    picture.LoadFromFile(file);
    const auto first = picture.Graphic()->Image();
    EXPECT_EQ(Pixels().size(), QSize(32, 24));
    EXPECT_TRUE(Near(Pixels().pixelColor(2, 2), kTopLeft));
    EXPECT_EQ(vcl::JpegDecodes(), before + 1);
    vcl::TPicture again;
    again.OnDrawSize = picture.OnDrawSize;
    again.LoadFromFile(file);
    EXPECT_EQ(vcl::JpegDecodes(), before + 1);
    EXPECT_EQ(again.Graphic()->Image(), first);
    EXPECT_EQ(again.Width(), 64);
    EXPECT_EQ(again.Height(), 48);

    // Drawn larger: decoded again, at full size.
    again.OnDrawSize = [] { return vcl::TDrawSize{64, 48}; };
    again.LoadFromFile(file);
    EXPECT_EQ(vcl::JpegDecodes(), before + 2);
    EXPECT_EQ(again.Graphic()->Image()->image.size(), QSize(64, 48));

    // Rewritten in place with other pixels, the same length and time.
    picture.LoadFromFile(file);
    EXPECT_EQ(vcl::JpegDecodes(), before + 3);
    struct stat old {};
    ASSERT_EQ(::stat(file.c_str(), &old), 0);
    ASSERT_EQ(WriteBytes("same.jpg", PaddedTo(plain, length)), file);
    const timespec times[2] = {old.st_atim, old.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    struct stat now {};
    ASSERT_EQ(::stat(file.c_str(), &now), 0);
    ASSERT_EQ(now.st_size, old.st_size);
    ASSERT_EQ(now.st_mtim.tv_sec, old.st_mtim.tv_sec);
    ASSERT_EQ(now.st_mtim.tv_nsec, old.st_mtim.tv_nsec);
    picture.LoadFromFile(file);
    EXPECT_EQ(vcl::JpegDecodes(), before + 4);
    EXPECT_TRUE(Near(Pixels().pixelColor(2, 2), kTopRight));
    EXPECT_TRUE(Near(first->image.pixelColor(2, 2), kTopLeft));  // still shown elsewhere, untouched

    // Full pixels over 16 MB are not held on for the next load.
    const std::string large = Write("large.jpg", "jpg", 2100, 2100);
    ASSERT_FALSE(large.empty());
    picture.OnDrawSize = nullptr;
    for (int load = 1; load <= 2; ++load) {
        picture.LoadFromFile(large);
        EXPECT_EQ(Pixels().size(), QSize(2100, 2100));
        EXPECT_EQ(vcl::JpegDecodes(), before + 4 + load);
    }
    const std::uint64_t decoded = vcl::JpegDecodes();

    // Undecodable: fails on every load, decoding each time.
    ASSERT_FALSE(WriteBytes("same.jpg", PaddedTo(plain, length).left(length / 2)).empty());
    for (int attempt = 1; attempt <= 2; ++attempt) {
        SCOPED_TRACE(attempt);
        EXPECT_THROW(picture.LoadFromFile(file), jpeg::EJPEGError);
        EXPECT_TRUE(picture.Empty());
        EXPECT_EQ(vcl::JpegDecodes(), decoded + attempt);
    }
}

// Loaded off the screen, a JPEG raises a damaged file's error at the load as
// a load on the screen does, and for a sound one knows its size at once,
// shows as not empty, and decodes nothing until its pixels are first asked
// for: the same pixels as loaded on the screen. A copy shares them.
TEST_F(PicturesTest, AJpegLoadedOffTheScreenIsCheckedNowAndDecodedAtItsFirstUse) {
    const std::string good = Write("good.jpg", "jpg", 64, 48);
    QFile whole(QString::fromStdString(good));
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const std::string cut = WriteBytes("cut.jpg", whole.readAll().left(whole.size() / 2));
    ASSERT_FALSE(cut.empty());
    vcl::TPicture onScreen;
    for (vcl::TPicture* p : {&picture, &onScreen}) p->OnDrawSize = [] { return vcl::TDrawSize{30, 20}; };
    picture.OnOffScreen = [] { return true; };

    std::string shownError;
    try {
        onScreen.LoadFromFile(cut);
    } catch (const jpeg::EJPEGError& e) {
        shownError = e.Message();
    }
    ASSERT_FALSE(shownError.empty());
    try {
        picture.LoadFromFile(cut);
        ADD_FAILURE() << "loaded";
    } catch (const jpeg::EJPEGError& e) {
        EXPECT_EQ(e.Message(), shownError);
    }
    EXPECT_TRUE(picture.Empty());

    const std::uint64_t decodes = vcl::JpegDecodes(), checks = vcl::JpegChecks();
    picture.LoadFromFile(good);
    EXPECT_EQ(vcl::JpegChecks(), checks + 1);
    EXPECT_EQ(vcl::JpegDecodes(), decodes);
    EXPECT_FALSE(picture.Empty());
    EXPECT_EQ(picture.Width(), 64);
    EXPECT_EQ(picture.Height(), 48);
    vcl::TPicture copy;
    copy.Assign(picture);
    EXPECT_EQ(vcl::JpegDecodes(), decodes + 1);
    EXPECT_EQ(copy.Graphic()->Image(), picture.Graphic()->Image());
    EXPECT_EQ(Pixels().size(), QSize(32, 24));
    onScreen.LoadFromFile(Write("other.jpg", "jpg", 48, 32));  // then good.jpg is not the last loaded
    onScreen.LoadFromFile(good);
    EXPECT_EQ(vcl::JpegDecodes(), decodes + 3);
    EXPECT_EQ(onScreen.Graphic()->Image()->image, Pixels());
}

// A file read ahead is checked once: the next load off the screen of the
// same bytes under the same name takes the check, its error included, with
// the message a load of its own gives; a file changed since, or read under
// another name, is checked by its load.
TEST_F(PicturesTest, AJpegReadAheadIsCheckedOnceForTheNextLoadOfTheSameBytes) {
    const std::string good = Write("good.jpg", "jpg", 64, 48);
    QFile whole(QString::fromStdString(good));
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();
    const std::string cut = WriteBytes("cut.jpg", bytes.left(bytes.size() / 2));
    ASSERT_FALSE(cut.empty());
    picture.OnOffScreen = [] { return true; };
    // Returns once the file is read (the check counted).
    const auto ahead = [](const std::string& file) {
        const std::uint64_t before = vcl::JpegChecks();
        vcl::ReadJpegAhead([file] { return std::optional(vcl::TGraphicSource{file, {}, {}, true}); });
        const QDeadlineTimer deadline(10'000);
        while (vcl::JpegChecks() == before && !deadline.hasExpired()) QThread::yieldCurrentThread();
    };
    const auto error = [&](const std::string& file) {
        try {
            picture.LoadFromFile(file);
        } catch (const jpeg::EJPEGError& e) {
            return e.Message();
        }
        return std::string();
    };

    std::uint64_t checks = vcl::JpegChecks();
    const std::string own = error(cut);
    ASSERT_FALSE(own.empty());
    EXPECT_EQ(vcl::JpegChecks(), checks + 1);
    ahead(cut);
    EXPECT_EQ(error(cut), own);
    EXPECT_EQ(vcl::JpegChecks(), checks + 2);
    EXPECT_TRUE(picture.Empty());

    checks = vcl::JpegChecks();
    ahead(good);
    picture.LoadFromFile(good);
    EXPECT_EQ(vcl::JpegChecks(), checks + 1);
    EXPECT_EQ(picture.Width(), 64);
    EXPECT_EQ(Pixels().size(), QSize(64, 48));

    // Changed after it was read ahead: the load checks what it reads.
    ahead(good);
    ASSERT_EQ(WriteBytes("good.jpg", bytes.left(bytes.size() / 2)), good);
    EXPECT_EQ(error(good), own.substr(0, own.find("«")) + "«" + good + own.substr(own.find("»")));
    EXPECT_EQ(vcl::JpegChecks(), checks + 3);
    // Read ahead under another name: not taken.
    const std::string copy = WriteBytes("copy.jpg", bytes.left(bytes.size() / 2));
    ahead(copy);
    EXPECT_EQ(error(cut), own);
    EXPECT_EQ(vcl::JpegChecks(), checks + 5);
    vcl::ForgetJpegAhead();
}

// Whatever the format, only a regular file is read: a named pipe would block
// the opening for ever, a folder is no picture; and beneath a folder, a link
// out of it is refused.
TEST_F(PicturesTest, OnlyRegularFilesInsideTheirFolderAreReadAndNothingBlocks) {
    ASSERT_TRUE(QDir(dir.path()).mkdir("photo"));
    const std::string folder = Path("photo");
    const struct {
        const char* extension;
        std::type_index error;
    } formats[] = {{"jpg", typeid(jpeg::EJPEGFileError)}, {"bmp", typeid(vcl::EInvalidGraphic)},
                   {"ico", typeid(vcl::EInvalidGraphic)}};
    for (const auto& f : formats) {
        SCOPED_TRACE(f.extension);
        const QString ext = QString::fromLatin1(f.extension);
        const std::string outside = Write("outside." + ext, f.extension);
        const std::string pipe = Path("photo/pipe." + ext), folderNamed = Path("photo/folder." + ext),
                          link = Path("photo/out." + ext);
        ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
        ASSERT_TRUE(QDir(dir.path()).mkdir("photo/folder." + ext));
        ASSERT_TRUE(QFile::link("../outside." + ext, dir.filePath("photo/out." + ext)));
        const struct {
            std::string file, folder, message;
        } cases[] = {
            {pipe, "", "«" + pipe + "»: это не обычный файл, а именованный канал"},
            {pipe, folder, "«" + pipe + "»: это не обычный файл, а именованный канал"},
            {folderNamed, "", "«" + folderNamed + "»: это не обычный файл, а папка"},
            {link, folder, "«" + link + "»: он находится вне папки «" + folder + "»"},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.file + " in «" + c.folder + "»");
            try {
                picture.LoadFromFile(c.file, c.folder);
                ADD_FAILURE() << "loaded";
            } catch (const rtl::Exception& e) {
                EXPECT_EQ(std::type_index(typeid(e)), f.error);
                EXPECT_NE(e.Message().find(c.message), std::string::npos) << e.Message();
            }
            EXPECT_TRUE(picture.Empty());
        }
        // Without the folder to stay in, the same link is an ordinary file.
        picture.LoadFromFile(link);
        EXPECT_EQ(picture.Width(), 32);
    }
}

// Told the size it will be drawn at, a JPEG keeps pixels reduced to cover it
// and still reports its own size; the full pixels come when asked for, once,
// and a copy of the picture shares them.
TEST_F(PicturesTest, AJpegToldItsDrawSizeKeepsReducedPixelsAndItsOwnSize) {
    const std::string file = Write("big.jpg", "jpg", 800, 600);
    picture.OnDrawSize = [] { return vcl::TDrawSize{100, 70}; };
    picture.LoadFromFile(file);
    EXPECT_EQ(picture.Width(), 800);
    EXPECT_EQ(picture.Height(), 600);
    EXPECT_EQ(Pixels().size(), QSize(100, 75));
    EXPECT_TRUE(Near(Pixels().pixelColor(2, 2), kTopLeft));
    EXPECT_TRUE(Near(Pixels().pixelColor(97, 72), kBottomRight));

    const vcl::TGraphic& graphic = *picture.Graphic();
    EXPECT_EQ(graphic.ImageFor({100, 70}), graphic.Image());
    EXPECT_EQ(graphic.ImageFor({90, 75}), graphic.Image());
    const struct {
        vcl::TDrawSize drawn;
        QSize size;
    } cases[] = {{{300, 200}, {400, 300}}, {{}, {800, 600}}, {{2000, 2000}, {800, 600}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.drawn.width) + " × " + std::to_string(c.drawn.height));
        const auto image = graphic.ImageFor(c.drawn);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->image.size(), c.size);
        EXPECT_TRUE(Near(image->image.pixelColor(c.size.width() - 3, 2), kTopRight));
    }
    vcl::TPicture copy;
    copy.Assign(picture);
    EXPECT_EQ(copy.Graphic()->ImageFor({}), graphic.ImageFor({}));

    // Not told a size, or told an empty one, the pixels are the full ones.
    for (const auto& drawSize : {std::function<vcl::TDrawSize()>{}, std::function<vcl::TDrawSize()>{[] {
                                     return vcl::TDrawSize{};
                                 }}}) {
        picture.OnDrawSize = drawSize;
        picture.LoadFromFile(file);
        EXPECT_EQ(Pixels().size(), QSize(800, 600));
    }
}

class TGlyphForm : public vcl::TForm {
public:
    explicit TGlyphForm(rtl::TComponent* owner) : TForm(owner) {
        PublishField("BitBtn1", BitBtn1);
        Publish("BitBtn1Click", &TGlyphForm::BitBtn1Click);
        LoadLayout("Glyph");
    }
    vcl::TBitBtn* BitBtn1 = nullptr;
    int clicks = 0;
    void BitBtn1Click(rtl::TObject*) { ++clicks; }
};

std::string GlyphLayout(const std::string& glyph) {
    return R"({"class": "TGlyphForm", "name": "Glyph", "properties": {"Width": 200, "Height": 120},
      "children": [{"class": "TBitBtn", "name": "BitBtn1", "properties": {"Left": 8, "Top": 8, "Width": 33,
        "Height": 25, "TabOrder": 0, "OnClick": "BitBtn1Click", "Glyph": ")" + glyph + R"("}}]})";
}

TEST_F(PicturesTest, BitBtnShowsItsGlyphAndClicksLikeAButton) {
    vcltest::LayoutSource layouts;
    const std::string glyph = Write("broom.png", "png", 16, 16);
    layouts.Add("Glyph", GlyphLayout(glyph));
    auto form = std::make_unique<TGlyphForm>(vcl::Application);
    form->Show();
    auto* button = static_cast<QPushButton*>(vcltest::WidgetOf(*form->BitBtn1));
    EXPECT_EQ(form->BitBtn1->Glyph(), glyph);
    ASSERT_FALSE(button->icon().isNull());
    EXPECT_EQ(button->iconSize(), QSize(16, 16));
    EXPECT_TRUE(Near(button->icon().pixmap(16, 16).toImage().pixelColor(0, 0), kTopLeft, 0));
    EXPECT_TRUE(button->text().isEmpty());
    vcltest::Click(button);
    EXPECT_EQ(form->clicks, 1);
}

TEST_F(PicturesTest, AMissingGlyphFailsTheLayoutNamingButtonAndPicture) {
    vcltest::LayoutSource layouts;
    layouts.Add("Glyph", GlyphLayout("nope.png"));
    try {
        TGlyphForm form(vcl::Application);
        ADD_FAILURE() << "the layout loaded";
    } catch (const rtl::EComponentError& e) {
        for (const char* part : {"«Glyph»", "«BitBtn1»", "«nope.png»", ":/glyphs/nope.png"})
            EXPECT_NE(e.Message().find(part), std::string::npos) << e.Message();
    }
}

}  // namespace
