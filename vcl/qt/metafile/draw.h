#pragma once
// The drawing libraries behind metafiles: libwmf draws a WMF, libemf2svg turns
// an EMF into SVG for Qt SVG to draw. Only the renderer process
// (torvinka-metafile-renderer) and the fuzz harness call these, and only on
// bytes that Check accepted: a crafted file can make either library run for
// minutes, take the machine's memory or read past its buffers, and
// libemf2svg calls FcFini(), which aborts a process whose fontconfig state is
// in use. EmfToSvg must therefore run before anything in the process uses
// fonts (QGuiApplication).

#include <QByteArray>
#include <QImage>
#include <QSize>

#include "vcl/qt/metafile/check.h"

namespace vcl::metafile {

// Draws a checked WMF at `size` (its own size when empty), on white. Raises
// EInvalidGraphic naming the file and libwmf's status when the library fails.
QImage DrawWmf(QByteArray& bytes, const Plan& plan, QSize size, const std::string& fileName);

// A checked EMF as an SVG document drawn at `size`. Raises EInvalidGraphic
// naming the file when libemf2svg fails.
QByteArray EmfToSvg(QByteArray& bytes, QSize size, const std::string& fileName);

// Draws an SVG document at `size`, on white as the picture box is where a
// metafile paints nothing. Raises EInvalidGraphic naming the file when Qt SVG
// cannot read it. Needs a QGuiApplication (text is drawn with its fonts).
QImage DrawSvg(const QByteArray& document, QSize size, const std::string& fileName);

}  // namespace vcl::metafile
