#pragma once
// Colours and fonts as the layouts store them.

#include <cstdint>
#include <string>

#include "rtl/classes.h"

namespace vcl {

// 0x00BBGGRR, as the stored layouts and the colour table write them.
using TColor = std::uint32_t;

constexpr TColor RGB(int r, int g, int b) {
    return static_cast<TColor>(r) | (static_cast<TColor>(g) << 8) | (static_cast<TColor>(b) << 16);
}
constexpr int GetRValue(TColor c) { return static_cast<int>(c & 0xFF); }
constexpr int GetGValue(TColor c) { return static_cast<int>((c >> 8) & 0xFF); }
constexpr int GetBValue(TColor c) { return static_cast<int>((c >> 16) & 0xFF); }

// The named colours, each with one fixed value (system colours as a default
// light desktop paints them).
constexpr TColor clBlack = RGB(0, 0, 0);
constexpr TColor clWhite = RGB(255, 255, 255);
constexpr TColor clWindowText = RGB(0, 0, 0);
constexpr TColor clWindow = RGB(255, 255, 255);
constexpr TColor clBtnFace = RGB(240, 240, 240);
constexpr TColor clSkyBlue = RGB(166, 202, 240);
constexpr TColor clGradientInactiveCaption = RGB(215, 228, 242);

// The colour called `name` ("clSkyBlue", or "$00BBGGRR"); false for an unknown name.
bool ColorFromName(const std::string& name, TColor& color);

struct TFont {
    std::string Name = "MS Sans Serif";
    // Negative: the height of the characters in pixels; positive: the cell height.
    int Height = -11;
    bool Bold = false;
    bool Italic = false;
    std::string Charset = "DEFAULT_CHARSET";
    TColor Color = clWindowText;

    // Reads {"Name", "Height", "Style": ["fsBold"], "Charset", "Color"}, stored
    // as `property` of `component`.
    void Read(const rtl::LayoutValue& value, rtl::LayoutReader& reader, const rtl::TComponent& component,
              const std::string& property = "Font");
    int PixelHeight() const { return Height < 0 ? -Height : Height; }
};

}  // namespace vcl
