/*
 * Puts a picture on a push button, from code or from a stored layout, and reports one that cannot
 * be decoded as EInvalidGraphic or, during layout reading, through the reader.
 */
#include "vcl/buttons.h"

#include <QImageReader>
#include <QPushButton>

#include "vcl/pictures.h"
#include "vcl/qt/twin.h"

namespace vcl {

TBitBtn::TBitBtn(rtl::TComponent* owner) : TButton(owner) {}

void TBitBtn::SetGlyph(const std::string& name) {
    auto* button = static_cast<QPushButton*>(twin().widget.data());
    // Cleared before loading, so a picture that fails to load leaves no glyph and an empty name
    // rather than the old pair.
    glyph_.clear();
    button->setIcon(QIcon());
    if (name.empty()) return;
    // «ok.png» becomes «:/glyphs/ok.png»; a name starting with a colon or slash is taken as a full
    // path.
    const QString path = name.front() == ':' || name.front() == '/' ? Q(name) : QStringLiteral(":/glyphs/") + Q(name);
    QImageReader reader(path);
    const QImage image = reader.read();
    if (image.isNull())
        throw EInvalidGraphic("Рисунок «" + name + "» кнопки «" + Name() + "» не прочитан (" + U(path) +
                              "): " + U(reader.errorString()));
    glyph_ = name;
    button->setIcon(QIcon(QPixmap::fromImage(image)));
    button->setIconSize(image.size());
}

bool TBitBtn::ReadProperty(const std::string& name, const rtl::LayoutValue& value, rtl::LayoutReader& reader) {
    if (name == "Glyph") {
        try {
            SetGlyph(rtl::LayoutString(value, reader, Name(), name));
        } catch (const EInvalidGraphic& e) {
            reader.Fail(Name(), e.Message());
        }
        return true;
    }
    return TButton::ReadProperty(name, value, reader);
}

}  // namespace vcl
