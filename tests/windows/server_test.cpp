// The catalogue window with its catalogue on a PostgreSQL server: what other
// clients change shows at the next click or keystroke, a dropped connection
// is reported and the next action connects again, and a setting that cannot
// be used is reported without stopping start-up.

#include <gtest/gtest.h>

#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <chrono>

#include <fstream>

#include "catalogue/Unit2.h"
#include "catalogue/categories.h"
#include "catalogue_fixture.h"
#include "catalogue_window.h"
#include "entry/Unit3.h"
#include "program.h"
#include "server.h"
#include "signin/Unit1.h"
#include "settings/settings.h"

namespace {

namespace fs = std::filesystem;
using vcltest::Click;
using vcltest::Type;
using vcltest::WidgetOf;
using windowstest::GridNames;
using windowstest::Product;
using windowstest::Program;

void Shop(const fs::path& dir) {
    std::map<std::string, std::vector<Product>> rows;
    rows["Акустика"] = {{"Колонки Ладога", "3490", "12", "Полочные колонки", std::nullopt},
                        {"Сабвуфер Кедр", "7200", "0", std::nullopt, std::nullopt}};
    rows["Видеокарты"] = {{"Видеокарта Сокол", "20000", "1", std::nullopt, std::nullopt}};
    windowstest::WriteCatalogue(dir, rows);
}

void SignInAsGuest(Program& program) {
    program.Start();
    Click(WidgetOf(*Form1->Button1));
    ASSERT_TRUE(Form2->Visible());
}

TEST(SharedCatalogue, ChangesByAnotherClientShowAtTheNextClickAndKeystroke) {
    WINDOWS_SERVER_ONLY();
    Program program(Shop);
    SignInAsGuest(program);
    EXPECT_FALSE(fs::exists(program.Dir() / "варбан.mdb"));
    EXPECT_EQ(Form2->ADOConnection1->ConnectionString().rfind("Provider=PostgreSQL;", 0), 0u);

    program.ServerExec("UPDATE \"Видеокарты\" SET \"Наименование\" = 'Видеокарта Беркут'");
    Click(WidgetOf(*Form2->Button3));
    EXPECT_EQ(GridNames(), std::vector<std::string>{"Видеокарта Беркут"});

    program.ServerExec("INSERT INTO \"Акустика\" VALUES (10, 'колонки Онега', 990, 3, NULL, NULL)");
    Type(WidgetOf(*Form2->Edit1), "КОЛОН");
    EXPECT_EQ(GridNames(), (std::vector<std::string>{"Колонки Ладога", "колонки Онега"}));
    program.ServerExec("DELETE FROM \"Акустика\" WHERE \"Код\" = 10");
    Type(WidgetOf(*Form2->Edit1), "к");
    EXPECT_EQ(GridNames(), std::vector<std::string>{"Колонки Ладога"});
    EXPECT_TRUE(program.boxes.shown.empty());
}

// After a server restart the click connects again by itself; only when the
// second try fails too does the user hear of it, once, and the next click
// works again.
TEST(SharedCatalogue, ADroppedConnectionIsTriedAgainAndOnlyASecondFailureIsShown) {
    WINDOWS_SERVER_ONLY();
    Program program(Shop);
    SignInAsGuest(program);
    const std::string terminate = "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '" +
                                  program.ServerDatabase() + "'";
    pgtest::Exec("postgres", terminate);
    Click(WidgetOf(*Form2->Button3));
    EXPECT_TRUE(program.boxes.shown.empty());
    EXPECT_EQ(GridNames(), std::vector<std::string>{"Видеокарта Сокол"});

    pgtest::Exec("postgres", "ALTER DATABASE " + program.ServerDatabase() + " ALLOW_CONNECTIONS false");
    pgtest::Exec("postgres", terminate);
    Click(WidgetOf(*Form2->Button1));
    pgtest::Exec("postgres", "ALTER DATABASE " + program.ServerDatabase() + " ALLOW_CONNECTIONS true");
    ASSERT_EQ(program.boxes.shown.size(), 1u);
    EXPECT_NE(program.boxes.shown[0].text.find("Не удалось подключиться к базе данных"), std::string::npos)
        << program.boxes.shown[0].text;
    Click(WidgetOf(*Form2->Button3));
    EXPECT_EQ(program.boxes.shown.size(), 1u);
    EXPECT_EQ(GridNames(), std::vector<std::string>{"Видеокарта Сокол"});
}

// The process of the server that serves the terminal stopped (SIGSTOP): the
// window goes on answering while it waits, a notice naming the server comes,
// and stopping the wait ends the click with a message instead of a frozen
// window; once the server answers again the next click works.
TEST(SharedCatalogue, AStalledServerKeepsTheWindowAnsweringAndTheWaitCanBeStopped) {
    WINDOWS_SERVER_ONLY();
    Program program(Shop);
    SignInAsGuest(program);
    const std::vector<int> backends = pgtest::Backends(program.ServerDatabase());
    ASSERT_EQ(backends.size(), 1u);

    int ticks = 0;  // the window's own timers, run only while its loop runs
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(50);
    struct {
        bool shown = false;
        std::string text;
        int ticks = 0;
        double seconds = 0;
    } notice;
    const auto start = std::chrono::steady_clock::now();
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || box->objectName() != "ServerWait") return;
        watcher.stop();
        notice = {true, box->text().toStdString(), ticks,
                  std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()};
        for (QAbstractButton* button : box->buttons())
            if (button->text() == "Прекратить ожидание") Click(button);
    });
    watcher.start(50);
    pgtest::Freeze(backends);
    Click(WidgetOf(*Form2->Button3));
    pgtest::Thaw(backends);
    ticker.stop();
    watcher.stop();

    ASSERT_TRUE(notice.shown);
    RecordProperty("notice_after_seconds", std::to_string(notice.seconds));
    EXPECT_NE(notice.text.find("Программа ждёт ответа сервера базы данных «" + program.ServerDatabase()), std::string::npos)
        << notice.text;
    EXPECT_GT(notice.ticks, 10);
    ASSERT_EQ(program.boxes.shown.size(), 1u);
    EXPECT_NE(program.boxes.shown[0].text.find("Ожидание ответа сервера базы данных «" + program.ServerDatabase()),
              std::string::npos) << program.boxes.shown[0].text;
    EXPECT_NE(program.boxes.shown[0].text.find("прекращено"), std::string::npos) << program.boxes.shown[0].text;
    // Nothing half-read: the query is as the click left it before the wait.
    EXPECT_FALSE(Form2->ADOQuery1->Active());

    Click(WidgetOf(*Form2->Button3));
    EXPECT_EQ(program.boxes.shown.size(), 1u);
    EXPECT_EQ(GridNames(), std::vector<std::string>{"Видеокарта Сокол"});
}

// A setting naming a server that cannot be used: reported once at start-up in
// Russian, the window keeps its layout state and start-up goes on.
TEST(SharedCatalogue, AnUnusableServerSettingIsReportedAndStartUpGoesOn) {
    const struct {
        const char* setting;
        const char* fragment;
    } cases[] = {
        {"host=/nonexistent/socket/folder dbname=torvinka connect_timeout=2", "Не удалось подключиться к базе данных"},
        {"host=/run/postgresql dbname=torvinka password=secret", "~/.pgpass"},
        {"postgresql://kassa:secret@localhost/torvinka", "PGPASSFILE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        Program program([&](const fs::path& dir) {
            std::ofstream(dir / "config/torvinka/torvinka.conf", std::ios::app) << "database = " << c.setting << "\n";
        });
        ASSERT_EQ(program.boxes.shown.size(), 1u);
        EXPECT_NE(program.boxes.shown[0].text.find(c.fragment), std::string::npos) << program.boxes.shown[0].text;
        EXPECT_EQ(program.boxes.shown[0].text.find("secret"), std::string::npos) << program.boxes.shown[0].text;
        EXPECT_EQ(Form2->DBGrid1->Width(), 425);
        EXPECT_NE(Form3, nullptr);
    }
}

// With the delivered empty setting nothing changes: the file, by today's
// connection string.
TEST(SharedCatalogue, AnEmptySettingOpensTheFileAsBefore) {
    WINDOWS_FILE_ONLY();
    Program program([](const fs::path& dir) {
        Shop(dir);
        std::ofstream(dir / "config/torvinka/torvinka.conf", std::ios::app) << "database =\n";
    });
    EXPECT_TRUE(program.boxes.shown.empty());
    EXPECT_EQ(Form2->ADOConnection1->ConnectionString(), catalogue::kConnectionString);
    EXPECT_EQ(GridNames(), (std::vector<std::string>{"Колонки Ладога", "Сабвуфер Кедр"}));
}

TEST(SharedCatalogue, TheSettingComesFromTheFirstFileThatSetsIt) {
    const fs::path dir = fs::temp_directory_path() / ("torvinka-setting-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const auto write = [&](const char* name, const std::string& text) {
        std::ofstream(dir / name) << text;
        return dir / name;
    };
    const fs::path user = write("user.conf", "# database = host=commented\nconsultant_password_hash = x\n");
    const fs::path machine = write("machine.conf", "  database  =  host=/run/postgresql dbname=torvinka  \n");
    const fs::path cleared = write("cleared.conf", "database =\n");
    const fs::path shipped = fs::path(TORVINKA_SOURCE_DIR) / "app/torvinka.conf";
    const struct {
        std::vector<fs::path> files;
        std::string value;
    } cases[] = {
        {{user, machine}, "host=/run/postgresql dbname=torvinka"},
        {{cleared, machine}, ""},  // an empty value is a value: the file
        {{dir / "missing.conf", user}, ""},
        {{shipped, machine}, ""},  // the delivered default is empty
    };
    for (const auto& c : cases) EXPECT_EQ(settings::ReadDatabaseSetting(c.files), c.value);
    fs::remove_all(dir);
}

}  // namespace
