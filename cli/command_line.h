#pragma once
// The command line of every command of the program (the program's own
// included): parsed by getopt_long, with --help and --version the same for all.

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cli {

// A command: its name and the text --help prints, which opens with
// "Использование: <name> ...".
struct Command {
    const char* name;
    const char* usage;
};

// A long option of a command besides --help and --version: its name without
// the dashes, and whether it takes a value (--file ФАЙЛ or --file=ФАЙЛ).
struct Option {
    const char* name;
    bool takesValue = false;
};

// What the command was given: its options in the order given, each with its
// value ("" for one that takes none), and its operands in order.
struct Arguments {
    std::vector<std::pair<std::string, std::string>> options;
    std::vector<std::string> operands;

    bool Has(std::string_view name) const;
    // The value of the last `name` given; std::nullopt when none was.
    std::optional<std::string> Value(std::string_view name) const;
};

// The arguments, or the exit status the command is to end with at once.
struct Parsed {
    Arguments arguments;
    std::optional<int> exitStatus;
};

// Parses argv with getopt_long, in GNU order: options may stand before,
// between or after the operands; "--" ends the options, so that an operand may
// read "--help"; an unambiguous prefix names an option (--he is --help).
// --help prints the usage on `out`, --version "<name> (Торвинка) <version>",
// each with exit status 0. An unknown option, an option without its value and
// a value given to an option that takes none write a Russian message naming
// the option, then the usage, on `err`: exit status 2. Not reentrant
// (getopt_long's state is global).
Parsed Parse(int argc, char** argv, const Command& command, const std::vector<Option>& options,
             std::FILE* out = stdout, std::FILE* err = stderr);

// A command line the command itself finds wrong (operands missing or too
// many, a value out of range): "<name>: <message>" and the usage on `err`.
// Returns the exit status 2.
int UsageError(const Command& command, const std::string& message, std::FILE* err = stderr);

}  // namespace cli
