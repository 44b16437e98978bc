// make_picture_corpus FOLDER: writes the fuzzers' seed corpus, FOLDER/<format>/,
// from the same small pictures the tests make: sound files of each kind and a
// few damaged ones. The corpus in tests/fuzz/corpus/ was written by it.

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <cstdio>
#include <string>
#include <vector>

#include "encoder.h"
#include "metafile_files.h"
#include "picture_files.h"

namespace {

// Must be set before the first Put: with an empty root the paths would begin at "/".
QString g_root;

void Put(const char* format, const char* name, const QByteArray& bytes) {
    // mkpath creates missing parents and accepts an existing folder, so each seed can ask for its
    // own. If it fails, opening the file below fails too.
    QDir().mkpath(g_root + "/" + format);
    QFile file(g_root + "/" + format + "/" + name);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s/%s\n", format, name);
        std::exit(1);
    }
}

QByteArray Saved(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QByteArray Jpeg(int width, int height, J_COLOR_SPACE space, bool progressive) {
    jpeg::testing::Samples samples = jpeg::testing::PhotoLike(width, height);
    if (space != JCS_RGB) {
        jpeg::testing::Samples other{width, height, space, {}};
        // The source has three samples per pixel. A single component takes the first; with four,
        // the index wraps, so (r, g, b) becomes (r, g, b, r).
        for (std::size_t i = 0; i < samples.data.size(); i += 3)
            for (int c = 0; c < other.Components(); ++c) other.data.push_back(samples.data[i + static_cast<std::size_t>(c % 3)]);
        samples = other;
    }
    jpeg::testing::EncodeOptions options;
    options.quality = 75;
    options.progressive = progressive;
    const std::vector<std::uint8_t> bytes = jpeg::testing::Encode(samples, options);
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_picture_corpus FOLDER\n");
        return 2;
    }
    QGuiApplication application(argc, argv);
    g_root = QString::fromLocal8Bit(argv[1]);

    const QByteArray baseline = Jpeg(16, 12, JCS_RGB, false);
    Put("jpeg", "baseline.jpg", baseline);
    Put("jpeg", "progressive.jpg", Jpeg(16, 12, JCS_RGB, true));
    Put("jpeg", "grey.jpg", Jpeg(8, 8, JCS_GRAYSCALE, false));
    Put("jpeg", "cmyk.jpg", Jpeg(8, 8, JCS_CMYK, false));
    // Half of a sound file, so the end-of-image marker is gone.
    Put("jpeg", "cut.jpg", baseline.left(baseline.size() / 2));

    const QImage quarters = vcltest::QuarterPicture(8, 6);
    const QByteArray bmp = Saved(quarters, "bmp");
    Put("bmp", "rgb.bmp", bmp);
    Put("bmp", "indexed.bmp", Saved(quarters.convertToFormat(QImage::Format_Indexed8), "bmp"));
    // Only the tail goes: the header still promises the full size, but the pixel data runs short.
    Put("bmp", "cut.bmp", bmp.left(bmp.size() - 20));
    const QByteArray ico = Saved(vcltest::QuarterPicture(16, 16), "ico");
    Put("ico", "quarters.ico", ico);
    Put("ico", "cut.ico", ico.left(ico.size() / 2));

    const QByteArray wmf = vcltest::QuarterWmf(8, 6, true);
    Put("wmf", "placeable.wmf", wmf);
    Put("wmf", "standard.wmf", vcltest::QuarterWmf(10, 4, false));
    Put("wmf", "twips.wmf", vcltest::QuarterWmf(160, 40, true, 1440));
    // Each extra record is a function number with its 16-bit parameters: create a font, select
    // object 1, write two characters at y 4, x 2. Text is packed two characters to a word, low
    // byte first, so "Hi" is 0x6948.
    Put("wmf", "text.wmf",
        vcltest::QuarterWmf(40, 30, true, 96,
                            {{0x02FB, {-12, 0, 0, 0, 400, 0, 0, 0, 0, 'T' | ('i' << 8), 'm' | ('e' << 8), 's', 0}},
                             {0x012D, {1}},
                             {0x0521, {2, 'H' | ('i' << 8), 4, 2}}}));
    // The ellipse's box is given as bottom, right, top, left: it spans (2, 2) to (18, 18).
    Put("wmf", "ellipse.wmf",
        vcltest::QuarterWmf(20, 20, true, 96, {{0x02FA, {0, 3, 0, 0, 0}}, {0x012D, {1}}, {0x0418, {18, 18, 2, 2}}}));
    QByteArray hugeRecord = wmf;
    // The placeable header takes 22 bytes, and the largest record's size stands 12 bytes into the
    // standard header after it. Bytes 34 to 37 thus become 80 C2 44 6E, a claim of 1,850,000,000
    // words, or 3.7 GB, in a tiny file.
    for (int i = 0; i < 4; ++i) hugeRecord[22 + 12 + i] = static_cast<char>((1'850'000'000u >> (8 * i)) & 0xFF);
    Put("wmf", "huge-record.wmf", hugeRecord);
    Put("wmf", "cut.wmf", wmf.left(wmf.size() - 20));

    const QByteArray emf = vcltest::QuarterEmf(12, 8);
    Put("emf", "quarters.emf", emf);
    // One word for the object's index, then the 23 words of a LOGFONTW: height at 1, weight at 5,
    // the UTF-16 face name from 8, two characters to a word. The zero fill also terminates the
    // name.
    std::vector<std::uint32_t> font(1 + 23, 0);
    font[0] = 1;
    font[1] = static_cast<std::uint32_t>(-20);
    font[5] = 400;
    font[8] = 'A' | ('r' << 16);
    font[9] = 'i' | ('a' << 16);
    font[10] = 'l';
    // 76 is the string's offset from the start of its record: 8 bytes of type and size plus the 17
    // words before it, 8 + 17 * 4. A word added or removed ahead of the string must change it.
    const std::vector<std::uint32_t> text{0, 0, 60, 40, 1, 0, 0, 2, 20, 2, 76, 0, 0, 0, 60, 40, 0, 'H' | ('i' << 16)};
    Put("emf", "text.emf", vcltest::QuarterEmf(64, 48, {{82, font}, {37, {1}}, {84, text}}));
    // The creating and the selecting record both use 7, so they still agree with each other and
    // only the index is unusual.
    font[0] = 7;
    Put("emf", "font-outside.emf", vcltest::QuarterEmf(64, 48, {{82, font}, {37, {7}}}));
    // Twelve bytes are less than the 20 of an end-of-file record, so the file stops inside its
    // last record.
    Put("emf", "cut.emf", emf.left(emf.size() - 12));
    return 0;
}
