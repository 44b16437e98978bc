// torvinka-export: writes the catalogue (or one category) as a price list:
// CSV for a spreadsheet and for torvinka-import, XLSX, or PDF for printing.

#include <cstdio>
#include <exception>
#include <string>

#include "ado/providers.h"
#include "cli/command_line.h"
#include "pricelists/catalogue.h"
#include "pricelists/export.h"
#include "pricelists/qt/pdf.h"
#include "tools/pricelist_arguments.h"

namespace {

// Settles the category, the output format and the file name from the command line before it
// touches the catalogue, so a mistake in the parameters ends the run with nothing written. Only
// then are the database providers registered, the catalogue opened, its products listed and the
// list handed to the writer. The count printed at the end is that of the same list the writer was
// given.
constexpr const char* kUsage =
    "Использование: torvinka-export [--category НАЗВАНИЕ] [--format csv|xlsx|pdf] ФАЙЛ\n"
    "Записывает прайс-лист каталога (всех категорий или одной) в ФАЙЛ.\n"
    "Формат — по расширению файла (.csv, .xlsx, .pdf) или ключом --format.\n"
    "Каталог ищется как в программе: настройки database и catalogue_folder, иначе рабочая папка.\n"
    "  --category НАЗВАНИЕ  только эта категория (название в списке, на кнопке или таблица)\n"
    "  --format ФОРМАТ      csv, xlsx или pdf\n"
    "  --help               показать эту справку\n"
    "  --version            показать версию\n"
    "Код выхода: 0 — файл записан, 1 — ошибка каталога или записи, 2 — ошибка параметров.\n";

const cli::Command kCommand{"torvinka-export", kUsage};

}  // namespace

int main(int argc, char** argv) {
    const auto args = pricelists::ParseArguments(argc, argv, kCommand, {"--category", "--format"}, {});
    if (args.exitStatus) return *args.exitStatus;
    if (!args.error.empty()) return cli::UsageError(kCommand, args.error);
    const std::string& file = args.file;
    // An explicit --format wins over the file's extension; an empty value counts as none given.
    std::string named = args.values.count("--format") ? args.values.at("--format") : std::string();
    if (named.empty()) {
        const auto dot = file.find_last_of('.');
        named = dot == std::string::npos ? "" : file.substr(dot + 1);
        // A slash after the last dot means the dot belongs to a directory: "shop.d/list" yields
        // "d/list", which is no extension. A name ending in a dot yields an empty one and is
        // refused too.
        if (named.empty() || named.find('/') != std::string::npos)
            return cli::UsageError(kCommand, "по имени «" + file + "» формат не определить: укажите --format csv, xlsx или pdf");
    }
    const auto format = pricelists::FormatNamed(named);
    if (!format) {
        // Lowercased for the message alone, as FormatNamed has already had the name as typed. The
        // cast matters where char is signed: a negative value other than EOF is undefined for
        // tolower.
        for (char& c : named) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return cli::UsageError(kCommand, "формат «" + named + "» не поддерживается: csv, xlsx или pdf");
    }
    const catalogue::Category* only = args.category;

    ado::RegisterProviders();
    try {
        pricelists::Catalogue catalogue(pricelists::FindCatalogue(), false);
        const auto list = catalogue.List(only);
        pricelists::WritePriceList(list, file, *format, pricelists::Today());
        // Reached only when WritePriceList has not thrown, so this line on stdout confirms the
        // export.
        std::printf("«%s»: товаров %zu\n", file.c_str(), list.size());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "torvinka-export: %s\n", e.what());
        return 1;
    }
    return 0;
}
