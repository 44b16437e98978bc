#include "vcl/forms.h"

#include <QAbstractScrollArea>
#include <QAccessibleWidget>
#include <QApplication>
#include <QBackingStore>
#include <QCloseEvent>
#include <QEventLoop>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <chrono>

#include "vcl/menus.h"
#include "vcl/qt/twin.h"

namespace vcl {

void BuildMenuBar(QMenuBar* bar, TMainMenu* menu);  // menus.cpp

namespace {

QAccessibleInterface* FormAccessibleFactory(const QString&, QObject* object);

// How long after a repaint a window on X asks the server whether it has read
// the pixels (FormWindow::AwaitServerRead): long enough for the server to
// have drawn them, well under the time between two keys of a held key.
constexpr std::chrono::milliseconds kServerReadDelay{5};

// A window: an optional menu bar on top of the client area that holds the controls.
class FormWindow : public QWidget {
public:
    explicit FormWindow(TForm* form) : form_(form) {
        static const bool accessible = (QAccessible::installFactory(FormAccessibleFactory), true);
        (void)accessible;
        client_ = new QWidget(this);
        client_->setObjectName("client");
        client_->setAutoFillBackground(true);
        // The control the user was last in, while the window is on screen; the
        // menu bar, which takes the keyboard for a moment while a command is
        // chosen, is none.
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
            if (now && now->window() == this && isVisible() && ControlOf(now) != form_) focusWhenShown_ = now;
        });
        serverRead_.setSingleShot(true);
        serverRead_.setInterval(kServerReadDelay);
        connect(&serverRead_, &QTimer::timeout, this, [this] { AwaitServerRead(); });
    }
    // The control that takes the focus when the window is shown again: the one
    // the user left, or the one the program chose while the window was hidden.
    // A window hidden by a command of its menu is activated once more by the
    // toolkit as the menu closes, and that moves its focus on to the next
    // control, since the focused one is no longer shown; this undoes it.
    QWidget* focusWhenShown() const { return focusWhenShown_; }
    void setFocusWhenShown(QWidget* control) { focusWhenShown_ = control; }
    QWidget* client() const { return client_; }
    QMenuBar* menuBar() const { return menuBar_; }
    QMenuBar* ensureMenuBar() {
        if (!menuBar_) {
            menuBar_ = new QMenuBar(this);
            menuBar_->setNativeMenuBar(false);
            // The frame model gives the bar 20 px: items get a compact font and
            // padding so that they fit it rather than folding into an overflow.
            QFont font = menuBar_->font();
            font.setPixelSize(12);
            menuBar_->setFont(font);
            menuBar_->setStyleSheet(QStringLiteral("QMenuBar { padding: 0px; } QMenuBar::item { padding: 2px 6px; }"));
        }
        return menuBar_;
    }
    void Relayout() {
        const int menuHeight = menuBar_ ? FrameModel::MenuBar : 0;
        if (menuBar_) menuBar_->setGeometry(0, 0, width(), menuHeight);
        client_->setGeometry(0, menuHeight, width(), height() - menuHeight);
    }

protected:
    bool event(QEvent* e) override {
        const bool painted = e->type() == QEvent::UpdateRequest;
        const bool handled = QWidget::event(e);
        if (painted && OnX11()) serverRead_.start();
        return handled;
    }
    void resizeEvent(QResizeEvent* e) override {
        QWidget::resizeEvent(e);
        Relayout();
    }
    void closeEvent(QCloseEvent* e) override {
        // The layer decides what closing means (main window: end; other: hide).
        e->ignore();
        TForm* form = form_;
        Deliver(form, [form] { form->CloseRequestedByUser(); });
    }

private:
    static bool OnX11() {
        static const bool x11 = QGuiApplication::platformName() == QLatin1String("xcb");
        return x11;
    }

    // On X the window's pixels reach the server through memory shared with
    // it, and before painting over pixels it flushed the toolkit asks the
    // server (a round trip) whether it has read them. That question is asked
    // here, a few milliseconds after a repaint, so that the next key or click
    // paints at once (asked at once, while the server is still drawing the
    // repaint, it holds back the server's report of that drawing to others,
    // a compositor among them): opening a paint over pixels just flushed asks
    // it and, once answered, forgets all that was flushed. Nothing is
    // painted. The opening leaves out the scrolling parts (a grid's rows, a
    // memo's text): the server moves their pixels itself when they scroll,
    // and an opening there would have the next flush send the pixels from
    // before the scroll. A window with an alpha channel, whose opening would
    // clear its pixels, is left to ask when it paints.
    void AwaitServerRead() {
        QBackingStore* store = backingStore();
        // A store never sized has painted nothing yet, and has no pixels to open.
        if (!store || store->size().isEmpty() || !isVisible() || !windowHandle() ||
            windowHandle()->format().hasAlpha())
            return;
        QRegion still(rect());
        for (const QAbstractScrollArea* area : findChildren<QAbstractScrollArea*>()) {
            const QWidget* viewport = area->viewport();
            if (viewport && viewport->window() == this)
                still -= QRect(viewport->mapTo(this, QPoint(0, 0)), viewport->size());
        }
        if (still.isEmpty()) return;
        store->beginPaint(still);
        store->endPaint();
    }

    TForm* form_;
    QWidget* client_ = nullptr;
    QMenuBar* menuBar_ = nullptr;
    QPointer<QWidget> focusWhenShown_;
    QTimer serverRead_;  // the question after a repaint (AwaitServerRead)
};

struct FormTwin : Twin {
    explicit FormTwin(TForm* form) : Twin(new FormWindow(form)) {}
    FormWindow* window() const { return static_cast<FormWindow*>(widget.data()); }
    QWidget* Container() override { return window()->client(); }
};

FormWindow* WindowOf(const TForm* form) { return static_cast<FormTwin&>(form->twin()).window(); }

// `outer`, a window's outer rectangle, moved just inside the available area of
// the screen that holds its middle (the primary screen when none does) where
// it would stand partly outside it; where it fits, it stays. A window larger
// than the area keeps its top left corner, and with it its title bar, on it.
QRect OnScreen(const QRect& outer) {
    const QScreen* screen = QGuiApplication::screenAt(outer.center());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return outer;
    const QRect area = screen->availableGeometry();
    QRect placed = outer;
    if (placed.right() > area.right()) placed.moveRight(area.right());
    if (placed.bottom() > area.bottom()) placed.moveBottom(area.bottom());
    if (placed.left() < area.left()) placed.moveLeft(area.left());
    if (placed.top() < area.top()) placed.moveTop(area.top());
    return placed;
}

// Whether `w` can take the focus on its window: shown with it, enabled, focusable.
bool CanTakeFocus(const QWidget* w) {
    return w->isEnabled() && w->isVisibleTo(w->window()) && w->focusPolicy() != Qt::NoFocus;
}

// What a screen reader is told a window is: a window of the desktop, or a
// dialog while it is shown modally over the others. Asked each time, since a
// window's interface is made once and kept.
class FormAccessible : public QAccessibleWidget {
public:
    explicit FormAccessible(QWidget* window) : QAccessibleWidget(window, QAccessible::Window) {}
    QAccessible::Role role() const override {
        return widget()->windowModality() == Qt::NonModal ? QAccessible::Window : QAccessible::Dialog;
    }
};

QAccessibleInterface* FormAccessibleFactory(const QString&, QObject* object) {
    auto* window = dynamic_cast<FormWindow*>(object);
    return window ? new FormAccessible(window) : nullptr;
}

}  // namespace

void FocusWhenShown(QWidget* control) {
    if (auto* window = dynamic_cast<FormWindow*>(control->window())) window->setFocusWhenShown(control);
}

TForm::TForm(rtl::TComponent* owner) : TWinControl(owner) {
    SetTwin(std::make_unique<FormTwin>(this));
    SetVisible(false);
    SetColor(clBtnFace);
    if (Application) Application->FormCreated(this);
}

TForm::~TForm() {
    if (Application) Application->FormDestroyed(this);
    // The controls go while the window they stand on still exists.
    DestroyComponents();
}

void TForm::SetParentComponent(rtl::TComponent* parent) { TComponent::SetParentComponent(parent); }

int TForm::ClientWidth() const { return Width() - 2 * FrameModel::Border; }

int TForm::ClientHeight() const {
    return Height() - FrameModel::TitleBar - FrameModel::Border - (menu_ ? FrameModel::MenuBar : 0);
}

void TForm::SetBounds(int left, int top, int width, int height) {
    // Stored outer geometry; the toolkit window is the area inside the frame.
    TControl::SetBounds(left, top, width, height);
    QWidget* w = twin().widget;
    w->setGeometry(left + FrameModel::Border, top + FrameModel::TitleBar, std::max(0, width - 2 * FrameModel::Border),
                   std::max(0, height - FrameModel::TitleBar - FrameModel::Border));
}

void TForm::SetMenu(TMainMenu* menu) {
    menu_ = menu;
    FormWindow* window = WindowOf(this);
    BuildMenuBar(window->ensureMenuBar(), menu);
    window->Relayout();
}

bool TForm::ReadProperty(const std::string& name, const rtl::LayoutValue& value, rtl::LayoutReader& reader) {
    const std::string& n = Name();
    if (name == "OnCreate") OnCreate = reader.Method<TNotifyEvent>(rtl::LayoutString(value, reader, n, name), n);
    else if (name == "OnActivate")
        OnActivate = reader.Method<TNotifyEvent>(rtl::LayoutString(value, reader, n, name), n);
    else if (name == "OnClose") OnClose = reader.Method<TCloseEvent>(rtl::LayoutString(value, reader, n, name), n);
    else if (name == "Menu") menuName_ = rtl::LayoutString(value, reader, n, name);
    else if (name == "Caption") {
        SetCaption(rtl::LayoutString(value, reader, n, name));
    } else {
        return TWinControl::ReadProperty(name, value, reader);
    }
    return true;
}

void TForm::Loaded() {
    if (!menuName_.empty()) {
        auto* menu = dynamic_cast<TMainMenu*>(FindComponent(menuName_));
        if (!menu) throw rtl::EComponentError("Окно «" + Name() + "»: меню «" + menuName_ + "» не найдено");
        SetMenu(menu);
    }
    ApplyTabOrder();
}

void TForm::ApplyTabOrder() {
    // The tab chain follows TabOrder within each parent, parents in layout order.
    std::vector<TWinControl*> controls;
    for (int i = 0; i < ComponentCount(); ++i)
        if (auto* c = dynamic_cast<TWinControl*>(Components(i)); c && c->TabStop() && c->CanFocus()) controls.push_back(c);
    std::stable_sort(controls.begin(), controls.end(),
                     [](TWinControl* a, TWinControl* b) { return a->TabOrder() < b->TabOrder(); });
    for (std::size_t i = 1; i < controls.size(); ++i)
        QWidget::setTabOrder(controls[i - 1]->twin().widget, controls[i]->twin().widget);
}

void TForm::FocusFirstControl() {
    std::vector<TWinControl*> controls;
    for (int i = 0; i < ComponentCount(); ++i)
        if (auto* c = dynamic_cast<TWinControl*>(Components(i)); c && c->CanFocus()) controls.push_back(c);
    auto first = std::min_element(controls.begin(), controls.end(),
                                  [](TWinControl* a, TWinControl* b) { return a->TabOrder() < b->TabOrder(); });
    if (first != controls.end()) (*first)->SetFocus();
}

TWinControl* TForm::ActiveControl() const {
    QWidget* focused = twin().widget->focusWidget();
    return focused ? dynamic_cast<TWinControl*>(ControlOf(focused)) : nullptr;
}

bool TForm::Active() const { return Application && Application->ActiveForm() == this; }

void TForm::DoCreate() {
    if (OnCreate) Deliver(this, [this] { OnCreate(this); });
}

void TForm::Show() {
    TControl::SetVisible(true);
    QWidget* w = twin().widget;
    w->setWindowTitle(Q(Caption()));
    // Where the window stands now (as stored, or where the user moved it),
    // kept on the screen.
    const QPoint frame(FrameModel::Border, FrameModel::TitleBar);
    const QRect inside = w->geometry();
    const QPoint placed = OnScreen(QRect(inside.topLeft() - frame, QSize(Width(), Height()))).topLeft() + frame;
    if (placed != inside.topLeft()) w->setGeometry(QRect(placed, inside.size()));
    w->show();
    w->raise();
    w->activateWindow();
    QWidget* again = WindowOf(this)->focusWhenShown();
    if (shownOnce_ && again && CanTakeFocus(again)) again->setFocus(Qt::OtherFocusReason);
    else if (!shownOnce_ || !ActiveControl()) FocusFirstControl();
    shownOnce_ = true;
    if (Application) Application->FormShown(this);
}

void TForm::Hide() {
    TControl::SetVisible(false);
    twin().widget->hide();
    if (Application) Application->FormHidden(this);
}

void TForm::Close() {
    TCloseAction action = TCloseAction::caHide;
    if (OnClose) OnClose(this, action);
    if (action == TCloseAction::caNone) return;
    if (Application && Application->MainForm() == this) Application->Terminate();
    else Hide();
}

void TForm::CloseRequestedByUser() { Close(); }

TModalResult TForm::ShowModal() {
    QWidget* w = twin().widget;
    modalResult_ = TModalResult::mrNone;
    TForm* previous = Application ? Application->ActiveForm() : nullptr;
    // A dialog of the window it is shown over, for the window manager: kept
    // above that window and placed as its own, at its stored position.
    if (w->windowType() != Qt::Dialog) {
        const QRect placed = w->geometry();
        w->setWindowFlags((w->windowFlags() & ~Qt::WindowType_Mask) | Qt::Dialog);
        w->setGeometry(placed);
    }
    if (previous && previous != this) {
        w->winId();
        w->windowHandle()->setTransientParent(previous->twin().widget->windowHandle());
    }
    w->setWindowModality(Qt::ApplicationModal);
    Show();
    QEventLoop loop;
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, &loop, &QEventLoop::quit);
    // The nested loop runs until the window is hidden (closed) or the application
    // is told to end while it runs.
    const bool endedBefore = Application && Application->Terminated();
    while (Visible() && !(Application && Application->Terminated() && !endedBefore))
        loop.processEvents(QEventLoop::WaitForMoreEvents);
    w->setWindowModality(Qt::NonModal);
    if (Visible()) Hide();
    if (previous && previous->Visible()) {
        // The keyboard goes back to the window the modal one was shown over,
        // whether or not a window manager hands it back.
        previous->twin().widget->activateWindow();
        if (Application) Application->SetActiveForm(previous);
    }
    return modalResult_;
}

}  // namespace vcl
