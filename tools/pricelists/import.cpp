/*
 * Builds a plan for one price list: the sheet is read first, then the catalogue is located and
 * opened, and MakePlan compares the two. The plan and the open catalogue stay in the object, from
 * which Report() composes its text.
 */
#include "tools/pricelists/import.h"

#include "tools/pricelists/catalogue.h"

namespace pricelists {

namespace {

// Lists longer than this report their progress.
constexpr std::size_t kProgressLines = 5000;

}  // namespace

Import::Import(const std::string& file, const ImportOptions& options, std::FILE* progress)
    : options_(options), progress_(progress) {
    const Sheet sheet = ReadSheet(file, options.sheet);
    // A null progress_ silences the messages, so a list of exactly 5000 lines reports nothing.
    if (progress_ && sheet.lines.size() <= kProgressLines) progress_ = nullptr;
    if (progress_) std::fprintf(progress_, "torvinka-import: прочитано строк: %zu; сверяю с каталогом…\n", sheet.lines.size());
    const CatalogueLocation location = FindCatalogue();
    if (!location.file.empty() && IsAccessFile(location.file)) throw EPriceListFile(AccessRefusal(location.file));
    catalogue_ = std::make_unique<Catalogue>(location, true);
    // Products are handed over by reference and only for the categories MakePlan asks for.
    plan_ = MakePlan(sheet, file, {options.category},
                     [&](const catalogue::Category& c) -> const std::vector<Product>& { return catalogue_->Products(c); });
    outcome_ = "Пробный прогон: ничего не записано. Чтобы записать, запустите с ключом --apply.\n";
}

// Defined here, where Catalogue is a complete type, as destroying catalogue_ requires.
Import::~Import() = default;

std::string Import::Report() const {
    return pricelists::Report(plan_) + "Каталог: " + catalogue_->Location().shown + ".\n" + outcome_;
}

}  // namespace pricelists
