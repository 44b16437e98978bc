// torvinka-pg-copy: moves a catalogue onto a PostgreSQL server and back.

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "ado/providers.h"
#include "tools/pg_copy.h"

namespace {

const char kUsage[] =
    "Использование:\n"
    "  torvinka-pg-copy [--replace] [--skip-columns] --to-server ФАЙЛ ПОДКЛЮЧЕНИЕ\n"
    "  torvinka-pg-copy [--replace] [--skip-columns] --to-file ПОДКЛЮЧЕНИЕ ФАЙЛ\n"
    "Копирует десять таблиц каталога со всеми их столбцами из файла (нашего или Access)\n"
    "в базу данных PostgreSQL или из неё в новый файл каталога, одной транзакцией,\n"
    "и сообщает, сколько строк каждой таблицы скопировано.\n"
    "ПОДКЛЮЧЕНИЕ — строка подключения libpq, например \"host=/run/postgresql dbname=torvinka\"\n"
    "или postgresql:///torvinka; пароль в ней не указывается (~/.pgpass, PGPASSFILE, pg_service.conf).\n"
    "  --replace       заменить строки непустых таблиц на сервере (или существующий файл)\n"
    "  --skip-columns  пропустить с предупреждением столбцы, которые нельзя скопировать\n"
    "                  (без ключа такие столбцы отменяют всё копирование)\n"
    "  --help          эта справка\n"
    "  --version       версия программы\n";

}  // namespace

int main(int argc, char** argv) {
    tools::CopyOptions options;
    std::string direction;
    std::vector<std::string> operands;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--version") {
            std::puts("torvinka-pg-copy " TORVINKA_VERSION);
            return 0;
        }
        if (arg == "--replace") {
            options.replace = true;
        } else if (arg == "--skip-columns") {
            options.skipColumns = true;
        } else if ((arg == "--to-server" || arg == "--to-file") && direction.empty()) {
            direction = arg;
        } else if (arg.rfind("--", 0) == 0) {
            std::fprintf(stderr, "torvinka-pg-copy: неизвестный ключ «%s»\n%s", arg.c_str(), kUsage);
            return 2;
        } else {
            operands.push_back(arg);
        }
    }
    if (direction.empty() || operands.size() != 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    ado::RegisterProviders();
    try {
        const tools::CopyReport report = direction == "--to-server" ? tools::CopyToServer(operands[0], operands[1], options)
                                                                     : tools::CopyToFile(operands[0], operands[1], options);
        for (const std::string& warning : report.warnings) std::fprintf(stderr, "torvinka-pg-copy: предупреждение: %s\n", warning.c_str());
        int total = 0;
        for (const auto& [table, rows] : report.tables) {
            std::printf("%s: скопировано строк: %d\n", table.c_str(), rows);
            total += rows;
        }
        std::printf("Всего скопировано строк: %d\n", total);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "torvinka-pg-copy: %s\n", e.what());
        return 1;
    }
    return 0;
}
