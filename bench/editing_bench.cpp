// editing_bench: a consultant's price post in the catalogue window, from the
// key typed into the price field through Enter to the row written, against
// the bare engine writing the same row in one transaction, in the same run.
//
//   file    the digit and Enter in the window on the benchmark category /
//           bare SQLite: BEGIN IMMEDIATE, the UPDATE of one row's price by its
//           key, COMMIT, on a copy of the same file, opened with the data
//           layer's flags and the same synchronous setting (SQLite's default,
//           printed);
//   server  the same in a window on PostgreSQL / bare libpq: BEGIN, the UPDATE
//           by key with the price bound, COMMIT, over the same socket.
//
// The window posts on the category's last row, the baseline writes the row
// before it: neither is the first row, which a lookup going through the rows
// would find at once. Each figure is the median of several runs, taken in
// turns with its baseline; the first post after the category opened (which
// may wait for the background indexing of its rows) is printed beside it.
// Usage: editing_bench [--runs=N] [--products=N] [--no-server] [--no-file] (N products in
// the category, 100,000 by default); runs offscreen unless QT_QPA_PLATFORM
// says otherwise. The server is one of its own (tests/pg/server.sh).

#include <libpq-fe.h>
#include <sqlite3.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ado/adodb.h"
#include "ado/providers.h"
#include "catalogue/Unit2.h"
#include "catalogue/categories.h"
#include "entry/Unit3.h"
#include "scan_limit.h"
#include "signin/Unit1.h"
#include "tools/catalogue_maker.h"
#include "tools/pg_copy.h"
#include "vcl/dialogs.h"
#include "vcl/qt/twin.h"
#include "measure.h"

namespace fs = std::filesystem;

namespace {

int g_runs = 15;
int g_products = 100000;

using bench::Millis;

using bench::Median;

struct Row {
    std::string name;
    double ours, bare, keys, target;
    double firstOurs, firstBare;  // the first run of each, not among the medians
};
std::vector<Row> g_rows;

// A case timed three ways, in turns: ours (after `prepare`); the bare engine's
// write alone; and `keys`, the same keys in a plain line edit whose Enter runs
// that write (after `prepareKeys`). The order of the three turns with each
// run: a write finds the server (or the disk) still busy with the one just
// before it, and no side is always the one that follows ours.
struct Sides {
    std::function<void()> prepare, ours, bare, prepareKeys, keys;
};

// Waits until the program's background work is done (a category just shown
// indexes its rows on threads of their own, near a second on a million): until
// the process takes under a tenth of a CPU for 50 ms, at most 30 s. The runs
// that follow time a post in a window at rest; the first run of each case
// tells what a post right after the window opened costs.
void Settle() {
    const auto used = [] {
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000000.0 + u.ru_utime.tv_usec + u.ru_stime.tv_usec;
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until) {
        const double before = used();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (used() - before < 5000) return;
    }
}

void Pair(const std::string& name, double target, const Sides& s) {
    std::vector<double> a, b, k;
    s.prepare();
    const double firstOurs = Millis(s.ours), firstBare = Millis(s.bare);  // caches warmed once
    s.prepareKeys();
    s.keys();
    Settle();
    const std::function<void()> turns[] = {
        [&] { s.prepare(), a.push_back(Millis(s.ours)); },
        [&] { b.push_back(Millis(s.bare)); },
        [&] { s.prepareKeys(), k.push_back(Millis(s.keys)); },
    };
    for (int i = 0; i < g_runs; ++i)
        for (int t = 0; t < 3; ++t) turns[(i + t) % 3]();
    g_rows.push_back({name, Median(a), Median(b), Median(k), target, firstOurs, firstBare});
    std::fprintf(stderr, "  %s: %.3f ms / %.3f ms / %.3f ms\n", name.c_str(), g_rows.back().ours, g_rows.back().bare,
                 g_rows.back().keys);
}

// The program's windows in `dir`, a consultant signed in with editing on, on
// the category's last row; `bareKey` is the key of the row before it.
struct Windows {
    fs::path previous = fs::current_path();
    std::int64_t bareKey = 0;
    explicit Windows(const fs::path& dir) {
        fs::current_path(dir);
        vcl::Application->CreateForm(Form1);
        vcl::Application->CreateForm(Form2);
        vcl::Application->CreateForm(Form3);
        Form2->Show();
        Form2->SignedIn(true);
        QApplication::processEvents();
        if (!Form2->Editing) std::fprintf(stderr, "editing_bench: editing is off\n"), std::exit(1);
        ado::TADOQuery& rows = *Form2->ADOQuery1;
        const int key = rows.FieldIndex("Код");
        if (key < 0 || rows.RecordCount() < 2) std::fprintf(stderr, "editing_bench: no rows to post on\n"), std::exit(1);
        bareKey = rows.Value(rows.RecordCount() - 2, key).AsInteger();
        rows.Last();
        QApplication::processEvents();
        std::printf("posts on the row with key %lld (row %d); the baseline writes key %lld\n",
                    static_cast<long long>(rows.FieldValues("Код").AsInteger()), rows.RecNo() + 1,
                    static_cast<long long>(bareKey));
    }
    ~Windows() {
        delete Form3;
        delete Form2;
        delete Form1;
        fs::current_path(previous);
    }
};

void Key(QWidget* w, int key, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(w, &release);
}

// One price post as the user makes it: the field's text selected, a digit
// typed over it (which starts the edit), Enter (which posts). Each post
// writes another price than the last. Timed either from Enter, the key that
// posts, or from the digit, the typing included.
struct PricePost {
    int digit = 1;
    QLineEdit* field() const { return static_cast<QLineEdit*>(Form2->DBEdit1->twin().widget.data()); }
    void Prepare() {
        field()->setFocus();
        field()->selectAll();
        digit = digit % 9 + 1;
    }
    void Type() { Key(field(), Qt::Key_0 + digit, QString::number(digit)); }
    void Enter() {
        Key(field(), Qt::Key_Return, "\r");
        if (Form2->ADOQuery1->State() != ado::TDataSetState::dsBrowse)
            std::fprintf(stderr, "editing_bench: the post did not go through\n"), std::exit(1);
    }
};

// The least a Qt program does for the same keys: a plain line edit in the
// same window (its menu bar sees the keys first, as it sees the price
// field's), the digit typed over its selected text, Enter (returnPressed)
// running the bare write. What it adds to the write is the toolkit's own work
// for a key press in a line edit, which no program of it avoids.
struct PlainField {
    QLineEdit* edit;
    int digit = 1;
    explicit PlainField(const std::function<void()>& write)
        : edit(new QLineEdit(Form2->twin().widget.data())) {
        edit->setGeometry(0, 0, 120, 24);
        edit->show();
        QObject::connect(edit, &QLineEdit::returnPressed, write);
    }
    ~PlainField() { delete edit; }
    void Prepare() {
        edit->setFocus();
        edit->setText(QStringLiteral("3490"));
        edit->selectAll();
        digit = digit % 9 + 1;
    }
    void Type() { Key(edit, Qt::Key_0 + digit, QString::number(digit)); }
    void Enter() { Key(edit, Qt::Key_Return, "\r"); }
};

// Both timings of a post against the same bare write, alone and after the same keys.
void PostCases(const std::string& where, double target, const std::function<void()>& bare) {
    PricePost post;
    PlainField plain(bare);
    const std::string rows = std::to_string(g_products) + " rows";
    Pair("Enter to row written, " + where + ", " + rows, target,
         {[&] { post.Prepare(), post.Type(); }, [&] { post.Enter(); }, bare, [&] { plain.Prepare(), plain.Type(); },
          [&] { plain.Enter(); }});
    Pair("digit and Enter to row written, " + where, target,
         {[&] { post.Prepare(); }, [&] { post.Type(), post.Enter(); }, bare, [&] { plain.Prepare(); },
          [&] { plain.Type(), plain.Enter(); }});
}

void FileCase(const fs::path& root) {
    const fs::path dir = root / "file";
    tools::MakeCatalogue(dir, {.benchmark = true, .force = true, .benchmarkProducts = g_products});
    fs::copy_file(dir / "варбан.mdb", dir / "bare.mdb");
    // On the disk, as the file made (and committed) before it: or the bare
    // side's first fsync would write out the whole copy.
    if (const int fd = open((dir / "bare.mdb").c_str(), O_RDONLY); fd >= 0) fsync(fd), close(fd);
    Windows windows(dir);

    sqlite3* db = bench::OpenLikeTheDataLayer("bare.mdb");
    sqlite3_exec(db, "PRAGMA query_only = 0", nullptr, nullptr, nullptr);
    {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, "PRAGMA synchronous", -1, &s, nullptr);
        sqlite3_step(s);
        std::printf("synchronous = %d (both sides; SQLite's default), journal_mode = delete\n", sqlite3_column_int(s, 0));
        sqlite3_finalize(s);
    }
    int price = 1;
    const auto bare = [&] {
        if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) std::exit(1);
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, "UPDATE \"Акустика\" SET \"Цена\" = ?1 WHERE \"Код\" = ?2", -1, &s, nullptr);
        sqlite3_bind_int64(s, 1, price = price % 9 + 1);
        sqlite3_bind_int64(s, 2, windows.bareKey);
        if (sqlite3_step(s) != SQLITE_DONE || sqlite3_changes(db) != 1) std::exit(1);
        sqlite3_finalize(s);
        if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) std::exit(1);
    };
    PostCases("file", 1.5, bare);
    sqlite3_close(db);
}

void ServerCase(const fs::path& root, const fs::path& config) {
    const std::string script = std::string(TORVINKA_SOURCE_DIR) + "/tests/pg/server.sh";
    const std::string serverDir = (root / "server").string();
    if (std::system(("bash '" + script + "' start '" + serverDir + "' >/dev/null").c_str()) != 0 ||
        !fs::exists(serverDir + "/.s.PGSQL.5432")) {
        std::fprintf(stderr, "editing_bench: no server (is postgresql-15 installed?)\n");
        return;
    }
    const std::string conninfo = "host=" + serverDir + " user=torvinka dbname=postgres";
    const fs::path dir = root / "server-terminal";
    tools::MakeCatalogue(dir, {.benchmark = true, .force = true, .benchmarkProducts = g_products});
    tools::CopyToServer(dir / "варбан.mdb", conninfo, {.replace = true});
    fs::remove(dir / "варбан.mdb");
    std::ofstream(config, std::ios::app) << "database = " << conninfo << "\n";
    PGconn* conn = PQconnectdb(conninfo.c_str());
    if (PQstatus(conn) != CONNECTION_OK) std::fprintf(stderr, "editing_bench: %s\n", PQerrorMessage(conn)), std::exit(1);
    {
        Windows windows(dir);
        int price = 1;
        const std::string key = std::to_string(windows.bareKey);
        const auto bare = [&] {
            PQclear(PQexec(conn, "BEGIN READ WRITE"));
            const std::string value = std::to_string(price = price % 9 + 1);
            const char* values[] = {value.c_str(), key.c_str()};
            PGresult* r = PQexecParams(conn, "UPDATE \"Акустика\" SET \"Цена\" = $1 WHERE \"Код\" = $2", 2, nullptr,
                                       values, nullptr, nullptr, 0);
            if (PQresultStatus(r) != PGRES_COMMAND_OK) std::fprintf(stderr, "%s", PQerrorMessage(conn)), std::exit(1);
            PQclear(r);
            PQclear(PQexec(conn, "COMMIT"));
        };
        PostCases("server", 1.3, bare);
    }
    PQfinish(conn);
    std::system(("bash '" + script + "' stop '" + serverDir + "' >/dev/null").c_str());
}

}  // namespace

int main(int argc, char** argv) {
    bool server = true, file = true;
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]).rfind("--runs=", 0) == 0) g_runs = std::max(1, std::atoi(argv[i] + 7));
        else if (std::string(argv[i]).rfind("--products=", 0) == 0) g_products = std::max(2, std::atoi(argv[i] + 11));
        else if (std::string(argv[i]) == "--no-server") server = false;
        else if (std::string(argv[i]) == "--no-file") file = false;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const fs::path root = fs::temp_directory_path() / ("torvinka-editing-bench-" + std::to_string(getpid()));
    fs::create_directories(root / "config/torvinka");
    // The server may run as another user (root's runs as nobody): it must reach its folder.
    fs::permissions(root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    const fs::path config = root / "config/torvinka/torvinka.conf";
    std::ofstream(config) << "editing = consultant\n";
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (root / "nowhere").c_str(), 1);
    ado::RegisterProviders();
    vcl::Application->Initialize();
    vcl::SetMessageBoxHook([](const vcl::MessageBoxRequest& r) {
        std::fprintf(stderr, "editing_bench: %s\n", r.text.c_str());
        return vcl::TModalResult::mrOk;
    });
    if (file) FileCase(root);
    if (server) ServerCase(root, config);
    std::printf("\n%-52s %9s %9s %6s %9s %6s  %-7s %s\n", "price post vs bare engine, and vs plain keys + it",
                "ours, ms", "bare, ms", "ratio", "keys, ms", "ratio", "target", "first run, ours / bare, ms");
    for (const auto& r : g_rows)
        std::printf("%-52s %9.3f %9.3f %6.2f %9.3f %6.2f  <= %.1f   %.3f / %.3f\n", r.name.c_str(), r.ours, r.bare,
                    r.ours / r.bare, r.keys, r.ours / r.keys, r.target, r.firstOurs, r.firstBare);
    std::error_code ec;
    fs::remove_all(root, ec);
    delete vcl::Application;
    return 0;
}
