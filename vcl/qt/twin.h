#pragma once
// The toolkit side of a control: the widget that draws it. Only the layer's own
// sources include this header.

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

QColor ToQColor(TColor c);
QFont ToQFont(const TFont& f);

// The control whose twin is `widget`, or nullptr.
TControl* ControlOf(const QWidget* widget);
void BindControl(QWidget* widget, TControl* control);

}  // namespace vcl
