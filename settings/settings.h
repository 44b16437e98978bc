#pragma once
// The program's settings file, torvinka.conf: lines "key = value"; blank lines
// and lines starting with "#" or ";" are comments.
//
// Where a key is read, first file that sets it wins:
//   1. $XDG_CONFIG_HOME/torvinka/torvinka.conf (default ~/.config/...), the user's;
//   2. each directory of $XDG_CONFIG_DIRS (default /etc/xdg) + /torvinka/torvinka.conf,
//      the machine's;
//   3. the default shipped with the program, in the install's own data folder:
//      <exe dir>/<bin-to-data path fixed at build time>/torvinka/torvinka.conf;
//   4. <exe dir>/torvinka.conf, the copy in the build tree;
//   5. each directory of $XDG_DATA_DIRS (default /usr/local/share:/usr/share)
//      + /torvinka/torvinka.conf.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace settings {

// The configuration files in the order they are consulted.
std::vector<std::filesystem::path> ConfigurationFiles();

// $XDG_CONFIG_HOME, or ~/.config: the folder of the user's own settings.
std::filesystem::path UserConfigurationDirectory();
// The user's configuration file (entry 1 above).
std::filesystem::path UserConfigurationFile();

// The value of `key` in the first of `files` that sets it, trimmed; nullopt when
// none does. A file that is absent is passed over; one that exists but cannot be
// read (no permission, a folder in its place) raises rtl::Exception naming it,
// since passing it over would silently put another file's value in force.
std::optional<std::string> ReadSetting(const std::vector<std::filesystem::path>& files, std::string_view key);

// The same, with the file the value came from, for messages about the value.
struct Setting {
    std::string value;
    std::filesystem::path file;
};
std::optional<Setting> FindSetting(const std::vector<std::filesystem::path>& files, std::string_view key);

// Sets `key` to `value` in `file`, keeping its other lines; creates the file and
// its folder as needed. The new text goes into a fresh temporary file beside it
// (created exclusively, so a planted link is never followed), is flushed to
// disk and renamed over the file. Throws rtl::Exception on failure, naming the file.
void WriteSetting(const std::filesystem::path& file, std::string_view key, const std::string& value);

// The mode a settings file is written with: 0600 inside the user's own
// configuration folder, 0644 (readable by every user, as a machine-wide file
// must be) anywhere else.
mode_t SettingFileMode(const std::filesystem::path& file);

// The `database` setting from the first file above that sets it: "" (the
// delivered default) for the catalogue file in the working directory, or a
// PostgreSQL connection (a libpq URI or keyword string) for a catalogue on a
// server. Never holds a password (the provider refuses one).
constexpr const char* kDatabaseKey = "database";
// The folder holding the catalogue file and its photo/ folder (the program
// makes it its working directory at start-up); empty for the working folder.
constexpr const char* kCatalogueFolderKey = "catalogue_folder";
std::string ReadDatabaseSetting(const std::vector<std::filesystem::path>& files);

}  // namespace settings
