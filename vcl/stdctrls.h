#pragma once
// Standard controls: labels, buttons, edit boxes, combo boxes.

#include <functional>
#include <string>

#include "rtl/strings.h"
#include "vcl/controls.h"

namespace vcl {

using TKeyPressEvent = std::function<void(rtl::TObject* Sender, char16_t& Key)>;

class TLabel : public TControl {
public:
    explicit TLabel(rtl::TComponent* owner);
    void SetBounds(int left, int top, int width, int height) override;

protected:
    void CaptionChanged() override;
    void FontChanged() override;

private:
    void FitText();
};

class TButton : public TWinControl {
public:
    explicit TButton(rtl::TComponent* owner);
    // Presses the button as the user would.
    void Click();

protected:
    explicit TButton(rtl::TComponent* owner, std::unique_ptr<Twin> twin);
    void CaptionChanged() override;
};

class TRadioButton : public TWinControl {
public:
    explicit TRadioButton(rtl::TComponent* owner);
    bool Checked() const;
    // Selecting a button clears the others of its parent; OnClick runs when the
    // button becomes selected, by the user or by the program.
    void SetChecked(bool checked);
    bool ReadProperty(const std::string& name, const rtl::LayoutValue& value, rtl::LayoutReader& reader) override;

    // Called by the twin when the user selected the button.
    void UserSelected();

protected:
    void CaptionChanged() override;
};

// Common to single-line edit boxes.
class TCustomEdit : public TWinControl {
public:
    const std::string& Text() const { return text_; }
    // Runs OnChange when the text differs.
    void SetText(const std::string& text);
    void Clear() { SetText(std::string()); }
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool v);

    TNotifyEvent OnChange;
    TKeyPressEvent OnKeyPress;

    bool ReadProperty(const std::string& name, const rtl::LayoutValue& value, rtl::LayoutReader& reader) override;

    // Called by the twin.
    void UserEdited(const std::string& text);
    // The character the user typed; returns the character to insert (0 drops it).
    char16_t UserKeyPress(char16_t key);

protected:
    TCustomEdit(rtl::TComponent* owner, std::unique_ptr<Twin> twin);
    // Sets the shown text without running OnChange (data-aware fields).
    void ShowText(const std::string& text);

private:
    std::string text_;
    bool readOnly_ = false;
};

class TEdit : public TCustomEdit {
public:
    explicit TEdit(rtl::TComponent* owner);
    char16_t PasswordChar() const { return passwordChar_; }
    void SetPasswordChar(char16_t c);
    bool ReadProperty(const std::string& name, const rtl::LayoutValue& value, rtl::LayoutReader& reader) override;

private:
    char16_t passwordChar_ = 0;
};

// An editable text field with a drop-down list.
class TComboBox : public TWinControl {
public:
    explicit TComboBox(rtl::TComponent* owner);
    rtl::TStrings& Items() { return items_; }
    // -1 when no item is selected (the text may still read anything). The
    // user's typing selects the item whose text it spells exactly, and none
    // for any other text.
    int ItemIndex() const;
    void SetItemIndex(int index);
    std::string Text() const;
    void SetText(const std::string& text);
    bool ReadProperty(const std::string& name, const rtl::LayoutValue& value, rtl::LayoutReader& reader) override;
    void Loaded() override;

    // Runs on every change of the text by the user (typed, or an item chosen
    // from the list), not for the program's SetText, SetItemIndex or Items.
    TNotifyEvent OnChange;

    // Called by the twin with the text the user left in the field.
    void UserEdited(const std::string& text);

protected:
    // The edit field inside, which holds the focus, is named as the box is.
    void AccessibleNameChanged() override;

private:
    rtl::TStrings items_;
    std::string initialText_;
};

}  // namespace vcl
