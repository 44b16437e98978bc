// windows_bench: what a user waits for in the catalogue window, against the bare
// engine doing the same work in the same run.
//
//   category  a category button on the benchmark category, clicked after
//             another category's, click to grid painted / bare SQLite stepping
//             every row of the same statement, opened with the data layer's
//             flags;
//   keystroke one change of the search text, through close, query, load, first
//             row current, grid painted and photo shown / the limit: one
//             memmem pass over the names folded once, plus one row change;
//   sort      a title click re-ordering the category, grid painted /
//             std::stable_sort of the names' collation keys made beforehand;
//   first     what a user meets first, each turn on windows created afresh
//             as at start-up (the catalogue shown, its grid painted, then a
//             pause of a second): the first keystroke / the limit (as for
//             keystrokes), and the first title click / a second, warm click
//             on the same column in the same turn;
//   after     on windows that have searched: a keystroke 0.4 s after a click
//             on the category shown, and after a click that comes back from
//             another category / the limit; a re-click of the category
//             shown, grid and photo painted / those two repainted;
//   access    the shop's 100,000-product Access file (the shared fixture),
//             windows created afresh each turn as at start-up, the sign-in's
//             bar waited (21 pauses of 30 ms, the least a sign-in takes), then
//             the catalogue shown, its grid and photo painted / the same on
//             our own file holding the same rows (the fixture converted by
//             torvinka-mdb-to-sqlite), in the same turn.
//
// The row change to the photo shown is photo_bench's, on an X server.
//
// Each figure is the median of several runs, taken in turns with its baseline.
// Usage: windows_bench [--runs=N] [--only=NAME]... [--products=N] [--catalogue=DIR]
// (the cases whose name starts with a NAME; N products in the category,
// 100,000 by default, or the catalogue written in DIR); runs offscreen unless
// QT_QPA_PLATFORM says otherwise.

#include <cstddef>
#include <cstdio>

#include <sqlite3.h>

#include <QApplication>
#include <QWidget>
#include <QWindow>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "ado/providers.h"
#include "ado/adodb.h"
#include "ado/text/text.h"
#include "bare_sqlite.h"
#include "scan_limit.h"
#include "catalogue/Unit2.h"
#include "catalogue/categories.h"
#include "photo_files.h"
#include "entry/Unit3.h"
#include "signin/Unit1.h"
#include "tools/catalogue_maker.h"
#include "vcl/dialogs.h"
#include "vcl/qt/twin.h"
#include "measure.h"

namespace fs = std::filesystem;

namespace {

int g_runs = 7;
int g_products = 100000;  // --products=N: the size of the category measured
// --only=keystroke: just the cases whose name starts so (several --only: any of them).
std::vector<std::string> g_only;
// --catalogue=DIR: a benchmark catalogue written before (torvinka-make-catalogue
// DIR --benchmark --products=N) instead of one written at start.
std::string g_catalogue;

bool Chosen(const std::string& name) {
    if (g_only.empty()) return true;
    for (const std::string& prefix : g_only)
        if (name.rfind(prefix, 0) == 0) return true;
    return false;
}

// Whether some case named `prefix`... may be chosen.
bool MayChoose(const std::string& prefix) {
    if (g_only.empty()) return true;
    for (const std::string& o : g_only)
        if (o.rfind(prefix, 0) == 0 || prefix.rfind(o, 0) == 0) return true;
    return false;
}

using bench::Millis;

using bench::Median;

struct Row {
    std::string name;
    double ours, bare;
    std::string target;
};
std::vector<Row> g_rows;

// Runs `ours` and `bare` in turns and records the medians.
void Pair(const std::string& name, const std::string& target, const std::function<void()>& prepare,
          const std::function<void()>& ours, const std::function<void()>& bare) {
    if (!Chosen(name)) return;
    std::vector<double> a, b;
    ours();  // warm caches once
    bare();
    for (int i = 0; i < g_runs; ++i) {
        if (prepare) prepare();
        a.push_back(Millis(ours));
        b.push_back(Millis(bare));
    }
    g_rows.push_back({name, Median(a), Median(b), target});
    std::fprintf(stderr, "  %s: %.2f ms / %.2f ms\n", name.c_str(), g_rows.back().ours, g_rows.back().bare);
}

// The program's windows, created in `dir` as the program creates them.
struct Windows {
    fs::path previous = fs::current_path();
    explicit Windows(const fs::path& dir) {
        fs::current_path(dir);
        vcl::Application->CreateForm(Form1);
        vcl::Application->CreateForm(Form2);
        vcl::Application->CreateForm(Form3);
        Form2->Show();
        QApplication::processEvents();
    }
    ~Windows() {
        delete Form3;
        delete Form2;
        delete Form1;
        fs::current_path(previous);
    }
};

void Paint(const vcl::TControl& c) { c.twin().widget->repaint(); }

// Records `turns` turns of `turn`, which returns what it measured (ours, the
// baseline), as one row of medians. Ours and the baseline are taken in the
// same turn, one after the other.
void Turns(const std::string& name, const std::string& target, const std::function<std::pair<double, double>()>& turn) {
    if (!Chosen(name)) return;
    std::vector<double> a, b;
    for (int i = 0; i < g_runs; ++i) {
        const auto [ours, bare] = turn();
        a.push_back(ours);
        b.push_back(bare);
    }
    g_rows.push_back({name, Median(a), Median(b), target});
    std::fprintf(stderr, "  %s: %.2f ms / %.2f ms\n", name.c_str(), g_rows.back().ours, g_rows.back().bare);
}

// Lets the event loop run for `ms`, as a user's pause does: work handed to
// threads goes on meanwhile.
void Pause(int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
        QApplication::processEvents();
        usleep(5000);
    }
}

// The keystroke's limit: one memmem pass over the folded names and one row
// change, grid and photo painted.
double KeystrokeLimit(const bench::FoldedNames& folded, const std::string& text) {
    return Millis([&] {
        volatile std::size_t found = folded.Count(text);
        (void)found;
        ado::TDataSet& data = *Form2->ADOQuery1;
        if (data.RecordCount() >= 2) data.SetRecNo(data.RecNo() == 0 ? 1 : 0);
        Paint(*Form2->DBGrid1);
        Paint(*Form2->DBImage1);
    });
}

double Keystroke(const std::string& text) {
    return Millis([&] {
        Form2->Edit1->SetText(text);
        Paint(*Form2->DBGrid1);
        Paint(*Form2->DBImage1);
    });
}

double TitleClick(int column) {
    return Millis([&] {
        Form2->DBGrid1TitleClick(&Form2->DBGrid1->Columns(column));
        Paint(*Form2->DBGrid1);
    });
}

// First use after start-up: each turn creates the windows as the program
// does, shows the catalogue and paints its grid (which reads the category),
// pauses a second, and times what the user does first.
void FirstUseCases(const fs::path& dir, const bench::FoldedNames& folded) {
    const auto started = [&](const std::function<std::pair<double, double>()>& first) {
        return [&dir, first] {
            Windows windows(dir);
            Paint(*Form2->DBGrid1);
            Paint(*Form2->DBImage1);
            Pause(1000);
            return first();
        };
    };
    Turns("first keystroke «к» after start-up", "<= 2", started([&] {
              const double ours = Keystroke("к");
              return std::pair(ours, KeystrokeLimit(folded, "к"));
          }));
    for (int column : {0, 1}) {
        const std::string field = column == 0 ? "Наименование" : "Цена";
        Turns("first title click «" + field + "» after start-up", "<= 2", started([column] {
                  const double ours = TitleClick(column);
                  return std::pair(ours, TitleClick(column));
              }));
    }
}

// On windows that have searched already: a keystroke 0.4 s after a category
// click (on the category shown, and back from another one), and a re-click.
void AfterClickCases(const bench::FoldedNames& folded) {
    Form2->Edit1->SetText("к");
    Form2->Edit1->SetText("");
    Form2->Button2->Click();
    Paint(*Form2->DBGrid1);
    Pause(2000);
    const auto afterClick = [&](bool fromAnother) {
        return [&folded, fromAnother] {
            Form2->Edit1->SetText("");
            if (fromAnother) {
                Form2->Button3->Click();
                Paint(*Form2->DBGrid1);
            }
            Form2->Button2->Click();
            Paint(*Form2->DBGrid1);
            Paint(*Form2->DBImage1);
            Pause(400);
            const double ours = Keystroke("к");
            const double bare = KeystrokeLimit(folded, "к");
            Pause(fromAnother ? 2000 : 0);  // the next turn starts with nothing being built
            return std::pair(ours, bare);
        };
    };
    Turns("keystroke «к» 0.4 s after a re-click", "<= 2", afterClick(false));
    Turns("keystroke «к» 0.4 s after a click from another category", "<= 2", afterClick(true));
    Form2->Edit1->SetText("");
    Form2->Button2->Click();
    Paint(*Form2->DBGrid1);
    Pause(2000);
    Turns("re-click of the category shown", "<= 50 ms at 1M", [] {
        const double ours = Millis([] {
            Form2->Button2->Click();
            Paint(*Form2->DBGrid1);
            Paint(*Form2->DBImage1);
        });
        const double bare = Millis([] {
            Paint(*Form2->DBGrid1);
            Paint(*Form2->DBImage1);
        });
        return std::pair(ours, bare);
    });
}

std::vector<std::string> NamesShown() {
    std::vector<std::string> names;
    const int column = Form2->ADOQuery1->FieldIndex("Наименование");
    for (int row = 0; row < Form2->ADOQuery1->RecordCount(); ++row)
        names.push_back(Form2->ADOQuery1->Value(row, column).ToString());
    return names;
}

void CatalogueCases(const fs::path& root) {
    const fs::path dir = g_catalogue.empty() ? root / "benchmark" : fs::path(g_catalogue);
    if (g_catalogue.empty()) tools::MakeCatalogue(dir, {.benchmark = true, .force = true, .benchmarkProducts = g_products});
    if (MayChoose("first")) {
        std::unique_ptr<bench::FoldedNames> folded;
        {
            Windows windows(dir);
            Paint(*Form2->DBGrid1);
            folded = std::make_unique<bench::FoldedNames>(NamesShown());
        }
        FirstUseCases(dir, *folded);
    }
    Windows windows(dir);
    const std::string rows = std::to_string(g_products) + " rows";

    // The category button against bare SQLite stepping every row of the same
    // statement, opened with the flags the data layer uses. Each turn comes
    // after a click on another category (not timed), as a user's does: a
    // click on the category shown reads nothing (the re-click below).
    sqlite3* db = bench::OpenLikeTheDataLayer(std::string(catalogue::kDatabaseFile));
    Pair("category button, " + rows, "<= 1.1",
         [] {
             Form2->Button3->Click();
             Paint(*Form2->DBGrid1);
         },
         [] {
             Form2->Button2->Click();
             Paint(*Form2->DBGrid1);
             Paint(*Form2->DBImage1);
         },
         [&] { bench::StepEveryRow(db, "Select * FROM Акустика", nullptr); });
    sqlite3_close(db);

    // The keystroke against its limit: one memmem pass over the names folded
    // once, plus one row change in the grid (the current row moved, grid and
    // photo painted), which a keystroke with a result makes too.
    const std::vector<std::string> names = NamesShown();
    const bench::FoldedNames folded(names);
    for (const char* typed : {"к", "КоЛ", "щщщ"}) {
        const std::string text = typed;
        Pair(std::string("keystroke «") + typed + "»", "<= 2", [] { Form2->Edit1->SetText(""); },
             [&] {
                 Form2->Edit1->SetText(text);  // runs the search as typing does
                 Paint(*Form2->DBGrid1);
                 Paint(*Form2->DBImage1);
             },
             [&] {
                 volatile std::size_t found = folded.Count(text);
                 (void)found;
                 ado::TDataSet& data = *Form2->ADOQuery1;
                 if (data.RecordCount() >= 2) data.SetRecNo(data.RecNo() == 0 ? 1 : 0);
                 Paint(*Form2->DBGrid1);
                 Paint(*Form2->DBImage1);
             });
    }

    AfterClickCases(folded);

    // A title click on the names of the whole category against
    // std::stable_sort of keys collated beforehand (the sort alone).
    Form2->Button2->Click();
    std::vector<std::string> keys;
    for (const auto& name : names) keys.push_back(ado::text::SortKey(name));
    Pair("title click on «Наименование», " + rows, "<= 0.2", nullptr,
         [] {
             Form2->DBGrid1TitleClick(&Form2->DBGrid1->Columns(0));
             Paint(*Form2->DBGrid1);
         },
         [&] {
             std::vector<std::pair<std::string_view, int>> entries;
             entries.reserve(keys.size());
             for (std::size_t i = 0; i < keys.size(); ++i) entries.emplace_back(keys[i], static_cast<int>(i));
             std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
         });
}

// The catalogue on the shop's Access file against the same rows in our own
// file: each turn creates the windows as the program does (the category
// opens), shows the sign-in window and waits out its bar, then times the
// catalogue shown with its grid and photo painted (the grid reads the rows).
void AccessCases(const fs::path& root) {
    const std::string name = "Access file (100,000): catalogue shown after the sign-in, grid painted";
    if (!Chosen(name)) return;
    const fs::path packed = fs::path(TORVINKA_JET_FIXTURES) / "bench-jet4-100k.mdb.gz";
    if (!fs::exists(packed)) {
        std::fprintf(stderr, "windows_bench: %s is not here; the Access case is not measured\n", packed.c_str());
        return;
    }
    const fs::path access = root / "access", own = root / "own";
    for (const fs::path& dir : {access, own}) bench::WritePhoto(dir / "photo" / "p0.jpg", 640, 480, false);
    const std::string unpack = "gzip -dc '" + packed.string() + "' > '" + (access / "варбан.mdb").string() + "'";
    const std::string convert = std::string("'") + TORVINKA_MDB_TO_SQLITE + "' '" + (access / "варбан.mdb").string() +
                                "' '" + (own / "варбан.mdb").string() + "' > /dev/null";
    if (std::system(unpack.c_str()) != 0 || std::system(convert.c_str()) != 0) {
        std::fprintf(stderr, "windows_bench: could not unpack and convert %s\n", packed.c_str());
        return;
    }
    const auto signedIn = [](const fs::path& dir) {
        const fs::path previous = fs::current_path();
        fs::current_path(dir);
        vcl::Application->CreateForm(Form1);
        vcl::Application->CreateForm(Form2);
        vcl::Application->CreateForm(Form3);
        Form1->Show();
        QApplication::processEvents();
        Pause(21 * 30);
        const double ms = Millis([] {
            Form1->Hide();
            Form2->Show();
            // On an X server the window is drawn once it is mapped and exposed.
            QWidget* window = Form2->twin().widget->window();
            for (int i = 0; i < 100000 && !(window->windowHandle() && window->windowHandle()->isExposed()); ++i) {
                QApplication::processEvents();
                usleep(50);
            }
            QApplication::processEvents();
            Paint(*Form2->DBGrid1);
            Paint(*Form2->DBImage1);
        });
        if (Form2->ADOQuery1->RecordCount() != 100000)
            std::fprintf(stderr, "windows_bench: %d rows shown in %s\n", Form2->ADOQuery1->RecordCount(), dir.c_str());
        delete Form3;
        delete Form2;
        delete Form1;
        fs::current_path(previous);
        return ms;
    };
    Turns(name, "<= our file", [&] {
        const double ours = signedIn(access);
        return std::pair(ours, signedIn(own));
    });
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]).rfind("--runs=", 0) == 0) g_runs = std::max(1, std::atoi(argv[i] + 7));
        else if (std::string(argv[i]).rfind("--only=", 0) == 0) g_only.push_back(argv[i] + 7);
        else if (std::string(argv[i]).rfind("--catalogue=", 0) == 0) g_catalogue = argv[i] + 12;
        else if (std::string(argv[i]).rfind("--products=", 0) == 0) g_products = std::max(1, std::atoi(argv[i] + 11));
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ado::RegisterProviders();
    vcl::Application->Initialize();
    vcl::SetMessageBoxHook([](const vcl::MessageBoxRequest& r) {
        std::fprintf(stderr, "windows_bench: %s\n", r.text.c_str());
        return vcl::TModalResult::mrOk;
    });
    const fs::path root = fs::temp_directory_path() / ("torvinka-windows-bench-" + std::to_string(getpid()));
    fs::create_directories(root);
    if (g_only.empty() || std::any_of(g_only.begin(), g_only.end(), [](const std::string& o) { return o.rfind("Access", 0) != 0; }))
        CatalogueCases(root);
    if (MayChoose("Access")) AccessCases(root);
    std::printf("\n%-46s %10s %10s %7s  %s\n", "catalogue window vs bare engine (Access: vs our file)", "ours, ms",
                "bare, ms", "ratio", "target");
    for (const auto& r : g_rows)
        std::printf("%-46s %10.2f %10.2f %7.2f  %s\n", r.name.c_str(), r.ours, r.bare, r.ours / r.bare, r.target.c_str());
    std::error_code ec;
    fs::remove_all(root, ec);
    delete vcl::Application;
    return 0;
}
