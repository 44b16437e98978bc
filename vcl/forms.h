#pragma once
// Windows and the application object.

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vcl/controls.h"

namespace vcl {

class TMainMenu;

enum class TModalResult { mrNone = 0, mrOk = 1, mrCancel = 2, mrYes = 6, mrNo = 7 };
enum class TCloseAction { caNone, caHide, caFree, caMinimize };
using TCloseEvent = std::function<void(rtl::TObject* Sender, TCloseAction& Action)>;

// The frame every window is given, so that a stored outer size always yields the
// same client area, with or without a window manager: 8 px borders left, right
// and bottom, a 31 px title bar (top border included), a 20 px menu bar.
struct FrameModel {
    static constexpr int Border = 8;
    static constexpr int TitleBar = 31;
    static constexpr int MenuBar = 20;
};

class TForm : public TWinControl {
public:
    explicit TForm(rtl::TComponent* owner);
    ~TForm() override;

    // Shows the window and makes it the application's active window.
    void Show();
    // Hides it; the window and its controls keep their state.
    void Hide();
    // The main window ends the application; any other window is hidden.
    void Close();
    // Shows the window above the others, which take no input until it closes;
    // returns when it is closed or hidden.
    TModalResult ShowModal();
    TModalResult ModalResult() const { return modalResult_; }
    void SetModalResult(TModalResult r) { modalResult_ = r; }

    // Outer size as stored; the client area follows from the frame model.
    int ClientWidth() const;
    int ClientHeight() const;
    void SetBounds(int left, int top, int width, int height) override;

    TMainMenu* Menu() const { return menu_; }
    void SetMenu(TMainMenu* menu);

    // The control that holds (or, on a hidden window, will get) the focus.
    TWinControl* ActiveControl() const;
    bool Active() const;

    TNotifyEvent OnCreate;
    TNotifyEvent OnActivate;
    TNotifyEvent OnDeactivate;
    TCloseEvent OnClose;

    bool ReadProperty(const std::string& name, const rtl::LayoutValue& value, rtl::LayoutReader& reader) override;
    void SetParentComponent(rtl::TComponent* parent) override;
    void Loaded() override;

    // Runs OnCreate; called by TApplication::CreateForm once the global
    // reference has been set.
    void DoCreate();

    // Called by the layer: the user asked the window to close (title bar).
    void CloseRequestedByUser();

private:
    friend class TApplication;
    void ApplyTabOrder();
    void FocusFirstControl();

    TMainMenu* menu_ = nullptr;
    std::string menuName_;
    TModalResult modalResult_ = TModalResult::mrNone;
    bool shownOnce_ = false;
};

class TApplication : public rtl::TComponent {
public:
    TApplication();
    ~TApplication() override;

    // Starts the toolkit, registers the component classes and the window layouts,
    // and loads the toolkit's Russian texts.
    void Initialize();

    // Creates a window owned by the application. The reference is set before the
    // window's creation handler runs; an exception from that handler is shown and
    // creation goes on. The first window created becomes the main window.
    template <class T>
    void CreateForm(T*& reference) {
        T* form = new T(this);
        reference = form;
        if (!mainForm_) mainForm_ = form;
        form->DoCreate();
    }

    // Shows the main window and handles events until it is closed.
    void Run();
    // Ends the event loop once the current event has been handled.
    void Terminate();
    bool Terminated() const { return terminated_; }

    TForm* MainForm() const { return mainForm_; }
    // The application's active window, nullptr when none of its forms is (another
    // of its windows, such as a message box, may be).
    TForm* ActiveForm() const { return activeForm_; }

    // Shows `e` in the exception display: a message box with its message.
    void ShowException(const rtl::Exception& e);
    // What every event delivery does with an exception that escaped a handler:
    // OnException when assigned, ShowException otherwise, with
    // DisplayedException(error): a foreign exception arrives in Russian.
    void HandleException(std::exception_ptr error);
    // Takes over the display of exceptions that escaped handlers, to add what
    // the program knows of their cause; it would normally end in ShowException.
    std::function<void(rtl::TObject* Sender, const rtl::Exception& E)> OnException;

    std::string Title = "Торвинка 1.0";

    // Layer internals, used by forms and dialogs.
    void FormCreated(TForm* form);
    void FormShown(TForm* form);
    void FormHidden(TForm* form);
    void FormDestroyed(TForm* form);
    void SetActiveForm(TForm* form);
    // The platform's palette changed: every control of every window looks its
    // system colours up again.
    void SystemColorsChanged();
    // A window of the application that is not a form (a message box, a file
    // dialog) takes over activation while it is shown.
    void BeginForeignWindow();
    void EndForeignWindow();

private:
    std::vector<TForm*> forms_;
    TForm* mainForm_ = nullptr;
    TForm* activeForm_ = nullptr;
    std::vector<TForm*> foreignStack_;
    bool terminated_ = false;
    bool handlingException_ = false;
    struct Toolkit;
    std::unique_ptr<Toolkit> toolkit_;
};

extern TApplication* Application;

// `error` as the exception display shows it, never in English: an Exception as
// it is; running out of memory (std::bad_alloc) as «Недостаточно памяти …»;
// any other standard exception as «Внутренняя ошибка программы …», its own
// text going to stderr only; anything else as an Exception with an empty message.
rtl::Exception DisplayedException(std::exception_ptr error);

// Runs `handler` as the delivery of one event: an exception that escapes it ends
// the handler and goes to the application's exception display. Returns false when
// `target` was destroyed by the handler, so the caller must not touch it again.
bool Deliver(const rtl::TComponent* target, const std::function<void()>& handler);

}  // namespace vcl
