#pragma once
// The pixels behind a TGraphic. Only the layer's own sources include this header.

#include <QImage>

#include "vcl/pictures.h"

namespace vcl {

struct GraphicImage {
    QImage image;
};

}  // namespace vcl
