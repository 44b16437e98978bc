#pragma once
// The pixels behind a TGraphic. Only the layer's own sources include this header.

#include <QImage>

#include "rtl/files.h"
#include "vcl/pictures.h"

namespace vcl {

struct GraphicImage {
    QImage image;
};

// Opens the file a graphic is loaded from: a regular file only, never
// blocking, and beneath source.folder when one is given. Raises
// EInvalidGraphic naming the file.
rtl::UniqueFd OpenGraphicFile(const TGraphicSource& source);

}  // namespace vcl
