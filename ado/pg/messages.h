#pragma once
// libpq's and the server's failures in Russian. Both speak English (the
// server as its lc_messages says); the user reads the Russian words first and
// libpq's own text after them in brackets, so that nothing it said is lost.

#include <string>

namespace ado::pg {

// "<Russian> (<libpq>)" for the text `libpq` (PQerrorMessage or a result's
// message; line breaks and tabs made spaces): each known failure it reports
// in Russian, in the order reported, names (a database, a role, a file) kept.
// A failure not known reads "ошибка сервера базы данных", unless libpq
// spoke Russian itself (its translations follow the process's locale): then
// its text alone.
std::string ServerMessage(const std::string& libpq);

// What a password file that libpq passed over says to the user: "" unless
// `passfile` is a regular file that its group or others may read (libpq then
// warns on stderr, where a till's user never looks, and reads no password from
// it); then a Russian sentence naming the file, its mode and the chmod that
// mends it.
std::string PasswordFileHint(const std::string& passfile);

}  // namespace ado::pg
