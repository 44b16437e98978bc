/*
 * Sorts argv by hand in one pass into options with a value, flags and one file, then checks that a
 * file was given and looks up the category. The first error stops the loop and skips the later
 * checks, so it is the one reported.
 */
#include "tools/pricelists/arguments.h"

#include <algorithm>

#include "tools/pricelists/price_list.h"

namespace pricelists {

Arguments ParseArguments(int argc, char** argv, const std::vector<std::string>& valued,
                         const std::vector<std::string>& flags) {
    Arguments a;
    auto has = [](const std::vector<std::string>& list, const std::string& s) {
        return std::find(list.begin(), list.end(), s) != list.end();
    };
    bool filesOnly = false;
    for (int i = 1; i < argc && a.error.empty(); ++i) {
        const std::string arg = argv[i];
        const auto equals = arg.find('=');
        // Without "=" `equals` is npos and the name is the whole argument; "--sheet=Лист1" gives
        // the name "--sheet".
        const std::string name = arg.substr(0, equals);
        if (!filesOnly && arg == "--") {
            filesOnly = true;
        } else if (!filesOnly && has(valued, name) && equals != std::string::npos) {
            a.values[name] = arg.substr(equals + 1);
        } else if (!filesOnly && has(valued, arg)) {
            if (i + 1 == argc) a.error = "после " + arg + " нужно значение";
            else a.values[arg] = argv[++i];
        } else if (!filesOnly && has(flags, arg)) {
            // Flags are matched whole, so "--apply=1" falls through to the unknown-option error.
            a.flags.insert(arg);
        } else if (!filesOnly && arg.size() > 1 && arg[0] == '-') {
            a.error = "неизвестный ключ «" + arg + "»";
        } else if (a.file.empty()) {
            a.file = arg;
        } else {
            a.error = "указан лишний файл «" + arg + "»";
        }
    }
    if (a.error.empty() && a.file.empty()) a.error = "не указан файл";
    if (a.error.empty() && a.values.count("--category") &&
        !(a.category = FindCategory(a.values["--category"])))
        a.error = "категории «" + a.values["--category"] + "» нет; есть " + CategoryNames();
    return a;
}

}  // namespace pricelists
