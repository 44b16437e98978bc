/*
 * Ties each control to the Qt widget that draws it, its twin. The control's fields hold the
 * requested bounds, flags, font and colours, and the setters copy them to the widget, so they can
 * be applied again after a change of parent or of the desktop's palette. SetTwin has to run before
 * the setters, which use the widget unchecked. While a layout is read, an inherited font is only
 * marked as pending, and PropertiesRead applies it. Property names are tried in the most derived
 * class first and handed down to the base.
 */
#include "vcl/controls.h"

#include <utility>
#include <QFont>
#include <QApplication>
#include <QPalette>

#include "vcl/forms.h"
#include "vcl/qt/twin.h"

namespace vcl {

namespace {
constexpr const char* kControlProperty = "vclControl";
}

// Climbs from the widget to the nearest ancestor bound to a control, so a click on an inner part
// of a composite widget still finds its control. Null when nothing up to the window is bound.
TControl* ControlOf(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        QVariant v = w->property(kControlProperty);
        if (v.isValid()) return static_cast<TControl*>(v.value<void*>());
    }
    return nullptr;
}

void BindControl(QWidget* widget, TControl* control) {
    // The pointer is stored as void* made from TControl*; ControlOf must cast back to that same
    // type, since a derived class may have another address.
    widget->setProperty(kControlProperty, QVariant::fromValue(static_cast<void*>(control)));
}

TControl::TControl(rtl::TComponent* owner) : TComponent(owner) {}

TControl::~TControl() = default;

void TControl::SetTwin(std::unique_ptr<Twin> twin) {
    twin_ = std::move(twin);
    BindControl(twin_->widget, this);
    twin_->widget->setAutoFillBackground(false);
}

void TControl::SetName(const std::string& name) {
    TComponent::SetName(name);
    twin_->widget->setObjectName(Q(name));
}

void TControl::SetParent(TWinControl* parent) {
    parent_ = parent;
    QWidget* w = twin_->widget;
    const bool wasVisible = visible_;
    // Placed while its layout is read, the control may yet read a font of its
    // own: the parent's is shown once its properties are read, if it keeps
    // it (FontChangedOnceRead). Taken at once, it would have its text laid
    // out in a face it may not keep, the face looked up and opened for
    // nothing; so meanwhile the toolkit does not pass the parent's widget
    // font down either.
    if (ReadingLayout()) {
        QFont own = w->font();
        own.setResolveMask(QFont::AllPropertiesResolved);
        w->setFont(own);
    }
    // Qt hides a widget and moves it to the origin when its parent changes, so the bounds and the
    // visibility are set again from the fields.
    w->setParent(parent ? parent->twin().Container() : nullptr);
    w->setGeometry(left_, top_, width_, height_);
    if (parent && parentFont_) {
        font_ = parent->Font();
        FontChangedOnceRead();
    }
    // A child shows with its parent unless its own flag says otherwise.
    if (parent) w->setVisible(wasVisible);
}

// A parent that is not a TWinControl, null included, goes to the base method first; if that
// returns, the control is left without a parent.
void TControl::SetParentComponent(rtl::TComponent* parent) {
    auto* container = dynamic_cast<TWinControl*>(parent);
    if (!container) TComponent::SetParentComponent(parent);
    SetParent(container);
}

void TControl::SetBounds(int left, int top, int width, int height) {
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
    twin_->widget->setGeometry(left, top, width, height);
}

void TControl::SetVisible(bool v) {
    visible_ = v;
    // Without a parent only the flag is kept, as showing the widget would open it as a window of
    // its own; SetParent applies the flag later.
    if (parent_) twin_->widget->setVisible(v);
}

void TControl::SetEnabled(bool v) {
    enabled_ = v;
    twin_->widget->setEnabled(v);
}

// The flags of the control and all its ancestors must be set, and the widget really on screen: a
// control in a window not yet shown gives false.
bool TControl::Showing() const {
    for (const TControl* c = this; c; c = c->Parent())
        if (!c->Visible()) return false;
    return twin_->widget->isVisible();
}

void TControl::SetCaption(const std::string& caption) {
    caption_ = caption;
    twin_->widget->setAccessibleName(Q(AccessibleName()));
    AccessibleNameChanged();
    CaptionChanged();
}

void TControl::SetAccessibleName(const std::string& name) {
    accessibleName_ = name;
    twin_->widget->setAccessibleName(Q(AccessibleName()));
    AccessibleNameChanged();
}

// A font set here ends the inheritance: a later SetParent no longer replaces it, and
// PropertiesRead has nothing pending to apply.
void TControl::SetFont(const TFont& font) {
    font_ = font;
    parentFont_ = false;
    fontPending_ = false;
    FontChanged();
}

void TControl::FontChangedOnceRead() {
    if (ReadingLayout()) fontPending_ = true;
    else FontChanged();
}

void TControl::PropertiesRead() {
    // The mark is cleared as it is tested, so the pending font is applied once.
    if (std::exchange(fontPending_, false)) FontChanged();
}

// The text colour is worked out from the font's colour and the background together, which is why
// ColorChanged sets it again.
void TControl::FontChanged() {
    QWidget* w = twin_->widget;
    w->setFont(ToQFont(font_));
    QPalette p = w->palette();
    SetTextColour(p, font_.Color, color_);
    w->setPalette(p);
}

// Reached from TApplication after a palette change; the fields are unchanged, but their colours
// are converted anew.
void TControl::SystemColorsChanged() {
    FontChanged();
    ColorChanged();
}

void TControl::SetColor(TColor color) {
    color_ = color;
    ColorChanged();
}

void TControl::ColorChanged() {
    QWidget* w = twin_->widget;
    QPalette p = w->palette();
    p.setColor(QPalette::Window, ToQColor(color_));
    // The text set by the font may not read on the new ground.
    SetTextColour(p, font_.Color, color_);
    w->setPalette(p);
}

// The topmost ancestor if it is a form, which for a form without a parent is itself; otherwise
// null.
TForm* TControl::ParentForm() const {
    const TControl* c = this;
    while (c->Parent()) c = c->Parent();
    return dynamic_cast<TForm*>(const_cast<TControl*>(c));
}

// Returns true once a property is consumed; an unknown name is passed to the base class, whose
// answer is returned.
bool TControl::ReadProperty(const std::string& name, const rtl::LayoutValue& value, rtl::LayoutReader& reader) {
    const std::string& n = Name();
    if (name == "Left") SetLeft(rtl::LayoutInt(value, reader, n, name));
    else if (name == "Top") SetTop(rtl::LayoutInt(value, reader, n, name));
    else if (name == "Width") SetWidth(rtl::LayoutInt(value, reader, n, name));
    else if (name == "Height") SetHeight(rtl::LayoutInt(value, reader, n, name));
    else if (name == "Visible") SetVisible(rtl::LayoutBool(value, reader, n, name));
    else if (name == "Enabled") SetEnabled(rtl::LayoutBool(value, reader, n, name));
    else if (name == "Caption") SetCaption(rtl::LayoutString(value, reader, n, name));
    else if (name == "AccessibleName") SetAccessibleName(rtl::LayoutString(value, reader, n, name));
    else if (name == "OnClick") OnClick = reader.Method<TNotifyEvent>(rtl::LayoutString(value, reader, n, name), n);
    else if (name == "Font") {
        // Read into a copy, so that SetFont stores it and detaches the control from its parent's
        // font.
        TFont font = font_;
        font.Read(value, reader, *this);
        SetFont(font);
    } else if (name == "Color") {
        TColor c;
        if (!ColorFromName(rtl::LayoutString(value, reader, n, name), c))
            reader.Fail(n, "неизвестный цвет «" + value.get<std::string>() + "»");
        SetColor(c);
    } else if (name == "ParentFont") {
        parentFont_ = rtl::LayoutBool(value, reader, n, name);
    } else {
        return TComponent::ReadProperty(name, value, reader);
    }
    return true;
}

// Governs the mouse as well as the Tab key: without a tab stop a click does not focus the widget
// either.
void TWinControl::SetTabStop(bool v) {
    tabStop_ = v;
    twin().widget->setFocusPolicy(v ? Qt::StrongFocus : Qt::NoFocus);
}

bool TWinControl::CanFocus() const {
    return tabStop_ && Enabled() && Visible() && twin().widget->focusPolicy() != Qt::NoFocus;
}

void TWinControl::SetFocus() {
    QWidget* w = twin().widget;
    w->setFocus(Qt::OtherFocusReason);
    // A hidden window remembers the widget and focuses it when shown.
    if (QWidget* window = w->window(); window && !window->isVisible()) {
        w->setFocus();
        FocusWhenShown(w);
    }
}

// Asks the window for its focus widget, so the answer can be true while that window is inactive.
bool TWinControl::Focused() const {
    QWidget* w = twin().widget;
    return w->window()->focusWidget() == w;
}

bool TWinControl::ReadProperty(const std::string& name, const rtl::LayoutValue& value, rtl::LayoutReader& reader) {
    if (name == "TabOrder") SetTabOrder(rtl::LayoutInt(value, reader, Name(), name));
    else if (name == "TabStop") SetTabStop(rtl::LayoutBool(value, reader, Name(), name));
    else return TControl::ReadProperty(name, value, reader);
    return true;
}

}  // namespace vcl
