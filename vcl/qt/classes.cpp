// Registration of the layer's component classes and the window layouts stored
// as resources.

#include <QFile>

#include "vcl/comctrls.h"
#include "vcl/forms.h"
#include "vcl/menus.h"
#include "vcl/qt/twin.h"
#include "vcl/registry.h"
#include "vcl/stdctrls.h"

namespace vcl {

void RegisterFixedProperties();  // fixedproperties.cpp

// Runs from TApplication::Initialize before the layout loader is set, so the classes are
// registered by the time a layout is read through it.
void RegisterClasses() {
    RegisterFixedProperties();
    rtl::RegisterComponentClass<TLabel>("TLabel");
    rtl::RegisterComponentClass<TButton>("TButton");
    rtl::RegisterComponentClass<TRadioButton>("TRadioButton");
    rtl::RegisterComponentClass<TEdit>("TEdit");
    rtl::RegisterComponentClass<TComboBox>("TComboBox");
    rtl::RegisterComponentClass<TProgressBar>("TProgressBar");
    rtl::RegisterComponentClass<TMainMenu>("TMainMenu");
    rtl::RegisterComponentClass<TMenuItem>("TMenuItem");
    RegisterDataClasses();
}

// Installed as the layout loader by TApplication::Initialize. The name becomes a resource path,
// «Main» giving «:/layouts/Main.json», and a missing file and a malformed one both end in
// EComponentError.
rtl::LayoutValue LoadLayoutResource(const std::string& name) {
    QFile file(QStringLiteral(":/layouts/%1.json").arg(Q(name)));
    if (!file.open(QIODevice::ReadOnly))
        throw rtl::EComponentError("Макет окна «" + name + "» не найден среди ресурсов программы");
    const QByteArray bytes = file.readAll();
    try {
        return rtl::LayoutValue::parse(bytes.constData(), bytes.constData() + bytes.size());
    } catch (const std::exception& e) {
        // The parser's exception is replaced by one that names the layout; the parser's own text
        // is kept at the end.
        throw rtl::EComponentError("Макет окна «" + name + "» повреждён: " + e.what());
    }
}

}  // namespace vcl
