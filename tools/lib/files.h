// Whole-file reads and writes for the tools. A write goes to a temporary file
// in the same folder, renamed over the target only when complete.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace screenfile {

// Throws Error("cannot read: ...") naming no path; the caller adds it.
std::vector<uint8_t> read_file(const std::string& path);

// Throws Error; leaves neither the target nor a temporary behind on failure.
void write_file_atomic(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace screenfile
