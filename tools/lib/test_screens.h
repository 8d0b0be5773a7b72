// One-line stored screens for tests, e.g. an 80 x 43 text screen with one
// 8-line font:
//     auto file = build_screen_file(fake_stub(), text_screen(80, 43).with_font(8));
#pragma once

#include <cstdint>

#include "builder.h"

namespace screenfile {

// Text screen in mode 3 (mode 7 and monochrome with mono_text_screen), every
// cell the same character and attribute.
ScreenSpec text_screen(uint16_t columns, uint16_t rows, uint8_t character = ' ',
                       uint8_t attribute = 0x07);
ScreenSpec mono_text_screen(uint16_t columns, uint16_t rows, uint8_t character = ' ',
                            uint8_t attribute = 0x07);

// Text screen whose every cell differs from its neighbours: character
// (row + column) mod 256, attribute (row * 16 + column) mod 256 with bit 7
// clear, so any misplaced byte shows.
ScreenSpec patterned_text_screen(uint16_t columns, uint16_t rows);

// CGA graphics (mode 6 by default) and Hercules graphics screens; every line
// byte is fill, or (line * 3 + byte) mod 256 when patterned.
ScreenSpec two_bank_screen(uint16_t lines = 200, uint16_t bytes_per_line = 80, uint8_t fill = 0,
                           bool patterned = false);
// A patterned CGA screen of mode 4, 5 or 6 (its columns 40 or 80) with a
// colour select.
ScreenSpec cga_screen(uint8_t mode, uint8_t colour_select);
ScreenSpec four_bank_screen(uint16_t lines = 348, uint16_t bytes_per_line = 90, uint8_t fill = 0,
                            bool patterned = false);

// A stand-in viewer stub of the right size: the MZ header words the viewer
// file carries, a banner ending in 1Ah, the jump at code offset 0, zeros.
Bytes fake_stub();

// A screen file laid out as first made: a 1070h-byte viewer (fake_stub's
// start, then zeros), the header at code offset 0FC0h, the page counts set.
Bytes original_layout_file(const ScreenSpec& spec);

}  // namespace screenfile
