#pragma once
// Pictures: a graphic of some file format, and the picture that holds one and
// chooses the format by the file's extension.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "rtl/classes.h"

namespace vcl {

// The decoded pixels of a graphic, private to the layer.
struct GraphicImage;

// A picture file that cannot be read: unknown format, missing or damaged file.
// The message is Russian and names the file.
class EInvalidGraphic : public rtl::Exception {
public:
    using Exception::Exception;
};

class TGraphic : public rtl::TObject {
public:
    TGraphic() = default;
    TGraphic(const TGraphic&) = default;
    TGraphic& operator=(const TGraphic&) = default;

    bool Empty() const { return image_ == nullptr; }
    int Width() const;
    int Height() const;

    // Replaces the contents by the picture in the file. On any failure raises
    // the format's own error and leaves the graphic empty.
    virtual void LoadFromFile(const std::string& fileName) = 0;
    // A graphic of the same class sharing the same (immutable) pixels.
    virtual std::unique_ptr<TGraphic> Clone() const = 0;

    // Toolkit side: the pixels, null when empty.
    const std::shared_ptr<const GraphicImage>& Image() const { return image_; }

protected:
    void SetImage(std::shared_ptr<const GraphicImage> image) { image_ = std::move(image); }

private:
    std::shared_ptr<const GraphicImage> image_;
};

// A Windows bitmap (.bmp).
class TBitmap : public TGraphic {
public:
    void LoadFromFile(const std::string& fileName) override;
    std::unique_ptr<TGraphic> Clone() const override { return std::make_unique<TBitmap>(*this); }
};

// A Windows icon (.ico); the largest image of the file.
class TIcon : public TGraphic {
public:
    void LoadFromFile(const std::string& fileName) override;
    std::unique_ptr<TGraphic> Clone() const override { return std::make_unique<TIcon>(*this); }
};

// A Windows metafile: a placeable or standard WMF, or an EMF, whichever the
// file holds. It is drawn once, at its own size in pixels at 96 dots per inch
// (a standard WMF, which stores no size, at its extent with one logical unit
// to the pixel), on white. A file whose records run past its end or that the
// drawing library refuses raises EInvalidGraphic naming the file.
class TMetafile : public TGraphic {
public:
    void LoadFromFile(const std::string& fileName) override;
    std::unique_ptr<TGraphic> Clone() const override { return std::make_unique<TMetafile>(*this); }
};

// Holds one graphic of any registered format, or none.
class TPicture : public rtl::TObject {
public:
    TPicture();
    ~TPicture() override;
    TPicture(const TPicture&) = delete;
    TPicture& operator=(const TPicture&) = delete;

    // Chooses the format by the file's extension, regardless of letter case, and
    // loads the file. Raises EInvalidGraphic for an extension no format is
    // registered for, and the format's error for a file it cannot read; on any
    // failure the picture is left empty. OnChange runs in every case.
    void LoadFromFile(const std::string& fileName);
    // Takes a copy of the other's graphic (or none).
    void Assign(const TPicture& source);
    void Assign(const TGraphic& graphic);
    void Clear();

    bool Empty() const { return graphic_ == nullptr || graphic_->Empty(); }
    int Width() const { return graphic_ ? graphic_->Width() : 0; }
    int Height() const { return graphic_ ? graphic_->Height() : 0; }
    // The graphic held, nullptr when there is none.
    TGraphic* Graphic() const { return graphic_.get(); }

    // Raised after every change of the contents.
    TNotifyEvent OnChange;

    using GraphicFactory = std::function<std::unique_ptr<TGraphic>()>;
    struct FileFormat {
        std::string extension;  // lower case, without the dot
        std::string description;
        GraphicFactory factory;
    };
    // Makes files ending in `.extension` (any letter case, dot optional) load
    // through graphics made by `factory`; replaces an earlier registration.
    // "bmp", "ico", "wmf" and "emf" are registered from the start.
    static void RegisterFileFormat(const std::string& extension, const std::string& description,
                                   GraphicFactory factory);
    static std::vector<FileFormat> FileFormats();

private:
    void Changed();
    std::unique_ptr<TGraphic> graphic_;
};

}  // namespace vcl
