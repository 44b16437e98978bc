// pg_bench: the data layer over PostgreSQL on the benchmark catalogue
// (100,000 products in Акустика, 10,000 in Мониторы), in the same run:
// - a click on a category again and a keystroke in the search, the table
//   unchanged, over the Unix socket and over TLS on the local link, against
//   the same data layer on the same catalogue in a file;
// - the first click on a category that changed (every row read) against bare
//   libpq running the statement the provider sends, reading every cell;
// - the bytes the server sends per click again and per keystroke, counted by
//   a relay on the socket.
//
//   pg_bench [--conninfo=CONNINFO] [benchmark options]
//
// Without --conninfo it starts a server of its own in a temporary folder
// (tests/pg/server.sh, PostgreSQL 15, with TLS on 127.0.0.1 and a
// certificate of its own) and stops it at the end; with it, TLS is not
// measured. The catalogue is written with torvinka-make-catalogue's generator
// and copied onto the server (emptying its tables). Times are the fastest of
// nine repetitions each.

#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <unistd.h>
#include <set>
#include <string>
#include <vector>

#include "ado/adodb.h"
#include "ado/pg/database.h"
#include "ado/pg/translate.h"
#include "ado/providers.h"
#include "proxy.h"
#include "ratio_reporter.h"
#include "tools/catalogue_maker.h"
#include "tools/pg_copy.h"

namespace {

std::string g_conninfo;     // over the Unix socket
std::string g_tlsConninfo;  // over TLS on 127.0.0.1, "" when not measured
std::string g_fileConnection;  // the same catalogue in a file

struct Table {
    const char* label;
    const char* name;
};
const Table kTables[] = {{"10k", "Мониторы"}, {"100k", "Акустика"}};

// The texts typed: one letter, three letters in mixed case, no match.
const char* const kTexts[] = {"м", "КоЛ", "щщщ"};

std::string LoadSql(const Table& t) { return std::string("Select * FROM ") + t.name; }
std::string SearchSql(const Table& t) { return LoadSql(t) + "\nWHERE Наименование LIKE :Text ORDER BY Наименование"; }

// What the provider sends for a whole-table load (ado/pg/translate.h): bare
// libpq runs exactly this.
std::string ServerLoadSql(const Table& t) { return std::string("Select * FROM \"") + t.name + "\" ORDER BY \"Код\""; }

std::string ServerConnection(const std::string& conninfo) { return "Provider=PostgreSQL;Data Source=\"" + conninfo + "\""; }

struct Ado {
    rtl::TComponent owner{nullptr};
    ado::TADOConnection* connection = new ado::TADOConnection(&owner);
    ado::TADOQuery* query = new ado::TADOQuery(&owner);
    Ado(const std::string& sql, const std::string& connectionString) {
        query->SetName("ADOQuery1");
        connection->SetConnectionString(connectionString);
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

// A category clicked again (sql a whole-table load) or a keystroke (a
// search for `text`), as the window runs them: the query closed, opened, its
// rows counted. The table was read once before timing starts, as the click
// that showed the category did.
void AdoOpen(benchmark::State& state, const std::string& sql, const char* text, const std::string& connectionString,
             const std::string& table) {
    Ado ado(sql, connectionString);
    Ado click("Select * FROM " + table, connectionString);
    click.connection = ado.connection;
    click.query->SetConnection(ado.connection);
    click.query->Open();
    click.query->RecordCount();
    click.query->Close();
    // The keystroke before this one: what it built (the names folded and
    // ranked) stays for the next, as it does in the window.
    if (text) {
        ado.query->Parameters().ParamByName("Text")->SetValue(std::string("%") + text + "%");
        ado.query->Open();
        ado.query->RecordCount();
    }
    for (auto _ : state) {
        ado.query->Close();
        if (text) ado.query->Parameters().ParamByName("Text")->SetValue(std::string("%") + text + "%");
        ado.query->Open();
        benchmark::DoNotOptimize(ado.query->RecordCount());
    }
    state.counters["rows"] = ado.query->RecordCount();
}

// The first click on a category another terminal changed: the counter moves
// (an UPDATE of no row still counts) outside the timing, and the click reads
// every row again.
void AdoFirstClick(benchmark::State& state, const Table& t) {
    Ado ado("Select * FROM " + std::string(t.name), ServerConnection(g_conninfo));
    PGconn* other = OpenBare();
    const std::string touch = std::string("UPDATE \"") + t.name + "\" SET \"Код\" = \"Код\" WHERE false";
    for (auto _ : state) {
        state.PauseTiming();
        ado.query->Close();
        PQclear(PQexec(other, touch.c_str()));
        state.ResumeTiming();
        ado.query->Open();
        benchmark::DoNotOptimize(ado.query->RecordCount());
    }
    state.counters["rows"] = ado.query->RecordCount();
    PQfinish(other);
}

// The floor of a click again on the server: one round trip of the statement
// that reads the table's change counter, prepared, through bare libpq.
void BareCounter(benchmark::State& state, const Table& t) {
    PGconn* conn = OpenBare();
    PQclear(PQexec(conn, "PREPARE counter(oid) AS SELECT coalesce(v.changes, 0), c.xmin::text::bigint "
                         "FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
                         "LEFT JOIN torvinka_changes v ON v.table_schema = n.nspname AND v.table_name = c.relname "
                         "WHERE c.oid = $1 AND EXISTS (SELECT 1 FROM pg_catalog.pg_trigger t WHERE t.tgrelid = c.oid "
                         "AND t.tgname = 'torvinka_changes' AND t.tgenabled IN ('O', 'A'))"));
    PGresult* oid = PQexec(conn, (std::string("SELECT '\"") + t.name + "\"'::regclass::oid").c_str());
    const std::string statement = std::string("EXECUTE counter(") + PQgetvalue(oid, 0, 0) + ")";
    PQclear(oid);
    for (auto _ : state) PQclear(PQexec(conn, statement.c_str()));
    PQfinish(conn);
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
        for (const char* link : {"socket", "tls"}) {
            std::printf("\n%-34s %10s %10s %7s  %s\n", (std::string("server (") + link + ") vs file").c_str(),
                        "server, ms", "file, ms", "ratio", "target");
            for (const Table& t : kTables) {
                Line(34, std::string("category again ") + t.label, std::string(link) + "/click/" + t.label,
                     std::string("file/click/") + t.label, 1.3);
                for (const char* text : kTexts)
                    Line(34, std::string("keystroke «") + text + "» " + t.label,
                         std::string(link) + "/key/" + t.label + "/" + text, std::string("file/key/") + t.label + "/" + text,
                         1.3);
            }
        }
        std::printf("\n%-34s %10s %10s %7s\n", "category again vs its round trip", "ours, ms", "bare, ms", "ratio");
        for (const Table& t : kTables)
            Line(34, std::string("socket ") + t.label, std::string("socket/click/") + t.label,
                 std::string("bare/counter/") + t.label, 0);
        std::printf("\n%-34s %10s %10s %7s\n", "changed category vs bare libpq", "ours, ms", "bare, ms", "ratio");
        for (const Table& t : kTables)
            Line(34, std::string("first click ") + t.label, std::string("socket/first/") + t.label,
                 std::string("bare/load/") + t.label, 1.3);
    }
};

// The bytes the server sends a terminal per action, counted by a relay on
// the socket: a first click, a click again, and each keystroke (the first
// after the click, then the average of five), the table unchanged.
void PrintBytes(const std::string& serverDir, bool ownServer) {
    if (!ownServer) return;  // the relay needs the server's socket folder
    const std::string port = g_conninfo.substr(g_conninfo.find("port=") + 5, g_conninfo.find(' ', g_conninfo.find("port=")) -
                                                                           g_conninfo.find("port=") - 5);
    pgtest::Proxy relay(serverDir, port);
    const auto db = ado::pg::Database::Open(relay.ConnInfo("postgres"), true);
    std::printf("\n%-34s %14s %14s\n", "bytes from the server", "first", "again (avg 5)");
    for (const Table& t : kTables) {
        const auto measure = [&](const std::string& sql, const ado::Parameters& p) {
            const std::uint64_t before = relay.FromServer();
            db->Query(sql, p, "ADOQuery1");
            return relay.FromServer() - before;
        };
        const auto line = [&](const std::string& label, const std::string& sql, const ado::Parameters& p) {
            const std::uint64_t first = measure(sql, p);
            std::uint64_t again = 0;
            for (int i = 0; i < 5; ++i) again += measure(sql, p);
            std::string padded = label;
            std::size_t characters = 0;
            for (unsigned char c : label) characters += (c & 0xC0) != 0x80;
            padded.append(characters < 34 ? 34 - characters : 0, ' ');
            std::printf("%s %14llu %14llu\n", padded.c_str(), static_cast<unsigned long long>(first),
                        static_cast<unsigned long long>(again / 5));
        };
        line(std::string("click ") + t.label, LoadSql(t), {});
        for (const char* text : kTexts)
            line(std::string("keystroke «") + text + "» " + t.label, SearchSql(t),
                 {{"Text", rtl::Variant(std::string("%") + text + "%")}});
    }
}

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
        // TLS on the local link, with a certificate made for the run.
        const std::string port = std::to_string(20000 + std::random_device()() % 20000);
        const std::string cert = (work / "server.crt").string(), key = (work / "server.key").string();
        const std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=localhost -keyout '" + key +
                                 "' -out '" + cert + "' >/dev/null 2>&1 && chmod 600 '" + key + "'" +
                                 (geteuid() == 0 ? " && chown nobody '" + key + "' '" + cert + "'" : std::string());
        const bool tls = std::system(make.c_str()) == 0;
        const std::string options = tls ? "-c listen_addresses=127.0.0.1 -c port=" + port + " -c ssl=on -c ssl_cert_file=" +
                                              cert + " -c ssl_key_file=" + key
                                        : std::string();
        std::printf("starting a server in %s%s\n", serverDir.c_str(), tls ? ", TLS on 127.0.0.1" : " (no TLS: no openssl)");
        const std::string socket = serverDir + "/.s.PGSQL." + (tls ? port : std::string("5432"));
        if (std::system(("TORVINKA_PG_OPTIONS='" + options + "' bash '" + script + "' start '" + serverDir + "'").c_str()) != 0 ||
            !std::filesystem::exists(socket))
            return std::fprintf(stderr, "pg_bench: no server (is postgresql-15 installed?)\n"), 1;
        g_conninfo = "host=" + serverDir + " port=" + (tls ? port : std::string("5432")) + " user=torvinka dbname=postgres";
        if (tls) g_tlsConninfo = "host=127.0.0.1 port=" + port + " user=torvinka dbname=postgres sslmode=require";
    }
    std::printf("writing the benchmark catalogue and copying it onto the server\n");
    tools::MakeCatalogue(work / "catalogue", {.benchmark = true, .force = false});
    tools::CopyToServer(work / "catalogue/варбан.mdb", g_conninfo, {.replace = true});
    g_fileConnection = "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + (work / "catalogue/варбан.mdb").string();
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
    struct Link {
        const char* name;
        std::string connection;
    };
    std::vector<Link> links = {{"file", g_fileConnection}, {"socket", ServerConnection(g_conninfo)}};
    if (!g_tlsConninfo.empty()) links.push_back({"tls", ServerConnection(g_tlsConninfo)});
    for (const Table& t : kTables) {
        for (const Link& link : links) {
            add(std::string(link.name) + "/click/" + t.label,
                [&t, c = link.connection](benchmark::State& s) { AdoOpen(s, LoadSql(t), nullptr, c, t.name); });
            for (const char* text : kTexts)
                add(std::string(link.name) + "/key/" + t.label + "/" + text,
                    [&t, text, c = link.connection](benchmark::State& s) { AdoOpen(s, SearchSql(t), text, c, t.name); });
        }
        add(std::string("socket/first/") + t.label, [&t](benchmark::State& s) { AdoFirstClick(s, t); });
        add(std::string("bare/counter/") + t.label, [&t](benchmark::State& s) { BareCounter(s, t); });
        add(std::string("bare/load/") + t.label, [&t](benchmark::State& s) { BareOpen(s, ServerLoadSql(t), nullptr); });
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    PrintBytes(serverDir, ownServer);
    benchmark::Shutdown();
    if (ownServer) std::system(("bash '" + script + "' stop '" + serverDir + "'").c_str());
    std::filesystem::remove_all(work);
    return 0;
}
