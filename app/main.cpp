// The program's entry: --help and --version answer on standard output, without
// windows; otherwise the program starts (app::Run) and its status is the exit
// code: 0 once the windows have run, 1 after a start-up that failed.

#include "app/startup.h"
#include "cli/command_line.h"
#include "vcl/forms.h"

namespace {

constexpr const char* kUsage =
    "Использование: torvinka [--help | --version]\n"
    "Каталог магазина компьютерных комплектующих «Торвинка 1.0».\n"
    "Программа открывает базу данных варбан.mdb и папку photo в рабочей папке\n"
    "или в папке, заданной настройкой catalogue_folder в файле torvinka.conf\n"
    "(~/.config/torvinka/torvinka.conf у пользователя, /etc/xdg/torvinka/torvinka.conf\n"
    "для всех пользователей машины).\n"
    "  --help     показать эту справку\n"
    "  --version  показать версию\n";

}  // namespace

int main(int argc, char** argv) {
    const cli::Command command{"torvinka", kUsage};
    const cli::Parsed parsed = cli::Parse(argc, argv, command, {});
    if (parsed.exitStatus) return *parsed.exitStatus;
    if (!parsed.arguments.operands.empty())
        return cli::UsageError(command, "лишний параметр «" + parsed.arguments.operands[0] + "»");
    const int status = app::Run();
    delete vcl::Application;
    return status;
}
