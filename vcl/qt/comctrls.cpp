/*
 * Keeps a progress bar's range and position in its own fields and copies each change to a Qt bar,
 * with the position held inside the range.
 */
#include "vcl/comctrls.h"

#include <QProgressBar>
#include <algorithm>

#include "vcl/qt/twin.h"

namespace vcl {

TProgressBar::TProgressBar(rtl::TComponent* owner) : TWinControl(owner) {
    auto* bar = new QProgressBar;
    bar->setTextVisible(false);
    bar->setRange(min_, max_);
    bar->setValue(position_);
    SetTwin(std::make_unique<Twin>(bar));
    SetTabStop(false);
}

void TProgressBar::SetRange(int min, int max) {
    min_ = min;
    // A maximum below the minimum is raised to it, because std::clamp needs ordered bounds:
    // SetRange(10, 5) gives 10 to 10, and a position of 3 then becomes 10.
    max_ = std::max(min, max);
    static_cast<QProgressBar*>(twin().widget.data())->setRange(min_, max_);
    SetPosition(position_);
}

void TProgressBar::SetPosition(int position) {
    position_ = std::clamp(position, min_, max_);
    auto* bar = static_cast<QProgressBar*>(twin().widget.data());
    bar->setValue(position_);
    // Drawn now: the caller may block the thread right after.
    if (bar->isVisible()) bar->repaint();
}

bool TProgressBar::ReadProperty(const std::string& name, const rtl::LayoutValue& value, rtl::LayoutReader& reader) {
    const std::string& n = Name();
    // Each bound is applied at once against the other's current value: with a maximum of 100,
    // reading Min 200 gives 200 to 200, and Max 500 then widens it.
    if (name == "Min") SetRange(rtl::LayoutInt(value, reader, n, name), max_);
    else if (name == "Max") SetRange(min_, rtl::LayoutInt(value, reader, n, name));
    else if (name == "Position") SetPosition(rtl::LayoutInt(value, reader, n, name));
    else return TWinControl::ReadProperty(name, value, reader);
    return true;
}

}  // namespace vcl
