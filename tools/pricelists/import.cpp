#include "tools/pricelists/import.h"

#include "tools/pricelists/catalogue.h"

namespace pricelists {

namespace {

// Lists longer than this report their progress.
constexpr std::size_t kProgressLines = 5000;

}  // namespace

ImportResult Import(const std::string& file, const ImportOptions& options, std::FILE* progress) {
    const Sheet sheet = ReadSheet(file, options.sheet);
    const bool loud = progress && sheet.lines.size() > kProgressLines;
    if (loud) std::fprintf(progress, "torvinka-import: прочитано строк: %zu; сверяю с каталогом…\n", sheet.lines.size());
    const CatalogueLocation location = FindCatalogue();
    if (!location.file.empty() && IsAccessFile(location.file)) throw EPriceListFile(AccessRefusal(location.file));
    Catalogue catalogue(location, options.apply);
    ImportResult result;
    result.plan = MakePlan(sheet, file, {options.category},
                           [&](const catalogue::Category& c) -> const std::vector<Product>& { return catalogue.Products(c); });
    result.report = Report(result.plan);
    result.report += "Каталог: " + location.shown + ".\n";
    result.report += "Пробный прогон: ничего не записано. Чтобы записать, запустите с ключом --apply.\n";
    result.refused = result.plan.Count(Action::Kind::Refused) > 0;
    return result;
}

}  // namespace pricelists
