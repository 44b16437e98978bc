#pragma once
// A PostgreSQL database behind the data layer: one connection to the server,
// made again when it broke; queries translated (ado/pg/translate.h), run with
// their values bound and loaded whole. Every statement but an edited row's
// runs read-only. A statement is sent from the asking thread, which takes an
// answer that comes within 50 ms itself; a slower one, and every connect, is
// awaited on a thread of its own while the asking thread waits through
// ado::WaitForServer (ado/dataset/server_wait.h), with a deadline of the
// terminal's own.
//
// A whole table that carries the change counter torvinka-pg-copy installs
// (a table torvinka_changes, kept by a trigger on every statement that writes
// the table) is kept on the terminal (ado/loaded_tables.h) at its counter:
// loading it again while the counter is unchanged, and searching it, are
// answered from the rows kept, after one small statement that reads the
// counter. A table without the counter goes to the server every time (but
// for a search text too long for the server's regular expressions).

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ado/loaded_tables.h"
#include "ado/pg/translate.h"
#include "ado/provider.h"

struct pg_conn;
struct pg_result;

namespace ado::pg {

// Raises EDatabaseError when `conninfo` (a libpq URI or keyword string) cannot
// be read or carries a password: a password belongs in ~/.pgpass, PGPASSFILE
// or a service file, never in our settings.
void CheckConnInfo(const std::string& conninfo);

class Database final : public ado::Database {
public:
    // Connects to the server `conninfo` names. Unless it says otherwise, the
    // connection gives up after 5 seconds (connect_timeout), probes a silent
    // server (keepalives) and lets no statement run past 30 seconds
    // (statement_timeout); the terminal gives up on an answer 5 seconds after
    // the server's limit. Raises EDatabaseError.
    static std::unique_ptr<Database> Open(const std::string& conninfo, bool readOnly);
    ~Database() override;

    const std::string& Name() const override { return name_; }
    bool ReadOnly() const override { return readOnly_; }
    // A read whose connection turns out broken (the server restarted, the
    // link was cut and is back) connects again and is tried once more; only
    // a second failure is raised.
    std::optional<std::string> FindTable(const std::string& name) const override;
    ResultSet Query(const std::string& sql, const Parameters& parameters, const std::string& who) const override;
    // Never tried twice: a broken connection is reported. In one BEGIN READ WRITE … COMMIT; a role that may not write gets a
    // message saying so and what to do.
    std::vector<std::vector<rtl::Variant>> WriteTables(const std::vector<TableChanges>& tables,
                                                       const std::string& who) const override;
    void CheckWritable(const std::string& who) const override;

    // Runs statements that return no rows, in one transaction that may write:
    // for the tool that moves a catalogue onto the server. `values` bind $1..
    // of each statement in turn.
    void Write(const std::vector<std::pair<std::string, std::vector<std::optional<std::string>>>>& statements) const;

    // The change counter of table `stored` (with what identifies the table's
    // definition), nullopt when the table carries none.
    std::optional<std::uint64_t> TableVersion(const std::string& stored) const override;
    void DeclareColumnUse(const ColumnUse& use) override;

protected:
    std::string KeyKind() const override { return "целочисленному первичному ключу"; }

private:
    struct ResultCloser {
        void operator()(pg_result* r) const;
    };
    using Answer = std::unique_ptr<pg_result, ResultCloser>;

    Database(std::string conninfo, bool readOnly) : conninfo_(std::move(conninfo)), readOnly_(readOnly) {}
    // The live connection, made (again) if there is none or it broke.
    pg_conn* Connection() const;
    void Connect() const;
    void Drop() const;    // the connection and all that was read through it
    void LetGo() const;   // the same for a connection an abandoned exchange's thread now owns
    void Forget() const;  // what was read of the schema
    const TableShape* Shape(const std::string& stored) const;
    std::optional<std::string> FindTableOnce(const std::string& name) const;
    // One statement, its values bound, through an exchange; raises our
    // message naming `who`. A broken connection raises ConnectionLost.
    Answer Run(const std::string& text, const std::vector<std::optional<std::string>>& values,
               const std::string& who) const;
    // A failed answer `r` (null: none) on `conn` as our message, an error
    // carrying the server's SQLSTATE; ConnectionLost for a broken connection.
    [[noreturn]] void Fail(pg_conn* conn, const Answer& r, const std::string& who) const;
    // One UPDATE in its own READ WRITE transaction, in one exchange waited
    // for as Run's: BEGIN, the UPDATE and COMMIT pipelined, one round trip.
    // Returns the rows it changed (none found: nothing is changed). A
    // failure rolls back.
    long UpdateInOneExchange(const std::string& text, const std::vector<std::optional<std::string>>& values,
                         const std::string& who) const;
    ResultSet Fetch(const std::string& sql, const Parameters& parameters, const std::string& who) const;
    ResultSet QueryOnce(const std::string& sql, const Parameters& parameters, const std::string& who) const;
    // `read`, and once more on a fresh connection if the connection broke.
    template <class Read>
    auto Retried(const Read& read) const;

    std::string conninfo_;
    bool readOnly_;
    mutable std::string name_;
    mutable pg_conn* conn_ = nullptr;
    mutable long long deadlineMs_ = 35000;  // the terminal's limit for one answer
    mutable bool busy_ = false;              // an exchange is being waited for
    mutable bool retrying_ = false;          // inside Retried: a nested read is not tried again
    // The visible tables and views, read once per connection and again when a
    // name is not among them; and what each table looks like.
    mutable std::optional<std::vector<std::string>> tables_;
    mutable std::map<std::string, std::optional<TableShape>> shapes_;
    mutable std::map<unsigned, std::string> tableByOid_;
    mutable std::optional<bool> counters_;  // whether the database has torvinka_changes
    mutable bool prepared_ = false;         // the counter's statement, on this connection
    mutable LoadedTables loaded_;
};

}  // namespace ado::pg
