// Whole-file reads and writes for the tools. A write goes to a temporary file
// in the same folder, renamed over the target only when complete; a symbolic
// link is written through to the file it names (the temporary beside that
// file), and a device node, a pipe or the process's own /dev/stdout is
// written in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace screenfile {

// No input the tools take comes near this; /dev/zero and the like stop here.
constexpr size_t INPUT_LIMIT = size_t(64) * 1024 * 1024;

// Throws Error ("cannot read: ...", or larger than INPUT_LIMIT) naming no
// path; the caller adds it. "-" is standard input.
std::vector<uint8_t> read_file(const std::string& path);

// The descriptor an output name stands for ("-" and /dev/stdout 1,
// /dev/fd/N, /proc/self/fd/N), else -1. Screen files and pictures are not
// written to a terminal.
int own_descriptor(const std::string& path);

// Throws Error; leaves neither the target nor a temporary behind on failure.
// Refuses a folder, a socket and the like.
void write_file_atomic(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace screenfile
