#include "ado/pg/database.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "ado/dataset/db.h"
#include "ado/pg/libpq.h"
#include "ado/sql_scan.h"
#include "ado/text/text.h"
#include "rtl/numbers.h"
#include "rtl/textutils.h"

namespace ado::pg {

namespace {

// Type identifiers of the server's built-in types (pg_type.oid; fixed).
constexpr Oid kBool = 16, kInt8 = 20, kInt2 = 21, kInt4 = 23, kText = 25, kFloat4 = 700, kFloat8 = 701,
              kBpchar = 1042, kVarchar = 1043, kNumeric = 1700;

struct ResultCloser {
    void operator()(PGresult* r) const { Pq().PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultCloser>;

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

}  // namespace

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

void Database::Connect() const {
    // Our defaults first: the connection text, expanded in place of dbname,
    // overrides any of them it sets. The encoding comes last: we speak UTF-8.
    const char* keywords[] = {"connect_timeout", "keepalives", "keepalives_idle", "keepalives_interval",
                              "keepalives_count", "tcp_user_timeout", "application_name", "dbname",
                              "client_encoding", nullptr};
    const char* values[] = {"5", "1", "10", "5", "3", "15000", "torvinka", conninfo_.c_str(), "UTF8", nullptr};
    PGconn* conn = Pq().PQconnectdbParams(keywords, values, 1);
    const std::string host = Pq().PQhost(conn) ? Pq().PQhost(conn) : "";
    const std::string port = Pq().PQport(conn) ? Pq().PQport(conn) : "";
    const std::string db = Pq().PQdb(conn) ? Pq().PQdb(conn) : "";
    name_ = db + " на сервере " + host + (port.empty() ? "" : ":" + port);
    if (Pq().PQstatus(conn) != CONNECTION_OK) {
        const std::string message = Trimmed(Pq().PQerrorMessage(conn));
        Pq().PQfinish(conn);
        throw EDatabaseError("Не удалось подключиться к базе данных «" + name_ + "»: " + message);
    }
    // Reading never writes; a statement the server takes too long over is
    // stopped, unless the connection or the server sets its own limit.
    Result r(Pq().PQexec(conn,
                    "SET default_transaction_read_only = on; "
                    "SELECT set_config('statement_timeout', '30s', false) WHERE current_setting('statement_timeout') = '0'"));
    if (Failed(r.get())) {
        const std::string message = Trimmed(Pq().PQerrorMessage(conn));
        Pq().PQfinish(conn);
        throw EDatabaseError("Не удалось настроить подключение к базе данных «" + name_ + "»: " + message);
    }
    conn_ = conn;
}

pg_conn* Database::Connection() const {
    if (conn_ && Pq().PQstatus(conn_) == CONNECTION_OK) return conn_;
    if (conn_) Pq().PQfinish(conn_);
    conn_ = nullptr;
    Forget();
    Connect();
    return conn_;
}

void Database::Forget() const {
    tables_.reset();
    shapes_.clear();
    tableByOid_.clear();
}

namespace {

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

// The failure of a statement (`r`, null when libpq gave no result) as our
// message, an EServerError with the server's SQLSTATE. `who` names the data set.
[[noreturn]] void FailStatement(PGconn* conn, const Result& r, const std::string& name, const std::string& who) {
    const std::string message = Trimmed(r ? Pq().PQresultErrorMessage(r.get()) : Pq().PQerrorMessage(conn));
    const char* state = r ? Pq().PQresultErrorField(r.get(), PG_DIAG_SQLSTATE) : nullptr;
    const std::string code = state ? state : "";
    if (Pq().PQstatus(conn) != CONNECTION_OK)
        throw EServerError("Связь с базой данных «" + name + "» прервана (набор данных «" + who + "»): " + message +
                             ". Следующее действие подключится к серверу заново",
                           code);
    const char* primary = r ? Pq().PQresultErrorField(r.get(), PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    const std::string quoted = QuotedInMessage(primary ? primary : "");
    if (code == "42P01")
        throw EServerError("Таблица «" + quoted + "» не найдена в базе данных «" + name + "»: " + message, code);
    if (code == "42703")
        throw EServerError("Поле «" + quoted + "» не найдено в базе данных «" + name + "» (набор данных «" + who +
                             "»): " + message, code);
    if (code == "57014")
        throw EServerError("Сервер базы данных «" + name + "» не выполнил запрос набора данных «" + who +
                             "» за отведённое время: " + message, code);
    if (code == "42501")
        throw EServerError("Нет прав на это действие в базе данных «" + name + "» (набор данных «" + who + "»): " +
                             message, code);
    throw EServerError("Ошибка запроса набора данных «" + who + "» к базе данных «" + name + "»: " + message, code);
}

// Runs one statement with its values bound as text; throws our message (an
// EServerError) when it fails. `who` names the data set.
Result Run(PGconn* conn, const std::string& name, const std::string& text,
           const std::vector<std::optional<std::string>>& values, const std::string& who) {
    std::vector<const char*> raw;
    raw.reserve(values.size());
    for (const auto& v : values) raw.push_back(v ? v->c_str() : nullptr);
    Result r(Pq().PQexecParams(conn, text.c_str(), static_cast<int>(raw.size()), nullptr, raw.data(), nullptr, nullptr, 0));
    if (!Failed(r.get())) return r;
    FailStatement(conn, r, name, who);
}

// One UPDATE in its own READ WRITE transaction, in one round trip to the
// server: BEGIN, the statement and COMMIT sent together (libpq's pipeline).
// Returns how many rows it changed; a row it did not find commits nothing.
// Throws our message when it fails, the transaction rolled back.
long UpdateInOneTrip(PGconn* conn, const std::string& name, const std::string& text,
                     const std::vector<std::optional<std::string>>& values, const std::string& who) {
    std::vector<const char*> raw;
    raw.reserve(values.size());
    for (const auto& v : values) raw.push_back(v ? v->c_str() : nullptr);
    if (!Pq().PQenterPipelineMode(conn))
        throw EDatabaseError("Не удалось начать запись в базу данных «" + name + "»: " + Trimmed(Pq().PQerrorMessage(conn)));
    const bool sent = Pq().PQsendQueryParams(conn, "BEGIN READ WRITE", 0, nullptr, nullptr, nullptr, nullptr, 0) &&
                      Pq().PQsendQueryParams(conn, text.c_str(), static_cast<int>(raw.size()), nullptr, raw.data(),
                                             nullptr, nullptr, 0) &&
                      Pq().PQsendQueryParams(conn, "COMMIT", 0, nullptr, nullptr, nullptr, nullptr, 0) &&
                      Pq().PQpipelineSync(conn);
    // Every result up to the sync is read, whatever happens, to leave the
    // pipeline: the first failure is the one reported.
    Result failure;
    bool failed = !sent;
    long changed = 0;
    for (int query = 0; query < 3 && sent; ++query) {
        while (PGresult* next = Pq().PQgetResult(conn)) {
            Result r(next);
            const ExecStatusType status = Pq().PQresultStatus(r.get());
            if (status == PGRES_COMMAND_OK && query == 1) changed = std::strtol(Pq().PQcmdTuples(r.get()), nullptr, 10);
            else if (status != PGRES_COMMAND_OK && !failed) failed = true, failure = std::move(r);
        }
        if (Pq().PQstatus(conn) != CONNECTION_OK) break;
    }
    if (sent && Pq().PQstatus(conn) == CONNECTION_OK)
        while (PGresult* next = Pq().PQgetResult(conn)) {
            Result r(next);
            if (Pq().PQresultStatus(r.get()) == PGRES_PIPELINE_SYNC) break;
        }
    Pq().PQexitPipelineMode(conn);
    if (!failed) return changed;
    if (Pq().PQstatus(conn) == CONNECTION_OK && Pq().PQtransactionStatus(conn) != PQTRANS_IDLE)
        Result(Pq().PQexec(conn, "ROLLBACK"));
    FailStatement(conn, failure, name, who);
}

}  // namespace

std::optional<std::string> Database::FindTable(const std::string& name) const {
    PGconn* conn = Connection();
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
    Result r = Run(conn, name_,
                   "SELECT c.relname FROM pg_catalog.pg_class c "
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
    Result r = Run(Connection(), name_,
                   "SELECT c.oid, a.attname, a.atttypid, "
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
            tableByOid_[CatalogueNumber<unsigned>(Pq().PQgetvalue(r.get(), i, 0))] = stored;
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

ResultSet Database::Query(const std::string& sql, const Parameters& parameters, const std::string& who) const {
    PGconn* conn = Connection();
    const Catalogue catalogue{[this](const std::string& name) { return FindTable(name); },
                              [this](const std::string& stored) { return Shape(stored); }};
    const Statement statement = Translate(sql, parameters, who, catalogue);
    if (statement.text.find_first_not_of(" \t\r\n;") == std::string::npos)
        throw EDatabaseError("Запрос набора данных «" + who + "» пуст");
    Result r;
    try {
        r = Run(conn, name_, statement.text, statement.values, who);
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

std::vector<rtl::Variant> Database::WriteRows(const ResultSet& result, const std::vector<RowChange>& changes,
                                              const std::string& who) const {
    CheckWritable(who);
    std::vector<rtl::Variant> keys;
    for (const RowChange& change : changes) keys.push_back(change.key);
    if (std::all_of(changes.begin(), changes.end(), [](const RowChange& c) { return c.columns.empty() && !c.insert; }))
        return keys;  // nothing changed: nothing to write
    static constexpr SameValue kSame{"IS NOT DISTINCT FROM", ""};
    const std::string keyKind = "целочисленному первичному ключу";
    std::vector<std::string> statements;
    for (const RowChange& change : changes)
        statements.push_back(change.insert ? InsertRowStatement(result, change.columns, who, keyKind, '$')
                             : change.columns.empty()
                                 ? std::string()
                                 : UpdateRowStatement(result, change.key, change.columns, who, keyKind, '$',
                                                      change.originals.empty() ? nullptr : &kSame));

    PGconn* conn = Connection();
    const std::string where = "Не удалось записать строку в таблицу «" + result.table + "» базы данных «" + name_ + "»: ";
    const auto bind = [](const RowChange& change) {
        std::vector<std::optional<std::string>> bound;
        for (const rtl::Variant& value : change.values) bound.push_back(ServerText(value));
        if (change.insert) return bound;
        bound.push_back(ServerText(change.key));
        for (const rtl::Variant& original : change.originals) bound.push_back(ServerText(original));
        return bound;
    };
    // An update that found no row: changed or deleted elsewhere, with what is stored now.
    const auto conflictOf = [&](const RowChange& change) {
        if (change.originals.empty()) throw EDatabaseError("строка с ключом " + change.key.ToString() + " не найдена");
        Result now = Run(conn, name_, RowByKeyStatement(result, '$'), {ServerText(change.key)}, who);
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
            // One row's update, what a consultant's post is: in one round trip.
            if (changes.size() == 1 && !changes[0].insert) {
                if (UpdateInOneTrip(conn, name_, statements[0], bind(changes[0]), who) == 1) return keys;
                throw conflictOf(changes[0]);
            }
            Result begin(Pq().PQexec(conn, "BEGIN READ WRITE"));
            if (Failed(begin.get())) throw EDatabaseError(Trimmed(Pq().PQerrorMessage(conn)));
            open = true;
            for (std::size_t n = 0; n < changes.size(); ++n) {
                const RowChange& change = changes[n];
                if (statements[n].empty()) continue;
                Result r = Run(conn, name_, statements[n], bind(change), who);
                if (change.insert) {
                    if (Pq().PQntuples(r.get()) != 1) throw EDatabaseError("новая строка не добавлена");
                    keys[n] = rtl::Variant(std::int64_t{std::strtoll(Pq().PQgetvalue(r.get(), 0, 0), nullptr, 10)});
                } else if (std::strcmp(Pq().PQcmdTuples(r.get()), "1") != 0) {
                    throw conflictOf(change);
                }
            }
            Result commit(Pq().PQexec(conn, "COMMIT"));
            if (Failed(commit.get())) throw EDatabaseError(Trimmed(Pq().PQerrorMessage(conn)));
            return keys;
        } catch (const EUpdateConflict&) {
            if (open && Pq().PQstatus(conn) == CONNECTION_OK) Result(Pq().PQexec(conn, "ROLLBACK"));
            throw;
        } catch (const EDatabaseError& e) {
            if (open && Pq().PQstatus(conn) == CONNECTION_OK) Result(Pq().PQexec(conn, "ROLLBACK"));
            const std::string state = StateOf(e);
            if (state == "23505" && attempt < 3 &&
                std::any_of(changes.begin(), changes.end(), [](const RowChange& c) { return c.insert; }))
                continue;
            if (state == "42501")
                throw EDatabaseError("Роль, под которой программа подключена к базе данных «" + name_ +
                                     "», не может изменять таблицу «" + result.table +
                                     "». Изменение не сохранено и осталось на экране. Чтобы изменять каталог, "
                                     "терминал должен подключаться ролью с правом записи (раздел «Кто может "
                                     "изменять каталог» в docs/shared-catalogue.md). (" + e.Message() + ")");
            throw EDatabaseError(where + e.what());
        }
    }
}

void Database::Write(const std::vector<std::pair<std::string, std::vector<std::optional<std::string>>>>& statements) const {
    PGconn* conn = Connection();
    Result begin(Pq().PQexec(conn, "BEGIN READ WRITE"));
    if (Failed(begin.get()))
        throw EDatabaseError("Не удалось начать запись в базу данных «" + name_ + "»: " + Trimmed(Pq().PQerrorMessage(conn)));
    try {
        for (const auto& [text, values] : statements) Run(conn, name_, text, values, "запись");
        Result commit(Pq().PQexec(conn, "COMMIT"));
        if (Failed(commit.get()))
            throw EDatabaseError("Не удалось завершить запись в базу данных «" + name_ + "»: " +
                                 Trimmed(Pq().PQerrorMessage(conn)));
    } catch (...) {
        if (Pq().PQstatus(conn) == CONNECTION_OK) Result(Pq().PQexec(conn, "ROLLBACK"));
        Forget();
        throw;
    }
    Forget();
}

}  // namespace ado::pg
