// The RLE stream's encoder: the shortest codes the format allows for each line.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace screenfile {

// Appends the codes of one line to out. Runs never leave the line, hold at
// most 63 bytes, bytes above 0C0h are always runs, and a lone byte up to
// 0C0h is a literal. Greedy over maximal runs of equal bytes is shortest.
void encode_line(std::span<const uint8_t> line, std::vector<uint8_t>& out);

}  // namespace screenfile
