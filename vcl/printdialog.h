#pragma once
// The print dialog: a preview of a document's pages, printed from it on the
// printer the toolkit's print dialog chooses; and the hook that lets tests
// answer it without a person.

#include <functional>
#include <string>

#include "rtl/classes.h"
#include "vcl/opendialog.h"

// The toolkit's paged device (a printer, a preview page, a PDF writer) and its
// printer: only painters written for the toolkit use them.
class QPagedPaintDevice;
class QPrinter;

namespace vcl {

class TPrintDialog : public rtl::TComponent {
public:
    explicit TPrintDialog(rtl::TComponent* owner);

    // Shows the preview modally, with the choice (if any) in its tool bar;
    // printing from it asks for the printer in the toolkit's print dialog.
    // While it is shown it is the application's active window. Returns true
    // when the pages were printed. What OnPaintPages raises closes the dialog
    // and propagates.
    bool Execute();

    // The dialog's caption and the print job's name.
    const std::string& Title() const { return title_; }
    void SetTitle(const std::string& title) { title_ = title; }
    TDialogChoice& Choice() { return choice_; }
    const TDialogChoice& Choice() const { return choice_; }

    // Paints every page of the document for `choice` (an index of Choice's
    // items) onto `device`, from the first page on; returns how many. Called
    // for the preview, again at each change of the choice, and for the printer.
    std::function<int(QPagedPaintDevice& device, int choice)> OnPaintPages;

private:
    std::string title_;
    TDialogChoice choice_;
};

struct PrintDialogRequest {
    std::string title;
    TDialogChoice choice;  // the hook sets choice.index as a user would
    // The number of pages the preview shows for choice.index, painted as the
    // preview paints them.
    std::function<int()> previewPages;
    // The printer the pages go to, which the hook may point to a file.
    QPrinter* printer = nullptr;
};
// Replaces the on-screen preview (tests): the hook receives each request and
// returns true to print, false for a dialog closed without printing. An empty
// hook restores the real dialog.
using PrintDialogHook = std::function<bool(PrintDialogRequest&)>;
void SetPrintDialogHook(PrintDialogHook hook);

}  // namespace vcl
