// A text screen printed in a terminal: code page 437 characters as UTF-8,
// each cell's colours as 24-bit ANSI escapes.
#pragma once

#include <cstdint>
#include <string>

#include "sim/video/monitor.h"

namespace screenfile::cli {

// Code page 437 character as UTF-8; 00h shows as a blank.
const char* cp437_utf8(uint8_t ch);

// Whether the terminal view is drawn in colour: "always", "never", or
// "auto" (the default): only when standard output is a terminal, NO_COLOR is
// not set and TERM is not "dumb".
bool colour_wanted(const std::string& choice);

// The screen row by row, each line ended by "\n". In colour, each cell in the
// foreground and background the monitor shows it in (24-bit escapes), with a
// reset at each line end.
std::string render_text(const sim::ShownText& screen, bool plain);

}  // namespace screenfile::cli
