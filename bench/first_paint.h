#pragma once
// How the start-up benchmarks see a window's first paint from outside: on an
// X server of their own (Xvfb, started here), watched through the X damage
// extension on the root window. The time runs from fork to the server's first
// report of a drawing into any window, that is the first paint of the
// started program's window having been flushed to the server and drawn.
// Nothing in the started program takes part: ours and the baselines are
// started and watched the same way.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "measure.h"
#include "xvfb.h"

namespace bench {

// Whether an Xvfb is there to start: the benchmarks say so and measure
// nothing without one, before they prepare anything.
inline bool XvfbInstalled() {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    for (std::size_t from = 0; from <= dirs.size();) {
        const std::size_t to = std::min(dirs.find(':', from), dirs.size());
        if (access((dirs.substr(from, to - from) + "/Xvfb").c_str(), X_OK) == 0) return true;
        from = to + 1;
    }
    std::printf("skipped, no X server to measure on: Xvfb is not installed (apt-get install xvfb)\n");
    return false;
}

// What the first painted window must be, so that a timing of something else
// (a message box shown instead, the wrong window) ends the benchmark.
struct ExpectedWindow {
    std::string title;  // its _NET_WM_NAME
    int maxWidth = 0;   // 0: any width
};

// A watch on everything drawn on `display`'s screen.
class PaintWatch {
public:
    explicit PaintWatch(const std::string& display) {
        c_ = xcb_connect(display.c_str(), nullptr);
        if (xcb_connection_has_error(c_)) Fail("cannot connect to the X server " + display);
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c_, &xcb_damage_id);
        if (!ext || !ext->present) Fail("the X server has no damage extension");
        damageEvent_ = ext->first_event + XCB_DAMAGE_NOTIFY;
        free(xcb_damage_query_version_reply(c_, xcb_damage_query_version(c_, 1, 1), nullptr));
        damage_ = xcb_generate_id(c_);
        xcb_damage_create(c_, damage_, root_, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
        Settle();
    }
    ~PaintWatch() { xcb_disconnect(c_); }
    PaintWatch(const PaintWatch&) = delete;
    PaintWatch& operator=(const PaintWatch&) = delete;

    // Milliseconds from fork to the first drawing after `program` (started
    // with `args`, in folder `dir`, with `env` added) starts; the program is
    // then checked to show `expected` alone, and killed.
    double StartToFirstPaint(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
                             const std::vector<std::string>& env, const ExpectedWindow& expected) {
        std::vector<std::string> words{program};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        std::vector<std::string> environment(env);
        std::vector<char*> envp;
        for (std::string& e : environment) envp.push_back(e.data());
        const auto start = std::chrono::steady_clock::now();
        const pid_t child = fork();
        if (child == 0) {
            if (chdir(dir.c_str()) != 0) std::_Exit(126);
            for (char* e : envp) putenv(e);
            execv(program.c_str(), argv.data());
            std::_Exit(127);
        }
        const bool painted = WaitForDamage(child, std::chrono::seconds(60));
        const auto shown = std::chrono::steady_clock::now();
        std::string problem = painted ? Check(expected) : "ended or hung without painting a window";
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        Settle();
        if (!problem.empty()) Fail(program + ": " + problem);
        return std::chrono::duration<double, std::milli>(shown - start).count();
    }

private:
    [[noreturn]] static void Fail(const std::string& what) {
        std::fprintf(stderr, "startup: %s\n", what.c_str());
        std::exit(1);
    }

    // Lets the server finish with what the last program left (its windows
    // gone, the root repainted), then forgets all damage so far.
    void Settle() {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
        while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) free(e);
        xcb_damage_subtract(c_, damage_, XCB_NONE, XCB_NONE);
        free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
        while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) free(e);
    }

    bool WaitForDamage(pid_t child, std::chrono::seconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        pollfd p{xcb_get_file_descriptor(c_), POLLIN, 0};
        while (std::chrono::steady_clock::now() < until) {
            while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
                const bool damage = (e->response_type & 0x7f) == damageEvent_;
                free(e);
                if (damage) return true;
            }
            if (xcb_connection_has_error(c_)) Fail("the X server went away");
            int status = 0;
            if (waitpid(child, &status, WNOHANG) == child) return false;
            poll(&p, 1, 100);
        }
        return false;
    }

    std::string Property(xcb_window_t window, xcb_atom_t atom) {
        xcb_get_property_reply_t* reply =
            xcb_get_property_reply(c_, xcb_get_property(c_, 0, window, atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr);
        if (!reply) return {};
        const std::string value(static_cast<const char*>(xcb_get_property_value(reply)),
                                static_cast<std::size_t>(xcb_get_property_value_length(reply)));
        free(reply);
        return value;
    }

    xcb_atom_t Atom(const char* name) {
        xcb_intern_atom_reply_t* reply =
            xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : XCB_NONE;
        free(reply);
        return atom;
    }

    // Empty when the screen shows one window, `expected`; else what it shows.
    std::string Check(const ExpectedWindow& expected) {
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, root_), nullptr);
        if (!tree) return "the window tree cannot be read";
        const xcb_window_t* children = xcb_query_tree_children(tree);
        std::vector<std::string> shown;
        std::string problem;
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            xcb_get_window_attributes_reply_t* attributes =
                xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, children[i]), nullptr);
            const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            free(attributes);
            if (!viewable) continue;
            const std::string title = Property(children[i], Atom("_NET_WM_NAME"));
            xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, children[i]), nullptr);
            const int width = geometry ? geometry->width : 0;
            free(geometry);
            shown.push_back("«" + title + "» " + std::to_string(width) + " wide");
            if (title != expected.title || (expected.maxWidth > 0 && width > expected.maxWidth))
                problem = "showed a window other than «" + expected.title + "»";
        }
        free(tree);
        if (shown.size() != 1 && problem.empty()) problem = "showed " + std::to_string(shown.size()) + " windows";
        if (!problem.empty())
            for (const std::string& s : shown) problem += "; " + s;
        return problem;
    }

    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = XCB_NONE;
    xcb_damage_damage_t damage_ = XCB_NONE;
    std::uint8_t damageEvent_ = 0;
};


// The start-up benchmarks' comparison: on an Xvfb of its own, each of
// `programs` (the program itself, and other builds of it to compare: a name
// for the table and a path each) and bare_window with one label and empty,
// each started anew in folder `dir`, in turns, `runs` turns after one of each
// to warm the caches, with no setting of the user's (XDG_CONFIG_HOME an empty
// folder, XDG_RUNTIME_DIR one of their own, both in `dir`). Prints the
// medians and their ratios for `what`; without an X server says so and
// measures nothing.
struct Program {
    std::string name, path;
};
// Reads --program=NAME=PATH into `programs`; false for any other argument.
inline bool ReadProgramOption(const char* arg, std::vector<Program>& programs) {
    if (std::strncmp(arg, "--program=", 10) != 0 || !std::strchr(arg + 10, '=')) return false;
    const char* path = std::strchr(arg + 10, '=') + 1;
    programs.push_back({std::string(arg + 10, path - 1), std::filesystem::absolute(path).string()});
    return true;
}
inline void CompareStartUps(const std::vector<Program>& programs, const std::string& bareWindow,
                            const std::filesystem::path& dir, int runs, const std::string& what) {
    namespace fs = std::filesystem;
    Xvfb server("1280x1024x24");
    if (server.Display().empty()) {
        std::printf("skipped, no X server to measure on: %s\n", server.Why().c_str());
        return;
    }
    const fs::path config = dir / "empty-config", runtime = dir / "runtime";
    fs::create_directories(config);
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    const std::vector<std::string> env{"DISPLAY=" + server.Display(), "QT_QPA_PLATFORM=xcb",
                                       "XDG_CONFIG_HOME=" + config.string(), "XDG_RUNTIME_DIR=" + runtime.string()};
    const ExpectedWindow signIn{"Торвинка 1.0", 400}, bare{"bare_window", 0};
    PaintWatch watch(server.Display());
    const auto ours = [&](const Program& p) { return watch.StartToFirstPaint(p.path, {}, dir, env, signIn); };
    const auto label = [&] { return watch.StartToFirstPaint(bareWindow, {"--label"}, dir, env, bare); };
    const auto empty = [&] { return watch.StartToFirstPaint(bareWindow, {}, dir, env, bare); };
    std::vector<std::vector<double>> oursMs(programs.size());
    std::vector<double> labelMs, emptyMs;
    for (const Program& p : programs) ours(p);
    label(), empty();
    for (int i = 0; i < runs; ++i) {
        for (std::size_t p = 0; p < programs.size(); ++p) oursMs[p].push_back(ours(programs[p]));
        labelMs.push_back(label());
        emptyMs.push_back(empty());
    }
    const double labelMedian = Median(labelMs), emptyMedian = Median(emptyMs);
    std::printf("\nstart-up on Xvfb %s, fork to first paint drawn, medians of %d turns\n", server.Display().c_str(), runs);
    std::printf("%-84s %9s %9s %7s  %s\n", "", "ours, ms", "base, ms", "ratio", "target");
    for (std::size_t p = 0; p < programs.size(); ++p) {
        const std::string name = what + (programs[p].name.empty() ? "" : " (" + programs[p].name + ")");
        const double median = Median(oursMs[p]);
        std::printf("%-84s %9.1f %9.1f %7.2f  %s\n", (name + " / bare window, one label").c_str(), median, labelMedian,
                    median / labelMedian, "<= 1.5");
        std::printf("%-84s %9.1f %9.1f %7.2f\n", (name + " / bare empty window").c_str(), median, emptyMedian,
                    median / emptyMedian);
    }
    std::printf("%-84s %9.1f %9.1f %7.2f\n", "bare window, one label / bare empty window", labelMedian, emptyMedian,
                labelMedian / emptyMedian);
}

}  // namespace bench
