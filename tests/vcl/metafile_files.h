#pragma once
// Metafiles written record by record for the picture tests: the four quarters
// of QuarterPicture as filled rectangles without an outline.

#include <QByteArray>
#include <QColor>
#include <cstdint>
#include <vector>

#include "picture_files.h"

namespace vcltest {

// Little-endian words, as metafiles store them.
class MetafileBytes {
public:
    void Word(int v) {
        bytes_.append(static_cast<char>(v & 0xFF));
        bytes_.append(static_cast<char>((v >> 8) & 0xFF));
    }
    void Long(std::uint32_t v) {
        Word(static_cast<int>(v & 0xFFFF));
        Word(static_cast<int>(v >> 16));
    }
    void Append(const QByteArray& more) { bytes_.append(more); }
    const QByteArray& Bytes() const { return bytes_; }
    qsizetype Size() const { return bytes_.size(); }

private:
    QByteArray bytes_;
};

// 0x00BBGGRR, as GDI stores a colour.
inline std::uint32_t ColorRef(const QColor& c) {
    return static_cast<std::uint32_t>(c.red()) | (static_cast<std::uint32_t>(c.green()) << 8) |
           (static_cast<std::uint32_t>(c.blue()) << 16);
}

struct Quarter {
    int left, top, right, bottom;
    QColor colour;
};

inline std::vector<Quarter> Quarters(int width, int height) {
    const int w = width / 2, h = height / 2;
    return {{0, 0, w, h, kTopLeft}, {w, 0, width, h, kTopRight}, {0, h, w, height, kBottomLeft},
            {w, h, width, height, kBottomRight}};
}

// A WMF record: its function and its parameters.
struct WmfRecord {
    int function;
    std::vector<int> params;
};

// A WMF of width x height logical units; placeable ones say that `unitsPerInch`
// units make an inch. `extra` records come after the quarters.
inline QByteArray QuarterWmf(int width, int height, bool placeable, int unitsPerInch = 96,
                             const std::vector<WmfRecord>& extra = {}) {
    MetafileBytes records;
    int largest = 0;
    const auto record = [&](int function, std::vector<int> params) {
        const int words = 3 + static_cast<int>(params.size());
        largest = std::max(largest, words);
        records.Long(static_cast<std::uint32_t>(words));
        records.Word(function);
        for (int p : params) records.Word(p);
    };
    record(0x020B, {0, 0});                 // SetWindowOrg(y, x)
    record(0x020C, {height, width});        // SetWindowExt(y, x)
    record(0x02FA, {5, 0, 0, 0, 0});        // CreatePenIndirect(PS_NULL): object 0
    record(0x012D, {0});                    // SelectObject(0)
    for (const Quarter& q : Quarters(width, height)) {
        const std::uint32_t c = ColorRef(q.colour);
        record(0x02FC, {0, static_cast<int>(c & 0xFFFF), static_cast<int>(c >> 16), 0});  // CreateBrushIndirect: 1
        record(0x012D, {1});
        record(0x041B, {q.bottom, q.right, q.top, q.left});  // Rectangle
        record(0x01F0, {1});                                  // DeleteObject(1)
    }
    for (const WmfRecord& r : extra) record(r.function, r.params);
    record(0x0000, {});  // end of the metafile

    MetafileBytes file;
    if (placeable) {
        MetafileBytes header;
        header.Long(0x9AC6CDD7);
        header.Word(0);
        for (int v : {0, 0, width, height}) header.Word(v);
        header.Word(unitsPerInch);
        header.Long(0);
        std::uint16_t sum = 0;
        for (qsizetype i = 0; i < header.Size(); i += 2)
            sum ^= static_cast<std::uint16_t>(static_cast<unsigned char>(header.Bytes()[i]) |
                                              (static_cast<unsigned char>(header.Bytes()[i + 1]) << 8));
        header.Word(sum);
        file.Append(header.Bytes());
    }
    file.Word(1);                                                         // in memory
    file.Word(9);                                                         // header words
    file.Word(0x0300);                                                    // version
    file.Long(static_cast<std::uint32_t>((18 + records.Size()) / 2));    // size in words
    file.Word(2);                                                         // objects
    file.Long(static_cast<std::uint32_t>(largest));
    file.Word(0);
    file.Append(records.Bytes());
    return file.Bytes();
}

// A WMF of 200 bytes that keeps libwmf busy for 8 seconds (a radius of 3000
// for 20): one ellipse twenty times larger than the picture, outlined by a
// pen 300 units wide.
inline QByteArray SlowWmf() {
    return QuarterWmf(100, 100, true, 96,
                      {{0x02FA, {0, 300, 0, 0, 0}},               // CreatePenIndirect: object 1
                       {0x012D, {1}},                             // SelectObject
                       {0x0418, {1000, 1000, -1000, -1000}}});   // Ellipse
}

// An EMF record: its type and its fields after the type and size.
struct EmfRecord {
    std::uint32_t type;
    std::vector<std::uint32_t> fields;
};

// An EMF whose frame is width x height pixels at 96 dots per inch; `extra`
// records come after the quarters, before the end record.
inline QByteArray QuarterEmf(int width, int height, const std::vector<EmfRecord>& extra = {}) {
    MetafileBytes records;
    int count = 1;  // the header
    const auto record = [&](std::uint32_t type, std::vector<std::uint32_t> params) {
        records.Long(type);
        records.Long(static_cast<std::uint32_t>(8 + 4 * params.size()));
        for (std::uint32_t p : params) records.Long(p);
        ++count;
    };
    record(37, {0x80000008});  // SelectObject(NULL_PEN)
    for (const Quarter& q : Quarters(width, height)) {
        record(39, {1, 0, ColorRef(q.colour), 0});  // CreateBrushIndirect: object 1, solid
        record(37, {1});
        record(43, {static_cast<std::uint32_t>(q.left), static_cast<std::uint32_t>(q.top),
                    static_cast<std::uint32_t>(q.right), static_cast<std::uint32_t>(q.bottom)});  // Rectangle
        record(40, {1});  // DeleteObject
    }
    for (const EmfRecord& r : extra) record(r.type, r.fields);
    record(14, {0, 16, 20});  // end of the metafile

    MetafileBytes header;
    header.Long(1);   // EMR_HEADER
    header.Long(88);  // its size
    for (int v : {0, 0, width - 1, height - 1}) header.Long(static_cast<std::uint32_t>(v));  // bounds, pixels
    for (int v : {0, 0, width * 2540 / 96, height * 2540 / 96})
        header.Long(static_cast<std::uint32_t>(v));  // frame, hundredths of a millimetre
    header.Long(0x464D4520);                          // " EMF"
    header.Long(0x10000);                             // version
    header.Long(static_cast<std::uint32_t>(88 + records.Size()));
    header.Long(static_cast<std::uint32_t>(count));
    header.Word(2);  // handles
    header.Word(0);
    for (std::uint32_t v : {0u, 0u, 0u, 1920u, 1080u, 508u, 286u}) header.Long(v);
    header.Append(records.Bytes());
    return header.Bytes();
}

}  // namespace vcltest
