#pragma once
// JPEG pictures, registered with TPicture for ".jpg" and ".jpeg".

#include "vcl/pictures.h"

namespace vcl {

// A JPEG picture decoded at full size. Errors are the decoder's own
// (jpeg::EJPEGError, EJPEGFileError, EJPEGSizeError from jpeg/decoder.h) and
// reach the caller unchanged.
class TJPEGImage : public TGraphic {
public:
    void LoadFromFile(const std::string& fileName) override;
    std::unique_ptr<TGraphic> Clone() const override { return std::make_unique<TJPEGImage>(*this); }
};

}  // namespace vcl
