// The dumps PROBE.COM left in a session's C: folder, read for a test: a
// missing or broken dump is a test failure that names it.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "probe_dump.h"
#include "session.h"

inline std::optional<pc::ProbeDump> read_dump(const pc::Result& r, const std::string& name) {
    const auto* bytes = r.file(name);
    if (!bytes) {
        ADD_FAILURE() << name << " missing";
        return std::nullopt;
    }
    std::string error;
    auto dump = pc::parse_probe_dump(*bytes, &error);
    if (!dump) ADD_FAILURE() << name << ": " << error;
    return dump;
}

// The dump, or an empty one after the failure.
inline pc::ProbeDump dump_of(const pc::Result& r, const std::string& name) {
    return read_dump(r, name).value_or(pc::ProbeDump{});
}
