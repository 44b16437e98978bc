#pragma once
// ADO-style components over SQLite: a connection named by an OLE DB
// connection string, queries with named parameters, and tables.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ado/dataset/db.h"
#include "ado/provider.h"
#include "rtl/strings.h"

namespace ado {

// "key=value;key=value": keys folded to ASCII lower case and trimmed, values
// trimmed and unquoted ('…' or "…", the quote doubled inside stands for
// itself). Raises EDatabaseError for a part without "=" or an unclosed quote.
std::map<std::string, std::string> ParseConnectionString(const std::string& text);

enum class TConnectMode {
    cmUnknown,
    cmRead,
    cmWrite,
    cmReadWrite,
    cmShareDenyRead,
    cmShareDenyWrite,
    cmShareExclusive,
    cmShareDenyNone
};

class TCustomADODataSet;

// A database named by a connection string such as
// "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=варбан.mdb". The Provider part
// picks one of the registered providers (ado/provider.h), which opens the
// database; for the Jet names that is the file provider (ado/sqlite/), which
// recognises the file by its header: a SQLite file is opened read/write
// (cmRead: read-only), a Jet file is read into memory, read-only. There is no
// login (LoginPrompt is kept for layouts only).
class TADOConnection : public rtl::TComponent {
public:
    explicit TADOConnection(rtl::TComponent* owner);
    ~TADOConnection() override;

    const std::string& ConnectionString() const { return connectionString_; }
    // Closes an open connection first.
    void SetConnectionString(const std::string& value);

    bool Connected() const { return database_ != nullptr; }
    // true connects (raises EDatabaseError naming the file and the engine's
    // message); false closes the connection and every data set using it.
    void SetConnected(bool value);
    void Open();
    void Close();

    bool LoginPrompt() const { return loginPrompt_; }
    void SetLoginPrompt(bool value) { loginPrompt_ = value; }
    // Takes effect at the next connect.
    TConnectMode Mode() const { return mode_; }
    void SetMode(TConnectMode value) { mode_ = value; }
    // Used when the connection string names no provider.
    const std::string& Provider() const { return provider_; }
    void SetProvider(const std::string& value) { provider_ = value; }

    // Layout properties: ConnectionString, Connected, LoginPrompt, Mode
    // ("cmReadWrite"…), Provider.
    bool ReadProperty(const std::string& name, const rtl::LayoutValue& value, rtl::LayoutReader& reader) override;
    void Loaded() override;

    // What the program will do with columns of the tables it loads (searched,
    // sorted): handed to the database now if connected, and at every connect.
    void SetColumnUse(ColumnUse use);
    // Whether the program edits the rows it loads (Database::DeclareEditing):
    // handed to the database now if connected, and at every connect. Turned
    // on, the open data sets whose rows the database read without what finds
    // them again are read again, on the same row and in the same order.
    void SetEditing(bool editing);

    // For data sets: the open database, connecting first when not connected.
    ado::Database& Database();
    void AttachDataSet(TCustomADODataSet* dataSet);
    void DetachDataSet(TCustomADODataSet* dataSet);

private:
    std::string connectionString_;
    std::string provider_;
    bool loginPrompt_ = true;
    TConnectMode mode_ = TConnectMode::cmUnknown;
    bool connectWhenLoaded_ = false;
    ColumnUse columnUse_;
    bool editing_ = false;
    std::unique_ptr<ado::Database> database_;
    std::vector<TCustomADODataSet*> dataSets_;
};

// The data sets on a connection. Opening one connects its connection if it is
// not connected yet, so a missing file raises the connection's error.
class TCustomADODataSet : public TDataSet {
public:
    explicit TCustomADODataSet(rtl::TComponent* owner);
    ~TCustomADODataSet() override;

    TADOConnection* Connection() const { return connection_; }
    // Closes the data set first.
    void SetConnection(TADOConnection* connection);

    // Layout properties: Connection (a component name, resolved in Loaded), and
    // those of TDataSet. CursorType is accepted at "ctStatic" alone (see
    // RegisterClasses).
    bool ReadProperty(const std::string& name, const rtl::LayoutValue& value, rtl::LayoutReader& reader) override;
    void Loaded() override;

protected:
    ado::Database& OpenDatabase();
    void WriteRow(const Result& result, const Variant& key, const std::vector<int>& columns,
                  const std::vector<Variant>& values) override;
    // Through the provider's WriteRows, with the condition on the originals.
    Variant WriteChange(const Result& result, const RowChange& change) override;
    std::string DescribeForErrors() const override;

public:
    // The provider's CheckWritable, and its CheckRowsWritable of the rows
    // (read first, when the open deferred them).
    void CheckModifiable() override;

private:
    friend class TADOConnection;  // clears connection_ when it goes first
    TADOConnection* connection_ = nullptr;
    std::string connectionName_;
};

class TParameter {
public:
    explicit TParameter(std::string name) : name_(std::move(name)) {}
    const std::string& Name() const { return name_; }
    const Variant& Value() const { return value_; }
    // Text binds as text, numbers as numbers, Null as NULL.
    void SetValue(const Variant& value) {
        value_ = value;
        assigned_ = true;
    }
    bool Assigned() const { return assigned_; }

private:
    std::string name_;
    Variant value_;
    bool assigned_ = false;
};

// A query's parameters, one per `:name` marker of its text.
class TParameters {
public:
    explicit TParameters(const rtl::TComponent& owner) : owner_(owner) {}
    int Count() const { return static_cast<int>(items_.size()); }
    TParameter* Items(int index) const { return items_.at(static_cast<std::size_t>(index)).get(); }
    // By name regardless of letter case; nullptr when absent.
    TParameter* FindParam(const std::string& name) const;
    // Raises EDatabaseError naming the parameter and the query when absent.
    TParameter* ParamByName(const std::string& name) const;
    // Replaces the parameters by fresh ones (no value) named `names`.
    void Assign(const std::vector<std::string>& names);

private:
    const rtl::TComponent& owner_;
    std::vector<std::unique_ptr<TParameter>> items_;
};

// A query. One that loads a whole table ("Select * FROM t") opens on its first
// row and row count where the provider offers them (Database::PreviewQuery) and
// reads its rows at the first use past the first row.
class TADOQuery : public TCustomADODataSet {
public:
    explicit TADOQuery(rtl::TComponent* owner);

    // Changing the text closes an open query and re-reads its parameters.
    rtl::TStrings& SQL() { return sql_; }
    const rtl::TStrings& SQL() const { return sql_; }
    TParameters& Parameters() { return parameters_; }

    // Layout properties: SQL (a list of lines), and those of TCustomADODataSet.
    bool ReadProperty(const std::string& name, const rtl::LayoutValue& value, rtl::LayoutReader& reader) override;

protected:
    Result Execute() override;
    Result ExecuteDeferred() override;

private:
    ado::Parameters Bound() const;
    rtl::TStrings sql_;
    TParameters parameters_;
};

// A whole table, found by name regardless of letter case. Open checks the
// table and reads its first row; the other rows are read at the first use.
class TADOTable : public TCustomADODataSet {
public:
    explicit TADOTable(rtl::TComponent* owner);

    const std::string& TableName() const { return tableName_; }
    // Closes the table first.
    void SetTableName(const std::string& name);
    // Kept for layouts; with no master fields it filters nothing.
    TDataSource* MasterSource() const { return masterSource_; }
    void SetMasterSource(TDataSource* source) { masterSource_ = source; }

    // Layout properties: TableName, MasterSource (a data source name, resolved
    // in Loaded), and those of TCustomADODataSet.
    bool ReadProperty(const std::string& name, const rtl::LayoutValue& value, rtl::LayoutReader& reader) override;
    void Loaded() override;

protected:
    Result Execute() override;
    Result ExecuteDeferred() override;

private:
    std::string tableName_;
    std::string openedTable_;  // the stored name the open found
    TDataSource* masterSource_ = nullptr;
    std::string masterSourceName_;
};

// Registers TADOConnection, TADOQuery, TADOTable and TDataSource for layouts.
void RegisterClasses();

}  // namespace ado
