#pragma once
// The consultant password setting. The configuration holds only a salted slow
// hash (Argon2id, libsodium's crypto_pwhash_str format), never the password.
//
// Where it is read, first found wins:
//   1. $XDG_CONFIG_HOME/torvinka/torvinka.conf (default ~/.config/...), the user's;
//   2. each directory of $XDG_CONFIG_DIRS (default /etc/xdg) + /torvinka/torvinka.conf;
//   3. the default shipped with the program: <exe dir>/../share/torvinka/torvinka.conf
//      when installed, <exe dir>/torvinka.conf in the build tree.
// The file holds lines "key = value"; the key is consultant_password_hash.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace signin {

constexpr const char* kPasswordKey = "consultant_password_hash";

// The configuration files in the order they are consulted.
std::vector<std::filesystem::path> ConfigurationFiles();

// The stored hash from the first file that exists and sets the key; nullopt when
// none does. An empty value counts as set (and matches nothing).
std::optional<std::string> ReadPasswordHash(const std::vector<std::filesystem::path>& files);

// True only when `typed` is, character for character, the consultant password:
// letter case counts and nothing is trimmed. An absent or empty setting, or a
// malformed hash, matches nothing.
bool IsConsultantPassword(const std::string& typed);
bool MatchesHash(const std::string& typed, const std::optional<std::string>& hash);

// A new hash for `password`; `fast` uses libsodium's minimum cost (tests only).
std::string HashPassword(const std::string& password, bool fast = false);

// Writes `hash` as the setting into `file`, keeping its other lines; creates the
// file (mode 0600) and its directory as needed. Throws rtl::Exception on failure.
void WritePasswordHash(const std::filesystem::path& file, const std::string& hash);

// The `database` setting from the first file above that sets it: "" (the
// delivered default) for the catalogue file in the working directory, or a
// PostgreSQL connection (a libpq URI or keyword string) for a catalogue on a
// server. Never holds a password (the provider refuses one).
constexpr const char* kDatabaseKey = "database";
std::string ReadDatabaseSetting(const std::vector<std::filesystem::path>& files);

// The user's configuration file (entry 1 above).
std::filesystem::path UserConfigurationFile();

}  // namespace signin
