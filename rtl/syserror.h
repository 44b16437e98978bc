#pragma once
// The operating system's error numbers (errno) in Russian. The C library's own
// texts follow the user's locale, which is English on most shop machines; the
// program speaks Russian whatever the locale.

#include <string>
#include <system_error>

namespace rtl {

// The Russian text for `error` (an errno value), in lower case, without a full
// stop, to follow "…«file»: ". An uncommon number gets a Russian phrase with the
// number and the C library's text in brackets.
std::string SystemErrorText(int error);

// The same for a std::error_code from <filesystem>; a code of another category
// keeps its own message.
std::string SystemErrorText(const std::error_code& code);

}  // namespace rtl
