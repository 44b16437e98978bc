// Windows metafiles: placeable and standard WMF through libwmf, drawn into a
// bitmap; EMF through libemf2svg, drawn by Qt SVG. Neither library is handed a
// file before its records have been walked here and found to stay inside it.

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vcl/pictures.h"
#include "vcl/qt/graphicimage.h"
#include "vcl/qt/twin.h"

extern "C" {
#include <libwmf/api.h>
#include <libwmf/gd.h>
}
#include <emf2svg.h>

namespace vcl {

namespace {

// A metafile larger than this is not read at all; one that asks to be drawn
// larger is drawn at this size along its longer side.
constexpr qint64 kMaxFileBytes = qint64{64} << 20;
constexpr int kMaxSide = 4096;
constexpr int kScreenDpi = 96;

constexpr std::uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr std::uint32_t kEmfSignature = 0x464D4520;  // " EMF"
constexpr std::uint32_t kEmrHeader = 1;
constexpr std::uint32_t kEmrEof = 14;

std::uint16_t Word16(const QByteArray& b, qsizetype at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8));
}
std::uint32_t Word32(const QByteArray& b, qsizetype at) { return Word16(b, at) | (std::uint32_t{Word16(b, at + 2)} << 16); }
std::int16_t Int16(const QByteArray& b, qsizetype at) { return static_cast<std::int16_t>(Word16(b, at)); }
std::int32_t Int32(const QByteArray& b, qsizetype at) { return static_cast<std::int32_t>(Word32(b, at)); }

[[noreturn]] void Damaged(const std::string& fileName, const std::string& why) {
    throw EInvalidGraphic("Метафайл «" + fileName + "» повреждён: " + why);
}

// The size to draw at: kept within kMaxSide, proportions kept, at least 1 x 1.
QSize Fitted(double width, double height) {
    const double scale = std::min(1.0, kMaxSide / std::max(width, height));
    return QSize(std::max(1, static_cast<int>(std::lround(width * scale))),
                 std::max(1, static_cast<int>(std::lround(height * scale))));
}

bool IsEmf(const QByteArray& b) { return b.size() >= 88 && Word32(b, 0) == kEmrHeader && Word32(b, 40) == kEmfSignature; }

constexpr std::uint16_t kMetaSetWindowExt = 0x020C;

// The picture a WMF frames: in libwmf's device units (points, with the
// window's origin at 0, 0) and in pixels at 96 dots per inch. Both empty for a
// standard file that sets no window extent.
struct WmfFrame {
    QSizeF points;
    QSize pixels;
};

// Walks the WMF records after the header: each must lie inside the file, and
// the last must be the end record. Returns the frame: the placeable header's,
// or for a standard file its last window extent, one logical unit to the pixel
// (libwmf takes it as a point).
WmfFrame CheckWmf(const QByteArray& b, const std::string& fileName, bool placeable) {
    WmfFrame frame;
    qsizetype at = 0;
    if (placeable) {
        if (b.size() < 22) Damaged(fileName, "заголовок обрезан");
        std::uint16_t sum = 0;
        for (qsizetype i = 0; i < 20; i += 2) sum ^= Word16(b, i);
        if (sum != Word16(b, 20)) Damaged(fileName, "неверная контрольная сумма заголовка");
        const int left = Int16(b, 6), top = Int16(b, 8), right = Int16(b, 10), bottom = Int16(b, 12);
        const int unitsPerInch = Word16(b, 14);
        if (unitsPerInch == 0 || right == left || bottom == top) Damaged(fileName, "у рисунка нет размера");
        frame.points = QSizeF(std::abs(right - left) * 72.0 / unitsPerInch, std::abs(bottom - top) * 72.0 / unitsPerInch);
        frame.pixels = Fitted(frame.points.width() * kScreenDpi / 72, frame.points.height() * kScreenDpi / 72);
        at = 22;
    }
    if (b.size() - at < 18) Damaged(fileName, "нет заголовка метафайла");
    const std::uint16_t type = Word16(b, at), headerWords = Word16(b, at + 2), version = Word16(b, at + 4);
    if ((type != 1 && type != 2) || headerWords != 9 || (version != 0x0100 && version != 0x0300))
        Damaged(fileName, "нет заголовка метафайла");
    at += 18;
    while (true) {
        if (b.size() - at < 6) Damaged(fileName, "нет записи конца метафайла");
        const std::uint32_t words = Word32(b, at);
        const std::uint16_t function = Word16(b, at + 4);
        if (function == 0) return frame;  // the end record
        if (words < 3 || words > static_cast<std::uint64_t>(b.size() - at) / 2)
            Damaged(fileName, "запись выходит за конец файла");
        if (!placeable && function == kMetaSetWindowExt && words >= 5) {
            const int height = std::abs(Int16(b, at + 6)), width = std::abs(Int16(b, at + 8));
            if (width > 0 && height > 0) frame = {QSizeF(width, height), Fitted(width, height)};
        }
        at += static_cast<qsizetype>(words) * 2;
    }
}

// Walks the EMF records: the header's byte count fits the file, each record
// lies inside it, and the last is the end record. Returns the picture's size
// in pixels, from its frame (in hundredths of a millimetre) or, where the frame
// is empty, from its bounds.
QSize CheckEmf(const QByteArray& b, const std::string& fileName) {
    const std::uint32_t headerBytes = Word32(b, 4), totalBytes = Word32(b, 48);
    if (headerBytes < 88 || headerBytes % 4 != 0 || totalBytes > static_cast<std::uint64_t>(b.size()) ||
        headerBytes > totalBytes)
        Damaged(fileName, "заголовок не сходится с длиной файла");
    qsizetype at = headerBytes;
    bool ended = false;
    while (at < static_cast<qsizetype>(totalBytes)) {
        if (totalBytes - at < 8) Damaged(fileName, "запись выходит за конец файла");
        const std::uint32_t type = Word32(b, at), bytes = Word32(b, at + 4);
        if (bytes < 8 || bytes % 4 != 0 || bytes > totalBytes - at) Damaged(fileName, "запись выходит за конец файла");
        at += bytes;
        if (type == kEmrEof) {
            ended = true;
            break;
        }
    }
    if (!ended) Damaged(fileName, "нет записи конца метафайла");
    const auto extent = [&b](qsizetype from, qsizetype to) { return static_cast<double>(Int32(b, to)) - Int32(b, from); };
    const double frameWidth = extent(24, 32), frameHeight = extent(28, 36);
    if (frameWidth > 0 && frameHeight > 0)
        return Fitted(frameWidth * kScreenDpi / 2540.0, frameHeight * kScreenDpi / 2540.0);
    const double boundsWidth = extent(8, 16) + 1, boundsHeight = extent(12, 20) + 1;
    if (boundsWidth <= 0 || boundsHeight <= 0) Damaged(fileName, "у рисунка нет размера");
    return Fitted(boundsWidth, boundsHeight);
}

// Collects libwmf's PNG output; never lets an exception into the library.
int CollectPng(void* context, char* buffer, int length) noexcept {
    try {
        static_cast<std::string*>(context)->append(buffer, static_cast<std::size_t>(length));
        return length;
    } catch (...) {
        return 0;
    }
}

// Plays a WMF into a PNG of `size` pixels showing `frame` (in points), or,
// where the file has no frame, what it draws, at its own size when `size` is
// empty. C-style: the library's calls only, with one cleanup path; returns
// libwmf's status.
wmf_error_t PlayWmf(unsigned char* data, long length, QSizeF frame, QSize size, std::string& png) {
    wmfAPI* api = nullptr;
    wmfAPI_Options options;
    std::memset(&options, 0, sizeof options);
    options.function = wmf_gd_function;
    wmf_error_t status = wmf_api_create(
        &api, WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG, &options);
    if (status == wmf_E_None) status = wmf_mem_open(api, data, length);
    wmfD_Rect box;
    if (status == wmf_E_None) status = wmf_scan(api, 0, &box);
    // The scanned box holds what the records draw, pens' widths included; the
    // frame is the picture the file means.
    if (status == wmf_E_None && !frame.isEmpty()) {
        box.TL.x = box.TL.y = 0;
        box.BR.x = static_cast<float>(frame.width());
        box.BR.y = static_cast<float>(frame.height());
    }
    if (status == wmf_E_None && size.isEmpty()) {
        float width = 0, height = 0;
        status = wmf_size(api, &width, &height);
        if (status == wmf_E_None) {
            if (!(width >= 1 && height >= 1)) status = wmf_E_BadFormat;
            else size = Fitted(width, height);
        }
    }
    if (status == wmf_E_None) {
        wmf_gd_t* device = WMF_GD_GetData(api);
        device->type = wmf_gd_png;
        device->flags |= WMF_GD_OUTPUT_MEMORY | WMF_GD_OWN_BUFFER;
        device->sink.context = &png;
        device->sink.function = CollectPng;
        device->bbox = box;
        device->width = static_cast<unsigned>(size.width());
        device->height = static_cast<unsigned>(size.height());
        status = wmf_play(api, 0, &box);
    }
    if (api) {
        wmf_mem_close(api);
        const wmf_error_t closing = wmf_api_destroy(api);
        if (status == wmf_E_None) status = closing;
    }
    return status;
}

[[noreturn]] void Unreadable(const std::string& fileName, const std::string& why) {
    throw EInvalidGraphic("Не удалось прочитать метафайл «" + fileName + "»: " + why);
}

// Draws a checked WMF at `size` (its own size when empty); a null image when
// libwmf fails, with its status in `status`.
QImage DrawWmf(QByteArray& bytes, QSizeF frame, QSize size, wmf_error_t& status) {
    std::string png;
    status =
        PlayWmf(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<long>(bytes.size()), frame, size, png);
    QImage image;
    if (status != wmf_E_None || png.empty() ||
        !image.loadFromData(reinterpret_cast<const uchar*>(png.data()), static_cast<int>(png.size()), "PNG"))
        return {};
    return image.convertToFormat(QImage::Format_RGB32);
}

// A checked EMF as an SVG document of `size`; empty when libemf2svg fails.
QByteArray EmfToSvg(QByteArray& bytes, QSize size) {
    generatorOptions options;
    std::memset(&options, 0, sizeof options);
    char noNamespace[] = "";
    options.nameSpace = noNamespace;
    options.svgDelimiter = true;
    options.imgWidth = size.width();
    options.imgHeight = size.height();
    char* svg = nullptr;
    std::size_t svgLength = 0;
    const int converted = emf2svg(bytes.data(), static_cast<std::size_t>(bytes.size()), &svg, &svgLength, &options);
    QByteArray document = converted && svg ? QByteArray(svg, static_cast<qsizetype>(svgLength)) : QByteArray();
    std::free(svg);
    return document;
}

// Draws an SVG document at `size`, on white as the picture box is where a
// metafile paints nothing; a null image when Qt SVG cannot read it.
QImage DrawSvg(const QByteArray& document, QSize size) {
    QSvgRenderer renderer(document);
    if (!renderer.isValid()) return {};
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    return image;
}

}  // namespace

void TMetafile::Load(const TGraphicSource& source) {
    SetImage(nullptr);
    const std::string& fileName = source.fileName;
    const rtl::UniqueFd fd = OpenGraphicFile(source);
    QFile file;
    if (!file.open(fd.Get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        throw EInvalidGraphic("Не удалось прочитать изображение «" + fileName + "»: " + U(file.errorString()));
    if (file.size() > kMaxFileBytes) throw EInvalidGraphic("Метафайл «" + fileName + "» слишком велик");
    auto bytes = std::make_shared<QByteArray>(file.readAll());
    // The contents decide, as they do for the framework's metafiles, whatever
    // the extension says. The picture keeps what it was drawn from, so that a
    // picture box can draw it afresh at its own size.
    GraphicImage graphic;
    if (IsEmf(*bytes)) {
        const QSize size = CheckEmf(*bytes, fileName);
        const QByteArray svg = EmfToSvg(*bytes, size);
        if (svg.isEmpty()) Unreadable(fileName, "libemf2svg не смогла его перевести");
        graphic.image = DrawSvg(svg, size);
        if (graphic.image.isNull()) Unreadable(fileName, "Qt SVG не смогла нарисовать его перевод");
        graphic.drawAt = [svg](QSize at) { return DrawSvg(svg, at); };
    } else {
        const bool placeable = bytes->size() >= 4 && Word32(*bytes, 0) == kPlaceableKey;
        const WmfFrame frame = CheckWmf(*bytes, fileName, placeable);
        wmf_error_t status = wmf_E_None;
        graphic.image = DrawWmf(*bytes, frame.points, frame.pixels, status);
        if (graphic.image.isNull())
            Unreadable(fileName, "libwmf вернула код " + std::to_string(static_cast<int>(status)));
        graphic.drawAt = [bytes, frame](QSize at) {
            wmf_error_t ignored = wmf_E_None;
            return DrawWmf(*bytes, frame.points, at, ignored);
        };
    }
    SetImage(std::make_shared<const GraphicImage>(std::move(graphic)));
}

}  // namespace vcl
