/*
 * Adapts cli::Parse to the price-list commands: the option names go in without their dashes, and
 * the parsed options come back keyed with them, split into values and flags. The checks on the
 * file and the category follow, and the first error found is the one kept.
 */
#include "tools/pricelist_arguments.h"

#include <algorithm>

#include "pricelists/price_list.h"

namespace pricelists {

Arguments ParseArguments(int argc, char** argv, const cli::Command& command, const std::vector<std::string>& valued,
                         const std::vector<std::string>& flags) {
    Arguments a;
    std::vector<cli::Option> options;
    // Each name must start with "--", since two characters are skipped: "--sheet" is declared as
    // "sheet".
    for (const std::string& name : valued) options.push_back({name.c_str() + 2, true});
    for (const std::string& name : flags) options.push_back({name.c_str() + 2, false});
    const cli::Parsed parsed = cli::Parse(argc, argv, command, options);
    if (parsed.exitStatus) {
        a.exitStatus = parsed.exitStatus;
        return a;
    }
    for (const auto& [name, value] : parsed.arguments.options) {
        const std::string key = "--" + name;
        // The parser was given just these two lists, so a name that is not in `valued` is a flag.
        if (std::find(valued.begin(), valued.end(), key) != valued.end()) a.values[key] = value;
        else a.flags.insert(key);
    }
    const std::vector<std::string>& files = parsed.arguments.operands;
    if (files.size() > 1) a.error = "указан лишний файл «" + files[1] + "»";
    else if (!files.empty()) a.file = files[0];
    if (a.error.empty() && a.file.empty()) a.error = "не указан файл";
    if (a.error.empty() && a.values.count("--category") &&
        !(a.category = FindCategory(a.values["--category"])))
        a.error = "категории «" + a.values["--category"] + "» нет; есть " + CategoryNames();
    return a;
}

}  // namespace pricelists
