/*
 * Locates a file that comes with the program, starting from the running executable's real path.
 */
#include "vcl/qt/program_files.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace vcl {

std::string ProgramFile(const char* fromBin, const char* inBuild, const char* buildRoot, int mode) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path exe = fs::canonical("/proc/self/exe", ec);
    const fs::path installed = (exe.parent_path() / fromBin).lexically_normal();
    if (access(installed.c_str(), mode) == 0) return installed.string();
    // The closing slash keeps sibling folders out: a program in /src/build2 does not match the
    // root /src/build/.
    const std::string root = fs::weakly_canonical(buildRoot, ec).string() + "/";
    if (exe.string().rfind(root, 0) == 0 && access(inBuild, mode) == 0) return inBuild;
    return installed.string();
}

}  // namespace vcl
