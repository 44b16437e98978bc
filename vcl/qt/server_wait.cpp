// Waiting for a database server with the windows answering
// (ado/dataset/server_wait.h). While a provider's exchange runs on its own
// thread, the window's thread goes on drawing and serving the toolkit; what
// the user types meanwhile waits for the answer. If none comes within
// kNoticeDelay, a notice names the server and offers to stop waiting; it is
// modal, so nothing else of the program can start another exchange.

#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include "ado/dataset/server_wait.h"
#include "vcl/forms.h"
#include "vcl/qt/twin.h"

namespace vcl {

namespace {

constexpr std::chrono::milliseconds kNoticeDelay{1500};

using Clock = std::chrono::steady_clock;

ado::WaitOutcome WaitWithWindowsAnswering(const std::string& server, ado::PendingAnswer& answer,
                                          Clock::time_point deadline) {
    if (!QApplication::instance() || QThread::currentThread() != qApp->thread())
        return answer.WaitUntil(deadline) ? ado::WaitOutcome::Answered : ado::WaitOutcome::PastDeadline;
    // The answer wakes the window's thread with an empty event; the waker is
    // taken back before this frame goes.
    answer.OnFinished([] { QMetaObject::invokeMethod(qApp, [] {}, Qt::QueuedConnection); });
    struct TakeBack {
        ado::PendingAnswer& answer;
        ~TakeBack() { answer.OnFinished({}); }
    } takeBack{answer};
    QEventLoop loop;
    QTimer tick;  // wakes the loop to look at the clock
    tick.start(100);

    const Clock::time_point noticeAt = Clock::now() + kNoticeDelay;
    while (!answer.Finished() && Clock::now() < noticeAt && Clock::now() < deadline)
        loop.processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
    if (answer.Finished()) return ado::WaitOutcome::Answered;
    if (Clock::now() >= deadline) return ado::WaitOutcome::PastDeadline;

    QWidget* parent = nullptr;
    if (Application && Application->ActiveForm()) parent = Application->ActiveForm()->twin().widget;
    QMessageBox box(QMessageBox::Information, QStringLiteral("Ожидание сервера"),
                    Q("Программа ждёт ответа сервера базы данных «" + server +
                      "». Можно подождать ещё или прекратить ожидание: тогда запрос будет отменён."),
                    QMessageBox::NoButton, parent);
    box.setObjectName(QStringLiteral("ServerWait"));
    QPushButton* stop = box.addButton(QStringLiteral("Прекратить ожидание"), QMessageBox::RejectRole);
    box.setEscapeButton(stop);
    box.setWindowModality(Qt::ApplicationModal);
    bool gaveUp = false;
    // The box closes itself on its button, Escape or the title bar's close.
    QObject::connect(&box, &QMessageBox::finished, [&] { gaveUp = true; });
    box.open();
    while (!answer.Finished() && !gaveUp && Clock::now() < deadline) loop.processEvents(QEventLoop::WaitForMoreEvents);
    QObject::disconnect(&box, &QMessageBox::finished, nullptr, nullptr);
    box.hide();
    // An answer that came as the user gave up is taken all the same.
    if (answer.Finished()) return ado::WaitOutcome::Answered;
    return gaveUp ? ado::WaitOutcome::GivenUp : ado::WaitOutcome::PastDeadline;
}

}  // namespace

void InstallServerWaiter() { ado::SetServerWaiter(&WaitWithWindowsAnswering); }

}  // namespace vcl
