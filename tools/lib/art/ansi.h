// ANSI art as art editors write it, played onto a grid of cells as DOS's
// console and scene viewers play it: a character in the last column moves
// the cursor to the next row's first column at once, CR goes to column 0, LF
// down a row (and to column 0: editors end lines with LF alone too), TAB to
// the next multiple of 8 (the last column at most).
#pragma once

#include "art.h"

namespace screenfile::art {

// content: the art without its SAUCE record (a 1Ah byte ends it anyway).
// columns: the canvas width (from SAUCE, --columns, else 80). Cells never
// written are blanks in light grey on black. Art with 256-colour or 24-bit
// colours (38/48 with ;5;n, ;2;r;g;b or the colon forms :5:n, :2:r:g:b,
// :2::r:g:b) carries them in TextArt::colours, for reduce_colours to give
// them a palette once the screen is known. Unless cp437 (the bytes are code
// page 437 as they stand), UTF-8 text is taken as such when the bytes are
// valid UTF-8 with characters past 7Fh, or begin with a byte-order mark.
// Throws Error for a width of 0 or past MAX_COLUMNS, and for art that draws
// nothing.
TextArt read_ansi(const Bytes& content, unsigned columns, Warnings& warnings, bool cp437 = false);

}  // namespace screenfile::art
