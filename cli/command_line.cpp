#include "cli/command_line.h"

#include <getopt.h>

#include <cstring>

#ifndef TORVINKA_VERSION
#error "TORVINKA_VERSION comes from the build"
#endif

namespace cli {

namespace {

// getopt_long's value for the option at this index of the table; below it
// lie the characters it returns itself ('?', ':').
constexpr int kFirstOption = 256;

}  // namespace

bool Arguments::Has(std::string_view name) const {
    for (const auto& option : options)
        if (option.first == name) return true;
    return false;
}

std::optional<std::string> Arguments::Value(std::string_view name) const {
    std::optional<std::string> value;
    for (const auto& option : options)
        if (option.first == name) value = option.second;
    return value;
}

int UsageError(const Command& command, const std::string& message, std::FILE* err) {
    if (!message.empty()) std::fprintf(err, "%s: %s\n", command.name, message.c_str());
    std::fputs(command.usage, err);
    return 2;
}

Parsed Parse(int argc, char** argv, const Command& command, const std::vector<Option>& options, std::FILE* out,
             std::FILE* err) {
    std::vector<Option> all(options);
    all.push_back({"help"});
    all.push_back({"version"});
    std::vector<option> table;
    for (std::size_t i = 0; i < all.size(); ++i)
        table.push_back({all[i].name, all[i].takesValue ? required_argument : no_argument, nullptr,
                         kFirstOption + static_cast<int>(i)});
    table.push_back({nullptr, 0, nullptr, 0});

    Parsed parsed;
    // 0 starts getopt afresh (glibc), for a second parse in one process; ':'
    // first tells a missing value from an unknown option, and getopt itself
    // prints nothing.
    optind = 0;
    opterr = 0;
    for (;;) {
        const int c = getopt_long(argc, argv, ":", table.data(), nullptr);
        if (c == -1) break;
        if (c == ':' || c == '?') {
            // The word that failed: a letter of a short option, or the long
            // option getopt_long has just moved past.
            const std::string word = optopt > 0 && optopt < kFirstOption ? std::string("-") + static_cast<char>(optopt)
                                                                        : argv[optind - 1];
            const std::string name = word.substr(0, word.find('='));
            std::string message;
            if (c == ':')
                message = "ключу «" + name + "» нужно значение";
            else if (optopt >= kFirstOption)
                message = "ключ «" + name + "» не принимает значения";
            else
                message = "неизвестный ключ «" + name + "»";
            parsed.exitStatus = UsageError(command, message, err);
            return parsed;
        }
        const Option& given = all[static_cast<std::size_t>(c - kFirstOption)];
        if (std::strcmp(given.name, "help") == 0) {
            std::fputs(command.usage, out);
            parsed.exitStatus = 0;
            return parsed;
        }
        if (std::strcmp(given.name, "version") == 0) {
            std::fprintf(out, "%s (Торвинка) %s\n", command.name, TORVINKA_VERSION);
            parsed.exitStatus = 0;
            return parsed;
        }
        parsed.arguments.options.emplace_back(given.name, given.takesValue && optarg ? optarg : "");
    }
    for (int i = optind; i < argc; ++i) parsed.arguments.operands.emplace_back(argv[i]);
    return parsed;
}

}  // namespace cli
