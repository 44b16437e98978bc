// photo_bench: a row change in the catalogue window as a user sees it, on an X
// server of the benchmark's own (Xvfb): the Down key sent through XTest while
// the grid has the focus, to the server's first drawing into the photo box's
// inside (X damage), that is the row's photo decoded, the window painted and
// its pixels flushed to the server. The grid's two rows name different
// files (a 32 × 32 photo, then the measured one), so every timed row change
// decodes.
//
// Against, in turns with ours, watched the same way:
//   label window    a Qt-only window with a QLabel of the photo box's size and
//                   frame, which on the same key decodes the same file with the
//                   same decoder reduced to the label (jpeg::DecodeFile), scales
//                   it into the label (QImage::scaled, smooth) and shows it
//                   (setPixmap): the bare decode plus a Qt-only window's
//                   key-to-repaint;
//   label, ready    the same window showing a picture made beforehand: the
//                   window's key-to-repaint alone;
//   decode alone    jpeg::DecodeFile reduced to the box, in the benchmark's
//                   own thread, no window.
//
// Medians of 41 turns unless told otherwise.
// Usage: photo_bench [--runs=N] [--only=NAME]... (the photos whose name starts
// with a NAME: "0.3", "2 MP", "12", "2 MP progressive"). Without Xvfb it says
// so and measures nothing.

#include <poll.h>
#include <sqlite3.h>
#include <xcb/damage.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QFrame>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ado/providers.h"
#include "catalogue/Unit2.h"
#include "catalogue/categories.h"
#include "photo_files.h"
#include "entry/Unit3.h"
#include "jpeg/decoder.h"
#include "signin/Unit1.h"
#include "vcl/dialogs.h"
#include "vcl/qt/twin.h"
#include "xvfb.h"
#include "measure.h"

namespace fs = std::filesystem;

namespace {

int g_runs = 41;
std::vector<std::string> g_only;

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "photo_bench: %s\n", what.c_str());
    std::exit(1);
}

using bench::Median;

double MillisSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Lets the event loop run for `ms`: what a key left (the key's release, lazy
// layouts) is done before the next one.
void Pause(int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        usleep(2000);
    }
}

// The benchmark's own connection to the X server, beside the toolkit's: it
// sends keys as a keyboard would (XTest) and sees what the server draws into
// a window (the damage extension, every rectangle reported).
class XServerSide {
public:
    explicit XServerSide(const std::string& display) {
        c_ = xcb_connect(display.c_str(), nullptr);
        if (xcb_connection_has_error(c_)) Fail("cannot connect to the X server " + display);
        const xcb_query_extension_reply_t* damage = xcb_get_extension_data(c_, &xcb_damage_id);
        if (!damage || !damage->present) Fail("the X server has no damage extension");
        damageEvent_ = damage->first_event + XCB_DAMAGE_NOTIFY;
        free(xcb_damage_query_version_reply(c_, xcb_damage_query_version(c_, 1, 1), nullptr));
        const xcb_query_extension_reply_t* test = xcb_get_extension_data(c_, &xcb_test_id);
        if (!test || !test->present) Fail("the X server has no XTest extension");
    }
    ~XServerSide() { xcb_disconnect(c_); }
    XServerSide(const XServerSide&) = delete;
    XServerSide& operator=(const XServerSide&) = delete;

    // The key code the server's keyboard gives `keysym`.
    xcb_keycode_t Keycode(xcb_keysym_t keysym) {
        const xcb_setup_t* setup = xcb_get_setup(c_);
        const int count = setup->max_keycode - setup->min_keycode + 1;
        xcb_get_keyboard_mapping_reply_t* map = xcb_get_keyboard_mapping_reply(
            c_, xcb_get_keyboard_mapping(c_, setup->min_keycode, static_cast<std::uint8_t>(count)), nullptr);
        if (!map) Fail("the keyboard mapping cannot be read");
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
        xcb_keycode_t found = 0;
        for (int k = 0; k < count && !found; ++k)
            for (int i = 0; i < map->keysyms_per_keycode; ++i)
                if (syms[k * map->keysyms_per_keycode + i] == keysym) found = static_cast<xcb_keycode_t>(setup->min_keycode + k);
        free(map);
        if (!found) Fail("the keyboard has no key for keysym " + std::to_string(keysym));
        return found;
    }

    // Watches `window` from now on.
    void Watch(xcb_window_t window) {
        const xcb_damage_damage_t damage = xcb_generate_id(c_);
        xcb_damage_create(c_, damage, window, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
        damages_.push_back({window, damage});
        Drain();
    }

    // Presses and releases `key`, then waits for the server's first drawing
    // into `area` (in `window`'s coordinates). Milliseconds from the press to
    // that drawing; negative when nothing is drawn there within 5 s.
    double KeyToDrawn(xcb_keycode_t key, xcb_window_t window, const QRect& area) {
        xcb_damage_damage_t damage = XCB_NONE;
        for (const auto& [w, d] : damages_)
            if (w == window) damage = d;
        Drain();
        const auto start = std::chrono::steady_clock::now();
        xcb_test_fake_input(c_, XCB_KEY_PRESS, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(c_, XCB_KEY_RELEASE, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(c_);
        const auto limit = start + std::chrono::seconds(5);
        pollfd p{xcb_get_file_descriptor(c_), POLLIN, 0};
        while (std::chrono::steady_clock::now() < limit) {
            while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
                bool drawn = false;
                if ((e->response_type & 0x7f) == damageEvent_) {
                    const auto* notify = reinterpret_cast<const xcb_damage_notify_event_t*>(e);
                    const QRect rect(notify->area.x, notify->area.y, notify->area.width, notify->area.height);
                    drawn = notify->damage == damage && rect.intersects(area);
                }
                free(e);
                if (drawn) return MillisSince(start);
            }
            if (xcb_connection_has_error(c_)) Fail("the X server went away");
            poll(&p, 1, 100);
        }
        return -1;
    }

    // Forgets every event so far, once the server has sent all it had.
    void Drain() {
        free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
        while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) free(e);
    }

private:
    xcb_connection_t* c_ = nullptr;
    std::uint8_t damageEvent_ = 0;
    std::vector<std::pair<xcb_window_t, xcb_damage_damage_t>> damages_;
};

// The part of `widget` that shows the picture, in its window's coordinates.
QRect InsideInWindow(const QFrame* widget) {
    const QRect inside = widget->contentsRect();
    return QRect(widget->mapTo(widget->window(), inside.topLeft()), inside.size());
}

// Makes `window` the active window with `focus` in it, as a click would, and
// lets what that repaints be drawn.
void Activate(QWidget* window, QWidget* focus) {
    window->activateWindow();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (QApplication::activeWindow() != window && std::chrono::steady_clock::now() < until)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    if (QApplication::activeWindow() != window) Fail("a window could not be made active on the X server");
    focus->setFocus(Qt::OtherFocusReason);
    Pause(30);
}

// One timed key: sent from a thread of its own while this thread runs the
// event loop, as the window's thread does on a desktop.
double TimedKey(XServerSide& x, xcb_keycode_t key, QWidget* window, const QRect& area) {
    QEventLoop loop;
    std::atomic<double> ms{-1};
    std::thread sender([&] {
        ms = x.KeyToDrawn(key, static_cast<xcb_window_t>(window->winId()), area);
        QMetaObject::invokeMethod(&loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    loop.exec();
    sender.join();
    if (ms < 0) Fail("nothing was drawn into the picture within 5 s of the key");
    return ms;
}

// The file decoded by the program's decoder reduced to cover `box`, into
// pixels of the toolkit's own.
QImage DecodeReduced(const std::string& file, QSize box) {
    QImage decoded;
    jpeg::DecodeOptions options;
    options.coverWidth = box.width();
    options.coverHeight = box.height();
    jpeg::DecodeFile(
        file,
        [&decoded](int width, int height, std::ptrdiff_t& stride) {
            decoded = QImage(width, height, QImage::Format_RGB32);
            stride = decoded.bytesPerLine();
            return decoded.bits();
        },
        options);
    return decoded;
}

// The Qt-only window: a label of the photo box's size and frame at the box's
// place. Down shows the measured photo, Up the small one; decoded on the key
// (`decode`) or made beforehand.
class LabelWindow : public QWidget {
public:
    LabelWindow(const QWidget& like, const QFrame& box, std::string small, std::string big, bool decode)
        : label_(new QLabel(this)), files_{std::move(small), std::move(big)}, decode_(decode) {
        setWindowTitle(decode ? QStringLiteral("label window") : QStringLiteral("label, ready"));
        resize(like.size());
        label_->setFrameStyle(box.frameStyle());
        label_->setGeometry(QRect(box.mapTo(&like, QPoint(0, 0)), box.size()));
        label_->setFocusPolicy(Qt::StrongFocus);
        if (!decode_)
            for (int i = 0; i < 2; ++i) ready_[i] = Picture(files_[i]);
        Show(0);
    }
    QLabel* Label() const { return label_; }

protected:
    void keyPressEvent(QKeyEvent* e) override {
        if (e->key() == Qt::Key_Down) Show(1);
        else if (e->key() == Qt::Key_Up) Show(0);
        else QWidget::keyPressEvent(e);
    }

private:
    QPixmap Picture(const std::string& file) const {
        const QSize inside = label_->contentsRect().size();
        return QPixmap::fromImage(DecodeReduced(file, inside).scaled(inside, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
    void Show(int i) { label_->setPixmap(decode_ ? Picture(files_[i]) : ready_[i]); }

    QLabel* label_;
    std::string files_[2];
    QPixmap ready_[2];
    bool decode_;
};

// A catalogue folder whose Акустика holds two products: the small photo, then
// the measured one, with descriptions of ordinary length (the memo lays text
// out on every row change, as in a shop's catalogue).
void WriteCatalogue(const fs::path& dir) {
    sqlite3* db = nullptr;
    sqlite3_open((dir / std::string(catalogue::kDatabaseFile)).c_str(), &db);
    const std::string sql = catalogue::CategoryTableSql("Акустика") +
                            ";INSERT INTO Акустика VALUES (1, 'малая', 1490, 3, 'Компактная колонка для ноутбука, "
                            "питание от USB, мощность 3 Вт.', 'small.jpg'), (2, 'большая', 12990, 7, 'Напольная "
                            "акустическая система, три полосы, мощность 2 × 60 Вт, корпус из МДФ, цвет — тёмный "
                            "орех.', 'big.jpg');";
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) Fail(sqlite3_errmsg(db));
    sqlite3_close(db);
}

struct Row {
    std::string name;
    double ours, label, ready, decode;
};

Row PhotoCase(XServerSide& x, const std::string& name, const fs::path& dir) {
    const fs::path previous = fs::current_path();
    fs::current_path(dir);
    vcl::Application->CreateForm(Form1);
    vcl::Application->CreateForm(Form2);
    vcl::Application->CreateForm(Form3);
    QWidget* ours = Form2->twin().widget->window();
    ours->move(0, 0);
    Form2->Show();
    const auto* box = static_cast<const QFrame*>(Form2->DBImage1->twin().widget.data());
    QWidget* grid = Form2->DBGrid1->twin().widget.data();
    const std::string small = (dir / "photo/small.jpg").string(), big = (dir / "photo/big.jpg").string();
    LabelWindow label(*ours, *box, small, big, true), ready(*ours, *box, small, big, false);
    label.move(0, ours->frameGeometry().bottom() + 10);
    ready.move(ours->frameGeometry().right() + 10, 0);
    label.show();
    ready.show();
    Pause(200);
    for (QWidget* w : {ours, static_cast<QWidget*>(&label), static_cast<QWidget*>(&ready)})
        x.Watch(static_cast<xcb_window_t>(w->winId()));
    const xcb_keycode_t down = x.Keycode(0xff54), up = x.Keycode(0xff52);  // XK_Down, XK_Up

    // Down onto the measured photo, timed; Up back, awaited so that the next
    // turn starts from the small photo shown.
    const auto turn = [&](QWidget* window, QWidget* focus, const QRect& area) {
        Activate(window, focus);
        const double ms = TimedKey(x, down, window, area);
        Pause(30);
        TimedKey(x, up, window, area);
        Pause(30);
        return ms;
    };
    const QRect oursArea = InsideInWindow(box), labelArea = InsideInWindow(label.Label());
    std::vector<double> a, b, c, d;
    turn(ours, grid, oursArea);  // warm caches once
    turn(&label, label.Label(), labelArea);
    turn(&ready, ready.Label(), labelArea);
    for (int i = 0; i < g_runs; ++i) {
        a.push_back(turn(ours, grid, oursArea));
        b.push_back(turn(&label, label.Label(), labelArea));
        c.push_back(turn(&ready, ready.Label(), labelArea));
        const auto start = std::chrono::steady_clock::now();
        DecodeReduced(big, box->contentsRect().size());
        d.push_back(MillisSince(start));
    }
    if (Form2->ADOQuery1->RecNo() != 0) Fail("the grid did not follow the keys");
    Row row{name, Median(a), Median(b), Median(c), Median(d)};
    std::fprintf(stderr, "  %s: %.2f / %.2f / %.2f / %.2f ms\n", name.c_str(), row.ours, row.label, row.ready,
                 row.decode);
    delete Form3;
    delete Form2;
    delete Form1;
    fs::current_path(previous);
    return row;
}

bool Chosen(const std::string& name) {
    if (g_only.empty()) return true;
    for (const std::string& prefix : g_only)
        if (name.rfind(prefix, 0) == 0) return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]).rfind("--runs=", 0) == 0) g_runs = std::max(1, std::atoi(argv[i] + 7));
        else if (std::string(argv[i]).rfind("--only=", 0) == 0) g_only.push_back(argv[i] + 7);
    const bench::Xvfb server;
    if (server.Display().empty()) {
        std::printf("photo_bench: %s; nothing measured.\n", server.Why().c_str());
        return 0;
    }
    setenv("DISPLAY", server.Display().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    ado::RegisterProviders();
    vcl::Application->Initialize();
    vcl::SetMessageBoxHook([](const vcl::MessageBoxRequest& r) -> vcl::TModalResult {
        Fail("a message box was shown: " + r.text);
    });
    XServerSide x(server.Display());

    struct Photo {
        const char* name;
        int width, height;
        bool progressive;
    };
    const Photo photos[] = {{"0.3 MP (640 × 480)", 640, 480, false},
                            {"2 MP (1632 × 1224)", 1632, 1224, false},
                            {"12 MP (4000 × 3000)", 4000, 3000, false},
                            {"2 MP progressive", 1632, 1224, true}};
    const fs::path root = fs::temp_directory_path() / ("torvinka-photo-bench-" + std::to_string(getpid()));
    std::vector<Row> rows;
    for (const Photo& p : photos) {
        if (!Chosen(p.name)) continue;
        const fs::path dir = root / std::to_string(rows.size());
        fs::create_directories(dir);
        bench::WritePhoto(dir / "photo/small.jpg", 32, 32, false);
        bench::WritePhoto(dir / "photo/big.jpg", p.width, p.height, p.progressive);
        WriteCatalogue(dir);
        rows.push_back(PhotoCase(x, p.name, dir));
    }
    std::printf("\nrow change (Down key) to the photo drawn on Xvfb %s, medians of %d turns\n",
                server.Display().c_str(), g_runs);
    std::printf("%-22s %9s %12s %7s %7s %13s %13s\n", "photo", "ours, ms", "label win, ms", "ratio", "target",
                "label ready", "decode alone");
    for (const Row& r : rows)
        std::printf("%-22s %9.2f %12.2f %7.2f %7s %10.2f ms %10.2f ms\n", r.name.c_str(), r.ours, r.label,
                    r.ours / r.label, "<= 1.3", r.ready, r.decode);
    std::error_code ec;
    fs::remove_all(root, ec);
    delete vcl::Application;
    return 0;
}
