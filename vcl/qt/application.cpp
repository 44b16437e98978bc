#include <QApplication>
#include <QFont>
#include <QIcon>
#include <QIconEngine>
#include <QImageReader>
#include <QPixmap>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QTimer>
#include <QTranslator>
#include <fontconfig/fontconfig.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "rtl/startup_gate.h"
#include "vcl/dialogs.h"
#include "vcl/forms.h"
#include "vcl/qt/foreign_window.h"
#include "vcl/qt/twin.h"
#include "vcl/system.h"

namespace vcl {

void RegisterClasses();                               // classes.cpp
void InstallServerWaiter();                           // server_wait.cpp
rtl::LayoutValue LoadLayoutResource(const std::string&);  // classes.cpp

namespace {

MessageBoxHook& Hook() {
    static MessageBoxHook hook;
    return hook;
}

std::function<void(unsigned)>& Sleeper() {
    static std::function<void(unsigned)> sleeper;
    return sleeper;
}

// Activation follows the user's clicks inside the application, decided here
// rather than by the window manager, so that it is the same with and without one.
// A change of the desktop's palette reaches every control. Work started ahead
// waits for the first window to be drawn (rtl/startup_gate.h): the gate opens
// once the first paint has been handed to the display.
class ActivationFilter : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!painted_ && event->type() == QEvent::Paint) {
            painted_ = true;
            QTimer::singleShot(0, qApp, [] { rtl::ReleaseStartUp(); });
        }
        // Told before the widgets take the new palette: looked up once they have.
        if (event->type() == QEvent::ApplicationPaletteChange && watched == qApp)
            QMetaObject::invokeMethod(
                qApp, [] { if (Application) Application->SystemColorsChanged(); }, Qt::QueuedConnection);
        if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType() && Application) {
            QWidget* window = static_cast<QWidget*>(watched)->window();
            if (auto* form = dynamic_cast<TForm*>(ControlOf(window)); form && form->Visible() && window->isEnabled())
                Application->SetActiveForm(form);
        }
        return false;
    }

private:
    bool painted_ = false;
};

std::string CaptionFor(TMsgDlgType type) {
    switch (type) {
        case TMsgDlgType::mtWarning: return "Предупреждение";
        case TMsgDlgType::mtError: return "Ошибка";
        case TMsgDlgType::mtInformation: return "Информация";
        case TMsgDlgType::mtConfirmation: return "Подтверждение";
        case TMsgDlgType::mtCustom: break;
    }
    return Application ? Application->Title : std::string();
}

TModalResult ShowMessageBox(const MessageBoxRequest& request) {
    if (Hook()) return Hook()(request);
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    switch (request.type) {
        case TMsgDlgType::mtWarning: icon = QMessageBox::Warning; break;
        case TMsgDlgType::mtError: icon = QMessageBox::Critical; break;
        case TMsgDlgType::mtInformation: icon = QMessageBox::Information; break;
        case TMsgDlgType::mtConfirmation: icon = QMessageBox::Question; break;
        case TMsgDlgType::mtCustom: break;
    }
    QWidget* parent = nullptr;
    if (Application && Application->ActiveForm()) parent = Application->ActiveForm()->twin().widget;
    QMessageBox box(icon, Q(request.caption), Q(request.text), QMessageBox::NoButton, parent);
    if (request.buttons & mbYes) box.addButton(QMessageBox::Yes);
    if (request.buttons & mbNo) box.addButton(QMessageBox::No);
    if (request.buttons & mbOK || request.buttons == 0) box.addButton(QMessageBox::Ok);
    if (request.buttons & mbCancel) box.addButton(QMessageBox::Cancel);
    box.setWindowModality(Qt::ApplicationModal);
    switch (box.exec()) {
        case QMessageBox::Yes: return TModalResult::mrYes;
        case QMessageBox::No: return TModalResult::mrNo;
        case QMessageBox::Cancel: return TModalResult::mrCancel;
        default: return TModalResult::mrOk;
    }
}

}  // namespace

struct TApplication::Toolkit {
    std::unique_ptr<QApplication> app;
    std::unique_ptr<QTranslator> qtTranslator;
    ActivationFilter filter;
};

namespace {

// An icon of square PNG files, one per size, read only when a size is first
// drawn: a window that never shows its icon (under Wayland the desktop takes
// it from the menu entry) decodes nothing at start-up. Under X11 every window
// hands all its sizes to the window manager as it is first shown: there the
// files are read from the start, on a thread of their own, while the windows
// are created. The first reading of a picture also loads the toolkit's image
// plug-ins, every one of them, which the thread then does too.
class DeferredIcon : public QIconEngine {
public:
    DeferredIcon(QString pattern, QList<int> sizes, bool readNow)
        : pattern_(std::move(pattern)), sizes_(std::move(sizes)), files_(std::make_shared<Files_>()) {
        if (readNow)
            files_->read = std::async(std::launch::async, [pattern = pattern_, sizes = sizes_] { return Read(pattern, sizes); });
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        Files().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return Files().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        return Files().pixmap(size, scale, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return Files().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
        QList<QSize> list;
        for (int side : sizes_) list.append(QSize(side, side));
        return list;
    }
    bool isNull() override { return sizes_.isEmpty(); }
    QString key() const override { return QStringLiteral("torvinka-deferred"); }
    QIconEngine* clone() const override { return new DeferredIcon(*this); }

private:
    // The pictures of the files, in the order of `sizes`; a file that cannot
    // be read gives a null picture.
    static QList<QImage> Read(const QString& pattern, const QList<int>& sizes) {
        QList<QImage> images;
        for (int side : sizes) images.append(QImageReader(pattern.arg(side), "png").read());
        return images;
    }

    const QIcon& Files() {
        Files_& f = *files_;
        if (!f.made) {
            f.made = true;
            const QList<QImage> images = f.read.valid() ? f.read.get() : Read(pattern_, sizes_);
            for (const QImage& image : images)
                if (!image.isNull()) f.icon.addPixmap(QPixmap::fromImage(image));
        }
        return f.icon;
    }

    QString pattern_;
    QList<int> sizes_;
    // Shared by the copies the toolkit makes, which all use it on the
    // user-interface thread.
    struct Files_ {
        std::future<QList<QImage>> read;  // while the thread reads them
        bool made = false;
        QIcon icon;
    };
    std::shared_ptr<Files_> files_;
};

// While the toolkit starts: its messages are held back, and the fatal one it
// gives when no platform plugin can start (no display, a display that refuses
// the connection, a plugin that cannot be loaded) ends the program with a
// Russian message and status 1 instead of the toolkit's English abort. The
// messages held back are passed on once the toolkit has started.
class ToolkitStart {
public:
    ToolkitStart() {
        held_ = &messages_;
        previous_ = qInstallMessageHandler(&ToolkitStart::Handle);
    }
    ~ToolkitStart() {
        qInstallMessageHandler(previous_);
        const std::lock_guard lock(mutex_);
        held_ = nullptr;
        for (const Message& m : messages_) qt_message_output(m.type, QMessageLogContext(), m.text);
    }
    ToolkitStart(const ToolkitStart&) = delete;
    ToolkitStart& operator=(const ToolkitStart&) = delete;

private:
    struct Message {
        QtMsgType type;
        QString text;
    };

    static void Handle(QtMsgType type, const QMessageLogContext&, const QString& text) {
        // The toolkit may start threads of its own while it starts.
        const std::lock_guard lock(mutex_);
        if (type != QtFatalMsg) {
            if (held_) held_->push_back({type, text});
            return;
        }
        std::fputs(NoScreenMessage().c_str(), stderr);
        std::fflush(stderr);
        std::_Exit(1);
    }

    static std::string NoScreenMessage() {
        const std::string name = program_invocation_short_name;
        const char* display = std::getenv("DISPLAY");
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        const char* platform = std::getenv("QT_QPA_PLATFORM");
        const auto set = [](const char* v) { return v && *v; };
        if (!set(display) && !set(wayland) && !set(platform))
            return name + ": нет экрана: переменные окружения DISPLAY и WAYLAND_DISPLAY пусты.\n"
                          "Запустите программу в графическом сеансе рабочего стола или в виртуальном экране:\n"
                          "  xvfb-run -a " + name + "\n";
        const std::string screen = set(display) ? display : set(wayland) ? wayland : "";
        std::string message = name + ": не удалось открыть окно" + (screen.empty() ? "" : " на экране «" + screen + "»") +
                              " (платформа «" + (set(platform) ? platform : "xcb") +
                              "»): экран недоступен, или модуль Qt для него не загрузился.\n";
        if (held_ && !held_->empty()) {
            message += "Сообщения библиотеки Qt:\n";
            for (const Message& m : *held_) message += "  " + m.text.toStdString() + "\n";
        }
        return message;
    }

    static inline std::mutex mutex_;
    static inline std::vector<Message>* held_ = nullptr;
    std::vector<Message> messages_;
    QtMessageHandler previous_ = nullptr;
};

// Without a desktop's settings the toolkit's face is the generic name that
// fontconfig resolves, «Sans Serif»: the first text laid out in it (the
// first line edit the windows make lays out its empty text so, before it
// takes its own face) has the toolkit resolve the name through fontconfig's
// sorted list of fallbacks, some 4 M instructions at start-up. Named by the
// family fontconfig draws it with, found on the fonts thread, the same face
// is drawn, opened as any installed one. A face the desktop names is left as
// it is.
constexpr const char* kGenericFace = "Sans Serif";

// The family fontconfig draws `alias` with, or "" (fontconfig's own calls only:
// safe on any thread).
std::string FamilyDrawingAlias(const char* alias) {
    std::string family;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(alias));
    if (!pattern) return family;
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    if (FcPattern* match = FcFontMatch(nullptr, pattern, &result)) {
        FcChar8* name = nullptr;
        if (FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch && name)
            family = reinterpret_cast<const char*>(name);
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return family;
}

void NameGenericFace(const std::string& drawnWith) {
    QFont face = QApplication::font();
    if (drawnWith.empty() || face.family() != QLatin1String(kGenericFace)) return;
    face.setFamily(QString::fromStdString(drawnWith));
    QApplication::setFont(face);
}

}  // namespace

TApplication* Application = new TApplication;

TApplication::TApplication() : TComponent(nullptr), toolkit_(std::make_unique<Toolkit>()) {}

TApplication::~TApplication() {
    // Windows go before the toolkit they are drawn with, and so does the
    // window icon, whose files may still be being read on a thread of their
    // own (DeferredIcon), which is waited for here, the toolkit whole.
    DestroyComponents();
    if (qApp) QApplication::setWindowIcon(QIcon());
    if (Application == this) Application = nullptr;
}

void TApplication::Initialize() {
    if (!QApplication::instance()) {
        static int argc = 1;
        static char name[] = "torvinka";
        static char* argv[] = {name, nullptr};
        const ToolkitStart start;
        rtl::HoldStartUp();
        // fontconfig reads its configuration and its cache of the installed
        // fonts (about a third of what a window with one label costs at
        // start-up) the first time text is laid out; here it does so on a
        // thread of its own while the toolkit connects to the display, which
        // takes as long. fontconfig is thread-safe: should the toolkit ask
        // it for fonts meanwhile, it waits for the same configuration.
        std::string genericDrawnWith;
        std::thread fonts([&genericDrawnWith] {
            FcInit();
            genericDrawnWith = FamilyDrawingAlias(kGenericFace);
        });
        try {
            toolkit_->app = std::make_unique<QApplication>(argc, argv);
        } catch (...) {
            fonts.join();
            throw;
        }
        fonts.join();
        NameGenericFace(genericDrawnWith);
    }
    QApplication::setQuitOnLastWindowClosed(false);
    qApp->installEventFilter(&toolkit_->filter);
    // Russian dates, numbers and sizes whatever LANG says, before any widget
    // takes its locale.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    // The menu entry this program is started from, for the desktop to match its
    // windows to it, and the icon every window shows.
    QGuiApplication::setDesktopFileName(QStringLiteral("ru.torvinka.Torvinka"));
    QApplication::setWindowIcon(QIcon(new DeferredIcon(QStringLiteral(":/icons/torvinka-%1.png"), {16, 32, 48, 256},
                                                       QGuiApplication::platformName() == QLatin1String("xcb"))));
    // The toolkit's own texts (message box buttons, the file dialog) in Russian,
    // whatever the user's locale.
    if (!toolkit_->qtTranslator) {
        auto translator = std::make_unique<QTranslator>();
        if (translator->load(QLocale(QLocale::Russian, QLocale::Russia), "qtbase", "_",
                             QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
            QApplication::installTranslator(translator.get());
            toolkit_->qtTranslator = std::move(translator);
        }
    }
    // The stored layouts name Windows faces; installed faces with Cyrillic
    // stand in for them, and fontconfig falls back further if they are missing.
    SubstituteStoredFaces();
    RegisterClasses();
    TComponent::SetLayoutLoader(&LoadLayoutResource);
    InstallServerWaiter();
}

void TApplication::FormCreated(TForm* form) { forms_.push_back(form); }

void TApplication::FormDestroyed(TForm* form) {
    forms_.erase(std::remove(forms_.begin(), forms_.end(), form), forms_.end());
    foreignStack_.erase(std::remove(foreignStack_.begin(), foreignStack_.end(), form), foreignStack_.end());
    if (mainForm_ == form) mainForm_ = nullptr;
    if (activeForm_ == form) activeForm_ = nullptr;
}

void TApplication::Run() {
    terminated_ = false;
    if (mainForm_) mainForm_->Show();
    if (!terminated_) QApplication::exec();
}

void TApplication::Terminate() {
    terminated_ = true;
    QCoreApplication::exit(0);
}

void TApplication::FormShown(TForm* form) { SetActiveForm(form); }

void TApplication::FormHidden(TForm* form) {
    if (activeForm_ != form) return;
    // The most recently created visible form takes over; none if all are hidden.
    TForm* next = nullptr;
    for (TForm* f : forms_)
        if (f != form && f->Visible()) next = f;
    SetActiveForm(next);
}

void TApplication::SystemColorsChanged() {
    for (TForm* form : forms_) {
        form->SystemColorsChanged();
        for (int i = 0; i < form->ComponentCount(); ++i)
            if (auto* control = dynamic_cast<TControl*>(form->Components(i))) control->SystemColorsChanged();
    }
}

void TApplication::SetActiveForm(TForm* form) {
    if (form == activeForm_) return;
    TForm* previous = activeForm_;
    activeForm_ = form;
    if (previous && previous->OnDeactivate) Deliver(previous, [previous] { previous->OnDeactivate(previous); });
    if (form && form->OnActivate && activeForm_ == form) Deliver(form, [form] { form->OnActivate(form); });
}

void TApplication::BeginForeignWindow() {
    foreignStack_.push_back(activeForm_);
    SetActiveForm(nullptr);
}

void TApplication::EndForeignWindow() {
    if (foreignStack_.empty()) return;
    TForm* previous = foreignStack_.back();
    foreignStack_.pop_back();
    if (previous && previous->Visible()) SetActiveForm(previous);
}

void TApplication::ShowException(const rtl::Exception& e) {
    MessageBoxRequest request{Title, e.Message(), TMsgDlgType::mtError, mbOK};
    const ForeignWindow shown;
    ShowMessageBox(request);
}

void TApplication::HandleException(std::exception_ptr error) {
    // An error raised while another is being shown would stack boxes without end.
    if (handlingException_) {
        std::fputs("torvinka: ошибка во время показа другой ошибки пропущена\n", stderr);
        return;
    }
    handlingException_ = true;
    try {
        // The program's own errors reach OnException as they were raised (their
        // class tells where they come from); anything else in Russian.
        const auto show = [this](const rtl::Exception& e) {
            if (OnException) OnException(this, e);
            else ShowException(e);
        };
        try {
            std::rethrow_exception(error);
        } catch (const rtl::Exception& e) {
            show(e);
        } catch (...) {
            show(DisplayedException(std::current_exception()));
        }
    } catch (...) {
        // The display itself failed; nothing sensible is left to show it with.
    }
    handlingException_ = false;
}

rtl::Exception DisplayedException(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const rtl::Exception& e) {
        return e;
    } catch (const std::bad_alloc&) {
        return rtl::Exception("Недостаточно памяти для выполнения операции. Закройте другие программы и повторите "
                              "попытку.");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "torvinka: %s\n", e.what());
        return rtl::Exception("Внутренняя ошибка программы.");
    } catch (...) {
        return rtl::Exception(std::string());
    }
}

bool Deliver(const rtl::TComponent* target, const std::function<void()>& handler) {
    std::weak_ptr<void> alive = target ? target->AliveToken() : std::weak_ptr<void>();
    try {
        handler();
    } catch (...) {
        if (Application) Application->HandleException(std::current_exception());
    }
    return target == nullptr || !alive.expired();
}

TModalResult MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons, int helpContext) {
    (void)helpContext;  // there is no help file
    MessageBoxRequest request{CaptionFor(type), text, type, buttons};
    const ForeignWindow shown;
    return ShowMessageBox(request);
}

void SetMessageBoxHook(MessageBoxHook hook) { Hook() = std::move(hook); }

void Sleep(unsigned milliseconds) {
    if (Sleeper()) Sleeper()(milliseconds);
    else std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void SetSleepFunction(std::function<void(unsigned)> sleeper) { Sleeper() = std::move(sleeper); }

}  // namespace vcl
