#include "jpeg/decoder.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <type_traits>

// jpeglib.h needs FILE and size_t declared before it.
#include <jerror.h>
#include <jpeglib.h>

#include "rtl/syserror.h"
#include "rtl/files.h"

namespace jpeg {

namespace {

struct RussianText {
    int code;
    const char* text;
};

// Russian for the messages a shop meets with damaged or foreign files, by
// libjpeg's msg_code. libjpeg's own text, with its figures, follows in brackets.
constexpr RussianText kRussianTexts[] = {
    {JERR_NO_SOI, "это не файл JPEG"},
    {JERR_INPUT_EMPTY, "файл пуст"},
    {JERR_INPUT_EOF, "файл обрывается раньше времени"},
    {JWRN_JPEG_EOF, "файл обрывается раньше времени"},
    {JERR_FILE_READ, "ошибка чтения файла"},
    {JWRN_HIT_MARKER, "данные JPEG повреждены"},
    {JWRN_MUST_RESYNC, "данные JPEG повреждены"},
    {JWRN_HUFF_BAD_CODE, "данные JPEG повреждены"},
    {JWRN_EXTRANEOUS_DATA, "данные JPEG повреждены"},
    {JERR_BAD_HUFF_TABLE, "данные JPEG повреждены"},
    {JERR_BAD_LENGTH, "данные JPEG повреждены"},
    {JERR_SOI_DUPLICATE, "нарушено строение файла JPEG"},
    {JERR_SOF_DUPLICATE, "нарушено строение файла JPEG"},
    {JERR_SOS_NO_SOF, "нарушено строение файла JPEG"},
    {JERR_NO_IMAGE, "в файле JPEG нет изображения"},
    {JERR_EMPTY_IMAGE, "в файле JPEG нет изображения"},
    {JERR_BAD_PRECISION, "такой вид JPEG не поддерживается"},
    {JERR_SOF_UNSUPPORTED, "такой вид JPEG не поддерживается"},
    {JERR_UNKNOWN_MARKER, "такой вид JPEG не поддерживается"},
    {JERR_NOT_COMPILED, "такой вид JPEG не поддерживается"},
    {JERR_ARITH_NOTIMPL, "такой вид JPEG не поддерживается"},
    {JERR_BAD_J_COLORSPACE, "такой вид JPEG не поддерживается"},
    {JERR_CONVERSION_NOTIMPL, "такой вид JPEG не поддерживается"},
    {JERR_IMAGE_TOO_BIG, "изображение слишком велико"},
    {JERR_WIDTH_OVERFLOW, "изображение слишком велико"},
    {JERR_OUT_OF_MEMORY, "не хватает памяти"},
};

std::string RussianMessage(int code, const std::string& libraryMessage) {
    for (const RussianText& t : kRussianTexts)
        if (t.code == code) return std::string(t.text) + " [" + libraryMessage + "]";
    return "не удалось раскодировать файл JPEG [" + libraryMessage + "]";
}

}  // namespace

EJPEGError::EJPEGError(int code, std::string libraryMessage, std::string fileName)
    : Exception("JPEG error #" + std::to_string(code) + ": файл «" + fileName + "»: " +
                RussianMessage(code, libraryMessage)),
      code_(code),
      libraryMessage_(std::move(libraryMessage)),
      fileName_(std::move(fileName)) {}

namespace {

// libjpeg writes the final pixels itself: B, G, R, A in memory is 0xAARRGGBB
// read as a native uint32 on a little-endian machine, A, R, G, B on a big-endian
// one. The ...X spaces would be as fast, but libjpeg-turbo leaves their X byte
// undefined and QImage::Format_RGB32 wants it 0xFF.
static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big,
              "mixed-endian machines are not supported");
constexpr J_COLOR_SPACE kPixelSpace = std::endian::native == std::endian::little ? JCS_EXT_BGRA : JCS_EXT_ARGB;

// libjpeg's error manager with where to jump back to and what went wrong.
// Plain data only: longjmp skips every frame between the error and setjmp.
struct ErrorManager {
    jpeg_error_mgr pub;  // first, since libjpeg only knows cinfo->err as this
    std::jmp_buf jump;
    int code;
    int systemError;  // errno when libjpeg gave up, for a read error of the file
    int scans;        // > 0: given up at this scan, over kMaxScans
    char message[JMSG_LENGTH_MAX];
};
static_assert(std::is_standard_layout_v<ErrorManager>, "cinfo->err is cast back to ErrorManager");

// Everything the protected steps touch. Plain data for the same reason.
struct Session {
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    FILE* file;  // the source: a file, or `size` bytes at `data`
    const std::uint8_t* data;
    std::size_t size;
    int coverWidth, coverHeight;  // DecodeOptions
    jpeg_progress_mgr progress;
    ImageInfo info;
    bool cmyk;
    bool invertedCmyk;
    std::uint8_t* pixels;  // the caller's buffer, once allocated
    std::ptrdiff_t stride;
};
static_assert(std::is_trivially_destructible_v<Session>, "a longjmp out of a step skips destructors");

[[noreturn]] void GiveUp(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    err->systemError = errno;
    err->code = err->pub.msg_code;
    (*err->pub.format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

// libjpeg-turbo only warns about a truncated file or corrupt entropy data: it
// fills the missing part with grey and goes on. A half-grey photo shown as if
// it were fine is worse than a visible failure, so such a warning ends the
// decoding like an error, and the caller gets EJPEGError with the warning's
// code once the protected step has returned. Warnings about metadata that do
// not touch the pixels are let through.
void OnMessage(j_common_ptr cinfo, int level) {
    if (level != -1) return;  // trace output
    const int code = cinfo->err->msg_code;
    if (code == JWRN_ADOBE_XFORM || code == JWRN_JFIF_MAJOR) return;
    GiveUp(cinfo);
}

// Called by libjpeg as it reads, scan by scan, while the picture is taken in.
void CountScans(j_common_ptr cinfo) {
    const int scan = reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number;
    if (scan <= kMaxScans) return;
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    err->scans = scan;
    std::longjmp(err->jump, 1);
}

// libjpeg's output size at 1/denominator, as jpeg_calc_output_dimensions
// computes it.
JDIMENSION Reduced(JDIMENSION side, unsigned denominator) { return (side + denominator - 1) / denominator; }

void ReadHeader(Session& s) {
    jpeg_decompress_struct& c = s.cinfo;
    // 1. The error manager before anything that can fail.
    c.err = jpeg_std_error(&s.err.pub);
    s.err.pub.error_exit = GiveUp;
    s.err.pub.emit_message = OnMessage;
    jpeg_create_decompress(&c);
    s.progress.progress_monitor = CountScans;
    c.progress = &s.progress;

    // 2. The source.
    if (s.file)
        jpeg_stdio_src(&c, s.file);
    else
        jpeg_mem_src(&c, s.data, static_cast<unsigned long>(s.size));

    // 3. The header; a tables-only stream is an error here.
    jpeg_read_header(&c, TRUE);

    // CMYK goes through JCS_CMYK and a loop of ours; libjpeg converts the rest.
    // Photoshop writes CMYK inverted (0 is full ink) and marks it with an
    // Adobe marker; a file without one is taken as plain CMYK.
    s.cmyk = c.jpeg_color_space == JCS_CMYK || c.jpeg_color_space == JCS_YCCK;
    s.invertedCmyk = s.cmyk && c.saw_Adobe_marker;
    c.out_color_space = s.cmyk ? JCS_CMYK : kPixelSpace;
    // The smallest reduction that still covers the box; the DCT does the
    // reducing, so a 1/8 decode skips most of the work a full one does.
    c.scale_num = 1;
    c.scale_denom = 1;
    if (s.coverWidth > 0 || s.coverHeight > 0)
        for (unsigned denominator : {8u, 4u, 2u})
            if (Reduced(c.image_width, denominator) >= static_cast<JDIMENSION>(s.coverWidth) &&
                Reduced(c.image_height, denominator) >= static_cast<JDIMENSION>(s.coverHeight)) {
                c.scale_denom = denominator;
                break;
            }
    jpeg_calc_output_dimensions(&c);

    s.info.width = static_cast<int>(c.image_width);
    s.info.height = static_cast<int>(c.image_height);
    s.info.outputWidth = static_cast<int>(c.output_width);
    s.info.outputHeight = static_cast<int>(c.output_height);
    s.info.components = c.num_components;
    s.info.progressive = c.progressive_mode != FALSE;
}

// Rewrites a row of CMYK samples in place as 0xFFRRGGBB pixels.
void CmykToPixels(JSAMPROW row, JDIMENSION width, bool inverted) {
    const unsigned flip = inverted ? 0 : 255;  // to "255 is no ink"
    for (JDIMENSION x = 0; x < width; ++x) {
        std::uint8_t* sample = row + 4 * static_cast<std::size_t>(x);
        const unsigned c = sample[0] ^ flip, m = sample[1] ^ flip, y = sample[2] ^ flip, k = sample[3] ^ flip;
        const std::uint32_t pixel = 0xFF000000u | ((c * k + 127) / 255) << 16 | ((m * k + 127) / 255) << 8 |
                                    ((y * k + 127) / 255);
        std::memcpy(sample, &pixel, sizeof pixel);
    }
}

void ReadPixels(Session& s) {
    jpeg_decompress_struct& c = s.cinfo;
    // 4. Start; a progressive file is read whole here.
    jpeg_start_decompress(&c);

    // 5. Scanlines straight into the caller's rows, a few at a call so that
    // libjpeg can hand out a whole row group at once.
    constexpr JDIMENSION kRowsPerCall = 16;
    JSAMPROW rows[kRowsPerCall];
    while (c.output_scanline < c.output_height) {
        const JDIMENSION first = c.output_scanline;
        const JDIMENSION count = std::min(kRowsPerCall, c.output_height - first);
        for (JDIMENSION i = 0; i < count; ++i)
            rows[i] = s.pixels + static_cast<std::ptrdiff_t>(first + i) * s.stride;
        const JDIMENSION read = jpeg_read_scanlines(&c, rows, count);
        if (s.cmyk)
            for (JDIMENSION i = 0; i < read; ++i) CmykToPixels(rows[i], c.output_width, s.invertedCmyk);
        if (read == 0) break;  // cannot happen with these sources; finish reports the shortfall
    }

    // 6. Finish: reads up to the end marker, which may still warn of a truncation.
    jpeg_finish_decompress(&c);
}

// ReadPixels without the pixels: the same steps, and so the same errors,
// since every one of them comes from reading the file (its markers and its
// entropy-coded data, where libjpeg warns of corrupt or missing data), none
// from making pixels of it. Skipped lines are entropy-decoded and dropped,
// no sample reconstructed; the last line is read into a row of libjpeg's
// own, as skipping does not go to the end of the data.
void CheckPixels(Session& s) {
    jpeg_decompress_struct& c = s.cinfo;
    jpeg_start_decompress(&c);
    if (c.output_height > 1) jpeg_skip_scanlines(&c, c.output_height - 1);
    JSAMPARRAY row = (*c.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&c), JPOOL_IMAGE,
                                            c.output_width * static_cast<JDIMENSION>(c.output_components), 1);
    while (c.output_scanline < c.output_height)
        if (jpeg_read_scanlines(&c, row, 1) == 0) break;
    jpeg_finish_decompress(&c);
}

// The only place that calls setjmp, and it holds nothing with a destructor.
// Runs `step`; false when libjpeg gave up, with the reason in s.err.
bool RunProtected(Session& s, void (*step)(Session&)) {
    if (setjmp(s.err.jump) != 0) return false;
    step(s);
    return true;
}

// 7. However Decode leaves. Safe on a struct that creation never reached,
// since value-initialisation left its memory manager null.
struct Destroyer {
    jpeg_decompress_struct& cinfo;
    ~Destroyer() { jpeg_destroy_decompress(&cinfo); }
};

std::string Quoted(const std::string& name) { return "«" + name + "»"; }

std::string SizeText(int width, int height) {
    return std::to_string(width) + " × " + std::to_string(height) + " точек";
}

[[noreturn]] void FailScans(const std::string& name) {
    throw EJPEGScanError("Файл " + Quoted(name) + " не показывается: в нём более " + std::to_string(kMaxScans) +
                             " проходов (сканов) прогрессивного JPEG, столько не пишет ни одна камера или "
                             "программа, а разбор такого файла надолго останавливает окно",
                         name);
}

// Whether the stream holds more than kMaxScans scans, by walking its markers:
// a segment's length skips it, and the entropy-coded data after a scan
// header ends at the first 0xFF that is neither stuffing (0xFF00) nor a
// restart marker. Costs a scan for 0xFF bytes, against decoding a hundred
// scans before the progress monitor could tell. A stream that breaks off
// or makes no sense stops the walk; libjpeg then says what is wrong.
bool TooManyScans(const std::uint8_t* data, std::size_t size) {
    int scans = 0;
    std::size_t i = 2;  // past SOI
    while (i + 1 < size) {
        if (data[i] != 0xFF) return false;
        const std::uint8_t marker = data[i + 1];
        if (marker == 0xFF) {  // fill byte
            ++i;
            continue;
        }
        if (marker == 0xD9) return false;  // EOI
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {  // no length
            i += 2;
            continue;
        }
        if (i + 3 >= size) return false;
        const std::size_t length = std::size_t{data[i + 2]} << 8 | data[i + 3];
        if (length < 2) return false;
        i += 2 + length;
        if (marker != 0xDA) continue;
        if (++scans > kMaxScans) return true;
        // The entropy-coded data, up to the next marker.
        for (;;) {
            const void* found = i < size ? std::memchr(data + i, 0xFF, size - i) : nullptr;
            if (!found) return false;
            i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - data);
            if (i + 1 >= size) return false;
            const std::uint8_t next = data[i + 1];
            if (next != 0x00 && !(next >= 0xD0 && next <= 0xD7)) break;
            i += 2;
        }
    }
    return false;
}

[[noreturn]] void Fail(const Session& s, const std::string& name) {
    if (s.err.scans > 0) FailScans(name);
    if (s.file && std::ferror(s.file))
        throw EJPEGFileError("Не удалось прочитать файл " + Quoted(name) + ": " + rtl::SystemErrorText(s.err.systemError),
                             name);
    throw EJPEGError(s.err.code, s.err.message, name);
}

// What Decode goes as far as.
enum class Reach { Header, Check, Pixels };

ImageInfo Decode(FILE* file, const std::uint8_t* data, std::size_t size, const Allocate& allocate,
                 const std::string& name, const DecodeOptions& options, Reach reach = Reach::Pixels) {
    Session s{};
    Destroyer destroyer{s.cinfo};
    s.file = file;
    s.data = data;
    s.size = size;
    s.coverWidth = std::max(0, options.coverWidth);
    s.coverHeight = std::max(0, options.coverHeight);
    // From memory the scans are counted before anything is decoded; from a
    // file, libjpeg's progress monitor stops at the scan over the limit.
    if (data && TooManyScans(data, size)) FailScans(name);
    if (!RunProtected(s, ReadHeader)) Fail(s, name);

    const int width = s.info.width, height = s.info.height;
    if (static_cast<std::int64_t>(width) * height > kMaxPixels || width > kMaxSide || height > kMaxSide)
        throw EJPEGSizeError("Изображение в файле " + Quoted(name) + " слишком велико: " + SizeText(width, height) +
                                 "; допускается не более " + std::to_string(kMaxPixels / 1'000'000) +
                                 " мегапикселей и " + std::to_string(kMaxSide) + " точек по стороне",
                             name, width, height);

    if (reach == Reach::Header) return s.info;
    if (reach == Reach::Check) {
        if (!RunProtected(s, CheckPixels)) Fail(s, name);
        return s.info;
    }
    s.stride = 0;
    const int outputWidth = s.info.outputWidth, outputHeight = s.info.outputHeight;
    s.pixels = allocate(outputWidth, outputHeight, s.stride);
    if (!s.pixels)
        throw EJPEGSizeError("Не хватает памяти для изображения " + SizeText(outputWidth, outputHeight) +
                                 " из файла " + Quoted(name),
                             name, width, height);
    if (std::abs(s.stride) < 4 * static_cast<std::ptrdiff_t>(outputWidth))
        throw std::invalid_argument("jpeg::Allocate: stride shorter than a row of 32-bit pixels");

    if (!RunProtected(s, ReadPixels)) Fail(s, name);
    return s.info;
}

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};

}  // namespace

ImageInfo DecodeFile(const std::string& path, const Allocate& allocate, const DecodeOptions& options) {
    if (!allocate) throw std::invalid_argument("jpeg::DecodeFile: no allocator");
    rtl::UniqueFd fd;
    try {
        fd = rtl::OpenRegularFile(path, options.folder);
    } catch (const rtl::EFileOpenError& e) {
        throw EJPEGFileError(e.Message(), path);
    }
    std::unique_ptr<FILE, FileCloser> file(::fdopen(fd.Get(), "rb"));
    if (!file) throw EJPEGFileError("Не удалось открыть файл " + Quoted(path) + ": " + rtl::SystemErrorText(errno), path);
    fd.Release();  // the stream owns it now
    return Decode(file.get(), nullptr, 0, allocate, path, options);
}

ImageInfo DecodeMemory(const std::uint8_t* data, std::size_t size, const Allocate& allocate,
                       const std::string& nameForErrors, const DecodeOptions& options) {
    if (!allocate) throw std::invalid_argument("jpeg::DecodeMemory: no allocator");
    return Decode(nullptr, data, size, allocate, nameForErrors, options);
}

ImageInfo CheckMemory(const std::uint8_t* data, std::size_t size, const std::string& nameForErrors,
                      const DecodeOptions& options) {
    return Decode(nullptr, data, size, Allocate(), nameForErrors, options, Reach::Check);
}

ImageInfo ReadInfo(const std::uint8_t* data, std::size_t size, const std::string& nameForErrors,
                   const DecodeOptions& options) {
    return Decode(nullptr, data, size, Allocate(), nameForErrors, options, Reach::Header);
}

}  // namespace jpeg
