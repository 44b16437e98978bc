#include "vcl/snapshot.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QImage>
#include <QPainter>
#include <QPalette>

#include "vcl/dbctrls.h"
#include "vcl/forms.h"
#include "vcl/qt/twin.h"

namespace vcl {

namespace {

// Whether a picture box of the form is still being drawn (a metafile).
bool Drawing(const TForm& form) {
    for (int i = 0; i < form.ComponentCount(); ++i)
        if (const auto* box = dynamic_cast<const TDBImage*>(form.Components(i)); box && box->Picture().Pending())
            return true;
    return false;
}

}  // namespace

void SnapshotForm(const TForm& form, const std::string& pngPath) {
    // The picture is what the window will show: a metafile's drawing is
    // waited for (the renderer gives up within its deadline).
    QElapsedTimer waited;
    waited.start();
    while (Drawing(form) && waited.elapsed() < 10'000) {
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    QWidget* window = form.twin().widget;
    const bool wasVisible = window->isVisible();
    if (!wasVisible) {
        // Lay the window out as if shown, without showing or activating it.
        window->setAttribute(Qt::WA_DontShowOnScreen, true);
        window->show();
    }
    const QPixmap client = window->grab();
    if (!wasVisible) {
        window->hide();
        window->setAttribute(Qt::WA_DontShowOnScreen, false);
    }

    // In device pixels: at a scale factor of 2 the picture is twice as large
    // and as sharp as the screen shows it.
    const qreal ratio = window->devicePixelRatioF();
    QImage image((QSizeF(form.Width(), form.Height()) * ratio).toSize(), QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    image.fill(QColor(120, 150, 190));
    QPainter painter(&image);
    painter.fillRect(QRect(0, 0, form.Width(), FrameModel::TitleBar), QColor(60, 100, 160));
    painter.setPen(Qt::white);
    QFont titleFont = painter.font();
    titleFont.setPixelSize(12);
    painter.setFont(titleFont);
    painter.drawText(QRect(FrameModel::Border, 0, form.Width() - 2 * FrameModel::Border, FrameModel::TitleBar),
                     Qt::AlignVCenter | Qt::AlignLeft, Q(form.Caption()));
    painter.drawPixmap(FrameModel::Border, FrameModel::TitleBar, client);
    painter.end();
    if (!image.save(Q(pngPath), "PNG")) throw rtl::Exception("Не удалось записать снимок окна в «" + pngPath + "»");
}

void UseDarkPalette() {
    QPalette p = QApplication::palette();
    const std::pair<QPalette::ColorRole, QColor> roles[] = {
        {QPalette::Window, QColor(0x20, 0x20, 0x20)},     {QPalette::WindowText, QColor(0xe0, 0xe0, 0xe0)},
        {QPalette::Base, QColor(0x18, 0x18, 0x18)},       {QPalette::AlternateBase, QColor(0x28, 0x28, 0x28)},
        {QPalette::Text, QColor(0xe0, 0xe0, 0xe0)},       {QPalette::Button, QColor(0x30, 0x30, 0x30)},
        {QPalette::ButtonText, QColor(0xe0, 0xe0, 0xe0)}, {QPalette::Highlight, QColor(0x2f, 0x65, 0xca)},
        {QPalette::HighlightedText, QColor(0xff, 0xff, 0xff)}, {QPalette::Light, QColor(0x48, 0x48, 0x48)},
        {QPalette::Midlight, QColor(0x3c, 0x3c, 0x3c)},   {QPalette::Mid, QColor(0x28, 0x28, 0x28)},
        {QPalette::Dark, QColor(0x10, 0x10, 0x10)},       {QPalette::Shadow, QColor(0x00, 0x00, 0x00)}};
    for (const auto& [role, colour] : roles) {
        p.setColor(QPalette::Active, role, colour);
        p.setColor(QPalette::Inactive, role, colour);
    }
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, QColor(0x80, 0x80, 0x80));
    QApplication::setPalette(p);
    // The controls look their system colours up once the widgets have the palette.
    QApplication::processEvents();
}

}  // namespace vcl
