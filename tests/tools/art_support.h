// What the art tests share: the error a reader or maker gives, and the
// warnings it leaves.
#pragma once

#include <string>

#include "lib/art/maker.h"
#include "lib/error.h"

namespace screenfile::art::test {

// The message of the Error that doing `work` throws, or "" when it goes through.
template <typename Work>
std::string error_of(Work work) {
    try {
        work();
    } catch (const Error& e) {
        return e.what();
    }
    return "";
}

// Whether one of the warnings holds `part`.
inline bool has_warning(const Warnings& w, const std::string& part) {
    for (const std::string& line : w)
        if (line.find(part) != std::string::npos) return true;
    return false;
}

}  // namespace screenfile::art::test
