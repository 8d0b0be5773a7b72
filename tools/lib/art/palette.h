// Palette images for the screens the maker builds: the 16 attribute
// registers, the overscan register and the VGA's 256-entry colour table, as
// the viewer loads them.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "art.h"

namespace screenfile::art {

// Attribute registers 00h-0Fh of the VGA's colour text modes: each names the
// colour-table entry a text colour shows.
constexpr std::array<uint8_t, 16> TEXT_ATTRIBUTE_REGISTERS = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
    0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};

// Entry i of the colour table a mode set loads: the EGA's 64 colours, bits
// 0-2 blue, green, red at two thirds, bits 3-5 the same at one third.
Rgb6 ega_colour(uint8_t i);

// The colour text colour i shows by default.
inline Rgb6 standard_text_colour(unsigned i) { return ega_colour(TEXT_ATTRIBUTE_REGISTERS[i & 15]); }

// A whole palette image (785 bytes): the registers given, overscan 0, the
// standard colour table with entry registers[i] holding colours[i].
Bytes palette_image(const std::array<uint8_t, 16>& registers, std::span<const Rgb6> colours);

// The first count standard text colours' index nearest to c, as the eye
// weighs colours.
uint8_t nearest_standard(const Rgb6& c, unsigned count = 16);

// Art with colours beyond the 16 (TextArt::colours) shown on a screen of
// rows x columns: the 16 colours that serve best what shows there become
// art.palette, and every cell's attribute indexes them. Only colours that
// show count: cells of the screen (the art's rows and columns past it are
// left out), foregrounds of characters with a glyph, backgrounds where the
// glyph leaves room; the screen's cells past the art are blanks on black,
// so black keeps a background slot of its own. Foregrounds and backgrounds
// are reduced each on their own terms: backgrounds to 8 (slots 0-7, attribute
// bit 7 blinking as the art asks) or to 16 for iCE art, foregrounds to the 16
// slots with the backgrounds among them; one warning says so. Clears
// art.colours; art without them is left as it is.
void reduce_colours(TextArt& art, unsigned rows, unsigned columns, Warnings& warnings);

}  // namespace screenfile::art
