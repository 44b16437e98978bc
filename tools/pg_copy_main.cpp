// torvinka-pg-copy: moves a catalogue onto a PostgreSQL server and back.

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "ado/providers.h"
#include "cli/command_line.h"
#include "tools/pg_copy.h"

namespace {

// Operands go source first, destination second, so the file and the connection string change
// places with the direction; main passes them on in that same order.
const char kUsage[] =
    "Использование: torvinka-pg-copy [--replace] [--skip-columns] --to-server ФАЙЛ ПОДКЛЮЧЕНИЕ\n"
    "               torvinka-pg-copy [--replace] [--skip-columns] --to-file ПОДКЛЮЧЕНИЕ ФАЙЛ\n"
    "Копирует десять таблиц каталога со всеми их столбцами из файла (нашего или Access)\n"
    "в базу данных PostgreSQL или из неё в новый файл каталога, одной транзакцией,\n"
    "и сообщает, сколько строк каждой таблицы скопировано.\n"
    "ПОДКЛЮЧЕНИЕ — строка подключения libpq, например \"host=/run/postgresql dbname=torvinka\"\n"
    "или postgresql:///torvinka; пароль в ней не указывается (~/.pgpass, PGPASSFILE, pg_service.conf).\n"
    "  --replace       заменить строки непустых таблиц на сервере (или существующий файл)\n"
    "  --skip-columns  пропустить с предупреждением столбцы, которые нельзя скопировать\n"
    "                  (без ключа такие столбцы отменяют всё копирование)\n"
    "  --help          показать эту справку\n"
    "  --version       показать версию\n";

}  // namespace

int main(int argc, char** argv) {
    const cli::Command command{"torvinka-pg-copy", kUsage};
    const cli::Parsed parsed = cli::Parse(argc, argv, command, {{"replace"}, {"skip-columns"}, {"to-server"}, {"to-file"}});
    // A set status ends the command at once, so no argument is read before this test.
    if (parsed.exitStatus) return *parsed.exitStatus;
    const cli::Arguments& arguments = parsed.arguments;
    const bool toServer = arguments.Has("to-server"), toFile = arguments.Has("to-file");
    // Equal flags mean that neither direction or both were given, so one comparison catches both
    // mistakes. Past this line toServer alone tells the direction.
    if (toServer == toFile) return cli::UsageError(command, "укажите одно из двух: --to-server или --to-file");
    const std::vector<std::string>& operands = arguments.operands;
    if (operands.size() != 2)
        return cli::UsageError(command, toServer ? "нужны ФАЙЛ и ПОДКЛЮЧЕНИЕ" : "нужны ПОДКЛЮЧЕНИЕ и ФАЙЛ");
    tools::CopyOptions options;
    options.replace = arguments.Has("replace");
    options.skipColumns = arguments.Has("skip-columns");
    // Done before the copy starts, because the catalogue file is read through the data layer.
    ado::RegisterProviders();
    try {
        // operands[0] is the source both ways: the file for CopyToServer, the connection string
        // for CopyToFile. The report comes back only once the copy has ended, so a copy that
        // raises prints no counts.
        const tools::CopyReport report = toServer ? tools::CopyToServer(operands[0], operands[1], options)
                                                  : tools::CopyToFile(operands[0], operands[1], options);
        // Warnings go to stderr, which leaves stdout with nothing but the row counts and their
        // total.
        for (const std::string& warning : report.warnings) std::fprintf(stderr, "torvinka-pg-copy: предупреждение: %s\n", warning.c_str());
        int total = 0;
        for (const auto& [table, rows] : report.tables) {
            std::printf("%s: скопировано строк: %d\n", table.c_str(), rows);
            total += rows;
        }
        std::printf("Всего скопировано строк: %d\n", total);
    } catch (const std::exception& e) {
        // A failed copy arrives here as an exception with its message ready to show; status 1
        // reports it to the calling script.
        std::fprintf(stderr, "torvinka-pg-copy: %s\n", e.what());
        return 1;
    }
    return 0;
}
