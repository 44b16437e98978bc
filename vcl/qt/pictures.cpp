#include "vcl/pictures.h"

#include <QFileInfo>
#include <QImageReader>
#include <algorithm>
#include <map>
#include <utility>

#include "jpeg/decoder.h"
#include "vcl/jpegimage.h"
#include "vcl/qt/graphicimage.h"
#include "vcl/qt/twin.h"

namespace vcl {

namespace {

std::map<std::string, TPicture::FileFormat>& Formats() {
    static std::map<std::string, TPicture::FileFormat> formats = [] {
        std::map<std::string, TPicture::FileFormat> initial;
        initial["bmp"] = {"bmp", "Bitmaps", [] { return std::make_unique<TBitmap>(); }};
        initial["ico"] = {"ico", "Icons", [] { return std::make_unique<TIcon>(); }};
        return initial;
    }();
    return formats;
}

std::string LowerAscii(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    return s;
}

// The extension of the file's own name (not of a folder), without the dot; ""
// when it has none.
std::string ExtensionOf(const std::string& fileName) {
    const std::size_t nameStart = fileName.find_last_of("/\\");
    const std::size_t dot = fileName.rfind('.');
    if (dot == std::string::npos || (nameStart != std::string::npos && dot < nameStart)) return {};
    return fileName.substr(dot + 1);
}

// Reads a file of a format Qt's image readers know.
std::shared_ptr<const GraphicImage> ReadWithQt(const std::string& fileName, const char* format) {
    if (!QFileInfo(Q(fileName)).isFile()) throw EInvalidGraphic("Файл изображения «" + fileName + "» не найден");
    QImageReader reader(Q(fileName), format);
    QImage image = reader.read();
    if (image.isNull())
        throw EInvalidGraphic("Не удалось прочитать изображение «" + fileName + "»: " + U(reader.errorString()));
    return std::make_shared<const GraphicImage>(GraphicImage{std::move(image)});
}

// The pixels of the last JPEG picture let go, for the next one of the same
// size. A block that large comes fresh from the system, and the first write to
// it costs a page fault every 4 KiB: for a 12-megapixel photo, as long again as
// the decoding. Photos of one catalogue mostly share their size. Never
// destroyed, so that a picture outliving the statics can still return its pixels.
QImage& SparePixels() {
    static auto* spare = new QImage;
    return *spare;
}

// `image` as a graphic's pixels, which return to the spare when the last
// graphic sharing them goes (and nothing else holds them).
std::shared_ptr<const GraphicImage> Recyclable(QImage image) {
    return std::shared_ptr<GraphicImage>(new GraphicImage{std::move(image)}, [](GraphicImage* pixels) {
        if (pixels->image.isDetached()) SparePixels() = std::move(pixels->image);
        delete pixels;
    });
}

}  // namespace

int TGraphic::Width() const { return image_ ? image_->image.width() : 0; }
int TGraphic::Height() const { return image_ ? image_->image.height() : 0; }

void TBitmap::LoadFromFile(const std::string& fileName) {
    SetImage(nullptr);
    SetImage(ReadWithQt(fileName, "bmp"));
}

void TIcon::LoadFromFile(const std::string& fileName) {
    SetImage(nullptr);
    SetImage(ReadWithQt(fileName, "ico"));
}

void TJPEGImage::LoadFromFile(const std::string& fileName) {
    SetImage(nullptr);
    // The decoder writes straight into the pixels the picture keeps: no copy and
    // no conversion between the file and the screen.
    QImage pixels;
    jpeg::DecodeFile(fileName, [&pixels](int width, int height, std::ptrdiff_t& stride) -> std::uint8_t* {
        pixels = std::exchange(SparePixels(), QImage());
        if (pixels.width() != width || pixels.height() != height) {
            pixels = QImage();  // before the new block, so that two are never held
            pixels = QImage(width, height, QImage::Format_RGB32);
        }
        if (pixels.isNull()) return nullptr;
        stride = pixels.bytesPerLine();
        return pixels.bits();
    });
    SetImage(Recyclable(std::move(pixels)));
}

TPicture::TPicture() = default;
TPicture::~TPicture() = default;

void TPicture::RegisterFileFormat(const std::string& extension, const std::string& description,
                                  GraphicFactory factory) {
    std::string key = LowerAscii(extension);
    if (!key.empty() && key.front() == '.') key.erase(0, 1);
    Formats()[key] = {key, description, std::move(factory)};
}

std::vector<TPicture::FileFormat> TPicture::FileFormats() {
    std::vector<FileFormat> list;
    for (const auto& [key, format] : Formats()) list.push_back(format);
    return list;
}

void TPicture::LoadFromFile(const std::string& fileName) {
    // Whatever happens next, the old picture is gone: a failed load shows none.
    graphic_.reset();
    try {
        const std::string extension = ExtensionOf(fileName);
        if (extension.empty())
            throw EInvalidGraphic("У файла изображения «" + fileName + "» нет расширения: формат неизвестен");
        auto format = Formats().find(LowerAscii(extension));
        if (format == Formats().end())
            throw EInvalidGraphic("Неизвестное расширение файла изображения «." + extension + "»: «" + fileName + "»");
        std::unique_ptr<TGraphic> graphic = format->second.factory();
        graphic->LoadFromFile(fileName);
        graphic_ = std::move(graphic);
    } catch (...) {
        Changed();
        throw;
    }
    Changed();
}

void TPicture::Assign(const TPicture& source) {
    if (&source == this) return;
    graphic_ = source.graphic_ ? source.graphic_->Clone() : nullptr;
    Changed();
}

void TPicture::Assign(const TGraphic& graphic) {
    graphic_ = graphic.Clone();
    Changed();
}

void TPicture::Clear() {
    graphic_.reset();
    Changed();
}

void TPicture::Changed() {
    if (OnChange) OnChange(this);
}

}  // namespace vcl
