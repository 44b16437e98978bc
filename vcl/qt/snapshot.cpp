#include "vcl/snapshot.h"

#include <QImage>
#include <QPainter>

#include "vcl/forms.h"
#include "vcl/qt/twin.h"

namespace vcl {

void SnapshotForm(const TForm& form, const std::string& pngPath) {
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

    QImage image(form.Width(), form.Height(), QImage::Format_RGB32);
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

}  // namespace vcl
