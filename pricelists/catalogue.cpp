/*
 * Finds the catalogue database, connects to it and turns a category's table into Product rows.
 * FindCatalogue settles the location a Catalogue then opens. Read runs the query for both ways in:
 * Products keeps the rows per category, while List reads afresh and sorted, past that cache. Read
 * also records the table's columns and key in shapes_, which Shape hands out and which outlives
 * Forget and Take. Both maps are keyed by a category's address, so callers must pass the same
 * object, not a copy.
 */
#include "pricelists/catalogue.h"

#include <fstream>

#include "ado/sql_scan.h"
#include "ado/text/text.h"
#include "pricelists/in_parts.h"
#include "settings/settings.h"

namespace pricelists {

namespace fs = std::filesystem;

namespace {

// Ignores letter case and gives -1 for a column the result lacks; Read decides which of them it
// can do without.
int ColumnIndex(const ado::ResultSet& r, std::string_view name) {
    const std::string folded = ado::text::FoldCase(name);
    for (std::size_t c = 0; c < r.columns.size(); ++c)
        if (ado::text::FoldCase(r.columns[c]) == folded) return static_cast<int>(c);
    return -1;
}

}  // namespace

CatalogueLocation FindCatalogue() {
    const auto files = settings::ConfigurationFiles();
    CatalogueLocation location;
    try {
        const std::string server = settings::ReadDatabaseSetting(files);
        // A server setting wins over the folder: the folder is then never looked at and
        // location.file stays empty.
        if (!server.empty()) {
            location.connectionString = catalogue::CatalogueConnectionString(server);
            location.shown = "сервер «" + server + "»";
            return location;
        }
        fs::path folder = fs::current_path();
        // A relative folder is resolved against the working directory; an unset or empty setting
        // leaves the working directory itself.
        if (const auto set = settings::FindSetting(files, settings::kCatalogueFolderKey); set && !set->value.empty())
            folder = fs::absolute(fs::path(set->value));
        location.file = folder / std::string(catalogue::kDatabaseFile);
    } catch (const rtl::Exception& e) {
        throw EPriceListFile(e.Message());
    }
    // Passing the error code keeps the check from throwing, so a folder that cannot be examined
    // ends in the same message as a missing file.
    std::error_code ec;
    if (!fs::is_regular_file(location.file, ec))
        throw EPriceListFile("Файл базы данных «" + std::string(catalogue::kDatabaseFile) + "» не найден в папке «" +
                             location.file.parent_path().string() + "» (папку задаёт настройка catalogue_folder в torvinka.conf)");
    location.connectionString = catalogue::CatalogueConnectionString({}, location.file.string());
    location.shown = "файл «" + location.file.string() + "»";
    return location;
}

// The signature is 15 characters from byte 4. A file that cannot be opened or has fewer than 20
// bytes gives a short count, and so false.
bool IsAccessFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    char header[20] = {};
    in.read(header, sizeof header);
    const std::string_view h(header + 4, 15);
    return in.gcount() == sizeof header && (h == "Standard Jet DB" || h == "Standard ACE DB");
}

// For base.mdb the command writes base.db and, only if that succeeds, moves it over base.mdb, so
// the catalogue keeps the name FindCatalogue looks for.
std::string AccessRefusal(const fs::path& file) {
    const fs::path converted = fs::path(file).replace_extension(".db");
    return "Файл «" + file.string() + "» — база Access: программа её только читает, и импорт в неё не пишет.\n"
           "Переведите базу в формат программы и поставьте новый файл на её место:\n"
           "  torvinka-mdb-to-sqlite '" + file.string() + "' '" + converted.string() + "' && mv '" +
           converted.string() + "' '" + file.string() + "'\n"
           "(сохраните сначала копию исходного файла).";
}

Catalogue::Catalogue(const CatalogueLocation& location, bool forWriting)
    : location_(location), connection_(std::make_unique<ado::TADOConnection>(nullptr)) {
    // Everything the connection depends on is set before SetConnected, the step that opens it.
    connection_->SetLoginPrompt(false);
    connection_->SetMode(forWriting ? ado::TConnectMode::cmReadWrite : ado::TConnectMode::cmRead);
    connection_->SetConnectionString(location.connectionString);
    connection_->SetConnected(true);
}

Catalogue::~Catalogue() = default;

std::vector<Product> Catalogue::Read(const catalogue::Category& category, bool ordered) {
    const std::string table = std::string(category.table);
    const ado::ResultSet r = Database().Query(
        "SELECT * FROM " + ado::sql::QuoteIdentifier(table) +
            (ordered ? " ORDER BY " + ado::sql::QuoteIdentifier(std::string(catalogue::kNameColumn)) : std::string()),
        {}, "прайс-лист");
    const int name = ColumnIndex(r, catalogue::kNameColumn), price = ColumnIndex(r, catalogue::kPriceColumn),
              quantity = ColumnIndex(r, catalogue::kQuantityColumn),
              description = ColumnIndex(r, catalogue::kDescriptionColumn);
    // Only the name is required. Without a price, quantity or description column, that field keeps
    // its default in the products read.
    if (name < 0)
        throw ado::EDatabaseError("В таблице «" + table + "» (" + location_.shown + ") нет поля «" +
                                  std::string(catalogue::kNameColumn) + "»");
    // Replaced at every read, sorted or not, and filled field by field so that the rows are not
    // kept a second time.
    ado::ResultSet& shape = shapes_[&category];
    shape.columns = r.columns;
    shape.declaredTypes = r.declaredTypes;
    shape.table = r.table;
    shape.originColumns = r.originColumns;
    shape.keyColumn = r.keyColumn;
    // Copied out of the result in parts on threads: a category of a hundred
    // thousand products is as many names and descriptions.
    std::vector<Product> products(static_cast<std::size_t>(r.RowCount()));
    // The vector already has its full size and a part writes only the indexes from begin up to
    // end, so the threads share no element. Appending here instead would move the storage under
    // them.
    InParts(products.size(), [&](std::size_t, std::size_t begin, std::size_t end) {
        for (std::size_t n = begin; n < end; ++n) {
            const int row = static_cast<int>(n);
            Product& p = products[n];
            if (r.keyColumn >= 0) p.key = r.At(row, r.keyColumn);
            p.name = r.At(row, name).ToString();
            if (price >= 0) p.price = r.At(row, price);
            if (quantity >= 0) p.quantity = r.At(row, quantity);
            if (description >= 0) p.description = r.At(row, description);
        }
    });
    return products;
}

// The reference stays good while other categories are read, since map entries do not move, but not
// after Forget.
const std::vector<Product>& Catalogue::Products(const catalogue::Category& category) {
    auto it = products_.find(&category);
    if (it == products_.end()) it = products_.emplace(&category, Read(category, false)).first;
    return it->second;
}

const ado::ResultSet& Catalogue::Shape(const catalogue::Category& category) {
    // Called for its side effect: Read, under Products, fills shapes_. If the read throws, the
    // lookup below is not reached.
    if (!shapes_.count(&category)) Products(category);
    return shapes_.at(&category);
}

std::vector<Listed> Catalogue::List(const catalogue::Category* only) {
    std::vector<Listed> list;
    for (const catalogue::Category& c : catalogue::kCategories) {
        // Compared by address, so a copy of a category would match nothing and give an empty list.
        if (only && only != &c) continue;
        for (Product& p : Read(c, true)) list.push_back({&c, std::move(p)});
    }
    return list;
}

}  // namespace pricelists
