/*
 * Turns the bytes of a metafile into an RGB32 picture along one of two paths. A WMF is played by
 * libwmf into a PNG held in memory, which Qt then decodes. An EMF takes two calls: the first
 * yields SVG text, which the caller keeps and passes to the second for painting. The libraries'
 * status codes and empty results become EInvalidGraphic here, outside the C calls.
 */
#include "vcl/qt/metafile/draw.h"

#include <QPainter>
#include <QSvgRenderer>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vcl/pictures.h"

extern "C" {
#include <libwmf/api.h>
#include <libwmf/gd.h>
}
#include <emf2svg.h>

namespace vcl::metafile {

namespace {

[[noreturn]] void Unreadable(const std::string& fileName, const std::string& why) {
    throw EInvalidGraphic("Не удалось прочитать метафайл «" + fileName + "»: " + why);
}

// Collects libwmf's PNG output; never lets an exception into the library.
int CollectPng(void* context, char* buffer, int length) noexcept {
    // append can throw when memory runs out, and the caller is C code that cannot unwind; 0
    // reports that nothing was taken.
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
    // Stays null if creation yields no handle, which the cleanup below tests.
    wmfAPI* api = nullptr;
    wmfAPI_Options options;
    std::memset(&options, 0, sizeof options);
    // Selects the gd device layer; WMF_GD_GetData below is meaningful only for a handle created
    // with it.
    options.function = wmf_gd_function;
    wmf_error_t status = wmf_api_create(
        &api, WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG, &options);
    if (status == wmf_E_None) status = wmf_mem_open(api, data, length);
    wmfD_Rect box;
    if (status == wmf_E_None) status = wmf_scan(api, 0, &box);
    // The scanned box holds what the records draw, pens' widths included; the
    // frame is the picture the file means.
    if (status == wmf_E_None && !frame.isEmpty()) {
        // A placeable frame 2880 units wide at 1440 per inch is 2880 * 72 / 1440 = 144 points, so
        // the box runs from 0 to 144 across.
        box.TL.x = box.TL.y = 0;
        box.BR.x = static_cast<float>(frame.width());
        box.BR.y = static_cast<float>(frame.height());
    }
    if (status == wmf_E_None && size.isEmpty()) {
        float width = 0, height = 0;
        status = wmf_size(api, &width, &height);
        if (status == wmf_E_None) {
            // Written as a negation so that NaN is rejected too. A size of 8192 x 2048 passes and
            // Fit halves it to 4096 x 1024.
            if (!(width >= 1 && height >= 1)) {
                status = wmf_E_BadFormat;
            } else {
                int w = 0, h = 0;
                Fit(width, height, w, h);
                size = QSize(w, h);
            }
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
    // Reached on success and failure alike. An earlier error is kept; the status of closing counts
    // only when all before it succeeded.
    if (api) {
        wmf_mem_close(api);
        const wmf_error_t closing = wmf_api_destroy(api);
        if (status == wmf_E_None) status = closing;
    }
    return status;
}

}  // namespace

QImage DrawWmf(QByteArray& bytes, const Plan& plan, QSize size, const std::string& fileName) {
    std::string png;
    const wmf_error_t status = PlayWmf(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<long>(bytes.size()),
                                       QSizeF(plan.frameWidth, plan.frameHeight), size, png);
    QImage image;
    // The status may be wmf_E_None here, when the PNG is empty or Qt cannot decode it.
    if (status != wmf_E_None || png.empty() ||
        !image.loadFromData(reinterpret_cast<const uchar*>(png.data()), static_cast<int>(png.size()), "PNG"))
        Unreadable(fileName, "libwmf вернула код " + std::to_string(static_cast<int>(status)));
    return image.convertToFormat(QImage::Format_RGB32);
}

QByteArray EmfToSvg(QByteArray& bytes, QSize size, const std::string& fileName) {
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
    // Copied before the free below, as the library's buffer is released with free; on failure that
    // may be a null pointer, which free accepts.
    QByteArray document = converted && svg ? QByteArray(svg, static_cast<qsizetype>(svgLength)) : QByteArray();
    std::free(svg);
    if (document.isEmpty()) Unreadable(fileName, "libemf2svg не смогла его перевести");
    return document;
}

QImage DrawSvg(const QByteArray& document, QSize size, const std::string& fileName) {
    QSvgRenderer renderer(document);
    if (!renderer.isValid()) Unreadable(fileName, "Qt SVG не смогла нарисовать его перевод");
    QImage image(size, QImage::Format_RGB32);
    // QImage reports a failed allocation by being null, not by throwing.
    if (image.isNull()) Unreadable(fileName, "не хватило памяти для рисунка");
    // A new QImage has uninitialised pixels, so those the drawing leaves alone would be garbage.
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Stretches the whole document to the target, each way on its own: 800 x 600 drawn at 400 x
    // 400 shrinks to 1/2 across and 2/3 down.
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    return image;
}

}  // namespace vcl::metafile
