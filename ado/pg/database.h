#pragma once
// A PostgreSQL database behind the data layer: one connection to the server,
// made again at the next action after it broke; queries translated
// (ado/pg/translate.h), run with their values bound and loaded whole.
// Every statement but an edited row's runs read-only.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ado/pg/translate.h"
#include "ado/provider.h"

struct pg_conn;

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
    // (statement_timeout). Raises EDatabaseError.
    static std::unique_ptr<Database> Open(const std::string& conninfo, bool readOnly);
    ~Database() override;

    const std::string& Name() const override { return name_; }
    bool ReadOnly() const override { return readOnly_; }
    std::optional<std::string> FindTable(const std::string& name) const override;
    ResultSet Query(const std::string& sql, const Parameters& parameters, const std::string& who) const override;
    // In one BEGIN READ WRITE … COMMIT; a role that may not write gets a
    // message saying so and what to do.
    std::vector<rtl::Variant> WriteRows(const ResultSet& result, const std::vector<RowChange>& changes,
                                        const std::string& who) const override;
    void CheckWritable(const std::string& who) const override;

    // Runs statements that return no rows, in one transaction that may write:
    // for the tool that moves a catalogue onto the server. `values` bind $1..
    // of each statement in turn.
    void Write(const std::vector<std::pair<std::string, std::vector<std::optional<std::string>>>>& statements) const;

private:
    Database(std::string conninfo, bool readOnly) : conninfo_(std::move(conninfo)), readOnly_(readOnly) {}
    // The live connection, made (again) if there is none or it broke.
    pg_conn* Connection() const;
    void Connect() const;
    void Forget() const;  // what was read of the schema
    const TableShape* Shape(const std::string& stored) const;

    std::string conninfo_;
    bool readOnly_;
    mutable std::string name_;
    mutable pg_conn* conn_ = nullptr;
    // The visible tables and views, read once per connection and again when a
    // name is not among them; and what each table looks like.
    mutable std::optional<std::vector<std::string>> tables_;
    mutable std::map<std::string, std::optional<TableShape>> shapes_;
    mutable std::map<unsigned, std::string> tableByOid_;
};

}  // namespace ado::pg
