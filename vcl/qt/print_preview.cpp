// The print preview module (vcl/qt/print_preview.h): TPrintDialog::Execute's
// dialog, opened by the program at the first print.

#include "vcl/qt/print_preview.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QToolBar>
#include <algorithm>
#include <exception>

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

int Clamped(const vcl::TDialogChoice& choice, int index) {
    return choice.items.empty() ? 0 : std::clamp(index, 0, static_cast<int>(choice.items.size()) - 1);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void torvinka_print_preview(vcl::PrintPreviewCall& call) {
    vcl::TPrintDialog& dialog = *call.dialog;
    vcl::TDialogChoice& choices = dialog.Choice();
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(Q(dialog.Title()));
    int choice = Clamped(choices, choices.index);
    // The toolkit calls the painter from its own signals, which an exception
    // must not cross: the first failure is kept, painting stops, and it is
    // raised once the dialog is gone.
    std::exception_ptr failure;
    std::function<void()> onFailure;
    const auto paint = [&](QPrinter* device) {
        if (failure || !dialog.OnPaintPages) return;
        try {
            dialog.OnPaintPages(*device, choice);
        } catch (...) {
            failure = std::current_exception();
            if (onFailure) onFailure();
        }
    };
    bool printed = false;
    if (call.hook && *call.hook) {
        QPrintPreviewWidget preview(&printer);
        QObject::connect(&preview, &QPrintPreviewWidget::paintRequested, paint);
        vcl::PrintDialogRequest request{dialog.Title(), choices, {}, &printer};
        request.previewPages = [&] {
            choice = Clamped(choices, request.choice.index);
            preview.updatePreview();
            return failure ? 0 : preview.pageCount();
        };
        printed = (*call.hook)(request);
        choice = Clamped(choices, request.choice.index);
        if (printed) paint(&printer);
    } else {
        QPrintPreviewDialog shown(&printer, call.parent);
        shown.setWindowTitle(Q(dialog.Title()));
        shown.setWindowModality(Qt::ApplicationModal);
        onFailure = [&shown] { QMetaObject::invokeMethod(&shown, &QDialog::reject, Qt::QueuedConnection); };
        QObject::connect(&shown, &QPrintPreviewDialog::paintRequested, paint);
        auto* bar = shown.findChild<QToolBar*>();
        auto* preview = shown.findChild<QPrintPreviewWidget*>();
        if (bar && preview && !choices.items.empty()) {
            // The choice first: it decides what the pages hold.
            QAction* first = bar->actions().isEmpty() ? nullptr : bar->actions().first();
            bar->insertWidget(first, new QLabel(' ' + Q(choices.caption) + ' ', bar));
            auto* list = new QComboBox(bar);
            list->setObjectName(QStringLiteral("DialogChoice"));
            for (const std::string& item : choices.items) list->addItem(Q(item));
            list->setCurrentIndex(choice);
            bar->insertWidget(first, list);
            bar->insertSeparator(first);
            QObject::connect(list, &QComboBox::currentIndexChanged, preview, [&choice, preview](int index) {
                choice = index;
                preview->updatePreview();
            });
        }
        // Wide enough for the whole tool bar (its print command is last),
        // and tall enough for a page to be read.
        if (bar) shown.resize(std::max(bar->sizeHint().width() + 24, 640), 760);
        printed = shown.exec() == QDialog::Accepted;
    }
    call.failure = failure;
    if (!failure) choices.index = choice;
    call.printed = printed;
}
