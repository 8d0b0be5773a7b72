// A text screen printed in a terminal: code page 437 characters as UTF-8,
// each cell's colours as 24-bit ANSI escapes.
#pragma once

#include <cstdint>
#include <string>

#include "sim/video/monitor.h"

namespace screenfile::cli {

// Code page 437 character as UTF-8; 00h shows as a blank.
const char* cp437_utf8(uint8_t ch);

// The screen row by row, each line ended by "\n". In colour, each cell in the
// foreground and background the monitor shows it in (24-bit escapes), with a
// reset at each line end.
std::string render_text(const sim::ShownText& screen, bool plain);

}  // namespace screenfile::cli
