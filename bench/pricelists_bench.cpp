// pricelists_bench: the price-list commands' work on the benchmark catalogue
// (100,000 products in Акустика, 10,000 in each other category), each case
// against a baseline measured in the same run:
//   csv     torvinka-export's CSV of Акустика (connect, read the category in
//           the Russian order, write the text, flush, rename) / bare SQLite
//           selecting the same rows in the same order (ORDER BY through an
//           ICU Russian collation) and writing the same text the same way;
//   xlsx, pdf  the export of Акустика as XLSX and of Мыши as PDF, printed as
//           milliseconds per 1,000 products;
//   plan    torvinka-import's dry run of a CSV of Акустика with every price
//           changed (read, match, report), per 1,000 lines;
//   apply   torvinka-import --apply of that CSV (read, match, report, write
//           every row in one transaction, each on the condition that it still
//           holds what the report showed) / bare SQLite writing the same new
//           rows by key (name, price, quantity and description), one
//           prepared upsert in one transaction; seven rounds of each in
//           turns, each on a fresh copy of the catalogue file flushed to the
//           disk, the medians compared.
//
//   pricelists_bench [--catalogue=DIR] [benchmark options]
//
// DIR (or $TORVINKA_BENCH_CATALOGUE) holds a catalogue written by
// `torvinka-make-catalogue DIR --benchmark`; without one, the benchmark writes
// one into a temporary folder first.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <unicode/ucol.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "ado/providers.h"
#include "pricelists/amounts.h"
#include "pricelists/export.h"
#include "pricelists/import.h"
#include "pricelists/qt/pdf.h"
#include "ratio_reporter.h"
#include "scan_limit.h"
#include "tools/catalogue_maker.h"

namespace {

namespace fs = std::filesystem;

fs::path g_dir;
std::size_t g_products[3];  // rows of the XLSX, PDF and plan cases, for the per-1,000 lines

pricelists::CatalogueLocation Location() {
    pricelists::CatalogueLocation l;
    l.file = g_dir / std::string(catalogue::kDatabaseFile);
    l.connectionString = "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + l.file.string();
    l.shown = l.file.string();
    return l;
}

const catalogue::Category& Acoustics() { return catalogue::kCategories[0]; }
const catalogue::Category& Mice() { return *catalogue::FindByTable("Мыши"); }

void ExportCsv(benchmark::State& state) {
    for (auto _ : state) {
        pricelists::Catalogue catalogue(Location(), false);
        pricelists::WriteCsv(catalogue.List(&Acoustics()), g_dir / "ours.csv");
    }
}

// The same quoting as the export's: a cell with ; " or a line break, or
// blanks at an end, in quotes with its quotes doubled.
void Cell(const unsigned char* text, int size, std::string& out) {
    const std::string_view t(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size));
    if (t.find_first_of(";\"\r\n") == std::string_view::npos && (t.empty() || (t.front() != ' ' && t.back() != ' '))) {
        out += t;
        return;
    }
    out += '"';
    for (char c : t) (c == '"' ? out += "\"\"" : out += c);
    out += '"';
}

void Amount(sqlite3_stmt* s, int column, std::string& out) {
    const int type = sqlite3_column_type(s, column);
    if (type == SQLITE_INTEGER) {
        out += std::to_string(sqlite3_column_int64(s, column));
    } else if (type == SQLITE_FLOAT) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%.15g", sqlite3_column_double(s, column));
        for (char* c = buffer; *c; ++c) out += *c == '.' ? ',' : *c;
    }
}

int IcuCompare(void* collator, int an, const void* a, int bn, const void* b) {
    UErrorCode status = U_ZERO_ERROR;
    return ucol_strcollUTF8(static_cast<UCollator*>(collator), static_cast<const char*>(a), an,
                            static_cast<const char*>(b), bn, &status);
}

void BareCsv(benchmark::State& state) {
    UErrorCode status = U_ZERO_ERROR;
    UCollator* collator = ucol_open("ru", &status);
    const std::string list(Acoustics().listText);
    for (auto _ : state) {
        sqlite3* db = bench::OpenLikeTheDataLayer((g_dir / std::string(catalogue::kDatabaseFile)).string());
        sqlite3_create_collation(db, "RU", SQLITE_UTF8, collator, IcuCompare);
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db,
                           "SELECT Наименование, Цена, Количество, Описание FROM Акустика ORDER BY Наименование COLLATE RU",
                           -1, &s, nullptr);
        std::string out = "\xEF\xBB\xBFКатегория;Наименование;Цена;Количество;Описание\r\n";
        while (sqlite3_step(s) == SQLITE_ROW) {
            out += list;
            out += ';';
            Cell(sqlite3_column_text(s, 0), sqlite3_column_bytes(s, 0), out);
            out += ';';
            Amount(s, 1, out);
            out += ';';
            Amount(s, 2, out);
            out += ';';
            if (sqlite3_column_type(s, 3) == SQLITE_TEXT) Cell(sqlite3_column_text(s, 3), sqlite3_column_bytes(s, 3), out);
            out += "\r\n";
        }
        sqlite3_finalize(s);
        sqlite3_close(db);
        const std::string temporary = (g_dir / ".bare.csv.tmp").string();
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (::write(fd, out.data(), out.size()) != static_cast<ssize_t>(out.size())) std::abort();
        ::fsync(fd);
        ::close(fd);
        std::rename(temporary.c_str(), (g_dir / "bare.csv").c_str());
    }
    ucol_close(collator);
}

void ExportXlsx(benchmark::State& state) {
    for (auto _ : state) {
        pricelists::Catalogue catalogue(Location(), false);
        const auto list = catalogue.List(&Acoustics());
        g_products[0] = list.size();
        pricelists::WriteXlsx(list, g_dir / "ours.xlsx");
    }
}

void ExportPdf(benchmark::State& state) {
    for (auto _ : state) {
        pricelists::Catalogue catalogue(Location(), false);
        const auto list = catalogue.List(&Mice());
        g_products[1] = list.size();
        pricelists::WritePdf(list, g_dir / "ours.pdf", "21.12.2026");
    }
}

// Акустика as a supplier would send it back: every price one rouble more.
fs::path g_supplier;

void ImportPlan(benchmark::State& state) {
    for (auto _ : state) {
        pricelists::ImportOptions options;
        options.category = &Acoustics();
        pricelists::Import import(g_supplier.string(), options, nullptr);
        benchmark::DoNotOptimize(import.Report());
    }
}

void WriteSupplierList() {
    pricelists::Catalogue catalogue(Location(), false);
    auto list = catalogue.List(&Acoustics());
    for (auto& l : list) {
        const auto amount = pricelists::StoredAmount(l.product.price);
        l.product.price = rtl::Variant(rtl::Currency{(amount ? amount->scaled : 0) + 10000});
    }
    g_supplier = g_dir / "supplier.csv";
    pricelists::WriteCsv(list, g_supplier);
    g_products[2] = list.size();
    // The commands find the catalogue through the settings: a file of our own.
    fs::create_directories(g_dir / "config" / "torvinka");
    std::ofstream(g_dir / "config" / "torvinka" / "torvinka.conf") << "catalogue_folder = " << g_dir.string() << "\n";
    setenv("XDG_CONFIG_HOME", (g_dir / "config").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (g_dir / "none").c_str(), 1);
}

// A fresh copy of the catalogue file, so that every round writes every row,
// flushed to the disk before the round: a write's own fsyncs would otherwise
// also wait for the copy's 33 MB, as much or as little of them as the kernel
// had not written yet.
fs::path g_original;
void FreshCatalogue() {
    const fs::path file = g_dir / std::string(catalogue::kDatabaseFile);
    fs::copy_file(g_original, file, fs::copy_options::overwrite_existing);
    const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) std::abort();
    ::close(fd);
}

void ImportApply(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        FreshCatalogue();
        state.ResumeTiming();
        pricelists::ImportOptions options;
        options.category = &Acoustics();
        pricelists::Import import(g_supplier.string(), options, nullptr);
        if (!import.Apply()) std::abort();
        benchmark::DoNotOptimize(import.Report());
    }
}

// The rows the import writes, by key, made once: the file's name, its new
// price, its quantity and its description, as the engine's own values.
struct Upsert {
    std::int64_t key;
    sqlite3_value* values[4];  // name, price, quantity, description
};
std::vector<Upsert> g_upserts;

// An upsert of every row the file gives: the name, price, quantity and
// description of each, one prepared statement in one transaction, in the
// table's own order, with the engine's default synchronous and journal as
// the data layer keeps them, opened with its flags (no per-call locking,
// pages read through a memory map).
void BareUpsert(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        FreshCatalogue();
        state.ResumeTiming();
        sqlite3* db = nullptr;
        sqlite3_open_v2((g_dir / std::string(catalogue::kDatabaseFile)).c_str(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
        sqlite3_exec(db, "PRAGMA mmap_size = 268435456", nullptr, nullptr, nullptr);
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db,
                           "INSERT INTO Акустика (Код, Наименование, Цена, Количество, Описание) VALUES (?1, ?2, ?3, ?4, ?5) "
                           "ON CONFLICT(Код) DO UPDATE SET Цена = excluded.Цена, Количество = excluded.Количество, "
                           "Описание = excluded.Описание",
                           -1, &s, nullptr);
        for (const Upsert& u : g_upserts) {
            sqlite3_bind_int64(s, 1, u.key);
            for (int v = 0; v < 4; ++v) sqlite3_bind_value(s, v + 2, u.values[v]);
            if (sqlite3_step(s) != SQLITE_DONE) std::abort();
            sqlite3_reset(s);
        }
        sqlite3_finalize(s);
        if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
        sqlite3_close(db);
    }
}

void PrepareUpserts() {
    g_original = g_dir / "original.mdb";
    fs::copy_file(g_dir / std::string(catalogue::kDatabaseFile), g_original, fs::copy_options::overwrite_existing);
    sqlite3* db = nullptr;
    sqlite3_open_v2(g_original.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT Код, Наименование, Цена + 1, Количество, Описание FROM Акустика", -1, &s, nullptr);
    while (sqlite3_step(s) == SQLITE_ROW) {
        Upsert u{sqlite3_column_int64(s, 0), {}};
        for (int v = 0; v < 4; ++v) u.values[v] = sqlite3_value_dup(sqlite3_column_value(s, v + 1));
        g_upserts.push_back(u);
    }
    sqlite3_finalize(s);
    sqlite3_close(db);
}

class Reporter : public bench::RatioReporter {
public:
    Reporter() : bench::RatioReporter("median") {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (run.aggregate_name == "median") medians_[run.run_name.function_name] = run.GetAdjustedRealTime();
            if (run.aggregate_name.empty()) rounds_[run.run_name.function_name].push_back(run.GetAdjustedRealTime());
        }
        bench::RatioReporter::ReportRuns(runs);
    }
    void PrintRatios() const {
        std::printf("\n%-30s %10s %10s %7s  %s\n", "price lists vs baseline", "ours, ms", "base, ms", "ratio", "target");
        Line(30, "CSV export vs bare SELECT", "export/csv", "bare/csv", 2.0);
        // The import and its baseline ran in turns, a round each: the medians
        // of the rounds.
        if (rounds_.count("import/apply") && rounds_.count("bare/upsert")) {
            const double ours = Median(rounds_.at("import/apply")), base = Median(rounds_.at("bare/upsert"));
            std::printf("%-30s %10.2f %10.2f %6.2fx  <=2.0x   (%zu rounds in turns)\n", "import --apply vs bare upsert", ours,
                        base, ours / base, rounds_.at("import/apply").size());
        }
        PerThousand("XLSX export", "export/xlsx", g_products[0]);
        PerThousand("PDF export", "export/pdf", g_products[1]);
        PerThousand("import dry run", "import/plan", g_products[2]);
    }

private:
    void PerThousand(const char* what, const char* name, std::size_t products) const {
        if (!medians_.count(name) || products == 0) return;
        std::printf("%s: %zu products in %.0f ms, %.1f ms per 1,000 products\n", what, products, medians_.at(name),
                    medians_.at(name) * 1000.0 / static_cast<double>(products));
    }
    static double Median(std::vector<double> times) {
        std::sort(times.begin(), times.end());
        return times.size() % 2 ? times[times.size() / 2] : (times[times.size() / 2 - 1] + times[times.size() / 2]) / 2;
    }
    std::map<std::string, double> medians_;
    std::map<std::string, std::vector<double>> rounds_;  // of the benchmarks run a round at a time
};

}  // namespace

int main(int argc, char** argv) {
    ado::RegisterProviders();
    benchmark::Initialize(&argc, argv);
    std::string dir = std::getenv("TORVINKA_BENCH_CATALOGUE") ? std::getenv("TORVINKA_BENCH_CATALOGUE") : "";
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--catalogue=", 12) == 0) dir = argv[i] + 12;
    fs::path made;
    if (dir.empty()) {
        std::string pattern = (fs::temp_directory_path() / "pricelists_bench_XXXXXX").string();
        if (!mkdtemp(pattern.data())) return std::perror("pricelists_bench"), 1;
        made = dir = pattern;
        std::printf("writing the benchmark catalogue into %s\n", dir.c_str());
        tools::MakeCatalogue(made, {.benchmark = true});
    }
    g_dir = fs::absolute(dir);
    const auto add = [](const char* name, auto&& run, int repetitions) {
        benchmark::RegisterBenchmark(name, run)
            ->Unit(benchmark::kMillisecond)
            ->Repetitions(repetitions)
            ->ReportAggregatesOnly(true);
    };
    add("export/csv", ExportCsv, 5);
    add("bare/csv", BareCsv, 5);
    benchmark::RegisterBenchmark("export/xlsx", ExportXlsx)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);
    WriteSupplierList();
    PrepareUpserts();
    // Ours and the baseline in turns, a round each, so that a change of the
    // machine's load or of its disk falls on both alike.
    for (int round = 0; round < 7; ++round) {
        benchmark::RegisterBenchmark("import/apply", ImportApply)->Unit(benchmark::kMillisecond)->Iterations(1);
        benchmark::RegisterBenchmark("bare/upsert", BareUpsert)->Unit(benchmark::kMillisecond)->Iterations(1);
    }
    benchmark::RegisterBenchmark("import/plan", ImportPlan)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark("export/pdf", ExportPdf)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    if (!g_original.empty()) {
        FreshCatalogue();
        fs::remove(g_original);
    }
    for (const char* f : {"ours.csv", "bare.csv", "ours.xlsx", "ours.pdf", "supplier.csv"}) fs::remove(g_dir / f);
    fs::remove_all(g_dir / "config");
    if (!made.empty()) fs::remove_all(made);
    return 0;
}
