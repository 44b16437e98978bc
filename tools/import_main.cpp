// torvinka-import: reads a supplier's price list (CSV or XLSX), matches its
// lines to the catalogue's products by name and reports what it would add and
// change; with --apply writes every good line in one transaction.

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "ado/db.h"
#include "ado/providers.h"
#include "tools/command_line.h"
#include "tools/pricelists/catalogue.h"
#include "tools/pricelists/import.h"
#include "tools/pricelists/price_list.h"

namespace {

constexpr const char* kUsage =
    "Использование: torvinka-import [--category НАЗВАНИЕ] [--sheet ЛИСТ] ФАЙЛ\n"
    "Сверяет прайс-лист поставщика (CSV или XLSX) с каталогом и показывает, что он добавит и изменит.\n"
    "Столбцы по заголовкам: Наименование, Цена, Количество, Описание, Категория (см. man torvinka-import).\n"
    "Каталог ищется как в программе: настройки database и catalogue_folder, иначе рабочая папка.\n"
    "  --category НАЗВАНИЕ  все строки — товары этой категории (название в списке, на кнопке или таблица)\n"
    "  --sheet ЛИСТ         лист книги XLSX (по умолчанию первый)\n"
    "  --help               показать эту справку\n"
    "  --version            показать версию\n"
    "Код выхода: 0 — все строки приняты, 1 — есть отклонённые, 2 — ошибка параметров или файла.\n";

int Usage(const std::string& why) {
    std::fprintf(stderr, "torvinka-import: %s\n%s", why.c_str(), kUsage);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (tools::AnswerHelpOrVersion(argc, argv, "torvinka-import", kUsage)) return 0;
    pricelists::ImportOptions options;
    std::string file, category;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg == "--category" || arg == "--sheet") && i + 1 < argc) {
            (arg == "--category" ? category : options.sheet) = argv[++i];
        } else if (arg.rfind("--category=", 0) == 0) {
            category = arg.substr(11);
        } else if (arg.rfind("--sheet=", 0) == 0) {
            options.sheet = arg.substr(8);
        } else if (arg.rfind("--", 0) == 0 && arg != "--") {
            return Usage("неизвестный ключ «" + arg + "»");
        } else if (file.empty()) {
            file = arg == "--" && i + 1 < argc ? argv[++i] : arg;
        } else {
            return Usage("указан лишний файл «" + arg + "»");
        }
    }
    if (file.empty()) return Usage("не указан файл прайс-листа");
    if (!category.empty() && !(options.category = pricelists::FindCategory(category)))
        return Usage("категории «" + category + "» нет; есть " + pricelists::CategoryNames());

    ado::RegisterProviders();
    try {
        const pricelists::ImportResult result = pricelists::Import(file, options, stderr);
        std::fputs(result.report.c_str(), stdout);
        return result.refused ? 1 : 0;
    } catch (const pricelists::EPriceListFile& e) {
        std::fprintf(stderr, "torvinka-import: %s\n", e.what());
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "torvinka-import: %s\n", e.what());
        return 2;
    }
}
