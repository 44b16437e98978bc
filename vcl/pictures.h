#pragma once
// Pictures: a graphic of some file format, and the picture that holds one and
// chooses the format by the file's extension.

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "rtl/classes.h"

namespace vcl {

// The decoded pixels of a graphic, private to the layer.
struct GraphicImage;

// A size in device pixels (the screen's own, HiDPI scaling included).
struct TDrawSize {
    int width = 0;
    int height = 0;
    bool Empty() const { return width <= 0 || height <= 0; }
};

// What a load reads and how its graphic will be shown.
struct TGraphicSource {
    std::string fileName;
    // When not empty, fileName lies in this folder and must not leave it,
    // through ".." or links; a link that stays inside works.
    std::string folder;
    // The size the graphic will be drawn stretched to; empty when it will be
    // drawn at its own size. A format that can decode reduced may then keep
    // only pixels that cover this size.
    TDrawSize drawn;
    // The graphic is not on the screen (its control is hidden), and may never
    // be. A format that can find every error of a file without making its
    // pixels may then raise the load's errors at once and make the pixels at
    // their first use (TGraphic::Image).
    bool offScreen = false;
};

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

    bool Empty() const { return image_ == nullptr && !later_; }
    // The picture's own size, whatever size its pixels are kept at.
    int Width() const { return width_; }
    int Height() const { return height_; }

    // Replaces the contents by the picture in the file. On any failure raises
    // the format's own error and leaves the graphic empty.
    void LoadFromFile(const std::string& fileName) { Load(TGraphicSource{fileName, {}, {}, false}); }
    virtual void Load(const TGraphicSource& source) = 0;
    // As Load, except that a format drawn in the background (a metafile) may
    // return before its pixels are there: the graphic is then Empty() and
    // Pending() until `finished` runs, later, from the event loop, with null
    // once the pixels are in, or with the failure (the graphic then stays
    // empty). `finished` runs again, with null, whenever the graphic has
    // been drawn afresh for another size (ImageFor). It never runs once the
    // graphic is destroyed. Failures found before the drawing starts (a
    // missing or damaged file) are raised here as by Load.
    virtual void LoadInBackground(const TGraphicSource& source, std::function<void(std::exception_ptr)> finished) {
        (void)finished;
        Load(source);
    }
    // Whether a drawing of this graphic is in flight.
    virtual bool Pending() const { return false; }
    // A graphic of the same class sharing the same (immutable) pixels.
    virtual std::unique_ptr<TGraphic> Clone() const = 0;

    // Toolkit side: the pixels as loaded, null when empty; reduced when the
    // load was told a draw size (never smaller than that size). Pixels a load
    // left for later (TGraphicSource::offScreen) are made here, at the first
    // ask.
    const std::shared_ptr<const GraphicImage>& Image() const;
    // Toolkit side: pixels to draw at `drawn` (empty: at the own size), at
    // least that large unless the picture itself is smaller. The full pixels
    // are decoded here, once, when a reduced load does not cover `drawn`.
    virtual std::shared_ptr<const GraphicImage> ImageFor(TDrawSize drawn) const;

protected:
    // The pixels and the picture's own size (that of the pixels when 0 × 0).
    void SetImage(std::shared_ptr<const GraphicImage> image, int width = 0, int height = 0);
    // A picture of its own size `width` × `height`, whose pixels Develop
    // makes when they are first asked for.
    void SetImageLater(int width, int height);
    // The pixels SetImageLater left to make; never null.
    virtual std::shared_ptr<const GraphicImage> Develop() const;

private:
    mutable std::shared_ptr<const GraphicImage> image_;
    mutable bool later_ = false;
    int width_ = 0;
    int height_ = 0;
};

// A Windows bitmap (.bmp).
class TBitmap : public TGraphic {
public:
    void Load(const TGraphicSource& source) override;
    std::unique_ptr<TGraphic> Clone() const override { return std::make_unique<TBitmap>(*this); }
};

// A Windows icon (.ico); the largest image of the file.
class TIcon : public TGraphic {
public:
    void Load(const TGraphicSource& source) override;
    std::unique_ptr<TGraphic> Clone() const override { return std::make_unique<TIcon>(*this); }
};

// A Windows metafile: a placeable or standard WMF, or an EMF, whichever the
// file holds. Its own size is in pixels at 96 dots per inch (a standard WMF,
// which stores no size, at its extent with one logical unit to the pixel); it
// is drawn on white, at the size it is drawn stretched to or at its own, by
// a renderer process within a budget of time and memory. A file whose
// header or records do not fit its size raises EInvalidGraphic naming the
// file before any drawing starts; a drawing that the library refuses, that
// runs past the deadline or that breaks the renderer fails with
// EInvalidGraphic naming the file. Load waits for the drawing, up to the
// deadline; LoadInBackground (what TPicture uses) does not.
class TMetafile : public TGraphic {
public:
    TMetafile();
    ~TMetafile() override;
    TMetafile(const TMetafile&) = default;
    TMetafile& operator=(const TMetafile&) = default;
    void Load(const TGraphicSource& source) override;
    void LoadInBackground(const TGraphicSource& source, std::function<void(std::exception_ptr)> finished) override;
    bool Pending() const override;
    std::unique_ptr<TGraphic> Clone() const override;
    // Starts drawing the picture afresh at `drawn` when its pixels have
    // another size, and returns the pixels there are meanwhile.
    std::shared_ptr<const GraphicImage> ImageFor(TDrawSize drawn) const override;

private:
    struct State;
    void Start(const TGraphicSource& source);
    void Drawn(State& state);
    std::shared_ptr<State> state_;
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
    // A metafile is drawn in the background (TGraphic::LoadInBackground): the
    // picture is Pending() and empty until its pixels arrive, and OnChange
    // runs again then. A drawing that fails then empties the picture and goes
    // to the application's exception display; one whose picture was replaced
    // or cleared meanwhile is dropped.
    // With a `folder`, the file lies in it and must not leave it (see
    // TGraphicSource). Only a regular file is read: a named pipe, a device or
    // a folder is refused without waiting on it.
    void LoadFromFile(const std::string& fileName, const std::string& folder = {});
    // Takes a copy of the other's graphic (or none).
    void Assign(const TPicture& source);
    void Assign(const TGraphic& graphic);
    void Clear();

    bool Empty() const { return graphic_ == nullptr || graphic_->Empty(); }
    // Whether the graphic is still being drawn (see LoadFromFile).
    bool Pending() const { return graphic_ != nullptr && graphic_->Pending(); }
    int Width() const { return graphic_ ? graphic_->Width() : 0; }
    int Height() const { return graphic_ ? graphic_->Height() : 0; }
    // The graphic held, nullptr when there is none.
    TGraphic* Graphic() const { return graphic_.get(); }

    // Raised after every change of the contents.
    TNotifyEvent OnChange;
    // Asked by every load: the size the picture will be drawn stretched to,
    // or an empty size when it will be drawn at its own size. Set by the
    // control that shows the picture; unset, loads keep the full pixels.
    std::function<TDrawSize()> OnDrawSize;
    // Asked by every load: whether the picture is off the screen now, so that
    // its pixels may wait for their first use (TGraphicSource::offScreen).
    // Set by the control that shows the picture; unset, loads make them.
    std::function<bool()> OnOffScreen;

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
    void Drawn(const TGraphic* graphic, std::exception_ptr error);
    std::unique_ptr<TGraphic> graphic_;
};

}  // namespace vcl
