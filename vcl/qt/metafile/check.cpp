#include "vcl/qt/metafile/check.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "vcl/pictures.h"

namespace vcl::metafile {

namespace {

constexpr int kScreenDpi = 96;
constexpr std::uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr std::uint32_t kEmfSignature = 0x464D4520;  // " EMF"
constexpr std::uint32_t kEmrHeader = 1;
constexpr std::uint32_t kEmrEof = 14;
constexpr std::uint16_t kMetaSetWindowExt = 0x020C;

std::uint16_t Word16(std::string_view b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8));
}
std::uint32_t Word32(std::string_view b, std::size_t at) { return Word16(b, at) | (std::uint32_t{Word16(b, at + 2)} << 16); }
std::int16_t Int16(std::string_view b, std::size_t at) { return static_cast<std::int16_t>(Word16(b, at)); }
std::int32_t Int32(std::string_view b, std::size_t at) { return static_cast<std::int32_t>(Word32(b, at)); }

[[noreturn]] void Damaged(const std::string& fileName, const std::string& why) {
    throw EInvalidGraphic("Метафайл «" + fileName + "» повреждён: " + why);
}

bool IsEmf(std::string_view b) { return b.size() >= 88 && Word32(b, 0) == kEmrHeader && Word32(b, 40) == kEmfSignature; }

// Walks the WMF header and records: every size field of the header fits the
// file (libwmf allocates its record buffer from the largest record the header
// announces), each record lies inside the file and within that largest size,
// and the last is the end record. The frame: the placeable header's, or for a
// standard file its last window extent, one logical unit to the pixel (libwmf
// takes it as a point).
Plan CheckWmf(std::string_view b, const std::string& fileName, bool placeable) {
    Plan plan;
    plan.kind = placeable ? Kind::PlaceableWmf : Kind::Wmf;
    std::size_t at = 0;
    if (placeable) {
        if (b.size() < 22) Damaged(fileName, "заголовок обрезан");
        std::uint16_t sum = 0;
        for (std::size_t i = 0; i < 20; i += 2) sum ^= Word16(b, i);
        if (sum != Word16(b, 20)) Damaged(fileName, "неверная контрольная сумма заголовка");
        const int left = Int16(b, 6), top = Int16(b, 8), right = Int16(b, 10), bottom = Int16(b, 12);
        const int unitsPerInch = Word16(b, 14);
        if (unitsPerInch == 0 || right == left || bottom == top) Damaged(fileName, "у рисунка нет размера");
        plan.frameWidth = std::abs(right - left) * 72.0 / unitsPerInch;
        plan.frameHeight = std::abs(bottom - top) * 72.0 / unitsPerInch;
        Fit(plan.frameWidth * kScreenDpi / 72, plan.frameHeight * kScreenDpi / 72, plan.width, plan.height);
        at = 22;
    }
    if (b.size() - at < 18) Damaged(fileName, "нет заголовка метафайла");
    const std::uint16_t type = Word16(b, at), headerWords = Word16(b, at + 2), version = Word16(b, at + 4);
    if ((type != 1 && type != 2) || headerWords != 9 || (version != 0x0100 && version != 0x0300))
        Damaged(fileName, "нет заголовка метафайла");
    const std::uint64_t fileWords = (b.size() - at) / 2;
    const std::uint32_t totalWords = Word32(b, at + 6), largestWords = Word32(b, at + 12);
    if (largestWords < 3 || largestWords > fileWords)
        Damaged(fileName, "заголовок обещает запись длиной " + std::to_string(std::uint64_t{largestWords} * 2) +
                              " байт, а в файле их " + std::to_string(b.size()));
    at += 18;
    while (true) {
        if (b.size() - at < 6) Damaged(fileName, "нет записи конца метафайла");
        const std::uint32_t words = Word32(b, at);
        const std::uint16_t function = Word16(b, at + 4);
        if (function == 0) {  // the end record
            if (totalWords > fileWords) Damaged(fileName, "заголовок обещает больше, чем есть в файле");
            return plan;
        }
        if (words < 3 || words > (b.size() - at) / 2) Damaged(fileName, "запись выходит за конец файла");
        if (words > largestWords) Damaged(fileName, "запись длиннее, чем обещает заголовок");
        if (!placeable && function == kMetaSetWindowExt && words >= 5) {
            const int height = std::abs(Int16(b, at + 6)), width = std::abs(Int16(b, at + 8));
            if (width > 0 && height > 0) {
                plan.frameWidth = width;
                plan.frameHeight = height;
                Fit(width, height, plan.width, plan.height);
            }
        }
        at += static_cast<std::size_t>(words) * 2;
    }
}

// The EMF records that name an entry of the object table by their first
// field: the creating ones, and selecting and deleting. A stock object (high
// bit set) is not in the table, and only selecting names one.
enum class ObjectUse { None, Create, Select, Delete };

ObjectUse UseOf(std::uint32_t type) {
    switch (type) {
        case 38:   // EMR_CREATEPEN
        case 39:   // EMR_CREATEBRUSHINDIRECT
        case 49:   // EMR_CREATEPALETTE
        case 82:   // EMR_EXTCREATEFONTINDIRECTW
        case 93:   // EMR_CREATEMONOBRUSH
        case 94:   // EMR_CREATEDIBPATTERNBRUSHPT
        case 95:   // EMR_EXTCREATEPEN
        case 99:   // EMR_CREATECOLORSPACE
        case 122:  // EMR_CREATECOLORSPACEW
            return ObjectUse::Create;
        case 37:  // EMR_SELECTOBJECT
        case 48:  // EMR_SELECTPALETTE
            return ObjectUse::Select;
        case 40:   // EMR_DELETEOBJECT
        case 101:  // EMR_DELETECOLORSPACE
            return ObjectUse::Delete;
        default: return ObjectUse::None;
    }
}

// The smallest a record of `type` can be, where the drawing library reads a
// fixed structure from it; 8 (the record's own type and size) otherwise.
std::uint32_t SmallestRecord(std::uint32_t type) {
    switch (type) {
        case 82: return 8 + 4 + 92;  // the object's index and a LOGFONTW
        case 38: return 8 + 4 + 16;  // index and a LOGPEN
        case 39: return 8 + 4 + 12;  // index and a LOGBRUSH
        default: return UseOf(type) == ObjectUse::None ? 8 : 12;
    }
}

// Walks the EMF header and records: the header's byte and record counts,
// description and pixel format fit the file, the reference device has a
// size, each record lies inside the file and is long enough for what it
// holds, every object index names an entry of the header's object table, and
// the last record is the end record. The size: from the frame (in hundredths
// of a millimetre) or, where the frame is empty, from the bounds.
Plan CheckEmf(std::string_view b, const std::string& fileName) {
    const std::uint32_t headerBytes = Word32(b, 4), totalBytes = Word32(b, 48);
    if (headerBytes < 88 || headerBytes % 4 != 0 || totalBytes > b.size() || headerBytes > totalBytes)
        Damaged(fileName, "заголовок не сходится с длиной файла");
    const std::uint32_t records = Word32(b, 52), handles = Word16(b, 56);
    const std::uint32_t descriptionChars = Word32(b, 60), descriptionAt = Word32(b, 64), paletteEntries = Word32(b, 68);
    if (records == 0 || records > totalBytes / 8) Damaged(fileName, "в заголовке " + std::to_string(records) + " записей");
    if (handles == 0) Damaged(fileName, "в заголовке нет таблицы объектов");
    if (descriptionChars != 0 &&
        (descriptionAt < 88 || descriptionAt > headerBytes || descriptionChars > (headerBytes - descriptionAt) / 2))
        Damaged(fileName, "описание выходит за заголовок");
    if (paletteEntries > totalBytes / 4) Damaged(fileName, "палитра больше файла");
    if (headerBytes >= 100) {
        const std::uint32_t formatBytes = Word32(b, 88), formatAt = Word32(b, 92);
        if (formatBytes != 0 && (formatAt < 88 || formatAt > headerBytes || formatBytes > headerBytes - formatAt))
            Damaged(fileName, "формат пикселей выходит за заголовок");
    }
    if (Int32(b, 72) <= 0 || Int32(b, 76) <= 0 || Int32(b, 80) <= 0 || Int32(b, 84) <= 0)
        Damaged(fileName, "у устройства, для которого он записан, нет размера");

    std::uint64_t at = headerBytes;
    std::uint32_t seen = 1;
    bool ended = false;
    while (at < totalBytes) {
        if (totalBytes - at < 8) Damaged(fileName, "запись выходит за конец файла");
        const std::uint32_t type = Word32(b, at), bytes = Word32(b, at + 4);
        if (bytes < 8 || bytes % 4 != 0 || bytes > totalBytes - at) Damaged(fileName, "запись выходит за конец файла");
        ++seen;
        if (bytes < SmallestRecord(type))
            Damaged(fileName, "запись №" + std::to_string(seen) + " (тип " + std::to_string(type) + ") обрезана");
        const ObjectUse use = UseOf(type);
        if (use != ObjectUse::None) {
            const std::uint32_t index = Word32(b, at + 8);
            const bool stock = (index & 0x80000000u) != 0;
            if (!(stock && use == ObjectUse::Select) && (index == 0 || index >= handles))
                Damaged(fileName, "запись №" + std::to_string(seen) + " ссылается на объект " + std::to_string(index) +
                                      " вне таблицы из " + std::to_string(handles));
        }
        at += bytes;
        if (type == kEmrEof) {
            ended = true;
            break;
        }
    }
    if (!ended) Damaged(fileName, "нет записи конца метафайла");
    if (seen > records) Damaged(fileName, "записей больше, чем в заголовке");

    Plan plan;
    plan.kind = Kind::Emf;
    const auto extent = [&b](std::size_t from, std::size_t to) { return static_cast<double>(Int32(b, to)) - Int32(b, from); };
    const double frameWidth = extent(24, 32), frameHeight = extent(28, 36);
    if (frameWidth > 0 && frameHeight > 0) {
        Fit(frameWidth * kScreenDpi / 2540.0, frameHeight * kScreenDpi / 2540.0, plan.width, plan.height);
    } else {
        const double boundsWidth = extent(8, 16) + 1, boundsHeight = extent(12, 20) + 1;
        if (boundsWidth <= 0 || boundsHeight <= 0) Damaged(fileName, "у рисунка нет размера");
        Fit(boundsWidth, boundsHeight, plan.width, plan.height);
    }
    return plan;
}

}  // namespace

void Fit(double width, double height, int& fittedWidth, int& fittedHeight) {
    const double scale = std::min(1.0, kMaxSide / std::max(width, height));
    fittedWidth = std::max(1, static_cast<int>(std::lround(width * scale)));
    fittedHeight = std::max(1, static_cast<int>(std::lround(height * scale)));
}

Plan Check(std::string_view bytes, const std::string& fileName) {
    if (bytes.size() > kMaxFileBytes) throw EInvalidGraphic("Метафайл «" + fileName + "» слишком велик");
    if (IsEmf(bytes)) return CheckEmf(bytes, fileName);
    return CheckWmf(bytes, fileName, bytes.size() >= 4 && Word32(bytes, 0) == kPlaceableKey);
}

}  // namespace vcl::metafile
