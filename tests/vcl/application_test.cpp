// The application object: exception display, activation, the event loop's end.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <limits>
#include <new>
#include <stdexcept>
#include <vector>

#include "support.h"
#include "vcl/comctrls.h"
#include "vcl/forms.h"
#include "vcl/stdctrls.h"
#include "vcl/system.h"

namespace {

using vcltest::Click;
using vcltest::WidgetOf;

class TTestForm : public vcl::TForm {
public:
    explicit TTestForm(rtl::TComponent* owner, const std::string& layout = "Test") : TForm(owner) {
        PublishField("Button1", Button1);
        Publish("Button1Click", &TTestForm::Button1Click);
        Publish("FormActivate", &TTestForm::FormActivate);
        Publish("FormCreate", &TTestForm::FormCreate);
        LoadLayout(layout);
    }
    vcl::TButton* Button1 = nullptr;
    std::function<void()> onClick;
    std::function<void()> onCreate;
    int activations = 0;
    void Button1Click(rtl::TObject*) {
        if (onClick) onClick();
    }
    void FormActivate(rtl::TObject*) { ++activations; }
    void FormCreate(rtl::TObject*) {
        if (onCreate) onCreate();
    }
};

const char* kLayout = R"({"class": "TTestForm", "name": "Test",
  "properties": {"Left": 10, "Top": 10, "Width": 243, "Height": 276, "Caption": "Окно",
                 "OnActivate": "FormActivate", "OnCreate": "FormCreate"},
  "children": [{"class": "TButton", "name": "Button1",
                "properties": {"Left": 8, "Top": 8, "Width": 75, "Height": 25, "Caption": "Жми", "TabOrder": 0,
                               "OnClick": "Button1Click"}}]})";

struct ApplicationTest : ::testing::Test {
    vcltest::LayoutSource layouts;
    vcltest::MessageBoxes boxes;
    std::vector<TTestForm*> forms;
    void SetUp() override { layouts.Add("Test", kLayout); }
    void TearDown() override {
        for (auto* f : forms) delete f;
        vcltest::ProcessEvents();
    }
    TTestForm* Make() {
        auto* f = new TTestForm(vcl::Application);
        forms.push_back(f);
        return f;
    }
};

TEST_F(ApplicationTest, HandlerExceptionIsShownAndTheLoopGoesOn) {
    struct Case {
        std::function<void()> thrower;
        std::string message;
    };
    const Case cases[] = {
        {[] { throw rtl::Exception("Нет такой таблицы"); }, "Нет такой таблицы"},
        // No English text of the standard library reaches the user.
        {[] { throw std::runtime_error("std failure"); }, "Внутренняя ошибка программы."},
        {[] { throw std::bad_alloc(); }, "Недостаточно памяти для выполнения операции. Закройте другие программы и повторите попытку."},
        // An impossible allocation, refused by the language itself
        // (std::bad_array_new_length, a std::bad_alloc) before any allocator
        // is asked: a sanitizer's allocator would end the program instead.
        {[] {
             volatile std::size_t count = std::numeric_limits<std::size_t>::max() / 4;
             delete[] new std::int64_t[count];
         },
         "Недостаточно памяти для выполнения операции. Закройте другие программы и повторите попытку."},
        {[] { throw 42; }, ""},
    };
    TTestForm* form = Make();
    form->Show();
    for (const auto& c : cases) {
        boxes.shown.clear();
        form->onClick = c.thrower;
        Click(WidgetOf(*form->Button1));
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].text, c.message);
        EXPECT_EQ(boxes.shown[0].type, vcl::TMsgDlgType::mtError);
    }
    // The next event is handled normally.
    int clicks = 0;
    form->onClick = [&] { ++clicks; };
    Click(WidgetOf(*form->Button1));
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(boxes.shown.size(), 1u);
}

// OnException takes over the display of what escapes a handler; the program
// adds what it knows and ends in ShowException itself.
TEST_F(ApplicationTest, OnExceptionReceivesWhatEscapesAHandler) {
    struct Case {
        std::function<void()> thrower;
        std::string message;
    };
    const Case cases[] = {
        {[] { throw rtl::Exception("Нет файла"); }, "Нет файла"},
        // The library's English never reaches the user.
        {[] { throw std::runtime_error("std failure"); }, "Внутренняя ошибка программы."},
        {[] { throw 42; }, ""},
    };
    TTestForm* form = Make();
    form->Show();
    std::vector<std::string> received;
    rtl::TObject* sender = nullptr;
    vcl::Application->OnException = [&](rtl::TObject* s, const rtl::Exception& e) {
        sender = s;
        received.push_back(e.Message());
        vcl::Application->ShowException(rtl::Exception(e.Message() + " (подробности)"));
    };
    for (const auto& c : cases) {
        form->onClick = c.thrower;
        Click(WidgetOf(*form->Button1));
    }
    vcl::Application->OnException = nullptr;
    ASSERT_EQ(received.size(), std::size(cases));
    ASSERT_EQ(boxes.shown.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(received[i], cases[i].message);
        EXPECT_EQ(boxes.shown[i].text, cases[i].message + " (подробности)");
    }
    EXPECT_EQ(sender, vcl::Application);
}

TEST_F(ApplicationTest, AnErrorRaisedWhileAnErrorIsShownDoesNotStackBoxes) {
    TTestForm* form = Make();
    form->Show();
    int nested = 0;
    boxes.whileShown = [&](const vcl::MessageBoxRequest&) {
        if (nested++ < 3) vcl::Deliver(form, [] { throw rtl::Exception("ещё"); });
    };
    form->onClick = [] { throw rtl::Exception("первая"); };
    Click(WidgetOf(*form->Button1));
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, "первая");
}

struct TThrowingForm;
TThrowingForm* g_created = nullptr;
bool g_sawReference = false;

struct TThrowingForm : TTestForm {
    explicit TThrowingForm(rtl::TComponent* o) : TTestForm(o) {
        onCreate = [this] {
            g_sawReference = g_created == this;
            throw rtl::Exception("База недоступна");
        };
    }
};

TEST_F(ApplicationTest, CreationHandlerSeesItsReferenceAndItsErrorIsShown) {
    g_created = nullptr;
    vcl::Application->CreateForm(g_created);
    ASSERT_NE(g_created, nullptr);
    forms.push_back(g_created);
    EXPECT_TRUE(g_sawReference);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, "База недоступна");
}

TEST_F(ApplicationTest, ActivationRunsOnlyWhenAFormReplacesAnotherOrNone) {
    TTestForm* a = Make();
    TTestForm* b = Make();
    a->Show();
    EXPECT_EQ(a->activations, 1);
    a->Show();  // already active
    EXPECT_EQ(a->activations, 1);
    a->Hide();
    b->Show();
    EXPECT_EQ(b->activations, 1);
    b->Hide();
    a->Show();
    EXPECT_EQ(a->activations, 2);
    // A message box takes activation; its closing gives it back.
    vcl::MessageDlg("Внимание", vcl::TMsgDlgType::mtWarning, vcl::mbOK, 0);
    EXPECT_EQ(a->activations, 3);
    EXPECT_TRUE(a->Active());
    // Coming back from another program is the window manager's business: a
    // toolkit activation event changes nothing.
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(WidgetOf(*a), &activate);
    EXPECT_EQ(a->activations, 3);
}

TEST_F(ApplicationTest, ClosingTheMainWindowEndsTheLoopEvenWhenHidden) {
    // The first form created through CreateForm is the main one (the earlier
    // tests' forms are gone, so this one takes the role).
    TTestForm* main = nullptr;
    vcl::Application->CreateForm(main);
    forms.push_back(main);
    ASSERT_EQ(vcl::Application->MainForm(), main);
    TTestForm* other = Make();
    main->Show();
    main->Hide();
    other->Show();
    other->onClick = [&] {
        main->Close();
        other->Close();
    };
    QTimer::singleShot(0, [&] { Click(WidgetOf(*other->Button1)); });
    // A guard against a hang, which goes with the test: left running, it
    // would end the event loops of a later test.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    guard.start(5000);
    const int code = QApplication::exec();
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(vcl::Application->Terminated());
    EXPECT_FALSE(other->Visible());
}

TEST(Sleep, IsInjectable) {
    std::vector<unsigned> pauses;
    vcl::SetSleepFunction([&](unsigned ms) { pauses.push_back(ms); });
    vcl::Sleep(30);
    vcl::Sleep(5);
    vcl::SetSleepFunction(nullptr);
    EXPECT_EQ(pauses, (std::vector<unsigned>{30, 5}));
}

}  // namespace
