// The RLE stream's line coding: the encoder (the shortest codes the format
// allows for each line) and the byte loops that the builder and the reader
// share. These loops make no decision that coverage-guided fuzzing could
// learn from, and the fuzz build leaves this file out of its coverage
// (fuzz/coverage.ignorelist); they stay under the sanitizers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace screenfile {

// Appends the codes of one line to out. Runs never leave the line, hold at
// most 63 bytes, bytes above 0C0h are always runs, and a lone byte up to
// 0C0h is a literal. Greedy over maximal runs of equal bytes is shortest.
void encode_line(std::span<const uint8_t> line, std::vector<uint8_t>& out);

// A text row as the stream stores it, its characters and then its
// attributes, from the character/attribute pairs of `cells` cells.
void split_text_row(const uint8_t* pairs, size_t cells, uint8_t* stored);
// The pairs again from a row as stored.
void join_text_row(const uint8_t* stored, size_t cells, uint8_t* pairs);

// How many codes at the start of `codes` are literals (0C0h and below).
size_t leading_literals(std::span<const uint8_t> codes);

}  // namespace screenfile
