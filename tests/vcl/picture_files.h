#pragma once
// Picture files written at run time for the picture tests.

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QString>
#include <cstdlib>
#include <string>

namespace vcltest {

// The four quarters' colours of QuarterPicture, far enough apart that a lossy
// file and smooth scaling keep them recognisable.
inline const QColor kTopLeft{220, 30, 30};
inline const QColor kTopRight{30, 200, 30};
inline const QColor kBottomLeft{30, 30, 220};
inline const QColor kBottomRight{230, 220, 20};

inline QImage QuarterPicture(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    QPainter p(&image);
    const int w = width / 2, h = height / 2;
    p.fillRect(0, 0, w, h, kTopLeft);
    p.fillRect(w, 0, width - w, h, kTopRight);
    p.fillRect(0, h, w, height - h, kBottomLeft);
    p.fillRect(w, h, width - w, height - h, kBottomRight);
    return image;
}

// The colour QuarterPicture(width, height) has at (x, y).
inline QColor QuarterAt(int width, int height, int x, int y) {
    const bool right = x >= width / 2, bottom = y >= height / 2;
    return bottom ? (right ? kBottomRight : kBottomLeft) : (right ? kTopRight : kTopLeft);
}

// Writes `image` to `path` in `format` ("jpg", "bmp", "ico"); returns the path.
inline std::string WritePicture(const QImage& image, const QString& path, const char* format) {
    if (!image.save(path, format, 100)) return {};
    return path.toStdString();
}

// Whether `actual` is `expected` give or take what a JPEG file and scaling change.
inline ::testing::AssertionResult Near(QColor actual, QColor expected, int tolerance = 40) {
    if (std::abs(actual.red() - expected.red()) <= tolerance && std::abs(actual.green() - expected.green()) <= tolerance &&
        std::abs(actual.blue() - expected.blue()) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "colour " << actual.name().toStdString() << ", expected about "
                                         << expected.name().toStdString();
}

}  // namespace vcltest
