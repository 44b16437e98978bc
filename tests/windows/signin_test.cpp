// The sign-in window and the flow between the windows, driven by real events.

#include <gtest/gtest.h>

#include <filesystem>

#include <QApplication>
#include <QCloseEvent>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include "catalogue/Unit2.h"
#include "program.h"
#include "signin/Unit1.h"
#include "vcl/system.h"

namespace {

using vcltest::Click;
using vcltest::PressKey;
using vcltest::Type;
using vcltest::WidgetOf;
using windowstest::kPassword;
using windowstest::Program;

// Each test gets its own Program, already started, because gtest builds a new fixture per test.
// Input goes through the Qt widgets that WidgetOf returns, while the expectations mostly read
// Form1 and Form2, so a test covers the path from event to control state. The program object also
// records the pauses and the message boxes.
struct SignIn : ::testing::Test {
    Program program;
    void SetUp() override { program.Start(); }

    // The state shared by a fresh start, a change of user and a refused password. The text of
    // Edit1 is left out because it differs: it survives a guest's entry but is emptied after a
    // refusal.
    void ExpectReadyAsGuest() {
        EXPECT_TRUE(Form1->Visible());
        EXPECT_TRUE(Form1->RadioButton1->Checked());
        EXPECT_FALSE(Form1->RadioButton2->Checked());
        EXPECT_FALSE(Form1->Edit1->Visible());
        EXPECT_FALSE(Form1->ProgressBar1->Visible());
        EXPECT_EQ(Form1->ProgressBar1->Position(), 0);
    }
    void ChooseConsultant() { Click(WidgetOf(*Form1->RadioButton2)); }
    // Edit1 is hidden while the guest role is chosen, so call ChooseConsultant first.
    void Enter(const std::string& text) { Type(WidgetOf(*Form1->Edit1), text); }
    void PressSignIn() { Click(WidgetOf(*Form1->Button1)); }
};

TEST_F(SignIn, StartsReadyAsGuestWithTheCatalogueHidden) {
    ExpectReadyAsGuest();
    EXPECT_FALSE(Form2->Visible());
    EXPECT_EQ(Form1->Caption(), "Торвинка 1.0");
    EXPECT_EQ(Form1->ActiveControl(), Form1->Button1);
    EXPECT_EQ(vcl::Application->MainForm(), Form1);
}

TEST_F(SignIn, GuestIsLetInAfterTheWholeAnimationWhateverTheFieldHolds) {
    ChooseConsultant();
    // Leaves a wrong password in the field before going back to guest; the empty box list below
    // then shows that the guest's entry did not check it.
    Enter("чужой");
    Click(WidgetOf(*Form1->RadioButton1));
    std::vector<int> positions;
    // This replaces the sleep function for the test, so it must fill program.pauses itself for the
    // count below to hold. Reading the bar inside the pause captures each step as the user would
    // see it.
    vcl::SetSleepFunction([&](unsigned ms) {
        program.pauses.push_back(ms);
        positions.push_back(Form1->ProgressBar1->Position());
    });
    PressSignIn();
    std::vector<int> expected;
    // Twenty steps, 5 to 100, and then 100 once more for a last pause on the full bar: 21 pauses
    // of 30 each.
    for (int p = 5; p <= 100; p += 5) expected.push_back(p);
    expected.push_back(100);
    EXPECT_EQ(positions, expected);
    EXPECT_EQ(program.pauses, std::vector<unsigned>(21, 30));
    EXPECT_FALSE(Form1->Visible());
    EXPECT_TRUE(Form2->Visible());
    EXPECT_TRUE(program.boxes.shown.empty());
    // The hidden window keeps the full bar and the typed text.
    EXPECT_TRUE(Form1->ProgressBar1->Visible());
    EXPECT_EQ(Form1->ProgressBar1->Position(), 100);
    EXPECT_EQ(Form1->Edit1->Text(), "чужой");

    // "Сменить пользователя": activation resets the window; the text is still there.
    Form2->N2->Click();
    EXPECT_FALSE(Form2->Visible());
    ExpectReadyAsGuest();
    ChooseConsultant();
    EXPECT_EQ(Form1->Edit1->Text(), "чужой");
}

TEST_F(SignIn, ChoosingConsultantShowsTheFieldWithTheFocus) {
    ChooseConsultant();
    EXPECT_TRUE(Form1->Edit1->Visible());
    EXPECT_TRUE(Form1->Edit1->Focused());
    auto* line = static_cast<QLineEdit*>(WidgetOf(*Form1->Edit1));
    Enter("pa$$ Ж");
    EXPECT_EQ(Form1->Edit1->Text(), "pa$$ Ж");
    // The masking exists only in the Qt widget; Text() still returns the characters as typed.
    EXPECT_EQ(line->echoMode(), QLineEdit::Password);
    // Enter moves the focus to "Войти" and changes nothing else.
    PressKey(line, Qt::Key_Return);
    EXPECT_TRUE(Form1->Button1->Focused());
    EXPECT_EQ(Form1->Edit1->Text(), "pa$$ Ж");
    EXPECT_TRUE(Form1->Visible());
    EXPECT_TRUE(program.pauses.empty());
    // The second Enter presses the button.
    PressKey(WidgetOf(*Form1->Button1), Qt::Key_Return);
    EXPECT_EQ(program.pauses.size(), 21u);
    // The typed text is not the password, so the full animation ends in one refusal box.
    ASSERT_EQ(program.boxes.shown.size(), 1u);
}

TEST_F(SignIn, ARoleIsChosenByAClickAnywhereInItsStoredRectangle) {
    // Far from the circle and past the caption's end, at the corners of the
    // 113 x 17 and 185 x 17 rectangles.
    struct Case {
        vcl::TRadioButton* button;
        QPoint where;
    };
    // The roles alternate, starting with the consultant because the window opens as guest, so
    // every click has a change to make. Coordinates count from zero: 184,16 is the last pixel of
    // the 185 x 17 rectangle.
    const Case cases[] = {
        {Form1->RadioButton2, {184, 16}}, {Form1->RadioButton1, {112, 0}},
        {Form1->RadioButton2, {150, 0}},  {Form1->RadioButton1, {100, 16}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button->Name() + " at " + std::to_string(c.where.x()) + "," + std::to_string(c.where.y()));
        // On a button already checked, the click would prove nothing.
        ASSERT_FALSE(c.button->Checked());
        QTest::mouseClick(WidgetOf(*c.button), Qt::LeftButton, Qt::NoModifier, c.where);
        EXPECT_TRUE(c.button->Checked());
    }
    // Each click on the consultant showed the field, each on the guest hid it.
    EXPECT_FALSE(Form1->Edit1->Visible());
}

TEST_F(SignIn, TheRightPasswordLetsTheConsultantIn) {
    ChooseConsultant();
    Enter(kPassword);
    PressSignIn();
    EXPECT_TRUE(program.boxes.shown.empty());
    EXPECT_FALSE(Form1->Visible());
    EXPECT_TRUE(Form2->Visible());
    // Unlike a guest's entry, this one clears the field and resets the bar at once, yet the chosen
    // role stays.
    EXPECT_TRUE(Form1->RadioButton2->Checked());
    EXPECT_EQ(Form1->Edit1->Text(), "");
    EXPECT_FALSE(Form1->ProgressBar1->Visible());
    EXPECT_EQ(Form1->ProgressBar1->Position(), 0);
}

TEST_F(SignIn, EveryOtherTextIsRefusedAndTheWindowReturnsToGuest) {
    // Near misses in letter case, outer and inner spaces, length and alphabet (the last uses
    // Cyrillic letters), plus the empty text: trimming or ignoring case before comparing would let
    // some of them through.
    const std::string wrong[] = {"ab482", "AB482", " aB482", "aB482 ", "aB48", "aB4821", "", "aB4 82", "ав482"};
    for (const auto& text : wrong) {
        SCOPED_TRACE("«" + text + "»");
        // One program serves all the passes, so the records are emptied to make the counts below
        // apply to a single attempt.
        program.boxes.shown.clear();
        program.pauses.clear();
        bool consultantWhileShown = false;
        // The window is back to guest by the time PressSignIn returns, so its state behind the box
        // has to be caught while the box is up. The flag starts false, so a hook that never ran
        // fails too.
        program.boxes.whileShown = [&](const vcl::MessageBoxRequest&) {
            consultantWhileShown = Form1->RadioButton2->Checked() && Form1->Edit1->Visible();
        };
        ChooseConsultant();
        Enter(text);
        PressSignIn();
        ASSERT_EQ(program.boxes.shown.size(), 1u);
        EXPECT_EQ(program.boxes.shown[0].text, "Неверный пароль!");
        EXPECT_EQ(program.boxes.shown[0].type, vcl::TMsgDlgType::mtWarning);
        EXPECT_EQ(program.boxes.shown[0].buttons, vcl::mbOK);
        EXPECT_TRUE(consultantWhileShown);
        EXPECT_EQ(program.pauses.size(), 21u);  // the whole animation every time
        ExpectReadyAsGuest();
        EXPECT_EQ(Form1->Edit1->Text(), "");
        EXPECT_FALSE(Form2->Visible());
    }
}

TEST_F(SignIn, ExitEndsTheProgramWhileTheSignInWindowIsHidden) {
    PressSignIn();
    ASSERT_FALSE(Form1->Visible());
    // Queued to run once exec() has started, since a request to quit has no effect before the
    // event loop runs.
    QTimer::singleShot(0, [] { Form2->N3->Click(); });
    // If the exit does not work, the loop ends after 5 seconds with 99, and the test fails instead
    // of hanging.
    QTimer::singleShot(5000, [] { QCoreApplication::exit(99); });
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_TRUE(vcl::Application->Terminated());
    EXPECT_FALSE(Form2->Visible());
}

TEST_F(SignIn, TheCatalogueTitleBarCloseButtonEndsTheProgram) {
    PressSignIn();
    QTimer::singleShot(0, [] {
        QCloseEvent close;
        // sendEvent delivers the event before it returns, so the local object lives long enough.
        QApplication::sendEvent(WidgetOf(*Form2), &close);
    });
    QTimer::singleShot(5000, [] { QCoreApplication::exit(99); });
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_TRUE(vcl::Application->Terminated());
}

// The user's settings file is there but unreadable: the consultant is told so,
// naming the file, rather than checked against another file's password.
TEST(SignInSettings, AnUnreadableSettingsFileIsShownNamingIt) {
    std::filesystem::path conf;
    // The callback runs during construction, before the catalogue window reads its settings; the
    // SignIn fixture passes no callback, hence a plain TEST.
    Program program([&](const std::filesystem::path& dir) {
        conf = dir / "config/torvinka/torvinka.conf";
        // A folder under the file's name cannot be read as a file even by root, whom permission
        // bits would not stop.
        std::filesystem::remove(conf);
        std::filesystem::create_directory(conf);
    });
    const std::string message = "Не удалось прочитать файл настроек «" + conf.string() + "»: это папка, а не файл";
    // The catalogue window, which reads the database setting from the same
    // files, says so once at creation rather than opening the file instead.
    ASSERT_EQ(program.boxes.shown.size(), 1u);
    EXPECT_EQ(program.boxes.shown[0].text, message);
    program.Start();
    Click(WidgetOf(*Form1->RadioButton2));
    Type(WidgetOf(*Form1->Edit1), kPassword);
    Click(WidgetOf(*Form1->Button1));
    // One box from creation and one from this sign-in.
    ASSERT_EQ(program.boxes.shown.size(), 2u);
    EXPECT_EQ(program.boxes.shown[1].text, message);
    // An error, where a wrong password gives a warning; the right password does not open the
    // catalogue here.
    EXPECT_EQ(program.boxes.shown[1].type, vcl::TMsgDlgType::mtError);
    EXPECT_TRUE(Form1->Visible());
    EXPECT_FALSE(Form2->Visible());
}

}  // namespace
