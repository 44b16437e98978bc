#include "vcl/graphics.h"

#include <QColor>
#include <QFont>
#include <QFontDatabase>
#include <QHash>
#include <QGuiApplication>
#include <QPalette>
#include <array>
#include <cmath>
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
    NamedColor{"clSkyBlue", clSkyBlue},
    NamedColor{"clScrollBar", clScrollBar},
    NamedColor{"clActiveCaption", clActiveCaption},
    NamedColor{"clInactiveCaption", clInactiveCaption},
    NamedColor{"clMenu", clMenu},
    NamedColor{"clWindow", clWindow},
    NamedColor{"clMenuText", clMenuText},
    NamedColor{"clWindowText", clWindowText},
    NamedColor{"clCaptionText", clCaptionText},
    NamedColor{"clHighlight", clHighlight},
    NamedColor{"clHighlightText", clHighlightText},
    NamedColor{"clBtnFace", clBtnFace},
    NamedColor{"clBtnShadow", clBtnShadow},
    NamedColor{"clGrayText", clGrayText},
    NamedColor{"clBtnText", clBtnText},
    NamedColor{"clBtnHighlight", clBtnHighlight},
    NamedColor{"cl3DDkShadow", cl3DDkShadow},
    NamedColor{"cl3DLight", cl3DLight},
    NamedColor{"clInfoText", clInfoText},
    NamedColor{"clInfoBk", clInfoBk},
    NamedColor{"clGradientInactiveCaption", clGradientInactiveCaption},
};

// `a` moved by `share` (0 to 1) towards `b`.
QColor Blend(const QColor& a, const QColor& b, double share) {
    const auto mix = [share](int x, int y) { return static_cast<int>(std::lround(x + (y - x) * share)); };
    return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()));
}

// WCAG's relative luminance of an sRGB colour.
double Luminance(const QColor& c) {
    const auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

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
                // Compared as a string: the JSON library's own comparison
                // with a literal trips GCC 12's -Warray-bounds at -O3.
                const std::string* name = style.is_string() ? &style.get_ref<const std::string&>() : nullptr;
                if (name && *name == "fsBold") Bold = true;
                else if (name && *name == "fsItalic") Italic = true;
                else reader.Fail(component, "неизвестный стиль шрифта " + style.dump());
            }
        } else {
            reader.Fail(component, "неизвестное свойство шрифта «" + it.key() + "»");
        }
    }
}

QColor SystemColor(TColor c, QPalette::ColorGroup group) {
    // Before the toolkit starts there is no palette: a light desktop's values.
    const QPalette palette = qGuiApp ? QGuiApplication::palette() : QPalette(QColor(240, 240, 240));
    const auto role = [&](QPalette::ColorRole r) { return palette.color(group, r); };
    switch (c) {
        case clScrollBar: return role(QPalette::Mid);
        case clActiveCaption:
        case clHighlight: return role(QPalette::Highlight);
        case clInactiveCaption: return role(QPalette::Mid);
        case clMenu:
        case clBtnFace: return role(QPalette::Window);
        case clWindow: return role(QPalette::Base);
        case clMenuText: return role(QPalette::WindowText);
        case clWindowText: return role(QPalette::Text);
        case clCaptionText:
        case clHighlightText: return role(QPalette::HighlightedText);
        case clBtnShadow: return role(QPalette::Dark);
        case clGrayText: return palette.color(QPalette::Disabled, QPalette::WindowText);
        case clBtnText: return role(QPalette::ButtonText);
        case clBtnHighlight: return role(QPalette::Light);
        case cl3DDkShadow: return role(QPalette::Shadow);
        case cl3DLight: return role(QPalette::Midlight);
        case clInfoText: return role(QPalette::ToolTipText);
        case clInfoBk: return role(QPalette::ToolTipBase);
        // The ground of a window's inactive title fading out: the window's
        // own ground tinged with the selection colour.
        case clGradientInactiveCaption: return Blend(role(QPalette::Base), role(QPalette::Highlight), 0.2);
        default: return role(QPalette::Window);
    }
}

QColor ToQColor(TColor c) {
    if (IsSystemColor(c)) return SystemColor(c, QPalette::Active);
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

TColor ColorToRGB(TColor c) {
    const QColor q = ToQColor(c);
    return RGB(q.red(), q.green(), q.blue());
}

double ContrastRatio(const QColor& a, const QColor& b) {
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor ReadableOn(const QColor& text, const QColor& background) {
    if (ContrastRatio(text, background) >= kReadableContrast) return text;
    const QColor black(0, 0, 0), white(255, 255, 255);
    return ContrastRatio(black, background) >= ContrastRatio(white, background) ? black : white;
}

void SetTextColour(QPalette& p, TColor font, TColor ground) {
    constexpr QPalette::ColorGroup groups[] = {QPalette::Active, QPalette::Inactive, QPalette::Disabled};
    constexpr QPalette::ColorRole roles[] = {QPalette::WindowText, QPalette::Text, QPalette::ButtonText};
    // The desktop's text colours keep each role's own shade, greyed text of a
    // disabled control included; any other colour is the same for all.
    const bool desktopText = font == clWindowText || font == clBtnText;
    const QPalette system = qGuiApp ? QGuiApplication::palette() : QPalette();
    for (const QPalette::ColorGroup g : groups)
        for (const QPalette::ColorRole r : roles)
            p.setColor(g, r, desktopText         ? system.color(g, r)
                          : IsSystemColor(font) ? SystemColor(font, g)
                                                : ToQColor(font));
    // Selected text is the palette's, on the palette's selection, as the
    // desktop draws it everywhere else.
    for (const QPalette::ColorGroup g : groups)
        p.setColor(g, QPalette::HighlightedText, system.color(g, QPalette::HighlightedText));

    // A stored fixed colour was chosen for the light desktop the layouts were
    // drawn on: where one meets another colour, as the text or as its ground,
    // the text must still read, and gives way to black or white. Two colours
    // of the platform's palette are drawn as the palette pairs them.
    // Disabled text is meant to stand back and is left as it is.
    const bool fixedText = !IsSystemColor(font);
    const bool fixedGround = !IsSystemColor(ground);
    const QColor groundColour = ToQColor(ground);
    constexpr std::pair<QPalette::ColorRole, QPalette::ColorRole> pairs[] = {
        {QPalette::WindowText, QPalette::Window}, {QPalette::Text, QPalette::Base}, {QPalette::ButtonText, QPalette::Button}};
    for (const QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive})
        for (const auto& [text, under] : pairs)
            if (fixedText || (fixedGround && p.color(g, under) == groundColour))
                p.setColor(g, text, ReadableOn(p.color(g, text), p.color(g, under)));
}

namespace {

// The faces the stored layouts name are Windows faces, as a rule not installed
// here; each is drawn with the first installed of these faces with Cyrillic,
// which come closest in width.
struct StoredFace {
    const char* name;
    std::array<const char*, 2> drawnWith;  // nullptr ends the list
};
constexpr StoredFace kStoredFaces[] = {
    {"Taurus", {"DejaVu Sans Condensed", "DejaVu Sans"}},
    {"MS Sans Serif", {"DejaVu Sans", nullptr}},
    {"Segoe Print", {"DejaVu Sans", nullptr}},
};

// The installed family a face name is drawn with: the name itself when it is
// installed; for a stored face, the first of its faces above that is; else
// the name, which leaves the choice to fontconfig (with the faces above as
// the substitutes it tries first). Whether a face is installed is looked up
// in the toolkit's list of families, read once: QFontDatabase::hasFamily has
// fontconfig resolve the name as an alias each time (a match of its own per
// face, some 5 M instructions), and fontconfig's search for fallbacks of a
// missing face costs more at start-up than laying out all three windows.
QString InstalledFamily(const QString& name) {
    static QHash<QString, QString> resolved;
    const auto known = resolved.constFind(name);
    if (known != resolved.constEnd()) return *known;
    static const QStringList installed = QFontDatabase::families();
    QString family = name;
    if (!installed.contains(name, Qt::CaseInsensitive))
        for (const StoredFace& face : kStoredFaces)
            if (name.compare(QLatin1String(face.name), Qt::CaseInsensitive) == 0)
                for (const char* drawn : face.drawnWith)
                    if (drawn && installed.contains(QLatin1String(drawn), Qt::CaseInsensitive)) {
                        family = QLatin1String(drawn);
                        break;
                    }
    resolved.insert(name, family);
    return family;
}

}  // namespace

void SubstituteStoredFaces() {
    for (const StoredFace& face : kStoredFaces) {
        QStringList substitutes;
        for (const char* drawn : face.drawnWith)
            if (drawn) substitutes << QLatin1String(drawn);
        QFont::insertSubstitutions(QLatin1String(face.name), substitutes);
    }
}

QFont ToQFont(const TFont& f) {
    // The stored faces ("Taurus", "MS Sans Serif") are Windows faces; an
    // installed one with Cyrillic stands in for a missing one.
    QFont font(InstalledFamily(Q(f.Name)));
    font.setPixelSize(f.PixelHeight() > 0 ? f.PixelHeight() : 11);
    font.setBold(f.Bold);
    font.setItalic(f.Italic);
    return font;
}

}  // namespace vcl
