#include "ado/pg/database.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include <poll.h>

#include "ado/dataset/db.h"
#include "ado/dataset/server_wait.h"
#include "ado/pg/libpq.h"
#include "ado/pg/messages.h"
#include "ado/sql_scan.h"
#include "ado/text/text.h"
#include "rtl/numbers.h"
#include "rtl/textutils.h"

namespace ado::pg {

namespace {

// Type identifiers of the server's built-in types (pg_type.oid; fixed).
constexpr Oid kBool = 16, kInt8 = 20, kInt2 = 21, kInt4 = 23, kText = 25, kFloat4 = 700, kFloat8 = 701,
              kBpchar = 1042, kVarchar = 1043, kDate = 1082, kTimestamp = 1114, kNumeric = 1700;

struct OptionsCloser {
    void operator()(PQconninfoOption* o) const { Pq().PQconninfoFree(o); }
};

bool Failed(const PGresult* r) {
    const ExecStatusType status = Pq().PQresultStatus(r);
    return status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK;
}

// libpq's messages end in a line break.
std::string Trimmed(const char* message) { return rtl::Trim(message ? message : ""); }

// The name the server's message quotes: relation "x" does not exist.
std::string QuotedInMessage(const std::string& message) {
    const auto open = message.find('"');
    const auto close = open == std::string::npos ? open : message.find('"', open + 1);
    if (close == std::string::npos) return {};
    return message.substr(open + 1, close - open - 1);
}

const char* TypeName(Oid type) {
    switch (type) {
    case kBool: return "boolean";
    case kInt2: return "smallint";
    case kInt4: return "integer";
    case kInt8: return "bigint";
    case kText: return "text";
    case kFloat4: return "real";
    case kFloat8: return "double precision";
    case kVarchar: return "character varying";
    case kBpchar: return "character";
    case kDate: return "date";
    case kTimestamp: return "timestamp without time zone";
    case kNumeric: return "numeric";
    default: return "";
    }
}

// A number of the server's catalogue (an OID, a column's position), 0 should
// the text not be one.
template <class Number>
Number CatalogueNumber(const char* text) {
    Number n = 0;
    std::from_chars(text, text + std::strlen(text), n);
    return n;
}

enum class Cell { Integer, Money, Real, Boolean, Text };

Cell CellOf(Oid type) {
    switch (type) {
    case kInt2:
    case kInt4:
    case kInt8: return Cell::Integer;
    case kNumeric: return Cell::Money;
    case kFloat4:
    case kFloat8: return Cell::Real;
    case kBool: return Cell::Boolean;
    default: return Cell::Text;
    }
}

void Load(const PGresult* r, ResultSet& result) {
    const int n = Pq().PQnfields(r);
    std::vector<Cell> cells(static_cast<std::size_t>(n));
    for (int c = 0; c < n; ++c) cells[static_cast<std::size_t>(c)] = CellOf(Pq().PQftype(r, c));
    const int rows = Pq().PQntuples(r);
    for (int row = 0; row < rows; ++row) {
        rtl::Variant* out = result.cells.AppendRow();
        for (int c = 0; c < n; ++c) {
            if (Pq().PQgetisnull(r, row, c)) continue;
            const std::string_view value(Pq().PQgetvalue(r, row, c), static_cast<std::size_t>(Pq().PQgetlength(r, row, c)));
            switch (cells[static_cast<std::size_t>(c)]) {
            case Cell::Integer: {
                std::int64_t i = 0;
                std::from_chars(value.data(), value.data() + value.size(), i);
                out[c] = rtl::Variant(i);
                break;
            }
            case Cell::Money:
                // A NUMERIC ("-15999.9900", "3") is exact money where it fits;
                // past the range, and NaN or infinity, a real.
                if (auto amount = rtl::Currency::Parse(value))
                    out[c] = *amount;
                else
                    out[c] = rtl::Variant(rtl::ParseReal(value).value_or(std::nan("")));
                break;
            case Cell::Real: out[c] = rtl::Variant(rtl::ParseReal(value).value_or(std::nan(""))); break;
            case Cell::Boolean: out[c] = rtl::Variant(std::int64_t{value == "t" ? 1 : 0}); break;
            case Cell::Text: result.cells.SetText(out[c], value); break;
            }
        }
    }
}

// A read on a connection that broke: tried once more on a fresh one.
class ConnectionLost : public EDatabaseError {
public:
    using EDatabaseError::EDatabaseError;
};

// A statement the server refused, with the server's SQLSTATE.
class EServerError : public EDatabaseError {
public:
    EServerError(const std::string& message, std::string state) : EDatabaseError(message), state_(std::move(state)) {}
    const std::string& State() const { return state_; }

private:
    std::string state_;
};

std::string StateOf(const EDatabaseError& e) {
    const auto* server = dynamic_cast<const EServerError*>(&e);
    return server ? server->State() : std::string();
}

// An answer the terminal stopped waiting for: the statement was cancelled and
// the connection let go; what it would have done is not known.
class Abandoned : public EDatabaseError {
public:
    using EDatabaseError::EDatabaseError;
};

// One exchange with the server, shared by the thread that asked and the
// thread that does it. Once the asking thread stops waiting (`abandoned`), the
// doing thread owns the connection and the result, and frees both when libpq
// returns.
struct Handover {
    PendingAnswer answer;
    std::mutex mutex;
    bool abandoned = false;
    bool done = false;  // the work returned (answered or not)
    PGconn* conn = nullptr;
    PGresult* result = nullptr;
};

struct Got {
    PGconn* conn;  // a connection made by the work, or null
    PGresult* result;
};

// Runs `work` on a thread of its own and waits for it through the installed
// waiter, at most `limit`. When the wait ends without the answer, the
// statement on h->conn is cancelled (PQcancel, itself on a thread of its own:
// a stopped server does not answer that either) and the work is abandoned.
WaitOutcome Aside(const std::shared_ptr<Handover>& h, std::function<Got()> work, const std::string& server,
                  std::chrono::milliseconds limit) {
    try {
        std::thread([h, work = std::move(work)] {
            const Got got = work();
            const std::lock_guard lock(h->mutex);
            h->done = true;
            if (got.conn) h->conn = got.conn;
            h->result = got.result;
            if (!h->abandoned) {
                h->answer.Finish();
                return;
            }
            if (h->result) Pq().PQclear(h->result);
            if (h->conn) Pq().PQfinish(h->conn);
        }).detach();
    } catch (const std::system_error& e) {
        throw EDatabaseError("Не удалось начать обмен с сервером базы данных «" + server + "»: " + e.what());
    }
    const WaitOutcome outcome = WaitForServer(server, h->answer, std::chrono::steady_clock::now() + limit);
    if (outcome == WaitOutcome::Answered) return outcome;
    const std::lock_guard lock(h->mutex);
    if (h->answer.Finished()) return WaitOutcome::Answered;  // it came meanwhile
    h->abandoned = true;
    if (h->conn) {
        if (PGcancel* cancel = Pq().PQgetCancel(h->conn)) {
            try {
                // Again each second while the work goes on: a cancel that
                // reaches the server before the statement began is lost.
                std::thread([h, cancel] {
                    for (int attempt = 0; attempt < 60; ++attempt) {
                        char error[256];
                        Pq().PQcancel(cancel, error, sizeof error);
                        std::this_thread::sleep_for(std::chrono::seconds(1));
                        const std::lock_guard lock(h->mutex);
                        if (h->done) break;
                    }
                    Pq().PQfreeCancel(cancel);
                }).detach();
            } catch (const std::system_error&) {
                Pq().PQfreeCancel(cancel);  // the connection's end stops the statement all the same
            }
        }
    }
    return outcome;
}

// How long the asking thread waits for an answer itself before it hands the
// wait to a thread of its own (Aside) and keeps the window answering: a
// round trip on a shop's network, with room to spare.
constexpr std::chrono::milliseconds kAnswerHere{50};

// Whether the answer to the statement sent on `conn` is in, waiting for it
// at most `limit`: then PQgetResult does not block. A failure of the
// connection counts as in: PQgetResult reports it.
bool AnsweredWithin(PGconn* conn, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (!Pq().PQconsumeInput(conn) || !Pq().PQisBusy(conn)) return true;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd socket{Pq().PQsocket(conn), POLLIN, 0};
        if (poll(&socket, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) return true;
    }
}

// Every result of the statement sent, the last one kept (an error is the last).
PGresult* Results(PGconn* conn) {
    PGresult* last = nullptr;
    while (PGresult* r = Pq().PQgetResult(conn)) {
        if (last) Pq().PQclear(last);
        last = r;
    }
    return last;
}

// The answers to statements sent in pipeline mode and ended by one sync,
// read as they come on whichever thread holds the connection: kept is the
// first failure, or else the answer to statement `wanted`. Once the sync's
// answer is read, the connection leaves pipeline mode.
class PipelineAnswers {
public:
    PipelineAnswers(int statements, int wanted) : statements_(statements), wanted_(wanted) {}
    ~PipelineAnswers() {
        if (kept_) Pq().PQclear(kept_);
    }
    PipelineAnswers(const PipelineAnswers&) = delete;
    PipelineAnswers& operator=(const PipelineAnswers&) = delete;

    // Reads what has come, waiting at most `limit` for the rest; whether all
    // is read (a broken connection counts: nothing more comes on it).
    bool ReadWithin(PGconn* conn, std::chrono::milliseconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        // The socket is read only when what came so far is used up: the
        // whole answer usually comes at once, in one read.
        bool readable = false;
        while (!Done(conn)) {
            if (!Pq().PQisBusy(conn)) {
                Add(conn, Pq().PQgetResult(conn));
                continue;
            }
            if (readable) {
                if (!Pq().PQconsumeInput(conn)) return true;
                readable = false;
                continue;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd socket{Pq().PQsocket(conn), POLLIN, 0};
            const int ready = poll(&socket, 1, static_cast<int>(left.count()));
            if (ready < 0 && errno != EINTR) return true;
            readable = ready > 0;
        }
        return true;
    }
    // Reads the rest, however long it takes.
    void ReadAll(PGconn* conn) {
        while (!Done(conn)) Add(conn, Pq().PQgetResult(conn));
    }
    // The answer kept, handed over (null: the connection failed before any).
    PGresult* Take() { return std::exchange(kept_, nullptr); }

private:
    bool Done(PGconn* conn) const { return synced_ || Pq().PQstatus(conn) != CONNECTION_OK; }
    // One answer of PQgetResult; null ends a statement's answers.
    void Add(PGconn* conn, PGresult* r) {
        if (at_ < statements_) {
            if (!r) {
                ++at_;
                return;
            }
            const bool ok = !Failed(r);
            if (!failed_ && (!ok || at_ == wanted_)) {
                if (kept_) Pq().PQclear(kept_);
                kept_ = r;
                failed_ = !ok;
            } else {
                Pq().PQclear(r);  // a later one's, skipped after a failure
            }
            return;
        }
        synced_ = !r || Pq().PQresultStatus(r) == PGRES_PIPELINE_SYNC;
        if (r) Pq().PQclear(r);
        if (synced_) Pq().PQexitPipelineMode(conn);
    }

    int statements_, wanted_;
    int at_ = 0;  // the statement whose answers come next; statements_: the sync's
    bool failed_ = false, synced_ = false;
    PGresult* kept_ = nullptr;
};

std::string Seconds(std::chrono::milliseconds limit) { return std::to_string((limit.count() + 999) / 1000); }

// What the user reads when the wait ended without an answer.
[[noreturn]] void RaiseUnanswered(WaitOutcome outcome, const std::string& name, const std::string& what,
                                  std::chrono::milliseconds limit) {
    if (outcome == WaitOutcome::GivenUp)
        throw Abandoned("Ожидание ответа сервера базы данных «" + name + "» прекращено (" + what +
                        "): запрос отменён. Следующее действие подключится к серверу заново");
    throw Abandoned("Сервер базы данных «" + name + "» не ответил за " + Seconds(limit) + " с (" + what +
                    "): запрос отменён. Следующее действие подключится к серверу заново");
}

// The value of connection option `keyword` of `conn` as libpq uses it.
std::string OptionOf(PGconn* conn, const char* keyword) {
    std::unique_ptr<PQconninfoOption, OptionsCloser> options(Pq().PQconninfo(conn));
    for (const PQconninfoOption* o = options.get(); o && o->keyword; ++o)
        if (std::strcmp(o->keyword, keyword) == 0 && o->val) return o->val;
    return {};
}

// How messages name the server before a connection says it: the database,
// host and port the text gives, libpq's defaults otherwise.
std::string PlannedName(const std::string& conninfo) {
    std::unique_ptr<PQconninfoOption, OptionsCloser> options(Pq().PQconninfoParse(conninfo.c_str(), nullptr));
    std::string db, host, port;
    for (const PQconninfoOption* o = options.get(); o && o->keyword; ++o) {
        const std::string value = o->val ? o->val : "";
        if (std::strcmp(o->keyword, "dbname") == 0) db = value;
        if (std::strcmp(o->keyword, "host") == 0) host = value;
        if (std::strcmp(o->keyword, "port") == 0) port = value;
    }
    if (host.empty()) host = std::getenv("PGHOST") ? std::getenv("PGHOST") : "/var/run/postgresql";
    return db + " на сервере " + host + (port.empty() ? "" : ":" + port);
}

// A search text longer than this is matched on the terminal even in a table
// that is not kept (QueryOnce).
constexpr std::size_t kLongPattern = 1000;

// How long the terminal waits for a connection: libpq gives up by itself
// after connect_timeout per address; this is the backstop.
constexpr std::chrono::milliseconds kConnectLimit{60000};

}  // namespace

void Database::ResultCloser::operator()(PGresult* r) const { Pq().PQclear(r); }

void CheckConnInfo(const std::string& conninfo) {
    char* error = nullptr;
    std::unique_ptr<PQconninfoOption, OptionsCloser> options(Pq().PQconninfoParse(conninfo.c_str(), &error));
    if (!options) {
        const std::string message = Trimmed(error);
        Pq().PQfreemem(error);
        // The text itself is not repeated: it might hold what must not be shown.
        throw EDatabaseError("Неверное подключение к серверу базы данных в настройке «database»: " + message);
    }
    for (const PQconninfoOption* o = options.get(); o->keyword; ++o)
        if (std::strcmp(o->keyword, "password") == 0 && o->val && *o->val)
            throw EDatabaseError("Подключение к серверу базы данных в настройке «database» содержит пароль. Пароль "
                                 "не хранится в настройках программы: уберите его и укажите в файле ~/.pgpass, в "
                                 "файле, названном переменной PGPASSFILE, или в файле служб (pg_service.conf)");
}

std::unique_ptr<Database> Database::Open(const std::string& conninfo, bool readOnly) {
    CheckConnInfo(conninfo);
    std::unique_ptr<Database> database(new Database(conninfo, readOnly));
    database->Connect();
    return database;
}

Database::~Database() {
    if (conn_) Pq().PQfinish(conn_);
}

namespace {

// One exchange at a time per database: a window event that arrives while an
// answer is awaited must not start another on the same connection.
class Busy {
public:
    Busy(bool& busy, const std::string& name) : busy_(busy) {
        if (busy_)
            throw EDatabaseError("Программа ещё ждёт ответа сервера базы данных «" + name +
                                 "» на прошлый запрос: повторите действие, когда он ответит");
        busy_ = true;
    }
    ~Busy() { busy_ = false; }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

private:
    bool& busy_;
};

}  // namespace

void Database::Connect() const {
    if (name_.empty()) name_ = PlannedName(conninfo_);
    const Busy busy(busy_, name_);
    auto h = std::make_shared<Handover>();
    const WaitOutcome outcome = Aside(
        h,
        [conninfo = conninfo_] {
            // Our defaults first: the connection text, expanded in place of
            // dbname, overrides any of them it sets. The encoding comes last:
            // we speak UTF-8.
            const char* keywords[] = {"connect_timeout", "keepalives", "keepalives_idle", "keepalives_interval",
                                      "keepalives_count", "tcp_user_timeout", "application_name", "dbname",
                                      "client_encoding", nullptr};
            const char* values[] = {"5", "1", "10", "5", "3", "15000", "torvinka", conninfo.c_str(), "UTF8", nullptr};
            return Got{Pq().PQconnectdbParams(keywords, values, 1), nullptr};
        },
        name_, kConnectLimit);
    if (outcome != WaitOutcome::Answered) RaiseUnanswered(outcome, name_, "подключение", kConnectLimit);
    PGconn* conn = h->conn;
    const std::string host = Pq().PQhost(conn) ? Pq().PQhost(conn) : "";
    const std::string port = Pq().PQport(conn) ? Pq().PQport(conn) : "";
    const std::string db = Pq().PQdb(conn) ? Pq().PQdb(conn) : "";
    name_ = db + " на сервере " + host + (port.empty() ? "" : ":" + port);
    if (Pq().PQstatus(conn) != CONNECTION_OK) {
        std::string message = ServerMessage(Trimmed(Pq().PQerrorMessage(conn)));
        if (const std::string hint = PasswordFileHint(OptionOf(conn, "passfile")); !hint.empty())
            message += ". " + hint;
        Pq().PQfinish(conn);
        throw EDatabaseError("Не удалось подключиться к базе данных «" + name_ + "»: " + message);
    }
    // Reading never writes; a statement the server takes too long over is
    // stopped, unless the connection or the server sets its own limit; the
    // terminal waits for an answer that long and a little more.
    auto setup = std::make_shared<Handover>();
    setup->conn = conn;
    const WaitOutcome set = Aside(
        setup,
        [conn] {
            return Got{nullptr, Pq().PQexec(conn,
                                            "SET default_transaction_read_only = on; "
                                            "SELECT set_config('statement_timeout', '30s', false) "
                                            "WHERE current_setting('statement_timeout') = '0'; "
                                            "SELECT extract(epoch FROM current_setting('statement_timeout')::interval) * 1000")};
        },
        name_, std::chrono::milliseconds(deadlineMs_));
    if (set != WaitOutcome::Answered) RaiseUnanswered(set, name_, "подключение", std::chrono::milliseconds(deadlineMs_));
    Answer r(setup->result);
    if (Failed(r.get())) {
        const std::string message = ServerMessage(Trimmed(Pq().PQerrorMessage(conn)));
        Pq().PQfinish(conn);
        throw EDatabaseError("Не удалось настроить подключение к базе данных «" + name_ + "»: " + message);
    }
    double limit = 0;
    const char* text = Pq().PQgetvalue(r.get(), 0, 0);
    std::from_chars(text, text + std::strlen(text), limit);
    if (limit > 0) deadlineMs_ = static_cast<long long>(limit) + 5000;
    conn_ = conn;
}

pg_conn* Database::Connection() const {
    if (conn_ && Pq().PQstatus(conn_) == CONNECTION_OK) return conn_;
    Drop();
    Connect();
    return conn_;
}

void Database::LetGo() const {
    conn_ = nullptr;  // the exchange's thread closes it
    prepared_ = false;
    Forget();
}

void Database::Drop() const {
    if (conn_) Pq().PQfinish(conn_);
    conn_ = nullptr;
    prepared_ = false;
    Forget();
}

void Database::Forget() const {
    tables_.reset();
    shapes_.clear();
    tableByOid_.clear();
    counters_.reset();
}

Database::Answer Database::Run(const std::string& text, const std::vector<std::optional<std::string>>& values,
                               const std::string& who) const {
    PGconn* conn = Connection();
    Answer r;
    {
        const Busy busy(busy_, name_);
        auto h = std::make_shared<Handover>();
        h->conn = conn;
        const std::chrono::milliseconds limit(deadlineMs_);
        std::vector<const char*> raw;
        raw.reserve(values.size());
        for (const auto& v : values) raw.push_back(v ? v->c_str() : nullptr);
        // Sent from here (a statement of the catalogue fits the socket's
        // buffer, so sending does not wait for the server); an answer that
        // comes within kAnswerHere is taken here too, without a thread.
        WaitOutcome outcome = WaitOutcome::Answered;
        if (Pq().PQsendQueryParams(conn, text.c_str(), static_cast<int>(raw.size()), nullptr, raw.data(), nullptr,
                                   nullptr, 0) &&
            !AnsweredWithin(conn, kAnswerHere))
            outcome = Aside(h, [conn] { return Got{nullptr, Results(conn)}; }, name_, limit);
        else
            h->result = Results(conn);
        if (outcome != WaitOutcome::Answered) {
            LetGo();
            RaiseUnanswered(outcome, name_, "набор данных «" + who + "»", limit);
        }
        r.reset(h->result);
    }
    if (!Failed(r.get())) return r;
    Fail(conn, r, who);
}

void Database::Fail(pg_conn* conn, const Answer& r, const std::string& who) const {
    const std::string message = ServerMessage(Trimmed(r ? Pq().PQresultErrorMessage(r.get()) : Pq().PQerrorMessage(conn)));
    const char* state = r ? Pq().PQresultErrorField(r.get(), PG_DIAG_SQLSTATE) : nullptr;
    const std::string code = state ? state : "";
    if (Pq().PQstatus(conn) != CONNECTION_OK)
        throw ConnectionLost("Связь с базой данных «" + name_ + "» прервана (набор данных «" + who + "»): " + message +
                             ". Следующее действие подключится к серверу заново");
    const char* primary = r ? Pq().PQresultErrorField(r.get(), PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    const std::string quoted = QuotedInMessage(primary ? primary : "");
    if (code == "42P01")
        throw EServerError("Таблица «" + quoted + "» не найдена в базе данных «" + name_ + "»: " + message, code);
    if (code == "42703")
        throw EServerError("Поле «" + quoted + "» не найдено в базе данных «" + name_ + "» (набор данных «" + who +
                               "»): " + message,
                           code);
    if (code == "57014")
        throw EServerError("Сервер базы данных «" + name_ + "» не выполнил запрос набора данных «" + who +
                               "» за отведённое время: " + message,
                           code);
    if (code == "42501")
        throw EServerError("Нет прав на это действие в базе данных «" + name_ + "» (набор данных «" + who + "»): " +
                               message,
                           code);
    throw EServerError("Ошибка запроса набора данных «" + who + "» к базе данных «" + name_ + "»: " + message, code);
}

long Database::UpdateInOneExchange(const std::string& text, const std::vector<std::optional<std::string>>& values,
                                   const std::string& who) const {
    PGconn* conn = Connection();
    Answer r;
    bool sent = false;
    {
        const Busy busy(busy_, name_);
        std::vector<const char*> raw;
        raw.reserve(values.size());
        for (const auto& v : values) raw.push_back(v ? v->c_str() : nullptr);
        // BEGIN, the UPDATE and COMMIT go together, ended by one sync: one
        // round trip, sent from here as Run's statement is, and its answer
        // taken here when it comes within kAnswerHere. The server skips what
        // follows a failure up to the sync: nothing is committed unless all
        // three succeed, and a failed UPDATE leaves the transaction to be
        // rolled back below.
        const auto send = [&](const char* statement, int count, const char* const* bound) {
            return Pq().PQsendQueryParams(conn, statement, count, nullptr, bound, nullptr, nullptr, 0) != 0;
        };
        auto answers = std::make_shared<PipelineAnswers>(3, 1);
        sent = Pq().PQenterPipelineMode(conn) && send("BEGIN READ WRITE", 0, nullptr) &&
               send(text.c_str(), static_cast<int>(raw.size()), raw.data()) && send("COMMIT", 0, nullptr) &&
               Pq().PQpipelineSync(conn);
        if (sent && !answers->ReadWithin(conn, kAnswerHere)) {
            auto h = std::make_shared<Handover>();
            h->conn = conn;
            const std::chrono::milliseconds limit(deadlineMs_);
            const WaitOutcome outcome = Aside(
                h,
                [conn, answers] {
                    answers->ReadAll(conn);
                    return Got{nullptr, answers->Take()};
                },
                name_, limit);
            if (outcome != WaitOutcome::Answered) {
                LetGo();
                RaiseUnanswered(outcome, name_, "набор данных «" + who + "»", limit);
            }
            r.reset(h->result);
        } else if (sent) {
            r.reset(answers->Take());
        }
    }
    if (!Failed(r.get())) return std::strtol(Pq().PQcmdTuples(r.get()), nullptr, 10);
    if (Pq().PQstatus(conn) == CONNECTION_OK && !sent) {
        // What was queued never reached the server, and the connection is
        // left in pipeline mode: it goes, and its end rolls back the rest.
        try {
            Fail(conn, r, who);
        } catch (...) {
            Drop();
            throw;
        }
    }
    if (Pq().PQstatus(conn) == CONNECTION_OK && Pq().PQtransactionStatus(conn) != PQTRANS_IDLE)
        Answer(Pq().PQexec(conn, "ROLLBACK"));
    Fail(conn, r, who);
}

template <class Read>
auto Database::Retried(const Read& read) const {
    if (retrying_) return read();  // the outer read tries again
    retrying_ = true;
    struct Scope {
        bool& flag;
        ~Scope() { flag = false; }
    } scope{retrying_};
    try {
        return read();
    } catch (const ConnectionLost&) {
        // The server restarted or the link came back: nothing was read, and
        // reading again changes nothing on the server.
        Drop();
        return read();
    }
}

std::optional<std::string> Database::FindTable(const std::string& name) const {
    return Retried([&] { return FindTableOnce(name); });
}

std::optional<std::string> Database::FindTableOnce(const std::string& name) const {
    const auto lookup = [&]() -> std::optional<std::string> {
        const std::string folded = text::FoldCase(name);
        std::optional<std::string> found;
        for (const std::string& stored : *tables_) {
            if (stored == name) return stored;
            if (!found && text::FoldCase(stored) == folded) found = stored;
        }
        return found;
    };
    if (tables_) {
        if (auto found = lookup()) return found;
    }
    // Our own folding over the stored names: the server's folds ASCII only.
    Answer r = Run("SELECT c.relname FROM pg_catalog.pg_class c "
                   "WHERE c.relkind IN ('r', 'v', 'm', 'p', 'f') AND pg_catalog.pg_table_is_visible(c.oid) "
                   "AND c.relnamespace NOT IN ('pg_catalog'::regnamespace, 'information_schema'::regnamespace) "
                   "ORDER BY c.relname COLLATE \"C\"",
                   {}, "каталог таблиц");
    tables_.emplace();
    for (int i = 0; i < Pq().PQntuples(r.get()); ++i) tables_->emplace_back(Pq().PQgetvalue(r.get(), i, 0));
    return lookup();
}

const TableShape* Database::Shape(const std::string& stored) const {
    auto it = shapes_.find(stored);
    if (it != shapes_.end()) return it->second ? &*it->second : nullptr;
    Answer r = Run("SELECT c.oid, a.attname, a.atttypid, "
                   "a.attnum = (SELECT i.indkey[0] FROM pg_catalog.pg_index i "
                   "            WHERE i.indrelid = c.oid AND i.indisprimary AND i.indnatts = 1), a.attnum "
                   "FROM pg_catalog.pg_class c JOIN pg_catalog.pg_attribute a ON a.attrelid = c.oid "
                   "WHERE c.oid = pg_catalog.to_regclass($1) AND a.attnum > 0 AND NOT a.attisdropped "
                   "ORDER BY a.attnum",
                   {sql::QuoteIdentifier(stored)}, "каталог таблиц");
    std::optional<TableShape> shape;
    for (int i = 0; i < Pq().PQntuples(r.get()); ++i) {
        if (!shape) {
            shape.emplace();
            shape->name = stored;
            shape->oid = CatalogueNumber<unsigned>(Pq().PQgetvalue(r.get(), i, 0));
            tableByOid_[shape->oid] = stored;
        }
        shape->columns.emplace_back(Pq().PQgetvalue(r.get(), i, 1));
        shape->numbered[CatalogueNumber<int>(Pq().PQgetvalue(r.get(), i, 4))] = shape->columns.back();
        const Oid type = CatalogueNumber<Oid>(Pq().PQgetvalue(r.get(), i, 2));
        if (type == kText || type == kVarchar || type == kBpchar) shape->texts.push_back(shape->columns.back());
        if (std::strcmp(Pq().PQgetvalue(r.get(), i, 3), "t") == 0 && CellOf(type) == Cell::Integer)
            shape->key = shape->columns.back();
    }
    auto& slot = shapes_[stored] = std::move(shape);
    return slot ? &*slot : nullptr;
}


std::optional<std::uint64_t> Database::TableVersion(const std::string& stored) const {
    if (!counters_) {
        Answer r = Run("SELECT pg_catalog.to_regclass('torvinka_changes') IS NOT NULL", {}, "счётчик изменений");
        counters_ = std::strcmp(Pq().PQgetvalue(r.get(), 0, 0), "t") == 0;
    }
    if (!*counters_) return std::nullopt;
    const TableShape* shape = Shape(stored);
    if (!shape) return std::nullopt;
    // The counter the trigger keeps, and the transaction that last changed
    // the table's definition (a column added, the table emptied by TRUNCATE
    // or made anew), which no trigger on its rows sees. No row: the trigger
    // is missing or disabled, and nothing tells when the rows change. Asked
    // before every use of kept rows, so prepared once per connection: its
    // planning would cost more than its answer.
    if (!prepared_) {
        Run("PREPARE torvinka_version(oid) AS "
            "SELECT coalesce(v.changes, 0), c.xmin::text::bigint FROM pg_catalog.pg_class c "
            "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
            "LEFT JOIN torvinka_changes v ON v.table_schema = n.nspname AND v.table_name = c.relname "
            "WHERE c.oid = $1 AND EXISTS (SELECT 1 FROM pg_catalog.pg_trigger t WHERE t.tgrelid = c.oid "
            "AND t.tgname = 'torvinka_changes' AND t.tgenabled IN ('O', 'A'))",
            {}, "счётчик изменений");
        prepared_ = true;
    }
    // The table's number, from the server's catalogue, is the only value.
    Answer r = Run("EXECUTE torvinka_version(" + std::to_string(shape->oid) + ")", {}, "счётчик изменений");
    if (Pq().PQntuples(r.get()) != 1) return std::nullopt;
    const auto changes = CatalogueNumber<std::uint64_t>(Pq().PQgetvalue(r.get(), 0, 0));
    const auto definition = CatalogueNumber<std::uint64_t>(Pq().PQgetvalue(r.get(), 0, 1));
    return (changes << 32) ^ definition;
}

ResultSet Database::Query(const std::string& sql, const Parameters& parameters, const std::string& who) const {
    return Retried([&] { return QueryOnce(sql, parameters, who); });
}

// A statement that loads a whole table ("SELECT * FROM t") of a table with
// the change counter is kept (LoadedTables::Answer) at the counter read just
// before it ran: rows committed after that reading may be among those loaded,
// and then the counter has moved on and the next use loads them again, never
// the other way round. Loading it again while the counter stands, and a
// search on it ("SELECT * FROM t WHERE c LIKE :p ORDER BY c"), are answered
// from the kept rows, with the file's rules for LIKE and order
// (ado/dataset/loaded_rows.h): the same rows, in the same order, as the
// server gives. A search of any length thus costs the server one small
// statement, where its regular expression would take seconds to compile.
//
// A table without the counter cannot be kept; a search on it with a long
// text (past kLongPattern bytes) is still matched on the terminal, in the
// whole table read for it alone: the server's regular expression for such a
// text grows with its square (20,000 letters: over a second to compile).
ResultSet Database::QueryOnce(const std::string& sql, const Parameters& parameters, const std::string& who) const {
    const auto run = [&](const std::string& text, const Parameters& bound, const LoadedTables::Follow&) {
        return Fetch(text, bound, who);
    };
    if (std::optional<ResultSet> answered = loaded_.Answer(*this, sql, parameters, run)) return std::move(*answered);
    if (const std::optional<sql::TableQuery> search = sql::ReadTableQuery(sql); search && !search->column.empty()) {
        const std::string name = text::FoldCase(search->parameter);
        const auto pattern = std::find_if(parameters.begin(), parameters.end(),
                                          [&](const auto& p) { return text::FoldCase(p.first) == name; });
        const std::optional<std::string> stored = FindTableOnce(search->table);
        if (stored && pattern != parameters.end() && pattern->second.IsText() &&
            pattern->second.AsText().size() > kLongPattern) {
            LoadedTables once;
            once.Keep(*stored, Fetch("SELECT * FROM " + sql::QuoteIdentifier(*stored), {}, who), 0);
            if (std::optional<ResultSet> found = once.Search(*stored, *search, parameters, 0)) return std::move(*found);
        }
    }
    return Fetch(sql, parameters, who);
}

void Database::DeclareColumnUse(const ColumnUse& use) { loaded_.Declare(use); }

ResultSet Database::Fetch(const std::string& sql, const Parameters& parameters, const std::string& who) const {
    const Catalogue catalogue{[this](const std::string& name) { return FindTableOnce(name); },
                              [this](const std::string& stored) { return Shape(stored); }};
    const Statement statement = Translate(sql, parameters, who, catalogue);
    if (statement.text.find_first_not_of(" \t\r\n;") == std::string::npos)
        throw EDatabaseError("Запрос набора данных «" + who + "» пуст");
    Answer r;
    try {
        r = Run(statement.text, statement.values, who);
    } catch (const EDatabaseError&) {
        Forget();  // a table may have gone or changed: read the schema again next time
        throw;
    }

    ResultSet result;
    const int n = Pq().PQnfields(r.get());
    result.cells = CellStore(n);
    Oid table = n > 0 ? Pq().PQftable(r.get(), 0) : InvalidOid;
    for (int c = 0; c < n; ++c)
        if (Pq().PQftable(r.get(), c) != table) table = InvalidOid;
    const TableShape* shape = nullptr;
    if (table != InvalidOid) {
        auto it = tableByOid_.find(table);
        if (it != tableByOid_.end()) shape = Shape(it->second);
    }
    for (int c = 0; c < n; ++c) {
        result.columns.emplace_back(Pq().PQfname(r.get(), c));
        const int attnum = Pq().PQftablecol(r.get(), c);
        const bool fromTable = Pq().PQftable(r.get(), c) != InvalidOid && attnum > 0;
        result.declaredTypes.emplace_back(fromTable ? TypeName(Pq().PQftype(r.get(), c)) : "");
        std::string origin;
        if (shape && fromTable) {
            auto it = shape->numbered.find(attnum);
            if (it != shape->numbered.end()) origin = it->second;
        }
        result.originColumns.push_back(origin);
        if (shape && !origin.empty() && origin == shape->key) result.keyColumn = c;
    }
    if (shape) result.table = shape->name;
    Load(r.get(), result);
    return result;
}

void Database::CheckWritable(const std::string& who) const {
    if (readOnly_)
        throw EDatabaseError("База данных «" + name_ + "» открыта только для чтения (набор данных «" + who + "»)");
}

std::vector<std::vector<rtl::Variant>> Database::WriteTables(const std::vector<TableChanges>& tables,
                                                           const std::string& who) const {
    CheckWritable(who);
    std::vector<std::vector<rtl::Variant>> keys(tables.size());
    bool anything = false, inserts = false;
    std::size_t count = 0;
    for (std::size_t t = 0; t < tables.size(); ++t)
        for (const RowChange& change : tables[t].changes) {
            keys[t].push_back(change.key);
            anything = anything || change.insert || !change.columns.empty();
            inserts = inserts || change.insert;
            ++count;
        }
    if (!anything) return keys;  // nothing changed: nothing to write
    static constexpr SameValue kSame{"IS NOT DISTINCT FROM", ""};
    const std::string keyKind = KeyKind();
    const WriteStatements statements = MakeWriteStatements(tables, who, keyKind, '$', kSame);
    const auto text = [&](std::size_t t, std::size_t n) -> const std::string& {
        return statements.texts[static_cast<std::size_t>(statements.of[t][n])];
    };
    std::size_t current = 0;  // the table being written, for messages

    const auto where = [&] {
        return "Не удалось записать строку в таблицу «" + tables[current].result->table + "» базы данных «" + name_ + "»: ";
    };
    const auto bind = [](const RowChange& change) {
        std::vector<std::optional<std::string>> bound;
        for (const rtl::Variant& value : change.values) bound.push_back(ServerText(value));
        if (change.insert) return bound;
        bound.push_back(ServerText(change.key));
        for (const rtl::Variant& original : change.originals) bound.push_back(ServerText(original));
        return bound;
    };
    // An update that found no row: changed or deleted elsewhere, with what is stored now.
    const auto conflictOf = [&](const ResultSet& result, const RowChange& change) {
        if (change.originals.empty()) throw EDatabaseError("строка с ключом " + change.key.ToString() + " не найдена");
        Answer now = Run(RowByKeyStatement(result, '$'), {ServerText(change.key)}, who);
        std::optional<std::vector<rtl::Variant>> stored;
        if (Pq().PQntuples(now.get()) == 1) {
            ResultSet row;
            row.cells = CellStore(Pq().PQnfields(now.get()));
            Load(now.get(), row);
            stored.emplace();
            for (int c = 0; c < row.cells.Columns(); ++c) stored->push_back(row.cells.At(0, c));
        }
        return ConflictError(result, change, std::move(stored));
    };
    // Two terminals adding at once may choose the same new key: the second
    // is refused by the primary key and tries again with the next one.
    for (int attempt = 0;; ++attempt) {
        bool open = false;  // a transaction of ours is open on the connection
        try {
            // One row's update, what a consultant's post is: in one exchange.
            if (count == 1 && !tables[0].changes[0].insert) {
                if (UpdateInOneExchange(text(0, 0), bind(tables[0].changes[0]), who) == 1) return keys;
                throw conflictOf(*tables[0].result, tables[0].changes[0]);
            }
            Run("BEGIN READ WRITE", {}, who);
            open = true;
            for (std::size_t t = 0; t < tables.size(); ++t) {
                current = t;
                const std::vector<RowChange>& changes = tables[t].changes;
                for (std::size_t n = 0; n < changes.size(); ++n) {
                    const RowChange& change = changes[n];
                    if (statements.of[t][n] < 0) continue;
                    Answer r = Run(text(t, n), bind(change), who);
                    if (change.insert) {
                        if (Pq().PQntuples(r.get()) != 1) throw EDatabaseError("новая строка не добавлена");
                        keys[t][n] = rtl::Variant(std::int64_t{std::strtoll(Pq().PQgetvalue(r.get(), 0, 0), nullptr, 10)});
                    } else if (std::strcmp(Pq().PQcmdTuples(r.get()), "1") != 0) {
                        throw conflictOf(*tables[t].result, change);
                    }
                }
            }
            Run("COMMIT", {}, who);
            return keys;
        } catch (const EUpdateConflict&) {
            if (open && conn_ && Pq().PQstatus(conn_) == CONNECTION_OK) Answer(Pq().PQexec(conn_, "ROLLBACK"));
            throw;
        } catch (const Abandoned& e) {
            throw EDatabaseError(where() + e.what() + ". Записана ли строка, неизвестно: проверьте её, когда сервер ответит");
        } catch (const EDatabaseError& e) {
            if (open && conn_ && Pq().PQstatus(conn_) == CONNECTION_OK) Answer(Pq().PQexec(conn_, "ROLLBACK"));
            const std::string state = StateOf(e);
            if (state == "23505" && attempt < 3 && inserts) continue;
            if (state == "42501")
                throw EDatabaseError("Роль, под которой программа подключена к базе данных «" + name_ +
                                     "», не может изменять таблицу «" + tables[current].result->table +
                                     "». Изменение не сохранено и осталось на экране. Чтобы изменять каталог, "
                                     "терминал должен подключаться ролью с правом записи (раздел «Кто может "
                                     "изменять каталог» в docs/shared-catalogue.md). (" + e.Message() + ")");
            throw EDatabaseError(where() + e.what());
        }
    }
}

void Database::Write(const std::vector<std::pair<std::string, std::vector<std::optional<std::string>>>>& statements) const {
    try {
        Run("BEGIN READ WRITE", {}, "запись");
    } catch (const EDatabaseError& e) {
        throw EDatabaseError("Не удалось начать запись в базу данных «" + name_ + "»: " + e.what());
    }
    try {
        for (const auto& [text, values] : statements) Run(text, values, "запись");
        Run("COMMIT", {}, "запись");
    } catch (...) {
        if (conn_ && Pq().PQstatus(conn_) == CONNECTION_OK) Answer(Pq().PQexec(conn_, "ROLLBACK"));
        Forget();
        throw;
    }
    Forget();
}

}  // namespace ado::pg
