#pragma once
// The print dialog's preview, in a module of its own (torvinka-print.so,
// vcl/qt/print_preview.cpp) that the program opens at the first print: the
// toolkit's print support, which only a printed price list needs, and the
// 1,600 symbols it binds are then not loaded at every start. The module
// holds toolkit code alone and calls nothing of the program's: it is handed
// the dialog (whose members it reads inline), the window it belongs to and
// the hook.

#include <exception>

#include "vcl/printdialog.h"

class QWidget;

namespace vcl {

struct PrintPreviewCall {
    TPrintDialog* dialog = nullptr;
    QWidget* parent = nullptr;
    const PrintDialogHook* hook = nullptr;  // empty: the real dialog
    bool printed = false;                   // the answer
    std::exception_ptr failure;             // what OnPaintPages raised, the dialog gone
};

// The module's one function, by this name.
using PrintPreviewFunction = void (*)(PrintPreviewCall&);
inline constexpr const char* kPrintPreviewFunction = "torvinka_print_preview";

}  // namespace vcl
