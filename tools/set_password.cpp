// torvinka-passwd: sets the consultant password. Asks for it twice without
// echoing it and stores only its Argon2id hash in the user's configuration file
// (or the file given with --file, such as the machine's). --check asks once and
// tells whether the program would accept it.

#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <iostream>
#include <optional>
#include <string>

#include "rtl/sysutils.h"
#include "settings/password.h"
#include "cli/command_line.h"

namespace {

// Reads one line from the terminal with echo off; false at end of input.
bool ReadHidden(const char* prompt, std::string& line) {
    std::cerr << prompt << std::flush;
    termios saved{};
    // When input comes from a pipe or a file, isatty fails, no terminal setting is touched and the
    // line is read as it is.
    const bool tty = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0;
    if (tty) {
        termios quiet = saved;
        // Only echo is cleared: line mode stays as it was, so Backspace normally still works and
        // the line arrives on Enter.
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // TCSAFLUSH also drops terminal input not yet read, so keys pressed before the prompt do
        // not become part of the password.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    // An empty line counts as success and leaves `line` empty; only end of input or a read error
    // gives false.
    const bool ok = static_cast<bool>(std::getline(std::cin, line));
    // Runs after a failed read too; otherwise the user's shell would be left without echo.
    if (tty) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    // The user's Enter was not echoed, so the cursor is still on the prompt's line.
    std::cerr << '\n';
    return ok;
}

constexpr const char* kUsage =
    "Использование: torvinka-passwd [--file ФАЙЛ] [--check]\n"
    "Задаёт пароль консультанта-продавца: спрашивает его дважды, не показывая,\n"
    "и записывает в файл настроек только его хэш.\n"
    "\n"
    "  --file ФАЙЛ  записать в ФАЙЛ, а не в файл пользователя (~/.config/torvinka/torvinka.conf);\n"
    "               /etc/xdg/torvinka/torvinka.conf задаёт пароль для всех пользователей машины\n"
    "  --check      спросить пароль один раз и проверить его так, как проверит программа\n"
    "               (с --file: только по этому файлу); код выхода 0, если пароль верен\n"
    "  --help       показать эту справку\n"
    "  --version    показать версию\n";

// Returns 0 only for a match; a wrong password and interrupted input both give 1.
int Check(const std::optional<std::filesystem::path>& file) {
    std::string typed;
    if (!ReadHidden("Пароль консультанта: ", typed)) {
        std::cerr << "Ввод прерван.\n";
        return 1;
    }
    const bool right = file ? settings::MatchesHash(typed, settings::ReadPasswordHash({*file}))
                            : settings::IsConsultantPassword(typed);
    std::cerr << (right ? "Пароль верен.\n" : "Неверный пароль!\n");
    return right ? 0 : 1;
}

// Every refusal returns before the write, so the stored hash stays as it was.
int Set(const std::filesystem::path& file) {
    std::string first, second;
    if (!ReadHidden("Новый пароль консультанта: ", first) || !ReadHidden("Повторите пароль: ", second)) {
        std::cerr << "Ввод прерван, пароль не изменён.\n";
        return 1;
    }
    if (first != second) {
        std::cerr << "Пароли не совпадают, пароль не изменён.\n";
        return 1;
    }
    // Reached only when both entries agree: two empty lines are refused here, while "abc" and then
    // an empty line is already a mismatch.
    if (first.empty()) {
        std::cerr << "Пустой пароль не допускается, пароль не изменён.\n";
        return 1;
    }
    // If this throws, the success message is skipped and main reports the error.
    settings::WritePasswordHash(file, settings::HashPassword(first));
    std::cerr << "Пароль консультанта сохранён в " << file.string() << ".\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const cli::Command command{"torvinka-passwd", kUsage};
    const cli::Parsed parsed = cli::Parse(argc, argv, command, {{"file", true}, {"check"}});
    if (parsed.exitStatus) return *parsed.exitStatus;
    const cli::Arguments& arguments = parsed.arguments;
    if (!arguments.operands.empty()) return cli::UsageError(command, "лишний параметр «" + arguments.operands[0] + "»");
    std::optional<std::filesystem::path> file;
    // Without --file this stays empty, which Check and the choice of file for Set each treat as
    // their default.
    if (const auto value = arguments.Value("file")) file = *value;
    const bool check = arguments.Has("check");
    try {
        return check ? Check(file) : Set(file ? *file : settings::UserConfigurationFile());
    } catch (const rtl::Exception& e) {
        std::cerr << e.Message() << '\n';
        return 1;
    }
}
