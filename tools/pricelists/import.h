#pragma once
// An import run as the command makes it: read the file, find the catalogue,
// plan, and (with apply) write.

#include <cstdio>
#include <string>

#include "tools/pricelists/price_list.h"

namespace pricelists {

struct ImportOptions {
    const catalogue::Category* category = nullptr;
    std::string sheet;
    bool apply = false;
    bool strict = false;
};

struct ImportResult {
    Plan plan;
    std::string report;
    bool refused = false;  // some line was refused (the exit code 1)
};

// Reads `file`, plans against the catalogue FindCatalogue() names, and with
// options.apply writes the plan. Progress lines go to `progress` (may be
// null) for lists of more than a few thousand lines. Raises EPriceListFile
// for the file, an Access catalogue, or a missing catalogue; the data layer's
// errors as they come.
ImportResult Import(const std::string& file, const ImportOptions& options, std::FILE* progress);

}  // namespace pricelists
