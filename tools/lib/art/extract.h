// A stored text screen turned back into art, for the writers (writers.h).
#pragma once

#include <array>
#include <optional>

#include "art.h"
#include "lib/reader.h"

namespace screenfile::art {

// The 16 text colours a palette image gives on a VGA: attribute register i
// names colour-table entry reg[i] & 3Fh, from the image's own table when it
// holds one (785 bytes), else the EGA colours a mode set loads; registers the
// image does not hold keep their standard value. nullopt for an empty image.
std::optional<std::array<Rgb6, 16>> palette_colours(const Bytes& image);

// The character height of a text screen: its font's, else the one the BIOS
// loads for its rows (16 for 25, 14 for 28, 8 for 43, 44 and 50).
unsigned character_height(const ScreenFileInfo& info);

// A text screen's cells (bytes_per_line wide, line_count rows), its colours
// when it has a palette image, its fonts (the two blocks one after the
// other), its character height, its letter spacing (9 pixels, 8 past 80
// columns), blinking attribute bit 7 (no iCE). Throws Error for a graphics
// screen or a broken one.
TextArt text_art_of(const ScreenFileInfo& info);

}  // namespace screenfile::art
