#pragma once
// The command line of the price-list commands: options with a value, flags,
// and one file.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "catalogue/categories.h"
#include "cli/command_line.h"

namespace pricelists {

struct Arguments {
    std::map<std::string, std::string> values;  // "--sheet" -> "Лист1"
    std::set<std::string> flags;                // "--apply"
    std::string file;
    const catalogue::Category* category = nullptr;  // --category, found
    std::string error;  // Russian; empty when the line is good
    // Set when the command ends at once: after --help or --version (0), or an
    // option cli::Parse refused, with its message and the usage written (2).
    std::optional<int> exitStatus;
};

// Reads the command line through cli::Parse: each of `valued` as "--x VALUE"
// or "--x=VALUE", each of `flags` alone, one file ("--" before a file that
// starts with "-"). A second file, no file, or a --category no category
// answers to (FindCategory) gives `error`.
Arguments ParseArguments(int argc, char** argv, const cli::Command& command, const std::vector<std::string>& valued,
                         const std::vector<std::string>& flags);

}  // namespace pricelists
