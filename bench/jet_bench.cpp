// Reading every table of an Access file of 100,000 products into memory
// (jet::LoadIntoMemory, as the converter does; connecting reads a table only
// when it is first used, see startup_bench) against mdbtools' own mdb-export
// writing every table of the same file to /dev/null,
// both timed in each iteration, one after the other. The load may cost at most
// 1.5× of the export; the counter "ratio" gives it. Needs the shared fixture
// folder (bench-jet4-100k.mdb.gz) and mdb-export; says so and stops without them.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "ado/providers.h"
#include "ado/adodb.h"
#include "ado/jet/load.h"
#include "bare_sqlite.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
constexpr double kBudget = 1.5;

// Runs `argv` with its standard output into `out`; true when it exits with 0.
bool Run(const std::vector<std::string>& argv, const std::string& out) {
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    return rc == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<std::string> TableNames(sqlite3* db) {
    std::vector<std::string> names;
    sqlite3_stmt* list = nullptr;
    sqlite3_prepare_v2(db, "SELECT name FROM sqlite_schema WHERE type = 'table' ORDER BY rowid", -1, &list, nullptr);
    while (sqlite3_step(list) == SQLITE_ROW) names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(list, 0)));
    sqlite3_finalize(list);
    return names;
}

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

void Connect(benchmark::State& state, const std::string& path, const std::vector<std::string>& tables) {
    double load = 0, exported = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        for (const auto& table : tables)
            if (!Run({"mdb-export", path, table}, "/dev/null")) state.SkipWithError("mdb-export failed");
        exported += Seconds(start);

        start = Clock::now();
        ado::sqlite::Handle db = ado::jet::LoadIntoMemory(path);
        const double seconds = Seconds(start);
        load += seconds;
        db.reset();
        state.SetIterationTime(seconds);
    }
    state.counters["mdb-export_s"] = benchmark::Counter(exported, benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = exported > 0 ? load / exported : 0;
}

double MedianMs(int runs, const std::function<void()>& work) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        work();
        times.push_back(Seconds(start) * 1000);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Once connected, the catalogue's load and search on the file read into memory,
// through the data layer, against bare SQLite on the same in-memory copy (its
// ASCII-only LIKE and built-in NOCASE).
void AfterConnect(const fs::path& folder, const std::string& path) {
    const fs::path previous = fs::current_path();
    fs::copy_file(path, folder / "варбан.mdb");
    fs::current_path(folder);
    rtl::TComponent owner(nullptr);
    auto* connection = new ado::TADOConnection(&owner);
    auto* query = new ado::TADOQuery(&owner);
    query->SetName("ADOQuery1");
    connection->SetConnectionString("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=варбан.mdb");
    connection->SetConnected(true);
    query->SetConnection(connection);
    const ado::sqlite::Handle owned = ado::jet::LoadIntoMemory(path);
    sqlite3* bare = owned.get();

    std::printf("\n%-34s %10s %10s %7s  %s\n", "after connect: data layer vs bare", "ours, ms", "bare, ms", "ratio",
                "target");
    const auto report = [](const std::string& what, double ours, double plain, const char* target) {
        std::printf("%-34s %10.2f %10.2f %7.2f  %s\n", what.c_str(), ours, plain, ours / plain, target);
    };
    const char* load = "Select * FROM Акустика";
    const double ourLoad = MedianMs(5, [&] {
        query->Close();
        query->SQL().Clear();
        query->SQL().Add(load);
        query->Open();
        // Every row, as the grid's first paint reads them (the open gives the first).
        benchmark::DoNotOptimize(query->Value(query->RecordCount() - 1, 0));
    });
    report("load Акустика (100,000 rows)", ourLoad, MedianMs(5, [&] { bench::StepEveryRow(bare, load, nullptr); }), "<= 1.3");
    const char* search = "Select * FROM Акустика WHERE Наименование LIKE ? ORDER BY Наименование";
    for (const char* text : {"к", "КоЛ", "щщщ"}) {
        const std::string pattern = std::string("%") + text + "%";
        const double ours = MedianMs(5, [&] {
            query->Close();
            query->SQL().Clear();
            query->SQL().Add("Select * FROM Акустика");
            query->SQL().Add("WHERE Наименование LIKE :P ORDER BY Наименование");
            query->Parameters().ParamByName("P")->SetValue(pattern);
            query->Open();
        });
        const std::int64_t ourRows = query->RecordCount();
        std::int64_t bareRows = 0;
        const double plain = MedianMs(5, [&] { bareRows = bench::StepEveryRow(bare, search, &pattern); });
        report(std::string("search «") + text + "» (" + std::to_string(ourRows) + " vs " + std::to_string(bareRows) +
                   " rows)",
               ours, plain, "<= 1.5");
    }
    query->Close();
    connection->SetConnected(false);
    fs::current_path(previous);
}

// The category as the catalogue meets it on a fresh connection: connecting
// (the file's catalogue and table definitions), opening the category query
// (what the catalogue window's creation does before the sign-in window
// shows), then the first read of its rows (what the grid's first paint after
// the sign-in does). Medians of 5 of each part, against mdb-export writing
// the same table to /dev/null in the same run.
void CategoryOnAFreshConnection(const fs::path& folder, const std::string& path) {
    const fs::path previous = fs::current_path();
    fs::current_path(folder);
    std::vector<double> connect, open, read, exported;
    for (int run = 0; run < 5; ++run) {
        rtl::TComponent owner(nullptr);
        auto* connection = new ado::TADOConnection(&owner);
        auto* query = new ado::TADOQuery(&owner);
        query->SetName("ADOQuery1");
        query->SetConnection(connection);
        connection->SetConnectionString("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=варбан.mdb");
        auto start = Clock::now();
        connection->SetConnected(true);
        connect.push_back(Seconds(start) * 1000);
        start = Clock::now();
        query->SQL().Add("Select * from  Акустика");
        query->Open();
        open.push_back(Seconds(start) * 1000);
        start = Clock::now();
        const int rows = query->RecordCount();
        benchmark::DoNotOptimize(query->Value(rows - 1, 0));
        read.push_back(Seconds(start) * 1000);
        start = Clock::now();
        if (!Run({"mdb-export", path, "Акустика"}, "/dev/null")) std::printf("mdb-export failed\n");
        exported.push_back(Seconds(start) * 1000);
    }
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const double total = median(connect) + median(open) + median(read);
    std::printf("\nthe category Акустика on a fresh connection, medians of 5 (ms):\n"
                "connect %.1f, open %.1f, first read of the rows %.1f; together %.1f, "
                "mdb-export of the table %.1f (ratio %.2f)\n",
                median(connect), median(open), median(read), total, median(exported), total / median(exported));
    fs::current_path(previous);
}

}  // namespace

int main(int argc, char** argv) {
    ado::RegisterProviders();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    const fs::path packed = fs::path(TORVINKA_JET_FIXTURES) / "bench-jet4-100k.mdb.gz";
    if (!fs::exists(packed)) {
        std::printf("jet_bench: %s is not here; nothing to measure.\n", packed.c_str());
        return 0;
    }
    const fs::path folder = fs::temp_directory_path() / ("jet_bench_" + std::to_string(getpid()));
    fs::create_directories(folder);
    const std::string path = (folder / "bench-jet4-100k.mdb").string();
    if (!Run({"gzip", "-dc", packed.string()}, path)) {
        std::printf("jet_bench: could not unpack %s\n", packed.c_str());
        fs::remove_all(folder);
        return 1;
    }

    const std::vector<std::string> tables = TableNames(ado::jet::LoadIntoMemory(path).get());
    benchmark::RegisterBenchmark("LoadIntoMemory/100k", Connect, path, tables)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\nLoadIntoMemory / mdb-export of all %zu tables: budget %.2f× (counter \"ratio\")\n", tables.size(),
                kBudget);
    AfterConnect(folder, path);
    CategoryOnAFreshConnection(folder, path);

    fs::remove_all(folder);
    benchmark::Shutdown();
    return 0;
}
