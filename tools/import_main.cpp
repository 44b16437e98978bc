// torvinka-import: reads a supplier's price list (CSV or XLSX), matches its
// lines to the catalogue's products by name and reports what it would add and
// change; with --apply writes every good line in one transaction.

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "ado/dataset/db.h"
#include "ado/providers.h"
#include "cli/command_line.h"
#include "pricelists/catalogue.h"
#include "pricelists/import.h"
#include "pricelists/price_list.h"
#include "tools/pricelist_arguments.h"

namespace {

// Runs one price list through a single Import object: built from the file and the options, applied
// if asked, then questioned for its report and for whether it refused anything. The report and the
// exit status are produced the same way with or without --apply, so a trial run can be judged by a
// script just like a real one. Any exception skips the report and ends in status 2.
constexpr const char* kUsage =
    "Использование: torvinka-import [--category НАЗВАНИЕ] [--sheet ЛИСТ] [--apply [--strict]] ФАЙЛ\n"
    "Сверяет прайс-лист поставщика (CSV или XLSX) с каталогом и показывает, что он добавит и изменит.\n"
    "Столбцы по заголовкам: Наименование, Цена, Количество, Описание, Категория (см. man torvinka-import).\n"
    "Каталог ищется как в программе: настройки database и catalogue_folder, иначе рабочая папка.\n"
    "  --category НАЗВАНИЕ  все строки — товары этой категории (название в списке, на кнопке или таблица)\n"
    "  --sheet ЛИСТ         лист книги XLSX (по умолчанию первый)\n"
    "  --apply              записать все правильные строки одной транзакцией\n"
    "  --strict             с --apply: при любой отклонённой строке не записывать ничего\n"
    "  --help               показать эту справку\n"
    "  --version            показать версию\n"
    "Код выхода: 0 — все строки приняты, 1 — есть отклонённые, 2 — ошибка параметров или файла.\n";

const cli::Command kCommand{"torvinka-import", kUsage};

}  // namespace

int main(int argc, char** argv) {
    const auto args = pricelists::ParseArguments(argc, argv, kCommand, {"--category", "--sheet"}, {"--apply", "--strict"});
    if (args.exitStatus) return *args.exitStatus;
    if (!args.error.empty()) return cli::UsageError(kCommand, args.error);
    // Without --apply nothing would be written for --strict to hold back, so the pair is checked
    // here, before the price list is opened.
    if (args.flags.count("--strict") && !args.flags.count("--apply"))
        return cli::UsageError(kCommand, "--strict действует только вместе с --apply");
    pricelists::ImportOptions options;
    options.category = args.category;
    // Set only when given, so that otherwise the default of ImportOptions stands.
    if (args.values.count("--sheet")) options.sheet = args.values.at("--sheet");
    options.strict = args.flags.count("--strict") > 0;
    const std::string& file = args.file;

    ado::RegisterProviders();
    try {
        pricelists::Import import(file, options, stderr);
        // Apply comes before Report and Refused, so both are asked after the writing has been
        // done, and an exception from it leaves stdout without a report.
        if (args.flags.count("--apply")) import.Apply();
        std::fputs(import.Report().c_str(), stdout);
        return import.Refused() ? 1 : 0;
    } catch (const pricelists::EPriceListFile& e) {
        std::fprintf(stderr, "torvinka-import: %s\n", e.what());
        // Status 1 is taken by refused lines, so failures share 2 with parameter errors, unlike
        // torvinka-export, which returns 1 for them.
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "torvinka-import: %s\n", e.what());
        return 2;
    }
}
