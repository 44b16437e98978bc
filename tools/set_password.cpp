// torvinka-passwd: sets the consultant password. Asks for it twice without
// echoing it and stores only its Argon2id hash in the user's configuration file
// (or the file given with --file, for the shipped default).

#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <iostream>
#include <string>

#include "rtl/sysutils.h"
#include "signin/password.h"

namespace {

// Reads one line from the terminal with echo off; false at end of input.
bool ReadHidden(const char* prompt, std::string& line) {
    std::cerr << prompt << std::flush;
    termios saved{};
    const bool tty = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0;
    if (tty) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    const bool ok = static_cast<bool>(std::getline(std::cin, line));
    if (tty) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    std::cerr << '\n';
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    std::filesystem::path file = signin::UserConfigurationFile();
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--file") == 0 && i + 1 < argc) {
            file = argv[++i];
        } else {
            std::cerr << "Использование: torvinka-passwd [--file ФАЙЛ]\n"
                         "Задаёт пароль консультанта-продавца (по умолчанию в "
                      << signin::UserConfigurationFile().string() << ").\n";
            return 2;
        }
    }
    std::string first, second;
    if (!ReadHidden("Новый пароль консультанта: ", first) || !ReadHidden("Повторите пароль: ", second)) {
        std::cerr << "Ввод прерван, пароль не изменён.\n";
        return 1;
    }
    if (first != second) {
        std::cerr << "Пароли не совпадают, пароль не изменён.\n";
        return 1;
    }
    if (first.empty()) {
        std::cerr << "Пустой пароль не допускается, пароль не изменён.\n";
        return 1;
    }
    try {
        signin::WritePasswordHash(file, signin::HashPassword(first));
    } catch (const rtl::Exception& e) {
        std::cerr << e.Message() << '\n';
        return 1;
    }
    std::cerr << "Пароль консультанта сохранён в " << file.string() << ".\n";
    return 0;
}
