#pragma once
// Colours and fonts as the layouts store them.

#include <cstdint>
#include <string>

#include "rtl/classes.h"

namespace vcl {

// 0x00BBGGRR, as the stored layouts and the colour table write them, or a
// system colour (below).
using TColor = std::uint32_t;

constexpr TColor RGB(int r, int g, int b) {
    return static_cast<TColor>(r) | (static_cast<TColor>(g) << 8) | (static_cast<TColor>(b) << 16);
}
constexpr int GetRValue(TColor c) { return static_cast<int>(c & 0xFF); }
constexpr int GetGValue(TColor c) { return static_cast<int>((c >> 8) & 0xFF); }
constexpr int GetBValue(TColor c) { return static_cast<int>((c >> 16) & 0xFF); }

// The fixed colours: one value each, drawn as stored.
constexpr TColor clBlack = RGB(0, 0, 0);
constexpr TColor clWhite = RGB(255, 255, 255);
constexpr TColor clSkyBlue = RGB(166, 202, 240);

// The system colours: the number of a desktop colour (as the Windows colour
// indexes number them) marked by the top byte, not a value. Each is looked up
// in the platform's palette when drawn, so that a dark desktop theme gives
// light text on dark ground rather than the light theme's fixed values.
constexpr TColor clSystemColor = 0xFF000000;
constexpr TColor clScrollBar = clSystemColor | 0;
constexpr TColor clActiveCaption = clSystemColor | 2;
constexpr TColor clInactiveCaption = clSystemColor | 3;
constexpr TColor clMenu = clSystemColor | 4;
constexpr TColor clWindow = clSystemColor | 5;
constexpr TColor clMenuText = clSystemColor | 7;
constexpr TColor clWindowText = clSystemColor | 8;
constexpr TColor clCaptionText = clSystemColor | 9;
constexpr TColor clHighlight = clSystemColor | 13;
constexpr TColor clHighlightText = clSystemColor | 14;
constexpr TColor clBtnFace = clSystemColor | 15;
constexpr TColor clBtnShadow = clSystemColor | 16;
constexpr TColor clGrayText = clSystemColor | 17;
constexpr TColor clBtnText = clSystemColor | 18;
constexpr TColor clBtnHighlight = clSystemColor | 20;
constexpr TColor cl3DDkShadow = clSystemColor | 21;
constexpr TColor cl3DLight = clSystemColor | 22;
constexpr TColor clInfoText = clSystemColor | 23;
constexpr TColor clInfoBk = clSystemColor | 24;
constexpr TColor clGradientInactiveCaption = clSystemColor | 28;

constexpr bool IsSystemColor(TColor c) { return (c & clSystemColor) == clSystemColor; }
// The 0x00BBGGRR value a colour is drawn with now: a fixed colour as it is, a
// system colour as the platform's palette gives it.
TColor ColorToRGB(TColor c);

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
