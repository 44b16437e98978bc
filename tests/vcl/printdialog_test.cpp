// The print dialog as the toolkit shows it: a preview of the pages painted,
// the choice in its tool bar repainting them, and a painter's failure raised
// once the dialog is gone.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QTimer>
#include <cstdlib>
#include <functional>

#include "rtl/sysutils.h"
#include "vcl/printdialog.h"

namespace {

// Runs `actions` on the preview dialog once it is shown, then closes it.
void WhilePreviewShown(const std::function<void(QPrintPreviewDialog&)>& actions, bool& shown) {
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, actions, &shown] {
        auto* dialog = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        timer->stop();
        timer->deleteLater();
        shown = true;
        actions(*dialog);
        dialog->reject();
    });
    timer->start();
}

TEST(PrintDialog, ThePreviewShowsThePagesOfTheChoiceAndRepaintsThemWhenItChanges) {
    vcl::TPrintDialog print(nullptr);
    print.SetTitle("Печать прайс-листа");
    print.Choice() = {"Категории:", {"«Мыши»", "все категории"}, 0};
    std::vector<int> painted;  // the choice of every painting
    print.OnPaintPages = [&](QPagedPaintDevice& device, int choice) {
        painted.push_back(choice);
        QPainter painter(&device);
        const int pages = choice == 0 ? 1 : 3;
        for (int page = 0; page < pages; ++page) {
            if (page) device.newPage();
            painter.drawText(100, 100, QStringLiteral("Страница %1").arg(page + 1));
        }
        return pages;
    };
    QString title;
    std::vector<int> counts;
    bool shown = false;
    WhilePreviewShown([&](QPrintPreviewDialog& dialog) {
        title = dialog.windowTitle();
        auto* preview = dialog.findChild<QPrintPreviewWidget*>();
        auto* choice = dialog.findChild<QComboBox*>("DialogChoice");
        ASSERT_NE(preview, nullptr);
        ASSERT_NE(choice, nullptr);
        counts.push_back(preview->pageCount());
        choice->setCurrentIndex(1);
        counts.push_back(preview->pageCount());
        if (const char* png = std::getenv("TORVINKA_SNAPSHOT_DIR"))
            dialog.grab().save(QDir(png).filePath("PrintPreview.png"));
    }, shown);
    EXPECT_FALSE(print.Execute());  // closed without printing
    EXPECT_TRUE(shown);
    EXPECT_EQ(title, "Печать прайс-листа");
    EXPECT_EQ(counts, (std::vector<int>{1, 3}));
    ASSERT_FALSE(painted.empty());
    EXPECT_EQ(painted.front(), 0);
    EXPECT_EQ(painted.back(), 1);
    EXPECT_EQ(print.Choice().index, 1);
}

TEST(PrintDialog, APaintersFailureClosesTheDialogAndIsRaised) {
    vcl::TPrintDialog print(nullptr);
    print.OnPaintPages = [](QPagedPaintDevice&, int) -> int {
        throw rtl::Exception("Файл «каталог» не прочитан");
    };
    QTimer guard;  // should the dialog stay, the test ends rather than hangs
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] {
        if (QWidget* w = QApplication::activeModalWidget()) w->close();
    });
    guard.start(10000);
    try {
        print.Execute();
        ADD_FAILURE() << "no exception";
    } catch (const rtl::Exception& e) {
        EXPECT_EQ(e.Message(), "Файл «каталог» не прочитан");
    }
    EXPECT_TRUE(guard.isActive());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

}  // namespace
