#include "settings/settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>

#include "rtl/syserror.h"
#include "rtl/textutils.h"
#include "rtl/sysutils.h"

#ifndef TORVINKA_DATA_FROM_BIN
#define TORVINKA_DATA_FROM_BIN "../share"
#endif

namespace settings {

namespace fs = std::filesystem;

namespace {

constexpr const char* kRelative = "torvinka/torvinka.conf";

using rtl::Trim;

fs::path ExecutableDirectory() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : exe.parent_path();
}

// Absolute folders of a colon-separated XDG list; relative entries are invalid
// by the XDG rules and skipped.
std::vector<fs::path> XdgList(const char* variable, const char* fallback) {
    const char* value = std::getenv(variable);
    std::stringstream list(value && *value ? value : fallback);
    std::vector<fs::path> dirs;
    for (std::string dir; std::getline(list, dir, ':');)
        if (!dir.empty() && dir[0] == '/') dirs.emplace_back(dir);
    return dirs;
}

[[noreturn]] void FailReading(const fs::path& file, int error) {
    throw rtl::Exception("Не удалось прочитать файл настроек «" + file.string() + "»: " + rtl::SystemErrorText(error));
}

// The whole text of `file`; nullopt when there is no such file. Read with
// open(2), so that a folder in the file's place is an error rather than empty.
std::optional<std::string> ReadText(const fs::path& file) {
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
        FailReading(file, errno);
    }
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            close(fd);
            FailReading(file, error);
        }
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    return text;
}

// The key of a "key = value" line, or "" for a comment or any other line.
std::string KeyOf(std::string_view line) {
    const std::string text = Trim(line);
    if (text.empty() || text[0] == '#' || text[0] == ';') return {};
    const auto eq = text.find('=');
    return eq == std::string::npos ? std::string() : Trim(std::string_view(text).substr(0, eq));
}

[[noreturn]] void FailWriting(const fs::path& file, int error) {
    throw rtl::Exception("Не удалось записать файл настроек «" + file.string() + "»: " + rtl::SystemErrorText(error));
}

bool WriteAll(int fd, const std::string& text) {
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Creates `dir` and its missing parents with `mode` whatever the umask: a
// machine-wide file in a folder only its creator can enter would be as
// unreadable to other users as a private file.
void CreateFolders(const fs::path& dir, mode_t mode) {
    std::error_code ec;
    if (fs::is_directory(dir, ec)) return;
    if (dir.has_parent_path() && dir.parent_path() != dir) CreateFolders(dir.parent_path(), mode);
    if (mkdir(dir.c_str(), mode) == 0) chmod(dir.c_str(), mode);  // only a folder made here
    else if (errno != EEXIST)
        throw rtl::Exception("Не удалось создать папку «" + dir.string() + "»: " + rtl::SystemErrorText(errno));
}

// True when `path` lies inside `dir`, both taken as absolute, with links resolved
// as far as they exist.
bool IsInside(const fs::path& path, const fs::path& dir) {
    std::error_code ec;
    const fs::path p = fs::weakly_canonical(fs::absolute(path), ec);
    const fs::path d = fs::weakly_canonical(fs::absolute(dir), ec);
    const fs::path relative = p.lexically_relative(d);
    return !relative.empty() && *relative.begin() != "..";
}

}  // namespace

fs::path UserConfigurationDirectory() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg == '/') return fs::path(xdg);
    const char* home = std::getenv("HOME");
    return fs::path(home && *home ? home : ".") / ".config";
}

fs::path UserConfigurationFile() { return UserConfigurationDirectory() / kRelative; }

std::vector<fs::path> ConfigurationFiles() {
    std::vector<fs::path> files{UserConfigurationFile()};
    for (const fs::path& dir : XdgList("XDG_CONFIG_DIRS", "/etc/xdg")) files.push_back(dir / kRelative);
    const fs::path exeDir = ExecutableDirectory();
    if (!exeDir.empty()) {
        files.push_back((exeDir / TORVINKA_DATA_FROM_BIN / kRelative).lexically_normal());
        // Only the build tree has one there; it is its program's own default,
        // which an install elsewhere on the machine must not override.
        files.push_back(exeDir / "torvinka.conf");
    }
    for (const fs::path& dir : XdgList("XDG_DATA_DIRS", "/usr/local/share:/usr/share")) files.push_back(dir / kRelative);
    return files;
}

std::optional<Setting> FindSetting(const std::vector<fs::path>& files, std::string_view key) {
    for (const auto& file : files) {
        const auto text = ReadText(file);
        if (!text) continue;
        std::istringstream in(*text);
        for (std::string line; std::getline(in, line);)
            if (KeyOf(line) == key) return Setting{Trim(std::string_view(line).substr(line.find('=') + 1)), file};
    }
    return std::nullopt;
}

std::optional<std::string> ReadSetting(const std::vector<fs::path>& files, std::string_view key) {
    auto found = FindSetting(files, key);
    if (!found) return std::nullopt;
    return std::move(found->value);
}

mode_t SettingFileMode(const fs::path& file) { return IsInside(file, UserConfigurationDirectory()) ? 0600 : 0644; }

void WriteSetting(const fs::path& file, std::string_view key, const std::string& value) {
    const std::string setting = std::string(key) + " = " + value;
    std::string text;
    bool replaced = false;
    if (const auto old = ReadText(file)) {
        std::istringstream in(*old);
        for (std::string line; std::getline(in, line);) {
            if (KeyOf(line) == key) {
                if (replaced) continue;  // one setting only: a later duplicate would never be read
                line = setting;
                replaced = true;
            }
            text += line + '\n';
        }
    }
    if (!replaced) text += setting + '\n';

    const fs::path dir = file.has_parent_path() ? file.parent_path() : fs::path(".");
    const mode_t mode = SettingFileMode(file);
    CreateFolders(dir, mode == 0644 ? 0755 : 0700);

    // mkstemp creates the name exclusively (O_CREAT | O_EXCL): a link planted
    // under any name beside the file is never followed.
    std::string temp = (dir / ("." + file.filename().string() + ".XXXXXX")).string();
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) FailWriting(file, errno);
    const bool written = fchmod(fd, mode) == 0 && WriteAll(fd, text) && fsync(fd) == 0;
    const int error = errno;
    if (close(fd) != 0 || !written) {
        unlink(temp.c_str());
        FailWriting(file, written ? errno : error);
    }
    if (rename(temp.c_str(), file.c_str()) != 0) {
        const int renameError = errno;
        unlink(temp.c_str());
        FailWriting(file, renameError);
    }
    // The rename itself reaches the disk with the folder.
    if (const int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dirFd >= 0) {
        fsync(dirFd);
        close(dirFd);
    }
}

std::string ReadDatabaseSetting(const std::vector<fs::path>& files) {
    return ReadSetting(files, kDatabaseKey).value_or(std::string());
}

}  // namespace settings
