#pragma once
// The consultant password setting. The configuration holds only a salted slow
// hash (Argon2id, libsodium's crypto_pwhash_str format), never the password.
// It is the key consultant_password_hash of the settings file (settings/settings.h
// says where that file is looked for).

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "settings/settings.h"

namespace settings {

constexpr const char* kPasswordKey = "consultant_password_hash";

// The stored hash from the first file that exists and sets the key; nullopt when
// none does. An empty value counts as set (and matches nothing). A file that
// exists but cannot be read raises rtl::Exception naming it.
std::optional<std::string> ReadPasswordHash(const std::vector<std::filesystem::path>& files);

// True only when `typed` is, character for character, the consultant password:
// letter case counts and nothing is trimmed. An absent or empty setting, or a
// malformed hash, matches nothing.
bool IsConsultantPassword(const std::string& typed);
bool MatchesHash(const std::string& typed, const std::optional<std::string>& hash);

// A new hash for `password`; `fast` uses libsodium's minimum cost (tests only).
std::string HashPassword(const std::string& password, bool fast = false);

// Writes `hash` as the setting into `file` (WriteSetting: other lines kept,
// written safely, 0600 in the user's folder and 0644 elsewhere). Throws
// rtl::Exception on failure.
void WritePasswordHash(const std::filesystem::path& file, const std::string& hash);

}  // namespace settings
