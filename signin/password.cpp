/*
 * Finds, checks and replaces the stored password hash in "key = value" text files. A check runs
 * from ConfigurationFiles, which builds the ordered list of candidates from the environment and
 * the executable's location, through ReadPasswordHash to MatchesHash, where libsodium does the
 * comparing. Setting a password goes the other way: HashPassword makes the string and
 * WritePasswordHash puts it into one file. Nothing is cached between calls, and both functions
 * that use crypto_pwhash run EnsureSodium first.
 */
#include "signin/password.h"

#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "rtl/sysutils.h"

namespace signin {

namespace fs = std::filesystem;

namespace {

constexpr const char* kRelative = "torvinka/torvinka.conf";

// "\r" is stripped too, so a file with CRLF line ends yields the same keys and values. Text made
// only of these characters gives an empty string.
std::string Trim(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    const auto last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

// An empty path means the link could not be read; ConfigurationFiles then leaves out both entries
// that depend on it.
fs::path ExecutableDirectory() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : exe.parent_path();
}

// sodium_init returns 1 when the library is already initialised, so only a negative result is a
// failure and repeated calls do no harm.
void EnsureSodium() {
    if (sodium_init() < 0) throw rtl::Exception("Не удалось запустить библиотеку libsodium для проверки пароля");
}

}  // namespace

fs::path UserConfigurationFile() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored, so the result does not depend on the working
    // directory unless HOME is missing as well.
    if (xdg && *xdg == '/') return fs::path(xdg) / kRelative;
    const char* home = std::getenv("HOME");
    return fs::path(home && *home ? home : ".") / ".config" / kRelative;
}

std::vector<fs::path> ConfigurationFiles() {
    std::vector<fs::path> files{UserConfigurationFile()};
    const char* dirs = std::getenv("XDG_CONFIG_DIRS");
    std::stringstream list(dirs && *dirs ? dirs : "/etc/xdg");
    // Empty and relative entries are dropped: "/a::b:/c" adds files under /a and /c only.
    for (std::string dir; std::getline(list, dir, ':');)
        if (!dir.empty() && dir[0] == '/') files.push_back(fs::path(dir) / kRelative);
    const fs::path exeDir = ExecutableDirectory();
    if (!exeDir.empty()) {
        // For an executable in /usr/bin this gives /usr/share/torvinka/torvinka.conf.
        files.push_back(exeDir.parent_path() / "share/torvinka/torvinka.conf");
        files.push_back(exeDir / "torvinka.conf");
    }
    return files;
}

std::optional<std::string> ReadPasswordHash(const std::vector<fs::path>& files) {
    for (const auto& file : files) {
        std::ifstream in(file);
        if (!in) continue;
        for (std::string line; std::getline(in, line);) {
            const std::string text = Trim(line);
            if (text.empty() || text[0] == '#' || text[0] == ';') continue;
            // The split is at the first "=", so the "=" signs inside an Argon2 string, as in
            // "v=19", stay in the value.
            const auto eq = text.find('=');
            if (eq == std::string::npos) continue;
            if (Trim(text.substr(0, eq)) == kPasswordKey) return Trim(text.substr(eq + 1));
        }
    }
    return std::nullopt;
}

bool MatchesHash(const std::string& typed, const std::optional<std::string>& hash) {
    // A string of STRBYTES characters or more would leave no room for the closing NUL in the
    // buffer below.
    if (!hash || hash->empty() || hash->size() >= crypto_pwhash_STRBYTES) return false;
    EnsureSodium();
    // The hash string must be passed NUL-terminated in a buffer of STRBYTES.
    char stored[crypto_pwhash_STRBYTES] = {};
    std::memcpy(stored, hash->data(), hash->size());
    // The cost limits and the salt are read from the stored string itself, so hashes made with
    // either setting of `fast` verify here.
    return crypto_pwhash_str_verify(stored, typed.data(), typed.size()) == 0;
}

bool IsConsultantPassword(const std::string& typed) { return MatchesHash(typed, ReadPasswordHash(ConfigurationFiles())); }

// The salt is random, so two calls with the same password return different strings; compare
// through MatchesHash, not with ==.
std::string HashPassword(const std::string& password, bool fast) {
    EnsureSodium();
    char out[crypto_pwhash_STRBYTES];
    const auto ops = fast ? crypto_pwhash_OPSLIMIT_MIN : crypto_pwhash_OPSLIMIT_INTERACTIVE;
    const auto mem = fast ? crypto_pwhash_MEMLIMIT_MIN : crypto_pwhash_MEMLIMIT_INTERACTIVE;
    if (crypto_pwhash_str_alg(out, password.data(), password.size(), ops, mem, crypto_pwhash_ALG_ARGON2ID13) != 0)
        throw rtl::Exception("Не хватает памяти для вычисления хэша пароля");
    return out;
}

void WritePasswordHash(const fs::path& file, const std::string& hash) {
    std::vector<std::string> lines;
    bool replaced = false;
    if (std::ifstream in(file); in) {
        for (std::string line; std::getline(in, line);) {
            // A commented-out setting stays as it is, because its key part begins with "#" and
            // differs from kPasswordKey. When the key occurs more than once, each occurrence is
            // replaced.
            const auto eq = line.find('=');
            if (eq != std::string::npos && Trim(line.substr(0, eq)) == kPasswordKey) {
                line = std::string(kPasswordKey) + " = " + hash;
                replaced = true;
            }
            lines.push_back(line);
        }
    }
    if (!replaced) lines.push_back(std::string(kPasswordKey) + " = " + hash);

    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    if (ec) throw rtl::Exception("Не удалось создать папку «" + file.parent_path().string() + "»: " + ec.message());
    // Written beside the target and renamed over it, so a failure never leaves
    // a half-written setting behind.
    const fs::path temp = file.string() + ".new";
    {
        // With this mask a newly created file gets mode 0600 from the start. The mask belongs to
        // the whole process, so it is put back right after the open.
        const mode_t old = umask(077);
        std::ofstream out(temp, std::ios::trunc);
        umask(old);
        if (!out) throw rtl::Exception("Не удалось записать файл «" + temp.string() + "»: " + std::strerror(errno));
        for (const auto& line : lines) out << line << '\n';
        // Closing flushes the buffer, so a full disk shows up in the check below, before the
        // rename can replace the good file.
        out.close();
        if (!out) throw rtl::Exception("Не удалось записать файл «" + temp.string() + "»: " + std::strerror(errno));
    }
    fs::rename(temp, file, ec);
    if (ec) throw rtl::Exception("Не удалось заменить файл «" + file.string() + "»: " + ec.message());
}

// Parses lines as ReadPasswordHash does, so "database = host=db dbname=shop" gives "host=db
// dbname=shop". A key set to nothing ends the search, so an empty value in an earlier file
// overrides a server named in a later one.
std::string ReadDatabaseSetting(const std::vector<fs::path>& files) {
    for (const auto& file : files) {
        std::ifstream in(file);
        for (std::string line; in && std::getline(in, line);) {
            const std::string text = Trim(line);
            const auto eq = text.find('=');
            if (text.empty() || text[0] == '#' || text[0] == ';' || eq == std::string::npos) continue;
            if (Trim(text.substr(0, eq)) == kDatabaseKey) return Trim(text.substr(eq + 1));
        }
    }
    return {};
}

}  // namespace signin
