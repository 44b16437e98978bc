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
        initial["wmf"] = {"wmf", "Metafiles", [] { return std::make_unique<TMetafile>(); }};
        initial["emf"] = {"emf", "Enhanced Metafiles", [] { return std::make_unique<TMetafile>(); }};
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
    return std::make_shared<const GraphicImage>(GraphicImage{std::move(image), {}});
}

// The pixel block of the last JPEG picture let go, kept for the next one that
// fits in it. A block that large comes fresh from the system, and the first
// write to it costs a page fault every 4 KiB: for a 12-megapixel photo, as long
// again as the decoding. Moving from product to product alternates pictures of
// different sizes, so a block is reused by any picture it can hold, and the
// largest one let go is kept, up to kKeepAtMost. Never destroyed, so that a
// picture outliving the statics can still return its pixels.
struct PixelBlock {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t capacity = 0;
};
constexpr std::size_t kKeepAtMost = std::size_t{64} << 20;  // a 16-megapixel photo

PixelBlock& SpareBlock() {
    static auto* spare = new PixelBlock;
    return *spare;
}

// The toolkit's cleanup for pixels built on a block: runs when the last image
// sharing them goes.
void ReturnBlock(void* info) {
    std::unique_ptr<PixelBlock> block(static_cast<PixelBlock*>(info));
    PixelBlock& spare = SpareBlock();
    if (block->capacity <= kKeepAtMost && block->capacity > spare.capacity) spare = std::move(*block);
}

// Pixels for a width x height picture, on the spare block when it is large
// enough; a null image when memory runs out.
QImage BlockPixels(int width, int height) {
    const auto stride = static_cast<std::size_t>(width) * 4;
    const std::size_t need = stride * static_cast<std::size_t>(height);
    PixelBlock block;
    if (SpareBlock().capacity >= need) {
        block = std::exchange(SpareBlock(), PixelBlock{});
    } else {
        SpareBlock() = PixelBlock{};  // before the new block, so that two are never held
        // Left uninitialised: the decoder writes every pixel.
        block.bytes.reset(new (std::nothrow) std::uint8_t[need]);
        if (!block.bytes) return QImage();
        block.capacity = need;
    }
    auto* info = new PixelBlock(std::move(block));
    return QImage(info->bytes.get(), width, height, static_cast<qsizetype>(stride), QImage::Format_RGB32, ReturnBlock,
                  info);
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
        pixels = BlockPixels(width, height);
        if (pixels.isNull()) return nullptr;
        stride = pixels.bytesPerLine();
        return pixels.bits();
    });
    SetImage(std::make_shared<const GraphicImage>(GraphicImage{std::move(pixels), {}}));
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
