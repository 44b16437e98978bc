#pragma once
// Buttons that show a picture.

#include <string>

#include "vcl/stdctrls.h"

namespace vcl {

// A push button showing a glyph (and its caption, which the stored layouts
// leave empty).
class TBitBtn : public TButton {
public:
    explicit TBitBtn(rtl::TComponent* owner);

    const std::string& Glyph() const { return glyph_; }
    // `name` is a picture among the program's glyph resources ("broom.png" is
    // ":/glyphs/broom.png"), or a resource or file path of its own (":/...",
    // "/..."). Raises EInvalidGraphic naming the button and the picture when it
    // cannot be read; the button then shows no glyph.
    void SetGlyph(const std::string& name);

    // Layout properties: Glyph, and those of TButton.
    bool ReadProperty(const std::string& name, const rtl::LayoutValue& value, rtl::LayoutReader& reader) override;

private:
    std::string glyph_;
};

}  // namespace vcl
