#pragma once
// Multi-line edit boxes.

#include <string>
#include <vector>

#include "rtl/strings.h"
#include "vcl/controls.h"

namespace vcl {

enum class TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };
// Keys a memo may act on beyond typing: Ctrl+Enter and Escape.
enum class TMemoCommand { Commit, Cancel };

class TCustomMemo : public TWinControl {
public:
    // Changing the lines shows them and runs OnChange.
    rtl::TStrings& Lines() { return lines_; }
    const rtl::TStrings& Lines() const { return lines_; }
    // The lines joined by "\r\n", without a final line break.
    std::string Text() const;
    // Splits at "\r\n" or "\n"; a final line break starts no empty line.
    void SetText(const std::string& text);

    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool v);
    // Long lines break at the box's width (no horizontal scrolling).
    bool WordWrap() const { return wordWrap_; }
    void SetWordWrap(bool v);
    TScrollStyle ScrollBars() const { return scrollBars_; }
    void SetScrollBars(TScrollStyle v);

    TNotifyEvent OnChange;

    // Layout properties: Lines (a list of strings), ReadOnly, WordWrap,
    // ScrollBars ("ssNone", "ssHorizontal", "ssVertical", "ssBoth"), OnChange.
    bool ReadProperty(const std::string& name, const rtl::LayoutValue& value, rtl::LayoutReader& reader) override;

    // Called by the twin with the text the user left in the box.
    virtual void UserEdited(const std::string& text);
    // Called by the twin for Ctrl+Enter and Escape; true when the memo acted
    // on the key (a plain memo never does).
    virtual bool UserCommand(TMemoCommand command) {
        (void)command;
        return false;
    }

protected:
    explicit TCustomMemo(rtl::TComponent* owner);
    // Shows `text` without running OnChange (data-aware memos).
    void ShowText(const std::string& text);
    void ColorChanged() override;

private:
    // Replaces the lines without showing them or running OnChange.
    void AssignQuietly(std::vector<std::string> lines);
    void ShowLines();

    rtl::TStrings lines_;
    bool readOnly_ = false;
    bool wordWrap_ = true;
    TScrollStyle scrollBars_ = TScrollStyle::ssNone;
    bool quiet_ = false;  // lines being set from the box or by ShowText
};

class TMemo : public TCustomMemo {
public:
    explicit TMemo(rtl::TComponent* owner) : TCustomMemo(owner) {}
};

}  // namespace vcl
