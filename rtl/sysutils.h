#pragma once
// Exceptions shared by every layer. All messages are UTF-8 and meant for the user.

#include <stdexcept>
#include <string>

namespace rtl {

// The base of every error the program raises on purpose. Message() is what the
// exception display shows; it may be empty (a foreign throw wrapped at the top).
class Exception : public std::exception {
public:
    explicit Exception(std::string message) : message_(std::move(message)) {}
    const std::string& Message() const noexcept { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

// A component or layout that is not what the program expects (unknown class,
// unknown property, missing member). Names the layout and component.
class EComponentError : public Exception {
public:
    using Exception::Exception;
};

// Conversion of a value to a type it cannot take.
class EVariantError : public Exception {
public:
    using Exception::Exception;
};

}  // namespace rtl

using rtl::Exception;
