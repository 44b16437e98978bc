// torvinka-make-catalogue DIR [--benchmark] [--products=N] [--force]: writes a sample shop
// catalogue (DIR/варбан.mdb and DIR/photo/) for the program to open.

#include <charconv>
#include <cstdio>
#include <exception>
#include <string>
#include <system_error>

#include "tools/catalogue_maker.h"
#include "cli/command_line.h"

namespace {

// Checks the command line and fills a CatalogueOptions from it, then leaves all the writing to
// MakeCatalogue. Parameter mistakes are reported through UsageError before that call, so they
// leave the disk untouched; what MakeCatalogue throws is printed to stderr and gives status 1.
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
    const cli::Command command{"torvinka-make-catalogue", kUsage};
    // The true marks products as an option that carries a value, read below with Value; the other
    // two are only tested with Has.
    const cli::Parsed parsed = cli::Parse(argc, argv, command, {{"benchmark"}, {"products", true}, {"force"}});
    if (parsed.exitStatus) return *parsed.exitStatus;
    const cli::Arguments& arguments = parsed.arguments;
    if (arguments.operands.size() != 1)
        return cli::UsageError(command, arguments.operands.empty() ? "не указан КАТАЛОГ" : "указано больше одного КАТАЛОГА");
    const std::string dir = arguments.operands[0];
    tools::CatalogueOptions options;
    options.benchmark = arguments.Has("benchmark");
    options.force = arguments.Has("force");
    if (const auto products = arguments.Value("products")) {
        int count = 0;
        const auto [end, error] = std::from_chars(products->data(), products->data() + products->size(), count);
        // from_chars stops at the first character that is not a digit, so "12abc" gives 12 without
        // an error and only the end check refuses it. A number too large for int sets error, and 0
        // or -5 fails the last test.
        if (error != std::errc() || end != products->data() + products->size() || count <= 0)
            return cli::UsageError(command, "--products: нужно целое число больше нуля, а не «" + *products + "»");
        // The count has meaning only for a benchmark catalogue, so --products=500 alone also turns
        // that on.
        options.benchmark = true;
        options.benchmarkProducts = count;
    }
    try {
        tools::MakeCatalogue(dir, options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "torvinka-make-catalogue: %s\n", e.what());
        return 1;
    }
    return 0;
}
