#pragma once
// Message boxes, and the hook that lets tests answer them without a person.

#include <functional>
#include <string>

#include "vcl/forms.h"

namespace vcl {

enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum TMsgDlgBtn : unsigned { mbYes = 1, mbNo = 2, mbOK = 4, mbCancel = 8 };
using TMsgDlgButtons = unsigned;

// Shows a modal message box with the standard caption and icon of its type and
// waits until the user dismisses it. While it is shown it is the application's
// active window; when it closes, the window that was active becomes active again.
TModalResult MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons, int helpContext);

struct MessageBoxRequest {
    std::string caption;
    std::string text;
    TMsgDlgType type;
    TMsgDlgButtons buttons;
};
// Replaces the on-screen message box (tests): the hook receives each request and
// returns the button "pressed". An empty hook restores the real box.
using MessageBoxHook = std::function<TModalResult(const MessageBoxRequest&)>;
void SetMessageBoxHook(MessageBoxHook hook);

}  // namespace vcl
