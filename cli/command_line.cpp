#include "cli/command_line.h"

#include <cstdio>
#include <cstring>

#ifndef TORVINKA_VERSION
#error "TORVINKA_VERSION comes from the build"
#endif

namespace cli {

bool AnswerHelpOrVersion(int argc, char** argv, const char* command, const char* usage) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(usage, stdout);
            return true;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s (Торвинка) %s\n", command, TORVINKA_VERSION);
            return true;
        }
    }
    return false;
}

}  // namespace cli
