// torvinka-make-catalogue DIR [--benchmark] [--products=N] [--force]: writes a sample shop
// catalogue (DIR/варбан.mdb and DIR/photo/) for the program to open.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "tools/catalogue_maker.h"
#include "cli/command_line.h"

namespace {

constexpr const char* kUsage =
    "Использование: torvinka-make-catalogue КАТАЛОГ [--benchmark] [--products=N] [--force]\n"
    "Записывает КАТАЛОГ/варбан.mdb и рисунки товаров в КАТАЛОГ/photo.\n"
    "  --benchmark  большой каталог для замеров: 100 000 товаров в «Акустике», по 10 000 в остальных\n"
    "  --products=N большой каталог с N товарами в «Акустике»\n"
    "  --force      заменить существующий файл базы данных\n"
    "  --help       показать эту справку\n"
    "  --version    показать версию\n";

}  // namespace

int main(int argc, char** argv) {
    if (cli::AnswerHelpOrVersion(argc, argv, "torvinka-make-catalogue", kUsage)) return 0;
    std::string dir;
    tools::CatalogueOptions options;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--benchmark") == 0) {
            options.benchmark = true;
        } else if (std::strncmp(argv[i], "--products=", 11) == 0 && std::atoi(argv[i] + 11) > 0) {
            options.benchmark = true;
            options.benchmarkProducts = std::atoi(argv[i] + 11);
        } else if (std::strcmp(argv[i], "--force") == 0) {
            options.force = true;
        } else if (argv[i][0] != '-' && dir.empty()) {
            dir = argv[i];
        } else {
            dir.clear();
            break;
        }
    }
    if (dir.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    try {
        tools::MakeCatalogue(dir, options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "torvinka-make-catalogue: %s\n", e.what());
        return 1;
    }
    return 0;
}
