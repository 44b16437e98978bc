/*
 * Runs the print dialog through a separately loaded module. Execute obtains the module's function,
 * fills a PrintPreviewCall with the dialog, the hook and the parent window, then reads the answer
 * or the exception back from that same struct.
 */
#include "vcl/printdialog.h"

#include <dlfcn.h>

#include <exception>
#include <string>

#include "vcl/forms.h"
#include "vcl/qt/foreign_window.h"
#include "vcl/qt/print_preview.h"
#include "vcl/qt/program_files.h"
#include "vcl/qt/twin.h"

namespace vcl {

namespace {

PrintDialogHook& Hook() {
    static PrintDialogHook hook;
    return hook;
}

// The print module, opened at the first print and kept; a module that cannot
// be opened fails this print, naming the file, and the next print tries again.
PrintPreviewFunction PrintPreview() {
    static PrintPreviewFunction function = nullptr;
    if (function) return function;
    const std::string path = ProgramFile(TORVINKA_PRINT_FROM_BIN, TORVINKA_PRINT_IN_BUILD, TORVINKA_BUILD_ROOT, R_OK);
    // RTLD_NOW resolves the module's functions here, so a missing one fails the print with a
    // message instead of ending the program midway through the dialog.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    void* found = module ? dlsym(module, kPrintPreviewFunction) : nullptr;
    if (!found) {
        const char* why = dlerror();
        if (module) dlclose(module);
        throw rtl::Exception("Не удалось открыть модуль печати «" + path + "»" + (why ? std::string(": ") + why : "") +
                             ". Переустановите программу.");
    }
    function = reinterpret_cast<PrintPreviewFunction>(found);
    return function;
}

}  // namespace

void SetPrintDialogHook(PrintDialogHook hook) { Hook() = std::move(hook); }

TPrintDialog::TPrintDialog(rtl::TComponent* owner) : TComponent(owner) {}

bool TPrintDialog::Execute() {
    const PrintPreviewFunction preview = PrintPreview();
    PrintPreviewCall call;
    call.dialog = this;
    call.hook = &Hook();
    {
        ForeignWindow shown;
        // With a hook set the parent stays null, as it does when no form is active.
        if (!Hook())
            call.parent =
                Application && Application->ActiveForm() ? Application->ActiveForm()->twin().widget.data() : nullptr;
        preview(call);
    }
    // Raised after the block above has ended, so shown is already destroyed when the exception
    // leaves.
    if (call.failure) std::rethrow_exception(call.failure);
    return call.printed;
}

}  // namespace vcl
