// The one kind of failure the screen-file library reports: a message that
// says what is wrong, ready to follow "screenfile: FILE: ".
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace screenfile {

// subject names the input at fault, so that a command can name its file:
// "picture", "palette", "font", "font2", "stub", or empty for the result.
struct Error : std::runtime_error {
    explicit Error(const std::string& message, std::string subject = {})
        : std::runtime_error(message), subject(std::move(subject)) {}
    std::string subject;
};

}  // namespace screenfile
