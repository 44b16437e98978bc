#pragma once
// The catalogue the price-list commands work on, found as the program finds
// it, read and written through the program's own data layer.

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ado/adodb.h"
#include "pricelists/price_list.h"

namespace pricelists {

// Where the catalogue is: the `database` setting's server, else варбан.mdb in
// the `catalogue_folder` setting's folder, else in the working folder.
struct CatalogueLocation {
    std::string connectionString;  // for ado::TADOConnection
    std::string shown;             // for messages and the report: the file or the server
    std::filesystem::path file;    // empty for a server
};
// Raises EPriceListFile when the file is not there (naming it and the folder)
// or a setting cannot be read.
CatalogueLocation FindCatalogue();

// Whether `file` is a genuine Access (Jet or ACE) database, by its header.
bool IsAccessFile(const std::filesystem::path& file);
// Why an import refuses an Access file, with the command that converts it.
std::string AccessRefusal(const std::filesystem::path& file);

// One product of the catalogue with its category, for an export.
struct Listed {
    const catalogue::Category* category;
    Product product;
};

class Catalogue {
public:
    // Connects (read-only unless `forWriting`); raises ado::EDatabaseError.
    Catalogue(const CatalogueLocation& location, bool forWriting);
    ~Catalogue();

    const CatalogueLocation& Location() const { return location_; }
    ado::Database& Database() { return connection_->Database(); }

    // The category's products as stored now, read once and kept.
    const std::vector<Product>& Products(const catalogue::Category& category);
    // The category's table as Products read it (its columns and key), with
    // no rows: what a write names. Reads the category if Products never has.
    const ado::ResultSet& Shape(const catalogue::Category& category);
    // Forgets what Products read, so the next call reads afresh.
    void Forget() { products_.clear(); }
    // The same, handing what was read to the caller (to let go of it where
    // that costs no wait).
    std::map<const catalogue::Category*, std::vector<Product>> Take() { return std::exchange(products_, {}); }

    // Every product of `only` (all categories when null): categories in the
    // list's order, products in the Russian order of their names.
    std::vector<Listed> List(const catalogue::Category* only);

private:
    std::vector<Product> Read(const catalogue::Category& category, bool ordered);

    CatalogueLocation location_;
    std::unique_ptr<ado::TADOConnection> connection_;
    std::map<const catalogue::Category*, std::vector<Product>> products_;
    std::map<const catalogue::Category*, ado::ResultSet> shapes_;
};

}  // namespace pricelists
