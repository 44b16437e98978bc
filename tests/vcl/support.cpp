#include "support.h"

#include <QElapsedTimer>

#include <QApplication>
#include <QKeyEvent>
#include <QRadioButton>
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

void Click(QWidget* widget) {
    // A radio button reacts only on its indicator and text, not on the rest of
    // its width: it is clicked on the indicator.
    const QPoint where = qobject_cast<QRadioButton*>(widget) ? QPoint(7, widget->height() / 2) : widget->rect().center();
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, where);
}

void Type(QWidget* widget, const std::string& text) {
    // QTest maps only ASCII to keys; other characters arrive as the text of a
    // key event, as a keyboard layout delivers them.
    for (const QChar c : QString::fromStdString(text)) {
        if (c.unicode() < 128) {
            QTest::keyClick(widget, c.toLatin1());
        } else {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(widget, &press);
            QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(widget, &release);
        }
    }
}

void PressKey(QWidget* widget, int qtKey) { QTest::keyClick(widget, static_cast<Qt::Key>(qtKey)); }

void ProcessEvents() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
}

bool WaitForDrawing(const vcl::TPicture& picture) {
    QElapsedTimer waited;
    waited.start();
    while (picture.Pending() && waited.elapsed() < 20'000) QTest::qWait(10);
    ProcessEvents();  // the drawing's answer is delivered from the event loop
    return !picture.Pending();
}

QWidget* WidgetOf(const vcl::TControl& control) { return control.twin().widget; }

}  // namespace vcltest
