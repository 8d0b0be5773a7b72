// ANSI art as art editors write it, played onto a grid of cells.
#pragma once

#include "art.h"

namespace screenfile::art {

// content: the art without its SAUCE record (a 1Ah byte ends it anyway).
// columns: the canvas width (from SAUCE, --columns, else 80). Cells never
// written are blanks in light grey on black. 256-colour and 24-bit colours
// are mapped to the 16 colours that serve the art best, carried in
// TextArt::palette. UTF-8 text is taken as such when the bytes are valid
// UTF-8 with characters past 7Fh, or begin with a byte-order mark. Throws
// Error for a width of 0 or past MAX_COLUMNS, and for art that draws nothing.
TextArt read_ansi(const Bytes& content, unsigned columns, Warnings& warnings);

}  // namespace screenfile::art
