#include "support.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTest>

#include "vcl/qt/twin.h"

namespace vcltest {

LayoutSource::LayoutSource() {
    rtl::TComponent::SetLayoutLoader([this](const std::string& name) {
        auto it = layouts_.find(name);
        if (it == layouts_.end()) throw rtl::EComponentError("нет тестового макета «" + name + "»");
        return it->second;
    });
}

LayoutSource::~LayoutSource() { rtl::TComponent::SetLayoutLoader(nullptr); }

void LayoutSource::Add(const std::string& name, const std::string& json) {
    layouts_[name] = rtl::LayoutValue::parse(json);
}

MessageBoxes::MessageBoxes() {
    vcl::SetMessageBoxHook([this](const vcl::MessageBoxRequest& r) {
        shown.push_back(r);
        if (whileShown) whileShown(r);
        return vcl::TModalResult::mrOk;
    });
}

MessageBoxes::~MessageBoxes() { vcl::SetMessageBoxHook(nullptr); }

void Click(QWidget* widget) { QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, widget->rect().center()); }

void Type(QWidget* widget, const std::string& text) { QTest::keyClicks(widget, QString::fromStdString(text)); }

void PressKey(QWidget* widget, int qtKey) { QTest::keyClick(widget, static_cast<Qt::Key>(qtKey)); }

void ProcessEvents() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
}

QWidget* WidgetOf(const vcl::TControl& control) { return control.twin().widget; }

}  // namespace vcltest
