#include "vcl/printdialog.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QToolBar>
#include <algorithm>
#include <exception>

#include "vcl/forms.h"
#include "vcl/qt/foreign_window.h"
#include "vcl/qt/twin.h"

namespace vcl {

namespace {

PrintDialogHook& Hook() {
    static PrintDialogHook hook;
    return hook;
}

int Clamped(const TDialogChoice& choice, int index) {
    return choice.items.empty() ? 0 : std::clamp(index, 0, static_cast<int>(choice.items.size()) - 1);
}

}  // namespace

void SetPrintDialogHook(PrintDialogHook hook) { Hook() = std::move(hook); }

TPrintDialog::TPrintDialog(rtl::TComponent* owner) : TComponent(owner) {}

bool TPrintDialog::Execute() {
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(Q(title_));
    int choice = Clamped(choice_, choice_.index);
    // The toolkit calls the painter from its own signals, which an exception
    // must not cross: the first failure is kept, painting stops, and it is
    // raised once the dialog is gone.
    std::exception_ptr failure;
    std::function<void()> onFailure;
    const auto paint = [&](QPrinter* device) {
        if (failure || !OnPaintPages) return;
        try {
            OnPaintPages(*device, choice);
        } catch (...) {
            failure = std::current_exception();
            if (onFailure) onFailure();
        }
    };
    bool printed = false;
    {
        ForeignWindow shown;
        if (Hook()) {
            QPrintPreviewWidget preview(&printer);
            QObject::connect(&preview, &QPrintPreviewWidget::paintRequested, paint);
            PrintDialogRequest request{title_, choice_, {}, &printer};
            request.previewPages = [&] {
                choice = Clamped(choice_, request.choice.index);
                preview.updatePreview();
                return failure ? 0 : preview.pageCount();
            };
            printed = Hook()(request);
            choice = Clamped(choice_, request.choice.index);
            if (printed) paint(&printer);
        } else {
            QWidget* parent =
                Application && Application->ActiveForm() ? Application->ActiveForm()->twin().widget.data() : nullptr;
            QPrintPreviewDialog dialog(&printer, parent);
            dialog.setWindowTitle(Q(title_));
            dialog.setWindowModality(Qt::ApplicationModal);
            onFailure = [&dialog] { QMetaObject::invokeMethod(&dialog, &QDialog::reject, Qt::QueuedConnection); };
            QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, paint);
            auto* bar = dialog.findChild<QToolBar*>();
            auto* preview = dialog.findChild<QPrintPreviewWidget*>();
            if (bar && preview && !choice_.items.empty()) {
                // The choice first: it decides what the pages hold.
                QAction* first = bar->actions().isEmpty() ? nullptr : bar->actions().first();
                bar->insertWidget(first, new QLabel(' ' + Q(choice_.caption) + ' ', bar));
                auto* list = new QComboBox(bar);
                list->setObjectName(QStringLiteral("DialogChoice"));
                for (const std::string& item : choice_.items) list->addItem(Q(item));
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
            if (bar) dialog.resize(std::max(bar->sizeHint().width() + 24, 640), 760);
            printed = dialog.exec() == QDialog::Accepted;
        }
    }
    if (failure) std::rethrow_exception(failure);
    choice_.index = choice;
    return printed;
}

}  // namespace vcl
