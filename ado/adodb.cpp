/*
 * Opens databases for ADO-style components and routes the reads and writes of their data sets to
 * them. A connection parses its string, picks a provider by name and holds the database it gets;
 * queries and tables ask for that database when they open, so the first of them connects.
 * Connection and data sets keep plain pointers to one another, and whichever is destroyed first
 * clears the other's. An open may yield just a first row, with the whole result fetched later
 * through ExecuteDeferred. While a layout loads, names of other components are kept as text and
 * looked up in Loaded.
 */
#include "ado/adodb.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include "ado/sql_scan.h"
#include "ado/text/text.h"
#include "rtl/textutils.h"

namespace ado {

namespace {

using rtl::AsciiLower;
// ReadProperty compares the layout's text with these names exactly, letter case included: "cmRead"
// is found, "cmread" is refused.
constexpr std::array<std::pair<const char*, TConnectMode>, 8> kModes{{
    {"cmUnknown", TConnectMode::cmUnknown},
    {"cmRead", TConnectMode::cmRead},
    {"cmWrite", TConnectMode::cmWrite},
    {"cmReadWrite", TConnectMode::cmReadWrite},
    {"cmShareDenyRead", TConnectMode::cmShareDenyRead},
    {"cmShareDenyWrite", TConnectMode::cmShareDenyWrite},
    {"cmShareExclusive", TConnectMode::cmShareExclusive},
    {"cmShareDenyNone", TConnectMode::cmShareDenyNone},
}};

// Looks the name up among the components of the same owner. An empty name means the property is
// not set and gives nullptr. A name that finds nothing, or finds a component of another class,
// raises, and so does a non-empty name on a component without an owner.
template <class T>
T* ResolveComponent(const rtl::TComponent& self, const std::string& name, const char* property) {
    if (name.empty()) return nullptr;
    // dynamic_cast of a null pointer is null too, so a missing component and one of the wrong type
    // end in the same error.
    auto* found = dynamic_cast<T*>(self.Owner() ? self.Owner()->FindComponent(name) : nullptr);
    if (!found)
        throw rtl::EComponentError("Компонент «" + self.Name() + "»: «" + name + "» из свойства " + property +
                                   " не найден в окне или не подходит");
    return found;
}

}  // namespace

// Walks the text one part at a time, with i at the start of the current part. A value may itself
// contain "=", because a part is split at its first one.
std::map<std::string, std::string> ParseConnectionString(const std::string& text) {
    std::map<std::string, std::string> parts;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t equals = text.find('=', i);
        const std::size_t semicolon = text.find(';', i);
        // When the next ";" comes before the next "=", the current part has no "=" of its own. In
        // "a=b;;c=d" the second pass starts at 4 with the semicolon at 4 and the "=" at 6: the
        // part is empty, and i moves to 5, where "c" begins.
        if (equals == std::string::npos || (semicolon != std::string::npos && semicolon < equals)) {
            // Allow empty parts ("a=b;;c=d", a trailing ";"), nothing else.
            const std::string stray = rtl::Trim(std::string_view(text).substr(i, semicolon == std::string::npos ? std::string::npos : semicolon - i));
            if (!stray.empty())
                throw EDatabaseError("Неверная строка подключения «" + text + "»: в части «" + stray + "» нет знака «=»");
            i = semicolon == std::string::npos ? text.size() : semicolon + 1;
            continue;
        }
        const std::string key = AsciiLower(rtl::Trim(std::string_view(text).substr(i, equals - i)));
        std::size_t j = equals + 1;
        while (j < text.size() && (text[j] == ' ' || text[j] == '\t')) ++j;
        std::string value;
        // A quoted value is copied character by character, so it may hold semicolons and outer
        // blanks that the unquoted branch would cut off.
        if (j < text.size() && (text[j] == '"' || text[j] == '\'')) {
            const char quote = text[j++];
            for (;; ++j) {
                if (j >= text.size())
                    throw EDatabaseError("Неверная строка подключения «" + text + "»: не закрыта кавычка у «" + key + "»");
                if (text[j] == quote) {
                    // Two quotes in a row stand for one: "x""y" in double quotes gives x"y. The
                    // extra ++j skips the second quote, which would otherwise be taken for the
                    // closing one.
                    if (j + 1 < text.size() && text[j + 1] == quote) {
                        value += quote;
                        ++j;
                        continue;
                    }
                    break;
                }
                value += text[j];
            }
            // Here j stands on the closing quote, so this search cannot stop at a semicolon inside
            // the value.
            const std::size_t end = text.find(';', j);
            i = end == std::string::npos ? text.size() : end + 1;
        } else {
            const std::size_t end = text.find(';', j);
            value = rtl::Trim(std::string_view(text).substr(j, end == std::string::npos ? std::string::npos : end - j));
            i = end == std::string::npos ? text.size() : end + 1;
        }
        // A key given twice keeps its last value.
        parts[key] = value;
    }
    return parts;
}

TADOConnection::TADOConnection(rtl::TComponent* owner) : TComponent(owner) {}

TADOConnection::~TADOConnection() {
    // The data sets keep their loaded rows but lose the connection; no
    // notification goes out, as their controls may already be gone.
    for (TCustomADODataSet* dataSet : dataSets_) dataSet->connection_ = nullptr;
}

// An equal string returns before Close, so setting the same text again leaves the connection and
// its data sets open.
void TADOConnection::SetConnectionString(const std::string& value) {
    if (value == connectionString_) return;
    Close();
    connectionString_ = value;
}

void TADOConnection::SetConnected(bool value) { value ? Open() : Close(); }

// Does nothing when already connected. database_ is assigned after the provider has opened the
// database, so an error in the string, an unknown provider or a failed open leaves the connection
// closed.
void TADOConnection::Open() {
    if (Connected()) return;
    const std::string who = Name().empty() ? std::string("TADOConnection") : Name();
    if (rtl::Trim(connectionString_).empty())
        throw EDatabaseError("Не задана строка подключения к базе данных (подключение «" + who + "»)");
    const auto parts = ParseConnectionString(connectionString_);
    // The string's own Provider wins over the property. The lookup can use lower case because
    // ParseConnectionString folds the keys. An empty "Provider=" part still counts as given: it
    // raises below and does not fall back to provider_.
    const auto provider = parts.count("provider") ? parts.at("provider") : provider_;
    if (provider.empty())
        throw EDatabaseError("В строке подключения «" + connectionString_ + "» не указан поставщик данных (Provider)");
    const ProviderOpen* open = FindProvider(provider);
    if (!open) {
        std::string known;
        for (const std::string& name : ProviderNames()) known += (known.empty() ? "" : ", ") + name;
        throw EDatabaseError("Неизвестный поставщик данных «" + provider + "» в строке подключения «" +
                             connectionString_ + "»: " +
                             (known.empty() ? std::string("в программе не подключён ни один поставщик")
                                            : "поддерживается " + known));
    }
    // The last field is true for cmRead alone; the other modes, the share modes among them, all
    // pass false here.
    database_ = (*open)(ConnectRequest{connectionString_, parts, mode_ == TConnectMode::cmRead});
    // Each connect gets a new database object, so the declarations kept in the connection are
    // handed over again before a data set can read from it.
    database_->DeclareColumnUse(columnUse_);
    database_->DeclareEditing(editing_);
}

void TADOConnection::SetColumnUse(ColumnUse use) {
    columnUse_ = std::move(use);
    if (database_) database_->DeclareColumnUse(columnUse_);
}

// Remembers the choice for later connects. The reload below runs only when the database is open
// and DeclareEditing returns true.
void TADOConnection::SetEditing(bool editing) {
    editing_ = editing;
    if (!database_ || !database_->DeclareEditing(editing_)) return;
    // The loop runs over a copy, since closing and opening notify controls and handlers, which may
    // attach or detach data sets meanwhile.
    for (TCustomADODataSet* dataSet : std::vector(dataSets_)) {
        // Left alone are closed data sets, those in the middle of an edit, which Close would
        // discard, those whose rows can already be found again by key, and results that belong to
        // no table.
        if (!dataSet->Active() || dataSet->State() == TDataSetState::dsEdit || dataSet->Keyed() ||
            dataSet->ResultTable().empty())
            continue;
        // Position and order are read before Close, which resets both. The sort goes back first,
        // because a row number counts displayed rows and means the same row only in the same
        // order. A number past the new row count is not restored.
        const int row = dataSet->RecNo();
        const std::string sort = dataSet->Sort();
        dataSet->Close();
        dataSet->Open();
        if (!sort.empty()) dataSet->SetSort(sort);
        if (row > 0 && row < dataSet->RecordCount()) dataSet->SetRecNo(row);
    }
}

// The data sets close while the database still exists, and only then is it released. They stay
// attached, so they can be opened again on the next connect.
void TADOConnection::Close() {
    if (!Connected()) return;
    for (TCustomADODataSet* dataSet : std::vector(dataSets_)) dataSet->Close();
    database_.reset();
}

// Either returns an open database or lets the exception from Open through, so database_ is not
// null at the return.
ado::Database& TADOConnection::Database() {
    Open();
    return *database_;
}

// A data set is listed once however often it is attached, so Close and SetEditing visit it once.
void TADOConnection::AttachDataSet(TCustomADODataSet* dataSet) {
    if (std::find(dataSets_.begin(), dataSets_.end(), dataSet) == dataSets_.end()) dataSets_.push_back(dataSet);
}

void TADOConnection::DetachDataSet(TCustomADODataSet* dataSet) { std::erase(dataSets_, dataSet); }

bool TADOConnection::ReadProperty(const std::string& name, const rtl::LayoutValue& value, rtl::LayoutReader& reader) {
    if (name == "ConnectionString") {
        SetConnectionString(rtl::LayoutString(value, reader, Name(), name));
    } else if (name == "Connected") {
        // Only remembered here: connecting at once could miss a ConnectionString, Provider or Mode
        // that the layout gives further down. Loaded does the connecting.
        connectWhenLoaded_ = rtl::LayoutBool(value, reader, Name(), name);
    } else if (name == "LoginPrompt") {
        loginPrompt_ = rtl::LayoutBool(value, reader, Name(), name);
    } else if (name == "Provider") {
        provider_ = rtl::LayoutString(value, reader, Name(), name);
    } else if (name == "Mode") {
        const std::string text = rtl::LayoutString(value, reader, Name(), name);
        auto it = std::find_if(kModes.begin(), kModes.end(), [&](const auto& m) { return text == m.first; });
        if (it == kModes.end()) reader.Fail(Name(), "неизвестный режим «" + text + "» в свойстве Mode");
        mode_ = it->second;
    } else {
        return TComponent::ReadProperty(name, value, reader);
    }
    return true;
}

void TADOConnection::Loaded() {
    if (connectWhenLoaded_) Open();
}

TCustomADODataSet::TCustomADODataSet(rtl::TComponent* owner) : TDataSet(owner) {}

// If the connection was destroyed first, its destructor has already set connection_ to null, so
// the two may go in either order.
TCustomADODataSet::~TCustomADODataSet() {
    if (connection_) connection_->DetachDataSet(this);
}

// The data set closes while it is still linked to the old connection. It does not reopen on the
// new one by itself.
void TCustomADODataSet::SetConnection(TADOConnection* connection) {
    if (connection == connection_) return;
    Close();
    if (connection_) connection_->DetachDataSet(this);
    connection_ = connection;
    if (connection_) connection_->AttachDataSet(this);
}

bool TCustomADODataSet::ReadProperty(const std::string& name, const rtl::LayoutValue& value, rtl::LayoutReader& reader) {
    if (name == "Connection") {
        connectionName_ = rtl::LayoutString(value, reader, Name(), name);
        return true;
    }
    return TDataSet::ReadProperty(name, value, reader);
}

// The connection has to be set before TDataSet::Loaded, which opens the data set when the layout
// says Active; the other way round that open would find no connection.
void TCustomADODataSet::Loaded() {
    if (!connectionName_.empty()) SetConnection(ResolveComponent<TADOConnection>(*this, connectionName_, "Connection"));
    TDataSet::Loaded();
}

ado::Database& TCustomADODataSet::OpenDatabase() {
    if (!connection_) throw EDatabaseError("У набора данных «" + DescribeForErrors() + "» не задано подключение (Connection)");
    return connection_->Database();
}

void TCustomADODataSet::WriteRow(const Result& result, const Variant& key, const std::vector<int>& columns,
                                 const std::vector<Variant>& values) {
    OpenDatabase().WriteRow(result, key, columns, values, DescribeForErrors());
}

// Replaces the base version, which refuses inserts and passes no originals on. One change goes in
// as a list of one, and its single answer is taken from the front.
Variant TCustomADODataSet::WriteChange(const Result& result, const RowChange& change) {
    return OpenDatabase().WriteRows(result, {change}, DescribeForErrors()).front();
}

// Asks about the database first, which needs no rows, and about the rows only when the data set is
// open.
void TCustomADODataSet::CheckModifiable() {
    const ado::Database& database = OpenDatabase();
    database.CheckWritable(DescribeForErrors());
    if (!Active()) return;
    FetchRows();  // what an open previewed tells nothing of how its rows are written
    // Active is asked again because fetching the rows can announce a changed result, and a handler
    // called then may close the data set.
    if (Active()) database.CheckRowsWritable(OpenResult(), DescribeForErrors());
}

std::string TCustomADODataSet::DescribeForErrors() const { return Name().empty() ? std::string("без имени") : Name(); }

// Names match exactly or after case folding, and the first match in list order is returned.
TParameter* TParameters::FindParam(const std::string& name) const {
    const std::string folded = text::FoldCase(name);
    for (const auto& p : items_)
        if (p->Name() == name || text::FoldCase(p->Name()) == folded) return p.get();
    return nullptr;
}

TParameter* TParameters::ParamByName(const std::string& name) const {
    if (TParameter* p = FindParam(name)) return p;
    throw EDatabaseError("Параметр «" + name + "» не найден в запросе «" + owner_.Name() + "»");
}

// The list is emptied first, so FindParam sees only names added by this call: ":id" followed by
// ":ID" makes one parameter, spelled "id". Pointers to the former parameters are no longer valid
// afterwards.
void TParameters::Assign(const std::vector<std::string>& names) {
    items_.clear();
    for (const auto& name : names)
        if (!FindParam(name)) items_.push_back(std::make_unique<TParameter>(name));
}

TADOQuery::TADOQuery(rtl::TComponent* owner) : TCustomADODataSet(owner), parameters_(*this) {
    // Every change of the text rebuilds the parameters without values, even those whose names stay
    // the same, so values have to be set after the text.
    sql_.OnChange = [this] {
        Close();
        parameters_.Assign(sql::ParameterNames(sql_.Text()));
    };
}

bool TADOQuery::ReadProperty(const std::string& name, const rtl::LayoutValue& value, rtl::LayoutReader& reader) {
    if (name == "SQL") {
        if (!value.is_array()) reader.Fail(Name(), "свойство «SQL» должно быть списком строк");
        std::vector<std::string> lines;
        for (const auto& line : value) lines.push_back(rtl::LayoutString(line, reader, Name(), name));
        // The lines are collected first and stored by one call, so a line that is not a string
        // fails before the old text is touched.
        sql_.Assign(std::move(lines));
        return true;
    }
    return TCustomADODataSet::ReadProperty(name, value, reader);
}

// A parameter that was never given a value is left out, which differs from one set to Null: that
// one is passed on.
ado::Parameters TADOQuery::Bound() const {
    ado::Parameters bound;
    for (int i = 0; i < parameters_.Count(); ++i) {
        const TParameter* p = parameters_.Items(i);
        if (p->Assigned()) bound.emplace_back(p->Name(), p->Value());
    }
    return bound;
}

// DeferRows has to be called from within Execute, because TDataSet::Open clears the deferred state
// just before the call and reads it just after. When the database offers no preview, the query
// runs in full and nothing is deferred.
TADOQuery::Result TADOQuery::Execute() {
    ado::Database& database = OpenDatabase();
    // A whole table opens on its first row and count; the rows are read when
    // something reads past the first one.
    if (auto preview = database.PreviewQuery(sql_.Text(), Bound(), DescribeForErrors())) {
        DeferRows(preview->rows);
        return std::move(preview->first);
    }
    return database.Query(sql_.Text(), Bound(), DescribeForErrors());
}

// Goes straight to Query: the inherited version would call Execute again and could get the one-row
// preview a second time.
TADOQuery::Result TADOQuery::ExecuteDeferred() { return OpenDatabase().Query(sql_.Text(), Bound(), DescribeForErrors()); }

TADOTable::TADOTable(rtl::TComponent* owner) : TCustomADODataSet(owner) {}

void TADOTable::SetTableName(const std::string& name) {
    if (name == tableName_) return;
    Close();
    tableName_ = name;
}

bool TADOTable::ReadProperty(const std::string& name, const rtl::LayoutValue& value, rtl::LayoutReader& reader) {
    if (name == "TableName") {
        SetTableName(rtl::LayoutString(value, reader, Name(), name));
        return true;
    }
    if (name == "MasterSource") {
        masterSourceName_ = rtl::LayoutString(value, reader, Name(), name);
        return true;
    }
    return TCustomADODataSet::ReadProperty(name, value, reader);
}

// The base call comes last because it may open the table.
void TADOTable::Loaded() {
    if (!masterSourceName_.empty()) masterSource_ = ResolveComponent<TDataSource>(*this, masterSourceName_, "MasterSource");
    TCustomADODataSet::Loaded();
}

TADOTable::Result TADOTable::Execute() {
    if (tableName_.empty()) throw EDatabaseError("У таблицы «" + DescribeForErrors() + "» не задано имя (TableName)");
    ado::Database& database = OpenDatabase();
    // A name that FindTable does not know is passed on as typed, so the failure comes from
    // FirstRow.
    const std::string table = database.FindTable(tableName_).value_or(tableName_);
    // The open prepares the table and reads one row (a missing or unreadable
    // table fails here, at once); the rows are read when something reads one.
    openedTable_ = table;
    // No count is given, so the first call of RecordCount or IsEmpty reads the whole table.
    DeferRows();
    return database.FirstRow(table, DescribeForErrors());
}

// Reads the table that the open settled on, by its stored name. Quoting lets the name contain
// blanks or be an SQL keyword.
TADOTable::Result TADOTable::ExecuteDeferred() {
    return OpenDatabase().Query("SELECT * FROM " + sql::QuoteIdentifier(openedTable_), {}, DescribeForErrors());
}

void RegisterClasses() {
    rtl::RegisterComponentClass<TADOConnection>("TADOConnection");
    rtl::RegisterComponentClass<TADOQuery>("TADOQuery");
    rtl::RegisterComponentClass<TADOTable>("TADOTable");
    RegisterDataSetClasses();
    // Every data set holds its whole result on the client: a static cursor is
    // the only kind there is, and the layout reader refuses any other.
    rtl::RegisterFixedProperty<TCustomADODataSet>("CursorType", {"ctStatic"});
}

}  // namespace ado
