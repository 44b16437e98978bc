#pragma once
// Hands activation to a window the layer does not own (a message box, the file
// dialog) while it is shown, and back to the form that had it when it goes,
// however it is left.

#include "vcl/forms.h"

namespace vcl {

class ForeignWindow {
public:
    ForeignWindow() {
        if (Application) Application->BeginForeignWindow();
    }
    ~ForeignWindow() {
        if (Application) Application->EndForeignWindow();
    }
    ForeignWindow(const ForeignWindow&) = delete;
    ForeignWindow& operator=(const ForeignWindow&) = delete;
};

}  // namespace vcl
