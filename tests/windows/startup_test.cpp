// What start-up sets before the windows: the catalogue folder from the settings,
// the Russian locale, the icon and the menu entry the windows belong to.

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QLocale>
#include <QTimer>
#include <QWidget>

#include <filesystem>
#include <fstream>
#include <random>

#include "app/startup.h"
#include "catalogue/Unit2.h"
#include "program.h"
#include "rtl/sysutils.h"
#include "signin/Unit1.h"
#include "catalogue_fixture.h"
#include "catalogue_window.h"

namespace {

namespace fs = std::filesystem;

// A temporary folder that the test leaves as it found the working directory.
struct CatalogueFolder : ::testing::Test {
    fs::path dir, start;
    void SetUp() override {
        dir = fs::temp_directory_path() / ("torvinka-startup-" + std::to_string(std::random_device{}()));
        fs::create_directories(dir / "start");
        start = fs::current_path();
        fs::current_path(dir / "start");
    }
    void TearDown() override {
        fs::current_path(start);
        fs::remove_all(dir);
    }
    fs::path Settings(const std::string& text) {
        const fs::path file = dir / "torvinka.conf";
        std::ofstream(file) << text;
        return file;
    }
};

TEST_F(CatalogueFolder, TheSetFolderBecomesTheWorkingDirectory) {
    fs::create_directories(dir / "магазин");
    struct Case {
        std::string settings;
        fs::path expected;
    };
    const Case cases[] = {
        {"catalogue_folder = " + (dir / "магазин").string() + "\n", dir / "магазин"},
        {"catalogue_folder = ../магазин\n", dir / "магазин"},  // from the folder started in
        {"catalogue_folder =\n", dir / "start"},                // the delivered default
        {"# nothing set\n", dir / "start"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        fs::current_path(dir / "start");
        app::EnterCatalogueFolder({dir / "absent.conf", Settings(c.settings)});
        EXPECT_EQ(fs::current_path(), fs::canonical(c.expected));
    }
}

TEST_F(CatalogueFolder, AFolderThatCannotBeEnteredIsAnErrorNamingIt) {
    std::ofstream(dir / "файл") << "не папка";
    struct Case {
        fs::path folder;
        const char* reason;
    };
    const Case cases[] = {
        {dir / "нет такой", "нет такого файла или папки"},
        {dir / "файл", "часть пути не является папкой"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder.string());
        const fs::path settings = Settings("catalogue_folder = " + c.folder.string() + "\n");
        try {
            app::EnterCatalogueFolder({settings});
            ADD_FAILURE() << "entered " << c.folder;
        } catch (const rtl::Exception& e) {
            EXPECT_EQ(e.Message(), "Не удалось открыть папку каталога «" + c.folder.string() +
                                       "» (настройка catalogue_folder в файле «" + settings.string() + "»): " +
                                       c.reason);
        }
        EXPECT_EQ(fs::current_path(), fs::canonical(dir / "start"));
    }
}

// The whole run as the program's entry makes it: a start-up that fails ends
// with status 1 once its message has been shown, and no window is created; a
// run whose windows are closed ends with 0.
TEST_F(CatalogueFolder, AFailedStartUpEndsWithStatus1AfterItsMessage) {
    fs::create_directories(dir / "config/torvinka");
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (dir / "nowhere").c_str(), 1);
    const fs::path settings = dir / "config/torvinka/torvinka.conf";
    fs::create_directories(dir / "магазин");
    struct Case {
        fs::path folder;
        int status;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {dir / "нет такой", 1,
         {"Не удалось открыть папку каталога «" + (dir / "нет такой").string() +
          "» (настройка catalogue_folder в файле «" + settings.string() + "»): нет такого файла или папки"}},
        {dir / "магазин", 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder.string());
        std::ofstream(settings) << "catalogue_folder = " << c.folder.string() << "\n";
        fs::current_path(dir / "start");
        vcltest::MessageBoxes boxes;
        // Where the windows come up, the user leaves at once, as «Выход» does.
        QTimer::singleShot(0, [] {
            if (Form1) Form1->Close();
        });
        EXPECT_EQ(app::Run(), c.status);
        std::vector<std::string> messages;
        for (const auto& box : boxes.shown) messages.push_back(box.text);
        EXPECT_EQ(messages, c.messages);
        EXPECT_EQ(Form1 != nullptr, c.status == 0);
        windowstest::DestroyWindows();
    }
}

// Started anywhere, the program opens the catalogue of the set folder: the
// catalogue window lists its first category.
TEST_F(CatalogueFolder, TheCatalogueWindowOpensTheCatalogueOfTheSetFolder) {
    const fs::path shop = dir / "магазин";
    fs::create_directories(shop);
    windowstest::WriteCatalogue(shop, {{"Акустика", {{"Колонки", "1500", "3", "Две колонки", std::nullopt}}}});
    windowstest::Program program(
        [&](const fs::path& programDir) {
            std::ofstream(programDir / "config/torvinka/torvinka.conf", std::ios::app)
                << "catalogue_folder = " << shop.string() << "\n";
        },
        [] { app::EnterCatalogueFolder(); });
    EXPECT_TRUE(program.boxes.shown.empty());
    EXPECT_EQ(fs::current_path(), fs::canonical(shop));
    EXPECT_TRUE(Form2->ADOConnection1->Connected());
    EXPECT_EQ(windowstest::GridNames(), std::vector<std::string>{"Колонки"});
}

TEST(Desktop, RussianLocaleIconAndMenuEntryWhateverLangSays) {
    windowstest::Program program;
    EXPECT_EQ(QLocale().language(), QLocale::Russian);
    EXPECT_EQ(QLocale().territory(), QLocale::Russia);
    EXPECT_EQ(QLocale().toString(1234.5, 'f', 1), QString::fromUtf8("1\u00A0234,5"));  // no-break space
    EXPECT_EQ(QGuiApplication::desktopFileName(), "ru.torvinka.Torvinka");
    const QIcon icon = QApplication::windowIcon();
    ASSERT_FALSE(icon.isNull());
    for (int size : {16, 32, 48, 256}) {
        EXPECT_TRUE(icon.availableSizes().contains(QSize(size, size))) << size;
        // Drawn from its own file: the picture has the size and is not blank.
        const QImage drawn = icon.pixmap(QSize(size, size)).toImage();
        EXPECT_EQ(drawn.size(), QSize(size, size)) << size;
        EXPECT_GT(qAlpha(drawn.pixel(size / 2, size / 2)), 0) << size;
    }
    program.Start();
    EXPECT_EQ(vcltest::WidgetOf(*Form1)->windowIcon().cacheKey(), icon.cacheKey());
}

}  // namespace
