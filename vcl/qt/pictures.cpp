#include "vcl/pictures.h"

#include <QFile>
#include <QImageReader>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <future>
#include <cerrno>
#include <cstring>
#include <map>
#include <tuple>
#include <utility>

#include "jpeg/decoder.h"
#include "rtl/files.h"
#include "rtl/syserror.h"
#include "rtl/textutils.h"
#include "vcl/forms.h"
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

// The extension of the file's own name (not of a folder), without the dot; ""
// when it has none.
std::string ExtensionOf(const std::string& fileName) {
    const std::size_t nameStart = fileName.find_last_of("/\\");
    const std::size_t dot = fileName.rfind('.');
    if (dot == std::string::npos || (nameStart != std::string::npos && dot < nameStart)) return {};
    return fileName.substr(dot + 1);
}

// Reads a file of a format Qt's image readers know, through a descriptor
// opened safely: Qt's own opening would block on a named pipe.
std::shared_ptr<const GraphicImage> ReadWithQt(const TGraphicSource& source, const char* format) {
    const std::string& fileName = source.fileName;
    const rtl::UniqueFd fd = OpenGraphicFile(source);
    QFile file;
    if (!file.open(fd.Get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        throw EInvalidGraphic("Не удалось прочитать изображение «" + fileName + "»: " + U(file.errorString()));
    QImageReader reader(&file, format);
    QImage image = reader.read();
    if (image.isNull())
        throw EInvalidGraphic("Не удалось прочитать изображение «" + fileName + "»: " + U(reader.errorString()));
    return std::make_shared<const GraphicImage>(GraphicImage{std::move(image)});
}

// The largest JPEG file read: a 100-megapixel photo at the best quality
// takes well under it, and a huge file named like a photo is not read into
// memory whole.
constexpr std::size_t kMaxJpegFileBytes = std::size_t{256} << 20;

// The whole file behind `fd`, for the decoder to read from memory.
std::vector<std::uint8_t> ReadAll(int fd, const std::string& fileName) {
    const auto tooLarge = [&fileName] {
        return jpeg::EJPEGFileError("Файл «" + fileName + "» слишком велик для изображения: допускается не более " +
                                        std::to_string(kMaxJpegFileBytes >> 20) + " МБ",
                                    fileName);
    };
    std::vector<std::uint8_t> bytes;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size > 0) {
        if (static_cast<std::uint64_t>(st.st_size) > kMaxJpegFileBytes) throw tooLarge();
        bytes.reserve(static_cast<std::size_t>(st.st_size) + 1);
    }
    std::size_t used = 0;
    for (;;) {
        if (used > kMaxJpegFileBytes) throw tooLarge();
        // One read past the size fstat gave finds the end; a file that grew
        // meanwhile is read on.
        if (bytes.capacity() == used) bytes.reserve(std::max<std::size_t>(used * 2, 64 * 1024));
        bytes.resize(bytes.capacity());
        const ssize_t got = ::read(fd, bytes.data() + used, bytes.size() - used);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0)
            throw jpeg::EJPEGFileError("Не удалось прочитать файл «" + fileName + "»: " + rtl::SystemErrorText(errno),
                                       fileName);
        if (got == 0) break;
        used += static_cast<std::size_t>(got);
    }
    bytes.resize(used);
    return bytes;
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

rtl::UniqueFd OpenGraphicFile(const TGraphicSource& source) {
    try {
        return rtl::OpenRegularFile(source.fileName, source.folder);
    } catch (const rtl::EFileOpenError& e) {
        if (e.SystemError() == ENOENT) throw EInvalidGraphic("Файл изображения «" + source.fileName + "» не найден");
        throw EInvalidGraphic(e.Message());
    }
}

const std::shared_ptr<const GraphicImage>& TGraphic::Image() const {
    if (later_) {
        image_ = Develop();
        later_ = false;
    }
    return image_;
}

void TGraphic::SetImageLater(int width, int height) {
    image_.reset();
    later_ = true;
    width_ = width;
    height_ = height;
}

// By default one white pixel: a format that leaves its pixels for later
// makes them itself.
std::shared_ptr<const GraphicImage> TGraphic::Develop() const {
    static const auto blank = [] {
        QImage white(1, 1, QImage::Format_RGB32);
        white.fill(Qt::white);
        return std::make_shared<const GraphicImage>(GraphicImage{std::move(white)});
    }();
    return blank;
}

void TGraphic::SetImage(std::shared_ptr<const GraphicImage> image, int width, int height) {
    later_ = false;
    image_ = std::move(image);
    width_ = image_ ? (width > 0 ? width : image_->image.width()) : 0;
    height_ = image_ ? (height > 0 ? height : image_->image.height()) : 0;
}

std::shared_ptr<const GraphicImage> TGraphic::ImageFor(TDrawSize) const { return image_; }

void TBitmap::Load(const TGraphicSource& source) {
    SetImage(nullptr);
    SetImage(ReadWithQt(source, "bmp"));
}

void TIcon::Load(const TGraphicSource& source) {
    SetImage(nullptr);
    SetImage(ReadWithQt(source, "ico"));
}

namespace {

std::atomic<std::uint64_t> g_decodes{0};

jpeg::DecodeOptions OptionsFor(TDrawSize drawn) {
    jpeg::DecodeOptions options;
    if (!drawn.Empty()) {
        options.coverWidth = drawn.width;
        options.coverHeight = drawn.height;
    }
    return options;
}

// Decodes `bytes` into pixels on a spare block, reduced to cover `drawn`.
// The decoder writes straight into the pixels the picture keeps: no copy and
// no conversion between the file and the screen.
std::pair<std::shared_ptr<const GraphicImage>, jpeg::ImageInfo> DecodeJpeg(const std::vector<std::uint8_t>& bytes,
                                                                          const std::string& fileName,
                                                                          TDrawSize drawn) {
    ++g_decodes;
    QImage pixels;
    const jpeg::ImageInfo info = jpeg::DecodeMemory(
        bytes.data(), bytes.size(),
        [&pixels](int width, int height, std::ptrdiff_t& stride) -> std::uint8_t* {
            pixels = BlockPixels(width, height);
            if (pixels.isNull()) return nullptr;
            stride = pixels.bytesPerLine();
            return pixels.bits();
        },
        fileName, OptionsFor(drawn));
    return {std::make_shared<const GraphicImage>(GraphicImage{std::move(pixels)}), info};
}

// The last JPEG loaded: its file's bytes, the size it was reduced for, and
// its pixels, or none yet for one loaded off the screen (checked, its pixels
// left for later, and kept here once made). The catalogue window loads its
// first product's photo twice while it is created, and two products may name
// the same file: a load that reads exactly these bytes for the same size
// takes the pixels (or, off the screen, the check) instead of decoding them
// again. The bytes themselves are compared, not the file's size or time, so a
// file rewritten in place always decodes afresh; a file that fails to decode
// is never kept, so it fails on every load. Kept only up to kKeepLastAtMost
// of bytes and pixels together: a photo reduced to a box always fits, while
// the full pixels of a large photo are not held on after its picture is gone.
// Loads run on the user-interface thread, as the spare block assumes.
constexpr std::size_t kKeepLastAtMost = std::size_t{16} << 20;

struct LastJpeg {
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;
    int coverWidth = 0, coverHeight = 0;
    std::shared_ptr<const GraphicImage> image;  // null: checked only
    jpeg::ImageInfo info;
};

LastJpeg& Last() {
    static auto* last = new LastJpeg;  // never destroyed, as the spare block
    return *last;
}

bool Fits(const std::vector<std::uint8_t>& bytes, const std::shared_ptr<const GraphicImage>& image) {
    return bytes.size() + (image ? static_cast<std::size_t>(image->image.sizeInBytes()) : 0) <= kKeepLastAtMost;
}

// Whether pixels of `have` serve a picture of `own` size drawn at `drawn`.
bool Covers(QSize have, QSize own, TDrawSize drawn) {
    if (have == own) return true;
    if (drawn.Empty()) return false;
    return have.width() >= std::min(drawn.width, own.width()) && have.height() >= std::min(drawn.height, own.height());
}

std::atomic<std::uint64_t> g_checks{0};

// The file read ahead (ReadJpegAhead) and its check: its error, or none.
struct AheadJpeg {
    std::vector<std::uint8_t> bytes;
    std::string fileName;
    std::exception_ptr error;
};
using AheadResult = std::shared_future<std::shared_ptr<const AheadJpeg>>;
std::mutex g_aheadMutex;
AheadResult g_ahead;

// The read ahead, taken from where it waits (once: the next call gets none);
// waits for its thread.
std::shared_ptr<const AheadJpeg> TakeAhead() {
    AheadResult taken;
    {
        const std::lock_guard lock(g_aheadMutex);
        taken = std::exchange(g_ahead, {});
    }
    return taken.valid() ? taken.get() : nullptr;
}

}  // namespace

void ReadJpegAhead(std::function<std::optional<TGraphicSource>()> find) {
    AheadResult ahead = std::async(std::launch::async, [find = std::move(find)]() -> std::shared_ptr<const AheadJpeg> {
                            try {
                                const std::optional<TGraphicSource> source = find();
                                if (!source) return nullptr;
                                auto read = std::make_shared<AheadJpeg>();
                                read->fileName = source->fileName;
                                read->bytes = ReadAll(rtl::OpenRegularFile(source->fileName, source->folder).Get(),
                                                      source->fileName);
                                try {
                                    ++g_checks;
                                    jpeg::CheckMemory(read->bytes.data(), read->bytes.size(), read->fileName);
                                } catch (...) {
                                    read->error = std::current_exception();
                                }
                                return read;
                            } catch (...) {
                                return nullptr;  // the load reads the file itself, and says what fails
                            }
                        }).share();
    {
        const std::lock_guard lock(g_aheadMutex);
        std::swap(g_ahead, ahead);
    }
    // The one replaced, if any, goes here, outside the lock (waiting for its thread).
}

void ForgetJpegAhead() {
    try {
        TakeAhead();
    } catch (...) {
        // Nothing it could raise matters once it goes unused.
    }
}

void TJPEGImage::Load(const TGraphicSource& source) {
    SetImage(nullptr);
    bytes_.reset();
    full_.reset();
    fileName_ = source.fileName;
    drawn_ = source.drawn;
    rtl::UniqueFd fd;
    try {
        fd = rtl::OpenRegularFile(source.fileName, source.folder);
    } catch (const rtl::EFileOpenError& e) {
        throw jpeg::EJPEGFileError(e.Message(), source.fileName);
    }
    auto bytes = std::make_shared<const std::vector<std::uint8_t>>(ReadAll(fd.Get(), source.fileName));
    const jpeg::DecodeOptions options = OptionsFor(source.drawn);
    LastJpeg& last = Last();
    std::shared_ptr<const GraphicImage> image;
    jpeg::ImageInfo info;
    if (last.bytes && last.coverWidth == options.coverWidth && last.coverHeight == options.coverHeight &&
        *last.bytes == *bytes) {
        bytes = last.bytes;
        image = last.image;
        info = last.info;
    } else {
        // Let the last picture's pixels go first: when nothing else shows
        // them, their block is free for this decode.
        last.bytes.reset();
        last.image.reset();
        if (source.offScreen) {
            // Checked ahead, at full size: the errors are those of any reduction.
            const std::shared_ptr<const AheadJpeg> ahead = TakeAhead();
            if (ahead && ahead->fileName == source.fileName && ahead->bytes == *bytes) {
                if (ahead->error) std::rethrow_exception(ahead->error);
                info = jpeg::ReadInfo(bytes->data(), bytes->size(), source.fileName, options);
            } else {
                ++g_checks;
                info = jpeg::CheckMemory(bytes->data(), bytes->size(), source.fileName, options);
            }
        } else {
            std::tie(image, info) = DecodeJpeg(*bytes, source.fileName, source.drawn);
        }
        if (Fits(*bytes, image)) last = LastJpeg{bytes, options.coverWidth, options.coverHeight, image, info};
    }
    bytes_ = std::move(bytes);
    full_ = std::make_shared<std::shared_ptr<const GraphicImage>>();
    if (!image && source.offScreen) return SetImageLater(info.width, info.height);
    if (!image) image = Develop();  // checked off the screen before, shown now
    SetImage(std::move(image), info.width, info.height);
}

std::shared_ptr<const GraphicImage> TJPEGImage::Develop() const {
    std::shared_ptr<const GraphicImage> image;
    try {
        image = DecodeJpeg(*bytes_, fileName_, drawn_).first;
    } catch (const std::exception&) {
        // The bytes were checked; only memory can run out here.
        return TGraphic::Develop();
    }
    LastJpeg& last = Last();
    if (last.bytes == bytes_ && !last.image && Fits(*bytes_, image)) last.image = image;
    return image;
}

std::unique_ptr<TGraphic> TJPEGImage::Clone() const {
    Image();  // pixels left for later are made once, for both
    return std::make_unique<TJPEGImage>(*this);
}

std::uint64_t JpegChecks() { return g_checks.load(); }

std::uint64_t JpegDecodes() { return g_decodes.load(); }

std::shared_ptr<const GraphicImage> TJPEGImage::ImageFor(TDrawSize drawn) const {
    const std::shared_ptr<const GraphicImage>& loaded = Image();
    const QSize own(Width(), Height());
    if (!loaded || Covers(loaded->image.size(), own, drawn)) return loaded;
    if (*full_ && Covers((*full_)->image.size(), own, drawn)) return *full_;
    try {
        *full_ = DecodeJpeg(*bytes_, fileName_, drawn).first;
        return *full_;
    } catch (const std::exception&) {
        // The same bytes decoded before; should a larger decode fail all the
        // same, the reduced pixels scaled up are the best there is to draw.
        return loaded;
    }
}

TPicture::TPicture() = default;
TPicture::~TPicture() = default;

void TPicture::RegisterFileFormat(const std::string& extension, const std::string& description,
                                  GraphicFactory factory) {
    std::string key = rtl::AsciiLower(extension);
    if (!key.empty() && key.front() == '.') key.erase(0, 1);
    Formats()[key] = {key, description, std::move(factory)};
}

std::vector<TPicture::FileFormat> TPicture::FileFormats() {
    std::vector<FileFormat> list;
    for (const auto& [key, format] : Formats()) list.push_back(format);
    return list;
}

void TPicture::LoadFromFile(const std::string& fileName, const std::string& folder) {
    // Whatever happens next, the old picture is gone: a failed load shows none.
    graphic_.reset();
    try {
        const std::string extension = ExtensionOf(fileName);
        if (extension.empty())
            throw EInvalidGraphic("У файла изображения «" + fileName + "» нет расширения: формат неизвестен");
        auto format = Formats().find(rtl::AsciiLower(extension));
        if (format == Formats().end())
            throw EInvalidGraphic("Неизвестное расширение файла изображения «." + extension + "»: «" + fileName + "»");
        std::unique_ptr<TGraphic> graphic = format->second.factory();
        const TGraphic* loading = graphic.get();
        graphic->LoadInBackground(TGraphicSource{fileName, folder, OnDrawSize ? OnDrawSize() : TDrawSize{},
                                                 OnOffScreen && OnOffScreen()},
                                  [this, loading](std::exception_ptr error) { Drawn(loading, error); });
        graphic_ = std::move(graphic);
    } catch (...) {
        Changed();
        throw;
    }
    Changed();
}

// A graphic drawn in the background is in, or failed. It is the picture's
// own: a graphic replaced meanwhile was destroyed, and its drawing with it.
void TPicture::Drawn(const TGraphic* graphic, std::exception_ptr error) {
    if (graphic != graphic_.get()) return;
    if (error) graphic_.reset();
    Changed();
    if (error) Deliver(nullptr, [&error] { std::rethrow_exception(error); });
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
