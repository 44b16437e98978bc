// ado_bench: the data layer against bare SQLite on the 100,000-product
// category of the benchmark catalogue.
//
//   ado_bench [--catalogue=DIR] [benchmark options]
//
// DIR (or $TORVINKA_BENCH_CATALOGUE) holds a catalogue written by
// `torvinka-make-catalogue DIR --benchmark`; without one, the benchmark writes
// it into a temporary folder first. At the end it prints each measurement as a
// ratio to bare SQLite, and the memory the loaded category takes.

#include <benchmark/benchmark.h>

#include "ado/providers.h"
#include "bare_sqlite.h"
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ado/adodb.h"
#include "catalogue/categories.h"
#include "tools/catalogue_maker.h"

namespace {

const std::string kLoadSql(catalogue::kCategories[0].query);
const std::string kSearchSql = kLoadSql + " WHERE Наименование LIKE :P ORDER BY Наименование";

// The search texts: one letter, three letters in mixed case, no match. The
// bare side runs them as they are, and "КоЛ" also as "Кол", which its
// case-sensitive LIKE needs to find the rows ours finds.
struct Search {
    const char* label;
    std::string ours;
    std::string bare;
};
const std::vector<Search> kSearches = {
    {"к", "к", "к"}, {"КоЛ", "КоЛ", "КоЛ"}, {"КоЛ/same-rows", "КоЛ", "Кол"}, {"щщщ", "щщщ", "щщщ"}};

// Runs `sql` on a bare handle (SQLite's own LIKE and NOCASE) and reads every
// column of every row, as a loader must.
std::int64_t BareRun(sqlite3* db, const std::string& sql, const std::string* pattern) {
    return bench::StepEveryRow(db, sql.c_str(), pattern);
}

sqlite3* OpenBare() {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(std::string(catalogue::kDatabaseFile).c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "ado_bench: %s\n", sqlite3_errmsg(db));
        std::exit(1);
    }
    return db;
}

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

void AdoLoad(benchmark::State& state) {
    Ado ado;
    ado.SetSql(kLoadSql);
    for (auto _ : state) {
        ado.query->Close();
        ado.query->Open();
        benchmark::DoNotOptimize(ado.query->RecordCount());
    }
    state.counters["rows"] = ado.query->RecordCount();
}

void BareLoad(benchmark::State& state) {
    sqlite3* db = OpenBare();
    std::int64_t rows = 0;
    for (auto _ : state) rows = BareRun(db, kLoadSql, nullptr);
    state.counters["rows"] = static_cast<double>(rows);
    sqlite3_close(db);
}

void AdoSearch(benchmark::State& state, const std::string& text) {
    Ado ado;
    ado.SetSql(kSearchSql);
    for (auto _ : state) {
        ado.query->Close();
        ado.query->Parameters().ParamByName("P")->SetValue("%" + text + "%");
        ado.query->Open();
        benchmark::DoNotOptimize(ado.query->RecordCount());
    }
    state.counters["rows"] = ado.query->RecordCount();
}

void BareSearch(benchmark::State& state, const std::string& text) {
    sqlite3* db = OpenBare();
    const std::string pattern = "%" + text + "%";
    std::int64_t rows = 0;
    for (auto _ : state) rows = BareRun(db, kSearchSql, &pattern);
    state.counters["rows"] = static_cast<double>(rows);
    sqlite3_close(db);
}

// Prints the usual table, keeping each benchmark's median for the ratios
// (the plain time when run without repetitions).
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            const std::string name = run.run_name.function_name;
            if (run.aggregate_name == "median" || (run.aggregate_name.empty() && !medians_.count(name)))
                times_[name] = run.GetAdjustedRealTime();  // in milliseconds, the unit they run in
            if (run.aggregate_name == "median") medians_.insert(name);
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void PrintRatios() const {
        std::printf("\n%-30s %10s %10s %7s  %s\n", "data layer vs bare SQLite", "ours, ms", "bare, ms", "ratio", "target");
        Line("full load", "ado/load", "bare/load", 1.3);
        for (const auto& s : kSearches)
            Line(std::string("search «") + s.label + "»", std::string("ado/search/") + s.label,
                 std::string("bare/search/") + s.label, 1.5);
    }

private:
    void Line(const std::string& label, const std::string& ours, const std::string& bare, double target) const {
        if (!times_.count(ours) || !times_.count(bare)) return;
        const double a = times_.at(ours), b = times_.at(bare);
        // Cyrillic letters take two bytes each: pad by characters, not bytes.
        std::size_t characters = 0;
        for (unsigned char c : label) characters += (c & 0xC0) != 0x80;
        std::printf("%s%*s %10.1f %10.1f %6.2fx  <=%.1fx\n", label.c_str(), static_cast<int>(30 - std::min<std::size_t>(30, characters)), "", a, b, a / b, target);
    }
    std::map<std::string, double> times_;
    std::set<std::string> medians_;
};

long StatusKilobytes(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
    return -1;
}

// What the loaded category costs in memory against what its values weigh
// (text bytes, 8 bytes a number). Counted as anonymous resident memory: the
// file's pages that SQLite maps are resident too, but belong to the page cache.
void ReportMemory() {
    const long before = StatusKilobytes("RssAnon:");
    Ado ado;
    ado.SetSql(kLoadSql);
    ado.query->Open();
    const long loaded = StatusKilobytes("RssAnon:");
    std::int64_t data = 0;
    for (int r = 0; r < ado.query->RecordCount(); ++r)
        for (int c = 0; c < ado.query->FieldCount(); ++c) {
            const ado::Variant& v = ado.query->Value(r, c);
            data += v.IsText() ? static_cast<std::int64_t>(v.AsText().size()) : v.IsNull() ? 0 : 8;
        }
    std::printf("memory: %d rows, %d columns; values %.1f MB; loaded they take %.1f MB (%.2fx); "
                "peak resident %.1f MB (VmHWM, mapped file pages included)\n",
                ado.query->RecordCount(), ado.query->FieldCount(), data / 1e6, (loaded - before) * 1024 / 1e6,
                (loaded - before) * 1024.0 / static_cast<double>(data), StatusKilobytes("VmHWM:") / 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
    ado::RegisterProviders();
    benchmark::Initialize(&argc, argv);
    std::string dir = std::getenv("TORVINKA_BENCH_CATALOGUE") ? std::getenv("TORVINKA_BENCH_CATALOGUE") : "";
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--catalogue=", 12) == 0) dir = argv[i] + 12;
    std::filesystem::path made;
    if (dir.empty()) {
        std::string pattern = (std::filesystem::temp_directory_path() / "ado_bench_XXXXXX").string();
        if (!mkdtemp(pattern.data())) return std::perror("ado_bench"), 1;
        made = dir = pattern;
        std::printf("writing the benchmark catalogue into %s\n", dir.c_str());
        tools::MakeCatalogue(made, {.benchmark = true, .force = false});
    }
    std::filesystem::current_path(dir);  // the connection string names the file relative to it

    ReportMemory();
    // Five repetitions, compared by their medians: the machine may be busy.
    const auto add = [](const std::string& name, auto&& run) {
        benchmark::RegisterBenchmark(name.c_str(), run)
            ->Unit(benchmark::kMillisecond)
            ->Repetitions(5)
            ->ReportAggregatesOnly(true);
    };
    add("ado/load", AdoLoad);
    add("bare/load", BareLoad);
    for (const auto& s : kSearches) {
        add(std::string("ado/search/") + s.label, [&s](benchmark::State& state) { AdoSearch(state, s.ours); });
        add(std::string("bare/search/") + s.label, [&s](benchmark::State& state) { BareSearch(state, s.bare); });
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    if (!made.empty()) std::filesystem::remove_all(made);
    return 0;
}
