// A text screen printed in a terminal: code page 437 characters as UTF-8,
// each cell's colours as 24-bit ANSI escapes.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "sim/video/cards.h"

namespace screenfile::cli {

// The 16 colours a text attribute's four-bit indexes stand for, 8 bits a channel.
using TextColours = std::array<sim::Rgb, 16>;

// The standard 16 CGA colours (brown at 6).
extern const TextColours CGA_COLOURS;

// The colours a VGA shows for indexes 0-15 now: attribute-controller palette,
// colour select and the DAC (6 bits a channel, widened to 8).
TextColours vga_colours(const sim::Card& card);

// Code page 437 character as UTF-8; 00h shows as a blank.
const char* cp437_utf8(uint8_t ch);

// The screen row by row, each line ended by "\n". In colour, foreground from
// attribute bits 0-3 and background from bits 4-6, with a reset at each line end.
std::string render_text(const sim::TextSnapshot& screen, const TextColours& colours, bool plain);

}  // namespace screenfile::cli
