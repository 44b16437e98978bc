#include "picture_fuzz.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "jpeg/decoder.h"
#include "rtl/sysutils.h"
#include "vcl/qt/metafile/check.h"
#include "vcl/qt/metafile/draw.h"

namespace fuzz {

namespace {

constexpr const char* kName = "fuzz-input";

bool ReadJpeg(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> pixels;
    const auto allocate = [&pixels](int width, int height, std::ptrdiff_t& stride) -> std::uint8_t* {
        stride = std::ptrdiff_t{width} * 4;
        pixels.assign(static_cast<std::size_t>(stride) * static_cast<std::size_t>(height), 0);
        return pixels.data();
    };
    bool read = true;
    for (const jpeg::DecodeOptions& options : {jpeg::DecodeOptions{}, jpeg::DecodeOptions{265, 185, {}}}) {
        try {
            jpeg::DecodeMemory(data, size, allocate, kName, options);
        } catch (const rtl::Exception&) {
            read = false;  // refused with the decoder's own error
        }
    }
    return read;
}

bool ReadWithQt(const std::uint8_t* data, std::size_t size, const char* format) {
    QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    return !reader.read().isNull();  // a null image and a reason for what it cannot read
}

bool ReadMetafile(const std::uint8_t* data, std::size_t size) {
    QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    try {
        const vcl::metafile::Plan plan =
            vcl::metafile::Check(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), kName);
        const QSize size(plan.width, plan.height);
        // libemf2svg's translation only: Qt SVG lays its text out with the
        // fonts of a QGuiApplication, which libemf2svg's FcFini() pulls away
        // in a process that converts more than once (the renderer converts
        // once, before it starts Qt).
        if (plan.kind == vcl::metafile::Kind::Emf) return !vcl::metafile::EmfToSvg(bytes, size, kName).isEmpty();
        return !vcl::metafile::DrawWmf(bytes, plan, size, kName).isNull();
    } catch (const rtl::Exception&) {
        return false;  // refused by the checks or by the library, with a message naming the file
    }
}

}  // namespace

bool ReadPicture(std::string_view format, const std::uint8_t* data, std::size_t size) {
    try {
        if (format == "jpeg") return ReadJpeg(data, size);
        if (format == "bmp") return ReadWithQt(data, size, "bmp");
        if (format == "ico") return ReadWithQt(data, size, "ico");
        if (format == "wmf" || format == "emf") return ReadMetafile(data, size);
        std::abort();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%.*s: not the format's own error: %s\n", static_cast<int>(format.size()), format.data(),
                     e.what());
        std::abort();
    } catch (...) {
        std::fprintf(stderr, "%.*s: an exception of no known type\n", static_cast<int>(format.size()), format.data());
        std::abort();
    }
}

}  // namespace fuzz
