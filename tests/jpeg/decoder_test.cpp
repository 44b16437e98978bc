#include "jpeg/decoder.h"

#include <gtest/gtest.h>

#include <jerror.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "tests/jpeg/encoder.h"

namespace {

using jpeg::testing::EncodeOptions;
using jpeg::testing::Samples;
using Bytes = std::vector<std::uint8_t>;

struct Rgb {
    int r, g, b;
};

// The buffer a caller lends: each row padded past the picture with a marker
// byte, so a decoder that ignores the stride or writes past a row shows.
// Counts the allocation requests.
struct Canvas {
    static constexpr std::ptrdiff_t kPadding = 12;
    static constexpr std::uint8_t kUntouched = 0xA5;

    int calls = 0;
    int width = 0, height = 0;
    std::ptrdiff_t stride = 0;
    Bytes bytes;

    jpeg::Allocate Allocator() {
        return [this](int w, int h, std::ptrdiff_t& rowBytes) {
            ++calls;
            width = w;
            height = h;
            stride = rowBytes = 4 * w + kPadding;
            bytes.assign(static_cast<std::size_t>(stride * h), kUntouched);
            return bytes.data();
        };
    }
    std::uint32_t Pixel(int x, int y) const {
        std::uint32_t pixel;
        std::memcpy(&pixel, bytes.data() + y * stride + 4 * x, sizeof pixel);
        return pixel;
    }
    bool PaddingUntouched() const {
        for (int y = 0; y < height; ++y) {
            const auto row = bytes.begin() + y * stride;
            if (!std::all_of(row + 4 * width, row + stride, [](std::uint8_t b) { return b == kUntouched; }))
                return false;
        }
        return true;
    }
};

// Both entries, so every case runs through the file source and the memory one.
enum class Entry { File, Memory };
const Entry kEntries[] = {Entry::File, Entry::Memory};

const char* const kMemoryName = "photo/a.jpg";

// Unique to this process: ctest runs the cases side by side.
std::string TempPath(const std::string& name) {
    return ::testing::TempDir() + "jpeg_tests_" + std::to_string(getpid()) + "_" + name;
}

// The name the decoder's messages should carry for `entry`.
std::string NameFor(Entry entry) { return entry == Entry::File ? TempPath("photo.jpg") : kMemoryName; }

// Removes `path` (a file or an empty folder) when the scope ends.
struct Removed {
    std::string path;
    ~Removed() { std::filesystem::remove(path); }
};

jpeg::ImageInfo Decode(Entry entry, const Bytes& bytes, const jpeg::Allocate& allocate) {
    if (entry == Entry::Memory) return jpeg::DecodeMemory(bytes.data(), bytes.size(), allocate, kMemoryName);
    const Removed file{NameFor(entry)};
    jpeg::testing::WriteFile(file.path, bytes);
    return jpeg::DecodeFile(file.path, allocate);
}

enum class Stored { Grey, YCbCr, RGB, CMYK, YCCK, PlainCMYK };

// Samples whose left half is `left` and right half `right`, written in the
// input space the stored form needs. CMYK is inverted (255 is no ink), as
// Photoshop writes it behind an Adobe marker, except for PlainCMYK.
Samples Split(int width, int height, Rgb left, Rgb right, Stored stored) {
    Samples samples{width, height, JCS_RGB, {}};
    if (stored == Stored::Grey) samples.space = JCS_GRAYSCALE;
    if (stored == Stored::CMYK || stored == Stored::YCCK || stored == Stored::PlainCMYK) samples.space = JCS_CMYK;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Rgb c = x < width / 2 ? left : right;
            if (samples.space == JCS_GRAYSCALE) {
                samples.data.push_back(static_cast<std::uint8_t>(c.r));
            } else if (samples.space == JCS_RGB) {
                samples.data.insert(samples.data.end(), {static_cast<std::uint8_t>(c.r),
                                                         static_cast<std::uint8_t>(c.g),
                                                         static_cast<std::uint8_t>(c.b)});
            } else {
                const int k = std::max({c.r, c.g, c.b});  // brightest channel: no black ink
                auto part = [k](int v) { return k == 0 ? 0 : (v * 255 + k / 2) / k; };
                std::uint8_t cmyk[4] = {static_cast<std::uint8_t>(part(c.r)), static_cast<std::uint8_t>(part(c.g)),
                                        static_cast<std::uint8_t>(part(c.b)), static_cast<std::uint8_t>(k)};
                if (stored == Stored::PlainCMYK)
                    for (auto& v : cmyk) v = static_cast<std::uint8_t>(255 - v);
                samples.data.insert(samples.data.end(), cmyk, cmyk + 4);
            }
        }
    return samples;
}

EncodeOptions OptionsFor(Stored stored, bool progressive) {
    EncodeOptions options;
    options.progressive = progressive;
    if (stored == Stored::RGB) options.stored = JCS_RGB;
    if (stored == Stored::CMYK || stored == Stored::PlainCMYK) options.stored = JCS_CMYK;
    if (stored == Stored::YCCK) options.stored = JCS_YCCK;
    options.adobeMarker = stored != Stored::PlainCMYK;
    return options;
}

struct PixelCase {
    const char* name;
    friend void PrintTo(const PixelCase& c, std::ostream* out) { *out << c.name; }
    int width, height;
    Rgb left, right;
    Stored stored;
    bool progressive;
    int components;
};

const PixelCase kPixelCases[] = {
    {"grey", 16, 16, {128, 128, 128}, {128, 128, 128}, Stored::Grey, false, 1},
    {"grey_split", 16, 16, {32, 32, 32}, {224, 224, 224}, Stored::Grey, false, 1},
    {"colour", 16, 16, {60, 138, 210}, {60, 138, 210}, Stored::YCbCr, false, 3},
    {"colour_split", 16, 16, {255, 0, 0}, {0, 0, 255}, Stored::YCbCr, false, 3},
    {"partial_blocks", 13, 7, {0, 200, 0}, {255, 255, 255}, Stored::YCbCr, false, 3},
    {"rgb_stored", 16, 16, {255, 0, 0}, {0, 0, 255}, Stored::RGB, false, 3},
    {"progressive", 32, 24, {250, 200, 30}, {20, 40, 90}, Stored::YCbCr, true, 3},
    {"progressive_grey", 24, 16, {10, 10, 10}, {240, 240, 240}, Stored::Grey, true, 1},
    {"adobe_cmyk", 16, 16, {255, 0, 0}, {0, 0, 255}, Stored::CMYK, false, 4},
    {"adobe_ycck", 16, 16, {60, 138, 210}, {0, 0, 0}, Stored::YCCK, false, 4},
    {"adobe_ycck_progressive", 16, 16, {255, 255, 255}, {0, 128, 0}, Stored::YCCK, true, 4},
    {"plain_cmyk", 16, 16, {255, 0, 0}, {0, 0, 255}, Stored::PlainCMYK, false, 4},
};

class DecodePixels : public ::testing::TestWithParam<PixelCase> {};

// Quality 100 still rounds, and 4:2:0 colour blurs across the split, so pixels
// next to it are not checked and the rest may be a few levels off.
TEST_P(DecodePixels, GivesTheWrittenColoursInEveryEntry) {
    const PixelCase& c = GetParam();
    const Bytes file = jpeg::testing::Encode(Split(c.width, c.height, c.left, c.right, c.stored),
                                             OptionsFor(c.stored, c.progressive));
    constexpr int kTolerance = 4, kBlur = 2;
    Bytes first;
    for (Entry entry : kEntries) {
        SCOPED_TRACE(entry == Entry::File ? "file" : "memory");
        Canvas canvas;
        const jpeg::ImageInfo info = Decode(entry, file, canvas.Allocator());
        EXPECT_EQ(info.width, c.width);
        EXPECT_EQ(info.height, c.height);
        EXPECT_EQ(info.components, c.components);
        EXPECT_EQ(info.progressive, c.progressive);
        ASSERT_EQ(canvas.calls, 1);
        EXPECT_EQ(canvas.width, c.width);
        EXPECT_EQ(canvas.height, c.height);

        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                const std::uint32_t pixel = canvas.Pixel(x, y);
                ASSERT_EQ(pixel >> 24, 0xFFu) << "x " << x << " y " << y;
                if (std::abs(x - c.width / 2) < kBlur) continue;
                const Rgb want = x < c.width / 2 ? c.left : c.right;
                const int got[3] = {int(pixel >> 16 & 0xFF), int(pixel >> 8 & 0xFF), int(pixel & 0xFF)};
                ASSERT_NEAR(got[0], want.r, kTolerance) << "red at x " << x << " y " << y;
                ASSERT_NEAR(got[1], want.g, kTolerance) << "green at x " << x << " y " << y;
                ASSERT_NEAR(got[2], want.b, kTolerance) << "blue at x " << x << " y " << y;
            }
        EXPECT_TRUE(canvas.PaddingUntouched());
        if (first.empty())
            first = canvas.bytes;
        else
            EXPECT_EQ(canvas.bytes, first) << "the file and memory entries disagree";
    }
}

INSTANTIATE_TEST_SUITE_P(Jpeg, DecodePixels, ::testing::ValuesIn(kPixelCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A picture with detail everywhere, so that its entropy data is long enough
// to cut and damage in the middle.
Bytes Noisy(bool progressive) {
    Samples samples{64, 64, JCS_RGB, Bytes(64 * 64 * 3)};
    std::mt19937 random(7);
    for (auto& v : samples.data) v = static_cast<std::uint8_t>(random());
    EncodeOptions options;
    options.progressive = progressive;
    return jpeg::testing::Encode(samples, options);
}

// The offset just past the first marker `code` and its segment.
std::size_t PastSegment(const Bytes& file, std::uint8_t code) {
    for (std::size_t i = 2; i + 3 < file.size(); ++i)
        if (file[i] == 0xFF && file[i + 1] == code) return i + 2 + (file[i + 2] << 8 | file[i + 3]);
    ADD_FAILURE() << "no marker " << int(code);
    return file.size();
}

Bytes Truncated(bool progressive) {
    Bytes file = Noisy(progressive);
    file.resize(file.size() / 2);
    return file;
}

Bytes HeaderOnly() {
    Bytes file = Noisy(false);
    file.resize(PastSegment(file, 0xDA));
    return file;
}

Bytes FlippedEntropyData() {
    Bytes file = Noisy(false);
    const std::size_t start = PastSegment(file, 0xDA) + 200;
    for (std::size_t i = start; i < start + 64; ++i) file[i] ^= 0xFF;
    return file;
}

Bytes BadPrecision() {
    Bytes file = Noisy(false);
    const std::size_t sof = PastSegment(file, 0xC0) - (8 + 3 * 3);  // the segment's first byte
    file[sof + 2] = 9;                                                // bits per sample
    return file;
}

Bytes RandomBytes() {
    Bytes bytes(4096);
    std::mt19937 random(11);
    for (auto& v : bytes) v = static_cast<std::uint8_t>(random());
    bytes[0] = 0x42;
    return bytes;
}

struct FailureCase {
    const char* name;
    friend void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }
    Bytes (*make)();
    std::vector<int> codes;  // any of these
    bool allocates;          // whether the failure comes after the header was accepted
    const char* russian;     // what the user reads before libjpeg's own text
};

const FailureCase kFailureCases[] = {
    {"empty", [] { return Bytes{}; }, {JERR_INPUT_EMPTY}, false, "файл пуст"},
    {"random_bytes", RandomBytes, {JERR_NO_SOI}, false, "это не файл JPEG"},
    {"bad_precision", BadPrecision, {JERR_BAD_PRECISION}, false, "такой вид JPEG не поддерживается"},
    {"header_only", HeaderOnly, {JWRN_JPEG_EOF}, true, "файл обрывается раньше времени"},
    {"truncated", [] { return Truncated(false); }, {JWRN_JPEG_EOF}, true, "файл обрывается раньше времени"},
    {"truncated_progressive", [] { return Truncated(true); }, {JWRN_JPEG_EOF}, true,
     "файл обрывается раньше времени"},
    {"flipped_entropy_data",
     FlippedEntropyData,
     {JWRN_HUFF_BAD_CODE, JWRN_HIT_MARKER, JWRN_MUST_RESYNC, JWRN_EXTRANEOUS_DATA},
     true,
     "данные JPEG повреждены"},
};

class DecodeFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(DecodeFailure, RaisesLibjpegsCodeAndNamesTheFile) {
    const FailureCase& c = GetParam();
    const Bytes file = c.make();
    for (Entry entry : kEntries) {
        SCOPED_TRACE(entry == Entry::File ? "file" : "memory");
        Canvas canvas;
        try {
            Decode(entry, file, canvas.Allocator());
            ADD_FAILURE() << "decoded without an error";
        } catch (const jpeg::EJPEGError& e) {
            EXPECT_NE(std::find(c.codes.begin(), c.codes.end(), e.Code()), c.codes.end())
                << "code " << e.Code() << ": " << e.Message();
            EXPECT_EQ(e.FileName(), NameFor(entry));
            EXPECT_EQ(e.Message(), "JPEG error #" + std::to_string(e.Code()) + ": файл «" + NameFor(entry) +
                                       "»: " + c.russian + " [" + e.LibraryMessage() + "]");
            EXPECT_FALSE(e.LibraryMessage().empty());
        }
        EXPECT_EQ(canvas.calls, c.allocates ? 1 : 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Jpeg, DecodeFailure, ::testing::ValuesIn(kFailureCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DecodeErrors, MessageCarriesLibjpegsOwnText) {
    const Bytes png = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    Canvas canvas;
    try {
        jpeg::DecodeMemory(png.data(), png.size(), canvas.Allocator(), kMemoryName);
        FAIL() << "a PNG signature decoded";
    } catch (const jpeg::EJPEGError& e) {
        EXPECT_EQ(e.Message(), "JPEG error #" + std::to_string(JERR_NO_SOI) +
                                   ": файл «photo/a.jpg»: это не файл JPEG [Not a JPEG file: starts with 0x89 0x50]");
    }
}

TEST(DecodeErrors, FileThatCannotBeReadIsNamedWithTheSystemsReason) {
    const std::string missing = TempPath("missing/photo.jpg");
    Canvas canvas;
    try {
        jpeg::DecodeFile(missing, canvas.Allocator());
        ADD_FAILURE() << missing << " decoded";
    } catch (const jpeg::EJPEGFileError& e) {
        EXPECT_EQ(e.FileName(), missing);
        // In Russian whatever the locale.
        EXPECT_EQ(e.Message(), "Не удалось открыть файл «" + missing + "»: нет такого файла или папки");
    }
    EXPECT_EQ(canvas.calls, 0);
}

// A socket bound to `path`, closed (and the name removed) when the scope ends.
struct BoundSocket {
    std::string path;
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    explicit BoundSocket(std::string where) : path(std::move(where)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ADD_FAILURE() << "bind " << path;
    }
    ~BoundSocket() {
        ::close(fd);
        std::filesystem::remove(path);
    }
};

// Only a regular file is read. A named pipe without a writer would block the
// opening for ever, /dev/zero would never end, a folder reads as an error.
// The ctest timeout catches a decoder that blocks.
TEST(DecodeErrors, AnythingButARegularFileIsRefusedWithoutBlocking) {
    const Removed folder{TempPath("folder.jpg")};
    std::filesystem::create_directories(folder.path);
    const Removed fifo{TempPath("pipe.jpg")};
    ASSERT_EQ(::mkfifo(fifo.path.c_str(), 0600), 0);
    const BoundSocket socket{TempPath("socket.jpg")};
    const struct {
        std::string path;
        const char* kind;
    } cases[] = {
        {folder.path, "папка"},
        {fifo.path, "именованный канал"},
        {"/dev/zero", "устройство"},
        {socket.path, "сокет"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        Canvas canvas;
        try {
            jpeg::DecodeFile(c.path, canvas.Allocator());
            ADD_FAILURE() << "decoded";
        } catch (const jpeg::EJPEGFileError& e) {
            EXPECT_EQ(e.FileName(), c.path);
            EXPECT_EQ(e.Message(), "Не удалось открыть файл «" + c.path + "»: это не обычный файл, а " + c.kind +
                                       ", изображение из него не загружается");
        }
        EXPECT_EQ(canvas.calls, 0);
    }
}

// The folder's rules hold for the decoder's own opening: a link out of the
// folder is refused, one inside it is read.
TEST(DecodeErrors, AFileBeneathAFolderStaysThere) {
    const std::string root = TempPath("beneath");
    std::filesystem::create_directories(root + "/photo");
    struct RemovedTree {
        std::string path;
        ~RemovedTree() { std::filesystem::remove_all(path); }
    } tree{root};
    jpeg::testing::WriteFile(root + "/outside.jpg",
                             jpeg::testing::Encode(Split(8, 8, {9, 9, 9}, {9, 9, 9}, Stored::Grey), {}));
    jpeg::testing::WriteFile(root + "/photo/inside.jpg",
                             jpeg::testing::Encode(Split(8, 8, {9, 9, 9}, {9, 9, 9}, Stored::Grey), {}));
    std::filesystem::create_symlink("../outside.jpg", root + "/photo/out.jpg");
    std::filesystem::create_symlink("inside.jpg", root + "/photo/in.jpg");
    jpeg::DecodeOptions options;
    options.folder = root + "/photo";

    Canvas canvas;
    EXPECT_EQ(jpeg::DecodeFile(root + "/photo/in.jpg", canvas.Allocator(), options).width, 8);
    try {
        jpeg::DecodeFile(root + "/photo/out.jpg", canvas.Allocator(), options);
        ADD_FAILURE() << "a link out of the folder was read";
    } catch (const jpeg::EJPEGFileError& e) {
        EXPECT_NE(e.Message().find("вне папки «" + options.folder + "»"), std::string::npos) << e.Message();
    }
    EXPECT_EQ(canvas.calls, 1);
}

// Each scan walks the whole picture again: a file of hundreds holds the
// window for seconds. Up to kMaxScans decode; one more is refused, naming the
// file: from memory before anything is decoded or allocated, from a file
// when the scan over the limit starts.
TEST(DecodeErrors, MoreScansThanAnyCameraWritesAreRefused) {
    const struct {
        Stored stored;
        int scans;
        bool refused;
    } cases[] = {
        {Stored::YCbCr, jpeg::kMaxScans, false},
        {Stored::YCbCr, jpeg::kMaxScans + 1, true},
        {Stored::YCbCr, 3 * 126 + 1, true},
        {Stored::Grey, jpeg::kMaxScans, false},
        {Stored::Grey, jpeg::kMaxScans + 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.scans) + " scans, components " + (c.stored == Stored::Grey ? "1" : "3"));
        EncodeOptions options = OptionsFor(c.stored, true);
        options.scans = c.scans;
        const Bytes file = jpeg::testing::Encode(Split(64, 48, {200, 40, 40}, {40, 40, 200}, c.stored), options);
        for (Entry entry : kEntries) {
            SCOPED_TRACE(entry == Entry::File ? "file" : "memory");
            Canvas canvas;
            if (!c.refused) {
                EXPECT_TRUE(Decode(entry, file, canvas.Allocator()).progressive);
                const std::uint32_t left = canvas.Pixel(2, 2);
                EXPECT_NEAR(int(left >> 16 & 0xFF), 200, 8);
                continue;
            }
            try {
                Decode(entry, file, canvas.Allocator());
                ADD_FAILURE() << "decoded";
            } catch (const jpeg::EJPEGScanError& e) {
                EXPECT_EQ(e.FileName(), NameFor(entry));
                EXPECT_NE(e.Message().find("«" + NameFor(entry) + "»"), std::string::npos) << e.Message();
                EXPECT_NE(e.Message().find("более 100 проходов"), std::string::npos) << e.Message();
            }
            EXPECT_EQ(canvas.calls, entry == Entry::Memory ? 0 : 1);
        }
    }
}

// A reduced decode: the smallest of 1/8, 1/4, 1/2 whose pixels cover the box,
// or the full size; the picture's own size is reported either way, and the
// pixels are the picture's.
TEST(ReducedDecode, TheSmallestReductionThatCoversTheBox) {
    const struct {
        int width, height, coverWidth, coverHeight;
        int outputWidth, outputHeight;
        Stored stored;
        bool progressive;
    } cases[] = {
        {640, 480, 261, 181, 320, 240, Stored::YCbCr, false},    // 1/2
        {1632, 1224, 261, 181, 408, 306, Stored::YCbCr, false},  // 1/4
        {4000, 3000, 261, 181, 500, 375, Stored::YCbCr, true},   // 1/8
        {2088, 1448, 261, 181, 261, 181, Stored::YCbCr, false},  // 1/8 exactly covers
        {2080, 1448, 261, 181, 520, 362, Stored::YCbCr, false},  // 1/8 one column short
        {1001, 999, 100, 100, 126, 125, Stored::Grey, false},    // sides rounded up
        {1200, 60, 261, 181, 1200, 60, Stored::YCbCr, false},    // too low for the box
        {200, 100, 261, 181, 200, 100, Stored::YCbCr, false},    // smaller than the box
        {640, 480, 0, 0, 640, 480, Stored::YCbCr, false},        // no box: full size
        {800, 800, 100, 100, 100, 100, Stored::CMYK, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " × " + std::to_string(c.height) + " into " +
                     std::to_string(c.coverWidth) + " × " + std::to_string(c.coverHeight));
        const Bytes file = jpeg::testing::Encode(Split(c.width, c.height, {220, 30, 30}, {30, 30, 220}, c.stored),
                                                 OptionsFor(c.stored, c.progressive));
        jpeg::DecodeOptions options;
        options.coverWidth = c.coverWidth;
        options.coverHeight = c.coverHeight;
        Canvas canvas;
        const jpeg::ImageInfo info =
            jpeg::DecodeMemory(file.data(), file.size(), canvas.Allocator(), kMemoryName, options);
        EXPECT_EQ(info.width, c.width);
        EXPECT_EQ(info.height, c.height);
        EXPECT_EQ(info.outputWidth, c.outputWidth);
        EXPECT_EQ(info.outputHeight, c.outputHeight);
        ASSERT_EQ(canvas.calls, 1);
        EXPECT_EQ(canvas.width, c.outputWidth);
        EXPECT_EQ(canvas.height, c.outputHeight);
        EXPECT_TRUE(canvas.PaddingUntouched());
        const bool grey = c.stored == Stored::Grey;
        for (int x : {0, c.outputWidth / 4, 3 * c.outputWidth / 4, c.outputWidth - 1}) {
            const std::uint32_t pixel = canvas.Pixel(x, c.outputHeight / 2);
            const bool left = x < c.outputWidth / 2;
            const int red = int(pixel >> 16 & 0xFF), blue = int(pixel & 0xFF);
            EXPECT_NEAR(red, left ? 220 : 30, 12) << "x " << x;
            if (!grey) {
                EXPECT_NEAR(blue, left ? 30 : 220, 12) << "x " << x;
            }
        }
    }
}

// SOI, a baseline frame header claiming width × height with three components,
// and a scan header: all that reading the header needs; no tables, no data.
Bytes ClaimedSize(int width, int height) {
    Bytes file = {0xFF, 0xD8, 0xFF, 0xC0, 0, 17, 8};
    for (int v : {height, width}) file.insert(file.end(), {std::uint8_t(v >> 8), std::uint8_t(v)});
    file.insert(file.end(), {3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1});
    file.insert(file.end(), {0xFF, 0xDA, 0, 12, 3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0});
    return file;
}

TEST(DecodeErrors, HugePictureIsRefusedBeforeAllocation) {
    struct Case {
        int width, height;
        bool refused;
    };
    const Case cases[] = {{20000, 20000, true}, {10001, 10000, true}, {10000, 10000, false}, {65500, 1, false}};
    struct Reached {};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " × " + std::to_string(c.height));
        const Bytes file = ClaimedSize(c.width, c.height);
        int calls = 0;
        // Stops a size the decoder accepts at the allocation, so the test needs no memory for it.
        const jpeg::Allocate stop = [&](int w, int h, std::ptrdiff_t&) -> std::uint8_t* {
            ++calls;
            EXPECT_EQ(w, c.width);
            EXPECT_EQ(h, c.height);
            throw Reached{};
        };
        if (c.refused) {
            try {
                jpeg::DecodeMemory(file.data(), file.size(), stop, kMemoryName);
                ADD_FAILURE() << "not refused";
            } catch (const jpeg::EJPEGSizeError& e) {
                EXPECT_EQ(e.Width(), c.width);
                EXPECT_NE(e.Message().find(std::to_string(c.width) + " × " + std::to_string(c.height)),
                          std::string::npos)
                    << e.Message();
                EXPECT_NE(e.Message().find(kMemoryName), std::string::npos) << e.Message();
            }
            EXPECT_EQ(calls, 0);
        } else {
            EXPECT_THROW(jpeg::DecodeMemory(file.data(), file.size(), stop, kMemoryName), Reached);
            EXPECT_EQ(calls, 1);
        }
    }
}

TEST(DecodeErrors, AllocatorReturningNullIsASizeError) {
    const Bytes file = jpeg::testing::Encode(Split(8, 8, {1, 2, 3}, {1, 2, 3}, Stored::YCbCr), {});
    const jpeg::Allocate none = [](int, int, std::ptrdiff_t&) -> std::uint8_t* { return nullptr; };
    EXPECT_THROW(jpeg::DecodeMemory(file.data(), file.size(), none, kMemoryName), jpeg::EJPEGSizeError);
}

// Damaged copies of good files: whatever libjpeg makes of them, the decoder
// either decodes or raises one of its own errors, and never reads or writes
// out of bounds (run under the sanitizers to see the latter).
TEST(DecodeErrors, DamagedFilesNeverCrash) {
    std::mt19937 random(3);
    for (bool progressive : {false, true}) {
        const Bytes good = Noisy(progressive);
        for (int round = 0; round < 300; ++round) {
            Bytes file = good;
            const int damage = 1 + static_cast<int>(random() % 8);
            for (int i = 0; i < damage; ++i) file[random() % file.size()] = static_cast<std::uint8_t>(random());
            if (round % 3 == 0) file.resize(random() % file.size());
            Canvas canvas;
            // A damaged frame header may claim a large picture; no need to hold it.
            const jpeg::Allocate bounded = [&, allocate = canvas.Allocator()](int w, int h, std::ptrdiff_t& stride) {
                return std::int64_t(w) * h > 4'000'000 ? nullptr : allocate(w, h, stride);
            };
            try {
                jpeg::DecodeMemory(file.data(), file.size(), bounded, kMemoryName);
                for (int y = 0; y < canvas.height; ++y)
                    for (int x = 0; x < canvas.width; ++x) ASSERT_EQ(canvas.Pixel(x, y) >> 24, 0xFFu);
            } catch (const jpeg::EJPEGError&) {
            } catch (const jpeg::EJPEGSizeError&) {
            }
            ASSERT_TRUE(canvas.PaddingUntouched()) << "round " << round;
        }
    }
}

// A check raises what a decode of the same bytes at the same reduction
// raises, with the same message, and gives the same sizes where the decode
// succeeds; at full size it raises the same error as a decode at any
// reduction, and a header read then gives the decode's sizes. On every stored
// form, and on damaged copies of a baseline and a progressive file (cut, and
// bytes changed anywhere).
TEST(CheckMemory, RaisesWhatTheDecodeRaises) {
    const auto outcome = [](const Bytes& file, const jpeg::DecodeOptions& options, bool check) -> std::string {
        Canvas canvas;
        const jpeg::Allocate bounded = [&, allocate = canvas.Allocator()](int w, int h, std::ptrdiff_t& stride) {
            return std::int64_t(w) * h > 4'000'000 ? nullptr : allocate(w, h, stride);
        };
        try {
            const jpeg::ImageInfo info = check ? jpeg::CheckMemory(file.data(), file.size(), kMemoryName, options)
                                               : jpeg::DecodeMemory(file.data(), file.size(), bounded, kMemoryName, options);
            return "picture " + std::to_string(info.width) + "x" + std::to_string(info.height) + " as " +
                   std::to_string(info.outputWidth) + "x" + std::to_string(info.outputHeight);
        } catch (const jpeg::EJPEGSizeError& e) {
            // Allocated or not: the check allocates nothing.
            return e.Message().rfind("Не хватает памяти", 0) == 0 ? "too large to allocate" : e.Message();
        } catch (const rtl::Exception& e) {
            return e.Message();
        }
    };
    std::vector<std::pair<std::string, Bytes>> files;
    for (const PixelCase& c : kPixelCases)
        files.emplace_back(c.name, jpeg::testing::Encode(Split(c.width, c.height, c.left, c.right, c.stored),
                                                         OptionsFor(c.stored, c.progressive)));
    for (const FailureCase& c : kFailureCases) files.emplace_back(c.name, c.make());
    std::mt19937 random(5);
    for (bool progressive : {false, true}) {
        const Bytes good = Noisy(progressive);
        files.emplace_back(progressive ? "noisy progressive" : "noisy", good);
        for (int round = 0; round < 150; ++round) {
            Bytes file = good;
            const int damage = 1 + static_cast<int>(random() % 8);
            for (int i = 0; i < damage; ++i) file[random() % file.size()] = static_cast<std::uint8_t>(random());
            if (round % 3 == 0) file.resize(random() % file.size());
            files.emplace_back((progressive ? "damaged progressive " : "damaged ") + std::to_string(round), file);
        }
    }
    int failed = 0;
    for (const auto& [name, file] : files)
        for (const int cover : {0, 30, 14, 7}) {  // full size, 1/2, 1/4, 1/8 of 64 × 64
            SCOPED_TRACE(name + ", covering " + std::to_string(cover));
            const jpeg::DecodeOptions options{.coverWidth = cover, .coverHeight = cover, .folder = {}};
            const std::string decoded = outcome(file, options, false);
            EXPECT_EQ(outcome(file, options, true), decoded);
            const bool ok = decoded.rfind("picture ", 0) == 0;
            if (!ok) ++failed;
            // Checked at full size: the same error, or none.
            const std::string full = outcome(file, {}, true);
            if (ok || decoded == "too large to allocate") EXPECT_EQ(full.rfind("picture ", 0), 0u) << full;
            else EXPECT_EQ(full, decoded);
            // Then the header gives the sizes of the decode.
            if (ok) {
                const jpeg::ImageInfo info = jpeg::ReadInfo(file.data(), file.size(), kMemoryName, options);
                EXPECT_EQ("picture " + std::to_string(info.width) + "x" + std::to_string(info.height) + " as " +
                              std::to_string(info.outputWidth) + "x" + std::to_string(info.outputHeight),
                          decoded);
            }
        }
    EXPECT_GT(failed, 200);  // the damage did reach the decoder
}

}  // namespace
