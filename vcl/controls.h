#pragma once
// Controls: components with a place on a window. Each control has a twin on the
// toolkit side that draws it and reports the user's actions back; nothing here
// exposes the toolkit.

#include <memory>
#include <string>

#include "rtl/classes.h"
#include "vcl/graphics.h"

namespace vcl {

class TForm;
class TWinControl;
struct Twin;  // the toolkit-side widget, private to the layer

class TControl : public rtl::TComponent {
public:
    explicit TControl(rtl::TComponent* owner);
    ~TControl() override;

    TWinControl* Parent() const { return parent_; }
    void SetParent(TWinControl* parent);

    int Left() const { return left_; }
    int Top() const { return top_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    void SetLeft(int v) { SetBounds(v, top_, width_, height_); }
    void SetTop(int v) { SetBounds(left_, v, width_, height_); }
    void SetWidth(int v) { SetBounds(left_, top_, v, height_); }
    void SetHeight(int v) { SetBounds(left_, top_, width_, v); }
    virtual void SetBounds(int left, int top, int width, int height);

    // The control's own flag; a visible control on a hidden window is not on screen.
    bool Visible() const { return visible_; }
    void SetVisible(bool v);
    void Show() { SetVisible(true); }
    void Hide() { SetVisible(false); }
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool v);
    // Whether the control is actually on screen (itself and every parent visible).
    bool Showing() const;

    const std::string& Caption() const { return caption_; }
    void SetCaption(const std::string& caption);

    // What a screen reader calls the control: the stored name when the layout
    // gives one (a field is named after the label above it), else its caption.
    std::string AccessibleName() const { return accessibleName_.empty() ? caption_ : accessibleName_; }
    void SetAccessibleName(const std::string& name);

    const TFont& Font() const { return font_; }
    void SetFont(const TFont& font);
    TColor Color() const { return color_; }
    void SetColor(TColor color);

    // The platform's palette changed (a desktop theme switched between light and
    // dark): system colours are looked up again.
    void SystemColorsChanged();

    // The window this control stands on (itself for a form).
    TForm* ParentForm() const;

    bool ReadProperty(const std::string& name, const rtl::LayoutValue& value, rtl::LayoutReader& reader) override;
    void SetParentComponent(rtl::TComponent* parent) override;
    void SetName(const std::string& name) override;

    TNotifyEvent OnClick;

    Twin& twin() const { return *twin_; }

protected:
    // Each concrete control creates its twin in its constructor.
    void SetTwin(std::unique_ptr<Twin> twin);
    virtual void CaptionChanged() {}
    virtual void AccessibleNameChanged() {}
    virtual void FontChanged();
    // FontChanged, or, while the layout reader reads the control, once its
    // stored properties are read, unless one of them gives it a font of its
    // own first: the text is laid out once, in the font it keeps.
    void FontChangedOnceRead();
    virtual void ColorChanged();
    void PropertiesRead() override;

private:
    std::unique_ptr<Twin> twin_;
    TWinControl* parent_ = nullptr;
    int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
    bool visible_ = true;
    bool enabled_ = true;
    std::string caption_;
    std::string accessibleName_;
    TFont font_;
    TColor color_ = clBtnFace;
    bool parentFont_ = true;
    bool fontPending_ = false;  // FontChangedOnceRead waits for the properties
};

// A control that can hold the keyboard focus and contain other controls.
class TWinControl : public TControl {
public:
    using TControl::TControl;

    int TabOrder() const { return tabOrder_; }
    void SetTabOrder(int order) { tabOrder_ = order; }
    bool TabStop() const { return tabStop_; }
    void SetTabStop(bool v);

    // Gives this control the keyboard focus.
    void SetFocus();
    bool Focused() const;
    virtual bool CanFocus() const;

    bool ReadProperty(const std::string& name, const rtl::LayoutValue& value, rtl::LayoutReader& reader) override;

private:
    int tabOrder_ = -1;
    bool tabStop_ = true;
};

}  // namespace vcl
