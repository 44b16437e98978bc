#include "vcl/graphics.h"

#include <QColor>
#include <QFont>
#include <array>
#include <utility>

#include "vcl/qt/twin.h"

namespace vcl {

namespace {

struct NamedColor {
    const char* name;
    TColor color;
};

constexpr std::array kColors{
    NamedColor{"clBlack", clBlack},
    NamedColor{"clWhite", clWhite},
    NamedColor{"clWindowText", clWindowText},
    NamedColor{"clWindow", clWindow},
    NamedColor{"clBtnFace", clBtnFace},
    NamedColor{"clSkyBlue", clSkyBlue},
    NamedColor{"clGradientInactiveCaption", clGradientInactiveCaption},
};

}  // namespace

bool ColorFromName(const std::string& name, TColor& color) {
    for (const auto& entry : kColors)
        if (name == entry.name) return color = entry.color, true;
    if (name.size() == 9 && name[0] == '$') {
        try {
            std::size_t used = 0;
            unsigned long value = std::stoul(name.substr(1), &used, 16);
            if (used == 8) return color = static_cast<TColor>(value & 0xFFFFFF), true;
        } catch (const std::exception&) {
        }
    }
    return false;
}

void TFont::Read(const rtl::LayoutValue& value, rtl::LayoutReader& reader, const rtl::TComponent& owner,
                 const std::string& property) {
    const std::string& component = owner.Name();
    if (!value.is_object()) reader.Fail(component, "свойство «" + property + "» должно быть объектом");
    for (auto it = value.begin(); it != value.end(); ++it) {
        const std::string key = property + "." + it.key();
        if (it.key() == "Name") {
            Name = rtl::LayoutString(it.value(), reader, component, key);
        } else if (it.key() == "Height") {
            Height = rtl::LayoutInt(it.value(), reader, component, key);
        } else if (it.key() == "Charset") {
            // Text is Unicode throughout: the character set picks no code page.
            Charset = rtl::LayoutString(it.value(), reader, component, key);
            reader.CheckFixed(owner, key, it.value());
        } else if (it.key() == "Color") {
            if (!ColorFromName(rtl::LayoutString(it.value(), reader, component, key), Color))
                reader.Fail(component, "неизвестный цвет шрифта «" + it.value().get<std::string>() + "»");
        } else if (it.key() == "Style") {
            if (!it.value().is_array()) reader.Fail(component, "свойство «" + key + "» должно быть списком");
            Bold = Italic = false;
            for (const auto& style : it.value()) {
                if (style == "fsBold") Bold = true;
                else if (style == "fsItalic") Italic = true;
                else reader.Fail(component, "неизвестный стиль шрифта " + style.dump());
            }
        } else {
            reader.Fail(component, "неизвестное свойство шрифта «" + it.key() + "»");
        }
    }
}

QColor ToQColor(TColor c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }

QFont ToQFont(const TFont& f) {
    // The family is asked for by name; fontconfig substitutes an installed face
    // with Cyrillic when the stored one ("Taurus", "MS Sans Serif") is missing.
    QFont font(Q(f.Name));
    font.setPixelSize(f.PixelHeight() > 0 ? f.PixelHeight() : 11);
    font.setBold(f.Bold);
    font.setItalic(f.Italic);
    return font;
}

}  // namespace vcl
