#pragma once
// The toolkit side of a control: the widget that draws it. Only the layer's own
// sources include this header.

#include <QPalette>
#include <QPointer>
#include <QWidget>

#include "vcl/controls.h"

namespace vcl {

struct Twin {
    explicit Twin(QWidget* w) : widget(w) {}
    virtual ~Twin() {
        // A parent widget deletes its children; the pointer is then already null.
        delete widget.data();
    }
    // The widget that holds child controls (a window's client area).
    virtual QWidget* Container() { return widget; }

    QPointer<QWidget> widget;
};

// Converts between the layer's UTF-8 text and the toolkit's.
inline QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
inline std::string U(const QString& s) { return s.toStdString(); }

// A fixed colour as stored; a system colour as the platform's palette gives it now.
QColor ToQColor(TColor c);
QColor SystemColor(TColor c, QPalette::ColorGroup group);

// WCAG's contrast ratio of two colours (1 to 21), and the least that text on
// its ground must keep.
double ContrastRatio(const QColor& a, const QColor& b);
constexpr double kReadableContrast = 4.5;
// `text` when it reads on `background`; otherwise black or white, whichever
// reads better: a stored fixed ground keeps its colour, the text gives way.
QColor ReadableOn(const QColor& text, const QColor& background);
// Gives the palette's three text roles the font colour `font`, and selected
// text the platform's. Where `font` or `ground` (the stored colour of the
// roles that hold it) is a fixed colour, each text role is kept readable on
// its ground role (WindowText on Window, Text on Base, ButtonText on Button),
// in the active and inactive groups; colours that both come from the
// platform's palette stay as it gives them.
void SetTextColour(QPalette& p, TColor font, TColor ground);
QFont ToQFont(const TFont& f);
// Registers, with the toolkit, the installed faces that stand in for the
// stored ones (the faces ToQFont draws them with), as fontconfig's first
// substitutes for them.
void SubstituteStoredFaces();

// The control whose twin is `widget`, or nullptr.
TControl* ControlOf(const QWidget* widget);
void BindControl(QWidget* widget, TControl* control);
// Gives `control` the focus when its hidden window is next shown.
void FocusWhenShown(QWidget* control);

}  // namespace vcl
