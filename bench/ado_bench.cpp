// ado_bench: the data layer on the benchmark category, each case against a
// baseline measured in the same run:
//   load    ADOQuery1 loading the category on a connection that declared
//           what the catalogue window does (so the names' search index is
//           built while the rows are stepped), and the same on until that
//           index is built / bare SQLite stepping every row, opened with the
//           data layer's flags;
//   search  a keystroke's close, search statement and open / the scan limit,
//           one memmem pass over the names folded once;
//   sort    a title click's Sort on the loaded category / std::stable_sort of
//           the names' collation keys made beforehand;
//   memory  what the catalogue window's two data sets (ADOQuery1 loaded and
//           searched, ADOTable1 open) take against what the values weigh;
//   index   what a load prepares on threads for the catalogue (the names'
//           search index, the ranks of the names and of the prices), from
//           the loaded rows to all of it built: the figure that grows with
//           the rows (run at --products=100000 and 1000000 to compare);
//   first   a category load and its first keystroke, timed together on a
//           fresh connection, and the first keystroke alone a pause (MS,
//           1000 by default) after the load on a connection that has
//           searched before / the scan limit.
//
//   turns   the load above, bare stepping, the same load on a connection
//           that declared nothing, and the load on until the names' index is
//           built, turn by turn (T turns of each, 5 by default; 0: none).
//
//   ado_bench [--catalogue=DIR] [--products=N] [--pause=MS] [--load-turns=T] [benchmark options]
//
// DIR (or $TORVINKA_BENCH_CATALOGUE) holds a catalogue written by
// `torvinka-make-catalogue DIR --benchmark`; without one, the benchmark writes
// one with N products in the category (100,000 by default) into a temporary
// folder first.

#include <benchmark/benchmark.h>

#include "ado/providers.h"
#include "bare_sqlite.h"
#include "measure.h"
#include "ratio_reporter.h"
#include "scan_limit.h"
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ado/adodb.h"
#include "ado/dataset/loaded_rows.h"
#include "catalogue/categories.h"
#include "tools/catalogue_maker.h"

namespace {

const std::string kLoadSql(catalogue::kCategories[0].query);
const std::string kSearchSql = kLoadSql + " WHERE Наименование LIKE :P ORDER BY Наименование";

// The search texts: one letter (most names), three letters in mixed case, no match.
const char* const kSearches[] = {"к", "КоЛ", "щщщ"};

sqlite3* OpenBare() { return bench::OpenLikeTheDataLayer(std::string(catalogue::kDatabaseFile)); }

// The names of the category, as loaded.
std::vector<std::string> g_names;

struct Ado {
    rtl::TComponent owner{nullptr};
    ado::TADOConnection* connection = new ado::TADOConnection(&owner);
    ado::TADOQuery* query = new ado::TADOQuery(&owner);
    Ado() {
        query->SetName("ADOQuery1");
        connection->SetConnectionString(std::string(catalogue::kConnectionString));
        query->SetConnection(connection);
    }
    void SetSql(const std::string& sql) {
        query->SQL().Clear();
        query->SQL().Add(sql);
    }
};

// A connection declaring what the catalogue window declares: the names
// searched, the grid's two columns sorted. Its loads then build the names'
// search index while they step the rows, as the window's do.
std::unique_ptr<Ado> CatalogueConnection() {
    auto ado = std::make_unique<Ado>();
    ado->connection->SetColumnUse({.searched = {std::string(catalogue::kNameColumn)},
                                   .sorted = {std::string(catalogue::kNameColumn), std::string(catalogue::kPriceColumn)}});
    ado->connection->Open();
    ado->SetSql(kLoadSql);
    return ado;
}

// The category load as the window makes it: ADOQuery1 opened and every row
// read (the last row's value reads them all, as the grid's first paint does).
// With `untilIndexed`, on until the names' search index is built too.
void LoadCategory(Ado& ado, bool untilIndexed) {
    ado.query->Open();
    benchmark::DoNotOptimize(ado.query->Value(ado.query->RecordCount() - 1, 0));
    if (!untilIndexed) return;
    // The kept rows again (nothing read), to wait for their index.
    const ado::ResultSet kept = ado.connection->Database().Query(kLoadSql, {}, "t");
    benchmark::DoNotOptimize(kept.shared->HasRanks(ado.query->FieldIndex(std::string(catalogue::kNameColumn))));
}

// Each round on a connection of its own, made and dropped outside the
// timing: a connection keeps what it loaded, and an open again on it reads
// nothing.
void AdoLoad(benchmark::State& state) {
    int rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto ado = CatalogueConnection();
        state.ResumeTiming();
        LoadCategory(*ado, false);
        rows = ado->query->RecordCount();
        state.PauseTiming();
        ado.reset();
        state.ResumeTiming();
    }
    state.counters["rows"] = rows;
}

// The load and its baseline turn by turn, `turns` of each (the cases above
// run each case's rounds together, a minute or more apart on a shared
// machine): bare stepping; the load as the window makes it; the same load on
// a connection that declared nothing (the names' index then built after the
// load, at the first search or Prepare); the window's load on until the
// names' index is built. Medians.
void LoadsInTurns(int turns) {
    if (turns <= 0) return;
    sqlite3* db = OpenBare();
    std::vector<double> bare, window, plain, indexed;
    for (int t = 0; t < turns; ++t) {
        bare.push_back(bench::Millis([&] { bench::StepEveryRow(db, kLoadSql.c_str(), nullptr); }));
        for (std::vector<double>* kind : {&window, &plain, &indexed}) {
            std::unique_ptr<Ado> ado;
            if (kind == &plain) {
                ado = std::make_unique<Ado>();
                ado->connection->Open();
                ado->SetSql(kLoadSql);
            } else {
                ado = CatalogueConnection();
            }
            kind->push_back(bench::Millis([&] { LoadCategory(*ado, kind == &indexed); }));
        }
    }
    sqlite3_close(db);
    const double base = bench::Median(bare);
    std::printf("\nloads in turns (%d of each)             ours, ms   bare, ms   ratio  target\n", turns);
    const auto line = [&](const char* what, const std::vector<double>& ours, const char* target) {
        std::printf("%-38s %8.2f %10.2f %6.2fx  %s\n", what, bench::Median(ours), base, bench::Median(ours) / base, target);
    };
    line("load vs bare stepping", window, "<=1.1x");
    line("load, nothing declared, vs bare", plain, "");
    line("load + names indexed vs bare", indexed, "");
}

void BareLoad(benchmark::State& state) {
    sqlite3* db = OpenBare();
    std::int64_t rows = 0;
    for (auto _ : state) rows = bench::StepEveryRow(db, kLoadSql.c_str(), nullptr);
    state.counters["rows"] = static_cast<double>(rows);
    sqlite3_close(db);
}

void AdoSearch(benchmark::State& state, const std::string& text) {
    Ado ado;
    ado.SetSql(kLoadSql);
    ado.query->Open();  // the category the window shows before the first keystroke
    ado.SetSql(kSearchSql);
    // The first keystroke after a category load builds the name index; it is
    // measured on its own (ado/first-search).
    ado.query->Parameters().ParamByName("P")->SetValue(std::string("%"));
    ado.query->Open();
    for (auto _ : state) {
        ado.query->Close();
        ado.query->Parameters().ParamByName("P")->SetValue("%" + text + "%");
        ado.query->Open();
        benchmark::DoNotOptimize(ado.query->RecordCount());
    }
    state.counters["rows"] = ado.query->RecordCount();
}

// A category load followed by the first keystroke, which builds the index.
// Each round on a connection of its own (made and dropped outside the timing):
// a connection keeps what it loaded, so a second round on the same one would
// find the rows loaded and indexed already.
void AdoFirstSearch(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto ado = std::make_unique<Ado>();
        ado->connection->Open();
        state.ResumeTiming();
        ado->SetSql(kLoadSql);
        ado->query->Open();
        // Read as the grid's first paint does.
        benchmark::DoNotOptimize(ado->query->Value(ado->query->RecordCount() - 1, 0));
        ado->query->Close();
        ado->SetSql(kSearchSql);
        ado->query->Parameters().ParamByName("P")->SetValue(std::string("%к%"));
        ado->query->Open();
        benchmark::DoNotOptimize(ado->query->RecordCount());
        state.PauseTiming();
        ado.reset();
        state.ResumeTiming();
    }
}

// The first keystroke a user makes a moment after a category shows, on a
// connection that has searched another category before (so the load starts
// indexing the names at once, on threads of its own): the search alone is
// timed, after a pause of `g_pauseMs` (--pause=MS) that stands for the user's.
int g_pauseMs = 1000;
void AdoFirstSearchAfterPause(benchmark::State& state) {
    const std::string other(catalogue::kCategories[1].query);
    for (auto _ : state) {
        state.PauseTiming();
        auto ado = std::make_unique<Ado>();
        ado->SetSql(other + " WHERE Наименование LIKE :P ORDER BY Наименование");
        ado->query->Parameters().ParamByName("P")->SetValue(std::string("%а%"));
        ado->query->Open();
        ado->query->Close();
        ado->SetSql(kLoadSql);
        ado->query->Open();
        benchmark::DoNotOptimize(ado->query->Value(ado->query->RecordCount() - 1, 0));
        ado->query->Close();
        std::this_thread::sleep_for(std::chrono::milliseconds(g_pauseMs));
        ado->SetSql(kSearchSql);
        ado->query->Parameters().ParamByName("P")->SetValue(std::string("%к%"));
        state.ResumeTiming();
        ado->query->Open();
        benchmark::DoNotOptimize(ado->query->RecordCount());
        state.PauseTiming();
        ado.reset();
        state.ResumeTiming();
    }
}

// The catalogue's preparation of a loaded category, as every load starts it
// (LoadedTables::Keep with the window's declared columns): the rows loaded
// outside the timing, then the names indexed for searches (their folded
// values and ranks) or the prices ranked, on threads, until it is built.
void AdoIndex(benchmark::State& state, bool names) {
    Ado ado;
    ado::Database& database = ado.connection->Database();
    int rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ado::ResultSet loaded = database.Query(kLoadSql + " -- not kept", {}, "t");
        int name = -1, price = -1;
        for (std::size_t c = 0; c < loaded.columns.size(); ++c) {
            if (loaded.columns[c] == catalogue::kNameColumn) name = static_cast<int>(c);
            if (loaded.columns[c] == catalogue::kPriceColumn) price = static_cast<int>(c);
        }
        auto kept = std::make_unique<ado::LoadedRows>(std::move(loaded.cells));
        rows = kept->Rows();
        state.ResumeTiming();
        if (names)
            kept->Prepare(name, ado::LoadedRows::Use::Search);
        else
            kept->Prepare(price, ado::LoadedRows::Use::Sort);
        benchmark::DoNotOptimize(kept->HasRanks(names ? name : price));
        state.PauseTiming();
        kept.reset();
        state.ResumeTiming();
    }
    state.counters["rows"] = rows;
}

void ScanSearch(benchmark::State& state, const std::string& text) {
    const bench::FoldedNames folded(g_names);
    std::size_t rows = 0;
    for (auto _ : state) benchmark::DoNotOptimize(rows = folded.Count(text));
    state.counters["rows"] = static_cast<double>(rows);
}

void AdoSort(benchmark::State& state) {
    Ado ado;
    ado.SetSql(kLoadSql);
    ado.query->Open();
    // The first click on a column ranks its values (as the first search does
    // for the names): measured with ado/load+first-search.
    ado.query->SetSort("Наименование ASC");
    bool ascending = false;
    for (auto _ : state) {
        ado.query->SetSort(std::string("Наименование") + (ascending ? " ASC" : " DESC"));
        ascending = !ascending;
    }
}

void KeysSort(benchmark::State& state) {
    std::vector<std::string> keys;
    for (const auto& name : g_names) keys.push_back(ado::text::SortKey(name));
    for (auto _ : state) {
        std::vector<std::pair<std::string_view, int>> entries;
        entries.reserve(keys.size());
        for (std::size_t i = 0; i < keys.size(); ++i) entries.emplace_back(keys[i], static_cast<int>(i));
        std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        benchmark::DoNotOptimize(entries.data());
    }
}

// The usual table, then each case as a ratio to its baseline (medians).
class RatioReporter : public bench::RatioReporter {
public:
    RatioReporter() : bench::RatioReporter("median") {}
    void PrintRatios() const {
        std::printf("\n%-30s %10s %10s %7s  %s\n", "data layer vs baseline", "ours, ms", "base, ms", "ratio", "target");
        Line(30, "load vs bare stepping", "ado/load", "bare/load", 1.1);
        for (const char* s : kSearches)
            Line(30, std::string("search «") + s + "» vs scan", std::string("ado/search/") + s, std::string("scan/") + s, 2.0);
        Line(30, "sort vs stable_sort of keys", "ado/sort", "keys/stable_sort", 0.2);
        Line(30, "load + first search vs bare", "ado/load+first-search", "bare/load", 0);
        Line(30, "first search after a pause", "ado/pause+first-search/к", "scan/к", 2.0);
        Line(30, "names indexed vs bare load", "ado/index/names", "bare/load", 0);
        Line(30, "prices ranked vs bare load", "ado/index/prices", "bare/load", 0);
    }
};

long StatusKilobytes(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
    return -1;
}

// What the catalogue window's data sets cost in memory once the category is
// loaded and searched (so its index is built), against what the values weigh
// (text bytes, 8 bytes a number): ADOTable1 open on the category as the window
// opens it, ADOQuery1 loaded. Counted as anonymous resident memory: the file's
// pages that SQLite maps are resident too, but belong to the page cache.
void ReportMemory() {
    const long before = StatusKilobytes("RssAnon:");
    Ado ado;
    auto* table = new ado::TADOTable(&ado.owner);
    table->SetName("ADOTable1");
    table->SetConnection(ado.connection);
    table->SetTableName("акустика");
    table->Open();
    ado.SetSql(kLoadSql);
    ado.query->Open();
    std::int64_t data = 0;  // (reading every value reads the rows the open left for later)
    for (int r = 0; r < ado.query->RecordCount(); ++r) {
        for (int c = 0; c < ado.query->FieldCount(); ++c) {
            const ado::Variant& v = ado.query->Value(r, c);
            data += v.IsText() ? static_cast<std::int64_t>(v.AsText().size()) : v.IsNull() ? 0 : 8;
        }
    }
    const int rows = ado.query->RecordCount(), columns = ado.query->FieldCount();
    // A keystroke: its search builds the index, and its result shows most rows.
    ado.query->Close();
    ado.SetSql(kSearchSql);
    ado.query->Parameters().ParamByName("P")->SetValue(std::string("%к%"));
    ado.query->Open();
    const long loaded = StatusKilobytes("RssAnon:");
    std::printf("memory: %d rows, %d columns; values %.1f MB; the category loaded and indexed, ADOQuery1 on a "
                "search and ADOTable1 open, take %.1f MB (%.2fx, target <= 2x); peak resident %.1f MB (VmHWM, "
                "mapped file pages included)\n",
                rows, columns, data / 1e6, (loaded - before) * 1024 / 1e6,
                (loaded - before) * 1024.0 / static_cast<double>(data), StatusKilobytes("VmHWM:") / 1024.0);

    // The names, for the scan's baseline.
    ado.query->Close();
    ado.SetSql(kLoadSql);
    ado.query->Open();
    const int name = ado.query->FieldIndex("Наименование");
    g_names.clear();
    for (int r = 0; r < ado.query->RecordCount(); ++r) g_names.push_back(ado.query->Value(r, name).ToString());
}

}  // namespace

int main(int argc, char** argv) {
    ado::RegisterProviders();
    benchmark::Initialize(&argc, argv);
    std::string dir = std::getenv("TORVINKA_BENCH_CATALOGUE") ? std::getenv("TORVINKA_BENCH_CATALOGUE") : "";
    int products = 100000;
    int loadTurns = 5;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--catalogue=", 12) == 0) dir = argv[i] + 12;
        else if (std::strncmp(argv[i], "--products=", 11) == 0) products = std::max(1, std::atoi(argv[i] + 11));
        else if (std::strncmp(argv[i], "--pause=", 8) == 0) g_pauseMs = std::max(0, std::atoi(argv[i] + 8));
        else if (std::strncmp(argv[i], "--load-turns=", 13) == 0) loadTurns = std::max(0, std::atoi(argv[i] + 13));
    std::filesystem::path made;
    if (dir.empty()) {
        std::string pattern = (std::filesystem::temp_directory_path() / "ado_bench_XXXXXX").string();
        if (!mkdtemp(pattern.data())) return std::perror("ado_bench"), 1;
        made = dir = pattern;
        std::printf("writing the benchmark catalogue into %s\n", dir.c_str());
        tools::MakeCatalogue(made, {.benchmark = true, .force = false, .benchmarkProducts = products});
    }
    std::filesystem::current_path(dir);  // the connection string names the file relative to it

    ReportMemory();
    LoadsInTurns(loadTurns);
    // Five repetitions, compared by their medians: the machine may be busy.
    const auto add = [](const std::string& name, auto&& run) {
        benchmark::RegisterBenchmark(name.c_str(), run)
            ->Unit(benchmark::kMillisecond)
            ->Repetitions(5)
            ->ReportAggregatesOnly(true);
    };
    add("ado/load", AdoLoad);
    add("bare/load", BareLoad);
    for (const char* s : kSearches) {
        const std::string text = s;
        add(std::string("ado/search/") + s, [text](benchmark::State& state) { AdoSearch(state, text); });
        add(std::string("scan/") + s, [text](benchmark::State& state) { ScanSearch(state, text); });
    }
    add("ado/load+first-search", AdoFirstSearch);
    add("ado/index/names", [](benchmark::State& state) { AdoIndex(state, true); });
    add("ado/index/prices", [](benchmark::State& state) { AdoIndex(state, false); });
    // Its rounds are mostly pause: a few of them, not as many as fill the time.
    benchmark::RegisterBenchmark("ado/pause+first-search/к", AdoFirstSearchAfterPause)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
    add("ado/sort", AdoSort);
    add("keys/stable_sort", KeysSort);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    if (!made.empty()) std::filesystem::remove_all(made);
    return 0;
}
