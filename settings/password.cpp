/*
 * Checks a typed password against the salted hash string kept in the settings, and makes and
 * stores such strings, with libsodium doing the cryptography and the settings functions the file
 * access.
 */
#include "settings/password.h"

#include <sodium.h>

#include <cstring>

#include "rtl/sysutils.h"

namespace settings {

namespace fs = std::filesystem;

namespace {

void EnsureSodium() {
    // sodium_init returns 1 when the library is already initialised, so only a negative result is
    // a failure and repeated calls are fine.
    if (sodium_init() < 0) throw rtl::Exception("Не удалось запустить библиотеку libsodium для проверки пароля");
}

}  // namespace

std::optional<std::string> ReadPasswordHash(const std::vector<fs::path>& files) { return ReadSetting(files, kPasswordKey); }

bool MatchesHash(const std::string& typed, const std::optional<std::string>& hash) {
    // A length equal to STRBYTES is refused too, which leaves room for the terminating zero in
    // `stored`.
    if (!hash || hash->empty() || hash->size() >= crypto_pwhash_STRBYTES) return false;
    EnsureSodium();
    // The hash string must be passed NUL-terminated in a buffer of STRBYTES.
    char stored[crypto_pwhash_STRBYTES] = {};
    std::memcpy(stored, hash->data(), hash->size());
    return crypto_pwhash_str_verify(stored, typed.data(), typed.size()) == 0;
}

bool IsConsultantPassword(const std::string& typed) { return MatchesHash(typed, ReadPasswordHash(ConfigurationFiles())); }

std::string HashPassword(const std::string& password, bool fast) {
    EnsureSodium();
    char out[crypto_pwhash_STRBYTES];
    const auto ops = fast ? crypto_pwhash_OPSLIMIT_MIN : crypto_pwhash_OPSLIMIT_INTERACTIVE;
    const auto mem = fast ? crypto_pwhash_MEMLIMIT_MIN : crypto_pwhash_MEMLIMIT_INTERACTIVE;
    // A random salt goes into each string, so hashing the same password twice gives different
    // results.
    if (crypto_pwhash_str_alg(out, password.data(), password.size(), ops, mem, crypto_pwhash_ALG_ARGON2ID13) != 0)
        throw rtl::Exception("Не хватает памяти для вычисления хэша пароля");
    return out;
}

void WritePasswordHash(const fs::path& file, const std::string& hash) { WriteSetting(file, kPasswordKey, hash); }

}  // namespace settings
