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

}  // namespace screenfile::art
