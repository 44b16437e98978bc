// The Access reader on the shop's file of 100,000 products (the shared
// fixture bench-jet4-100k.mdb.gz), each figure against a baseline measured in
// the same run:
//
// - reading every table into memory (jet::LoadIntoMemory, as the converter
//   does) against mdbtools' own mdb-export writing every table to /dev/null,
//   both timed in each iteration; budget 1.5× (counter "ratio");
// - the catalogue's category Акустика on a fresh connection, as the program
//   meets it: connecting, opening the category query (what the catalogue
//   window's creation does before the sign-in window shows), then the first
//   read of its rows (the grid's first paint), right after the open (a
//   click) or after the sign-in's bar (21 pauses of 30 ms, the least a
//   sign-in takes). The same on our own SQLite file holding the same rows
//   (the fixture converted by torvinka-mdb-to-sqlite), taken in turns with
//   the Access file; target: the rows in the store no later than from our
//   own file. The click's open and read against libmdb alone reading the
//   same rows (every column bound, mdb_fetch_row), target ≤ 1.3; and the
//   category shown again on one connection after another category (its rows
//   let go), against our own file;
// - once the category is loaded, the catalogue's search through the data
//   layer against the scan limit over the same names (bench/scan_limit.h):
//   both find the same rows, the counts are printed; target ≤ 2, as for our
//   own file (ado_bench).
//
// Needs the shared fixture folder and mdb-export; says so and stops without them.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

// glib first: mdbtools.h uses its types without including it in C++.
#include <glib.h>
#include <mdbtools.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ado/adodb.h"
#include "ado/jet/load.h"
#include "ado/providers.h"
#include "scan_limit.h"
#include "measure.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
constexpr double kBudget = 1.5;
constexpr const char* kConnection = "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=варбан.mdb";
constexpr const char* kCategory = "Select * from  Акустика";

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
double Ms(Clock::time_point from) { return Seconds(from) * 1000; }

using bench::Median;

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

// The catalogue's connection and category query in `folder`, the columns
// declared as the catalogue window declares them.
struct Catalogue {
    rtl::TComponent owner{nullptr};
    ado::TADOConnection* connection = new ado::TADOConnection(&owner);
    ado::TADOQuery* query = new ado::TADOQuery(&owner);
    Catalogue() {
        query->SetName("ADOQuery1");
        query->SetConnection(connection);
        connection->SetConnectionString(kConnection);
        connection->SetColumnUse({.searched = {"Наименование"}, .sorted = {"Наименование", "Цена"}});
    }
    // Every row read, as the grid's first paint reads them (the open gives the first).
    int ReadRows() {
        const int rows = query->RecordCount();
        benchmark::DoNotOptimize(query->Value(rows - 1, 0));
        return rows;
    }
};

// One turn of the category on a fresh connection in the current folder:
// connect, open, wait `pauseMs`, first read. Returns the three times (ms).
struct Turn {
    double connect, open, read;
    int rows;
};
Turn FreshCategory(int pauseMs) {
    Catalogue catalogue;
    Turn turn{};
    auto start = Clock::now();
    catalogue.connection->SetConnected(true);
    turn.connect = Ms(start);
    start = Clock::now();
    catalogue.query->SQL().Add(kCategory);
    catalogue.query->Open();
    turn.open = Ms(start);
    if (pauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    start = Clock::now();
    turn.rows = catalogue.ReadRows();
    turn.read = Ms(start);
    return turn;
}

// On one connection in the current folder: the category read, then another
// (Мыши) read in its place, so that the first one's rows are let go; then the
// category opened and read again. Returns that open and read (ms).
double BackAgain() {
    Catalogue catalogue;
    catalogue.connection->SetConnected(true);
    for (const char* sql : {kCategory, "Select * FROM Мыши"}) {
        catalogue.query->Close();
        catalogue.query->SQL().Clear();
        catalogue.query->SQL().Add(sql);
        catalogue.query->Open();
        catalogue.ReadRows();
    }
    const auto start = Clock::now();
    catalogue.query->Close();
    catalogue.query->SQL().Clear();
    catalogue.query->SQL().Add(kCategory);
    catalogue.query->Open();
    catalogue.ReadRows();
    return Ms(start);
}

// libmdb alone reading every row of `table`, every column bound: the bare
// library's read of the same rows. Returns the rows it gave.
int BareLibmdb(const std::string& path, const char* table) {
    MdbHandle* mdb = mdb_open(path.c_str(), MDB_NOFLAGS);
    if (!mdb || !mdb_read_catalog(mdb, MDB_TABLE)) return -1;
    MdbTableDef* def = mdb_read_table_by_name(mdb, const_cast<gchar*>(table), MDB_TABLE);
    if (!def || !mdb_read_columns(def)) return -1;
    mdb_rewind_table(def);
    const std::size_t size = static_cast<std::size_t>(mdb->bind_size);
    std::vector<std::vector<char>> values(def->num_cols, std::vector<char>(size));
    std::vector<int> lengths(def->num_cols);
    for (unsigned c = 0; c < def->num_cols; ++c) mdb_bind_column(def, static_cast<int>(c) + 1, values[c].data(), &lengths[c]);
    int rows = 0;
    long sum = 0;
    while (mdb_fetch_row(def)) {
        ++rows;
        for (int length : lengths) sum += length;
    }
    benchmark::DoNotOptimize(sum);
    mdb_free_tabledef(def);
    mdb_close(mdb);
    return rows;
}

// The category on a fresh connection, the Access file (in `access`) and our
// own file (in `own`) in turns, `runs` turns each; medians.
void CategoryOnAFreshConnection(const fs::path& access, const fs::path& own, const std::string& mdb, int runs) {
    constexpr int kSignInMs = 21 * 30;
    const fs::path previous = fs::current_path();
    struct Series {
        std::vector<double> connect, open, read;
        int rows = 0;
        void Add(const Turn& t) {
            connect.push_back(t.connect), open.push_back(t.open), read.push_back(t.read);
            rows = t.rows;
        }
    };
    Series accessClick, ownClick, accessSignIn, ownSignIn;
    std::vector<double> bare, accessBack, ownBack;
    int bareRows = 0;
    for (int run = 0; run < runs; ++run) {
        fs::current_path(access);
        accessClick.Add(FreshCategory(0));
        fs::current_path(own);
        ownClick.Add(FreshCategory(0));
        fs::current_path(access);
        accessSignIn.Add(FreshCategory(kSignInMs));
        fs::current_path(own);
        ownSignIn.Add(FreshCategory(kSignInMs));
        fs::current_path(access);
        accessBack.push_back(BackAgain());
        fs::current_path(own);
        ownBack.push_back(BackAgain());
        const auto start = Clock::now();
        bareRows = BareLibmdb(mdb, "Акустика");
        bare.push_back(Ms(start));
    }
    fs::current_path(previous);

    std::printf("\nthe category Акустика on a fresh connection, medians of %d turns (ms):\n", runs);
    std::printf("%-44s %9s %9s %9s %9s %7s\n", "", "connect", "open", "read", "rows", "");
    const auto line = [](const char* what, const Series& s) {
        std::printf("%-44s %9.1f %9.2f %9.2f %9d\n", what, Median(s.connect), Median(s.open), Median(s.read), s.rows);
    };
    line("Access file, read at once (a click)", accessClick);
    line("our own file, read at once", ownClick);
    line("Access file, read after the sign-in's 630 ms", accessSignIn);
    line("our own file, read after the sign-in's 630 ms", ownSignIn);
    std::printf("libmdb alone reading every row of the table: %.1f ms (%d rows)\n", Median(bare), bareRows);
    const double accessOpenRead = Median(accessClick.open) + Median(accessClick.read);
    const double ownOpenRead = Median(ownClick.open) + Median(ownClick.read);
    std::printf("rows in the store after the sign-in, Access / our own file: %.2f ms / %.2f ms = %.2f "
                "(target: no later than our own file)\n",
                Median(accessSignIn.read), Median(ownSignIn.read), Median(accessSignIn.read) / Median(ownSignIn.read));
    std::printf("a click, open and read, Access / our own file: %.1f ms / %.1f ms = %.2f; "
                "/ libmdb alone: %.2f (target <= 1.3)\n",
                accessOpenRead, ownOpenRead, accessOpenRead / ownOpenRead, accessOpenRead / Median(bare));
    std::printf("shown again after Мыши (its rows let go), open and read, Access / our own file: "
                "%.1f ms / %.1f ms = %.2f\n",
                Median(accessBack), Median(ownBack), Median(accessBack) / Median(ownBack));
}

// Once the category is loaded: the catalogue's search through the data layer
// against the scan limit over the same names, which finds the same rows.
void SearchAfterLoad(const fs::path& access) {
    const fs::path previous = fs::current_path();
    fs::current_path(access);
    {
        Catalogue catalogue;
        catalogue.query->SQL().Add(kCategory);
        catalogue.query->Open();
        const int rows = catalogue.ReadRows();
        std::vector<std::string> names;
        const int name = catalogue.query->FieldIndex("Наименование");
        for (int r = 0; r < rows; ++r) names.emplace_back(catalogue.query->Value(r, name).AsText());
        const bench::FoldedNames folded(names);
        std::printf("\n%-36s %10s %10s %7s  %s\n", "search after the load: ours vs scan", "ours, ms", "scan, ms", "ratio",
                    "target");
        for (const char* text : {"к", "КоЛ", "щщщ"}) {
            const std::string pattern = std::string("%") + text + "%";
            std::vector<double> ours, scan;
            std::size_t found = 0;
            for (int i = 0; i < 7; ++i) {
                auto start = Clock::now();
                catalogue.query->Close();
                catalogue.query->SQL().Clear();
                catalogue.query->SQL().Add(kCategory);
                catalogue.query->SQL().Add("WHERE Наименование LIKE :P ORDER BY Наименование");
                catalogue.query->Parameters().ParamByName("P")->SetValue(pattern);
                catalogue.query->Open();
                ours.push_back(Ms(start));
                start = Clock::now();
                found = folded.Count(text);
                scan.push_back(Ms(start));
            }
            std::printf("%-36s %10.2f %10.2f %7.2f  <= 2\n",
                        (std::string("«") + text + "» (" + std::to_string(catalogue.query->RecordCount()) + " vs " +
                         std::to_string(found) + " rows)")
                            .c_str(),
                        Median(ours), Median(scan), Median(ours) / Median(scan));
        }
    }
    fs::current_path(previous);
}

}  // namespace

int main(int argc, char** argv) {
    ado::RegisterProviders();
    int runs = 5;
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]).rfind("--runs=", 0) == 0) runs = std::max(1, std::atoi(argv[i] + 7));
    benchmark::Initialize(&argc, argv);

    const fs::path packed = fs::path(TORVINKA_JET_FIXTURES) / "bench-jet4-100k.mdb.gz";
    if (!fs::exists(packed)) {
        std::printf("jet_bench: %s is not here; nothing to measure.\n", packed.c_str());
        return 0;
    }
    const fs::path folder = fs::temp_directory_path() / ("jet_bench_" + std::to_string(getpid()));
    const fs::path access = folder / "access", own = folder / "own";
    fs::create_directories(access);
    fs::create_directories(own);
    const std::string path = (folder / "bench-jet4-100k.mdb").string();
    if (!Run({"gzip", "-dc", packed.string()}, path)) {
        std::printf("jet_bench: could not unpack %s\n", packed.c_str());
        fs::remove_all(folder);
        return 1;
    }
    fs::copy_file(path, access / "варбан.mdb");
    if (!Run({TORVINKA_MDB_TO_SQLITE, path, (own / "варбан.mdb").string()}, "/dev/null")) {
        std::printf("jet_bench: %s could not convert the file\n", TORVINKA_MDB_TO_SQLITE);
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
    CategoryOnAFreshConnection(access, own, path, runs);
    SearchAfterLoad(access);

    fs::remove_all(folder);
    benchmark::Shutdown();
    return 0;
}
