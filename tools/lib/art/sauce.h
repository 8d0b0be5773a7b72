// SAUCE records: the 128-byte description many art files end with, and the
// comment block and end-of-file byte before it.
#pragma once

#include <cstddef>
#include <optional>

#include "art.h"

namespace screenfile::art {

struct SauceSplit {
    std::optional<Sauce> sauce;
    // Bytes of the art itself: the file up to the comment block or the
    // record, less one 1Ah end-of-file byte right before them.
    size_t content_length = 0;
};

// A record counts when the file's last 128 bytes begin "SAUCE00"; a comment
// block ("COMNT", 64 bytes a line) before it is skipped when its count fits
// the file. Never throws: a file without a record is all content.
SauceSplit split_sauce(const Bytes& file);

// What a record says of text art, applied to what a reader made of it:
// the iCE flag, letter spacing, aspect, and the font height and rows its font
// name implies ("IBM VGA" 16/25, "IBM VGA50" 8/50, "IBM EGA" 14/25,
// "IBM EGA43" 8/43, and their code-page variants "IBM VGA 437" ...).
void apply_sauce(const Sauce& sauce, TextArt& art);

// The width a record gives for Character (TInfo1) or BinaryText (2 x
// FileType) art; 0 when it gives none. Throws Error for a width past
// MAX_COLUMNS.
unsigned sauce_columns(const Sauce& sauce);

}  // namespace screenfile::art
