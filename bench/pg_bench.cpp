// pg_bench: the data layer over PostgreSQL against bare libpq running the same
// statement, on the benchmark catalogue (100,000 products in Акустика, 10,000
// in Мониторы) over the local socket.
//
//   pg_bench [--conninfo=CONNINFO] [benchmark options]
//
// Without --conninfo it starts a server of its own in a temporary folder
// (tests/pg/server.sh, PostgreSQL 15) and stops it at the end. The catalogue
// is written with torvinka-make-catalogue's generator and copied onto the
// server (emptying its tables). At the end each measurement is printed as a
// ratio to bare libpq (the fastest of nine repetitions each).

#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ado/adodb.h"
#include "ado/pg/translate.h"
#include "ado/providers.h"
#include "ratio_reporter.h"
#include "tools/catalogue_maker.h"
#include "tools/pg_copy.h"

namespace {

std::string g_conninfo;

struct Table {
    const char* label;
    const char* name;
};
const Table kTables[] = {{"10k", "Мониторы"}, {"100k", "Акустика"}};

// The texts typed: one letter, three letters in mixed case, no match.
const char* const kTexts[] = {"м", "КоЛ", "щщщ"};

std::string LoadSql(const Table& t) { return std::string("Select * FROM ") + t.name; }
std::string SearchSql(const Table& t) { return LoadSql(t) + "\nWHERE Наименование LIKE :Text ORDER BY Наименование"; }

// What the provider sends for them (ado/pg/translate.h): bare libpq runs
// exactly this, with the same bound pattern.
std::string ServerLoadSql(const Table& t) { return std::string("Select * FROM \"") + t.name + "\" ORDER BY \"Код\""; }
std::string ServerSearchSql(const Table& t) {
    return std::string("Select * FROM \"") + t.name +
           "\"\nWHERE \"Наименование\" ~ $1 ORDER BY \"Наименование\" COLLATE \"ru-x-icu\" NULLS FIRST, \"Код\"";
}

struct Ado {
    rtl::TComponent owner{nullptr};
    ado::TADOConnection* connection = new ado::TADOConnection(&owner);
    ado::TADOQuery* query = new ado::TADOQuery(&owner);
    explicit Ado(const std::string& sql) {
        query->SetName("ADOQuery1");
        connection->SetConnectionString("Provider=PostgreSQL;Data Source=\"" + g_conninfo + "\"");
        query->SetConnection(connection);
        query->SQL().Add(sql);
    }
};

// Runs the statement and reads every cell of every row, as a loader must.
std::int64_t BareRun(PGconn* conn, const std::string& sql, const std::string* pattern) {
    const char* values[] = {pattern ? pattern->c_str() : nullptr};
    PGresult* r = PQexecParams(conn, sql.c_str(), pattern ? 1 : 0, nullptr, values, nullptr, nullptr, 0);
    if (PQresultStatus(r) != PGRES_TUPLES_OK) {
        std::fprintf(stderr, "pg_bench: %s\n", PQerrorMessage(conn));
        std::exit(1);
    }
    std::int64_t bytes = 0;
    const int rows = PQntuples(r), columns = PQnfields(r);
    for (int i = 0; i < rows; ++i)
        for (int c = 0; c < columns; ++c)
            if (!PQgetisnull(r, i, c)) bytes += PQgetlength(r, i, c) + PQgetvalue(r, i, c)[0];
    benchmark::DoNotOptimize(bytes);
    PQclear(r);
    return rows;
}

PGconn* OpenBare() {
    PGconn* conn = PQconnectdb(g_conninfo.c_str());
    if (PQstatus(conn) != CONNECTION_OK) {
        std::fprintf(stderr, "pg_bench: %s\n", PQerrorMessage(conn));
        std::exit(1);
    }
    return conn;
}

void AdoOpen(benchmark::State& state, const std::string& sql, const char* text) {
    Ado ado(sql);
    for (auto _ : state) {
        ado.query->Close();
        if (text) ado.query->Parameters().ParamByName("Text")->SetValue(std::string("%") + text + "%");
        ado.query->Open();
        benchmark::DoNotOptimize(ado.query->RecordCount());
    }
    state.counters["rows"] = ado.query->RecordCount();
}

void BareOpen(benchmark::State& state, const std::string& sql, const char* text) {
    PGconn* conn = OpenBare();
    const std::string pattern = text ? ado::pg::LikeToRegex(std::string("%") + text + "%", 0) : std::string();
    std::int64_t rows = 0;
    for (auto _ : state) rows = BareRun(conn, sql, text ? &pattern : nullptr);
    state.counters["rows"] = static_cast<double>(rows);
    PQfinish(conn);
}

// The usual table, then each case as a ratio to bare libpq (the fastest
// repetition: the machine's noise only ever adds).
class RatioReporter : public bench::RatioReporter {
public:
    RatioReporter() : bench::RatioReporter("min") {}
    void PrintRatios() const {
        std::printf("\n%-34s %10s %10s %7s  %s\n", "data layer vs bare libpq", "ours, ms", "bare, ms", "ratio", "target");
        for (const Table& t : kTables) {
            Line(34, std::string("category load ") + t.label, std::string("ado/load/") + t.label,
                 std::string("bare/load/") + t.label, 1.3);
            for (const char* text : kTexts)
                Line(34, std::string("search «") + text + "» " + t.label, std::string("ado/search/") + t.label + "/" + text,
                     std::string("bare/search/") + t.label + "/" + text, 1.3);
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    ado::RegisterProviders();
    benchmark::Initialize(&argc, argv);
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--conninfo=", 11) == 0) g_conninfo = argv[i] + 11;

    std::string pattern = (std::filesystem::temp_directory_path() / "pg_bench_XXXXXX").string();
    if (!mkdtemp(pattern.data())) return std::perror("pg_bench"), 1;
    const std::filesystem::path work = pattern;
    // The server may run as another user (root's runs as nobody): it must reach its folder.
    std::filesystem::permissions(work, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                           std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                           std::filesystem::perms::others_exec);
    const std::string script = std::string(TORVINKA_SOURCE_DIR) + "/tests/pg/server.sh";
    const std::string serverDir = (work / "server").string();
    const bool ownServer = g_conninfo.empty();
    if (ownServer) {
        std::printf("starting a server in %s\n", serverDir.c_str());
        if (std::system(("bash '" + script + "' start '" + serverDir + "'").c_str()) != 0 ||
            !std::filesystem::exists(serverDir + "/.s.PGSQL.5432"))
            return std::fprintf(stderr, "pg_bench: no server (is postgresql-15 installed?)\n"), 1;
        g_conninfo = "host=" + serverDir + " user=torvinka dbname=postgres";
    }
    std::printf("writing the benchmark catalogue and copying it onto the server\n");
    tools::MakeCatalogue(work / "catalogue", {.benchmark = true, .force = false});
    tools::CopyToServer(work / "catalogue/варбан.mdb", g_conninfo, {.replace = true});
    {
        PGconn* conn = OpenBare();
        PQclear(PQexec(conn, "VACUUM ANALYZE"));
        PQfinish(conn);
    }

    const auto add = [](const std::string& name, auto&& run) {
        // The fastest of nine repetitions: on a machine shared with other work
        // the slower ones measure the others' load more than ours.
        benchmark::RegisterBenchmark(name.c_str(), run)
            ->Unit(benchmark::kMillisecond)
            ->Repetitions(9)
            ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
            ->ReportAggregatesOnly(true);
    };
    for (const Table& t : kTables) {
        add(std::string("ado/load/") + t.label, [&t](benchmark::State& s) { AdoOpen(s, LoadSql(t), nullptr); });
        add(std::string("bare/load/") + t.label, [&t](benchmark::State& s) { BareOpen(s, ServerLoadSql(t), nullptr); });
        for (const char* text : kTexts) {
            add(std::string("ado/search/") + t.label + "/" + text,
                [&t, text](benchmark::State& s) { AdoOpen(s, SearchSql(t), text); });
            add(std::string("bare/search/") + t.label + "/" + text,
                [&t, text](benchmark::State& s) { BareOpen(s, ServerSearchSql(t), text); });
        }
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    if (ownServer) std::system(("bash '" + script + "' stop '" + serverDir + "'").c_str());
    std::filesystem::remove_all(work);
    return 0;
}
