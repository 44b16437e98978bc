#pragma once
// The pixels behind a TGraphic. Only the layer's own sources include this header.

#include <QImage>
#include <functional>

#include "vcl/pictures.h"

namespace vcl {

struct GraphicImage {
    QImage image;
    // For a picture drawn from a description (a metafile) rather than stored
    // as pixels: draws it afresh at another size. Empty for stored pixels; a
    // null image when drawing fails, and the pixels are then scaled instead.
    std::function<QImage(QSize)> drawAt;
};

}  // namespace vcl
