#pragma once
// The pixels behind a TGraphic. Only the layer's own sources include this header.

#include <QImage>
#include <functional>

#include "rtl/files.h"
#include "vcl/pictures.h"

namespace vcl {

struct GraphicImage {
    QImage image;
    // For a picture drawn from a description (a metafile) rather than stored
    // as pixels: draws it afresh at another size. Empty for stored pixels; a
    // null image when drawing fails, and the pixels are then scaled instead.
    std::function<QImage(QSize)> drawAt;
};

// Opens the file a graphic is loaded from: a regular file only, never
// blocking, and beneath source.folder when one is given. Raises
// EInvalidGraphic naming the file.
rtl::UniqueFd OpenGraphicFile(const TGraphicSource& source);

}  // namespace vcl
