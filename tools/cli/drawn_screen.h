// The screen a screen file shows, drawn into a PNG as show --png draws it.
#pragma once

#include <string>

#include "lib/builder.h"
#include "sim/video/cards.h"

namespace screenfile::cli {

// Runs the file (path names it) in the simulated PC on the card given with /N
// and writes the screen it shows to png atomically. Throws InputError naming
// path when the run shows nothing, or png when it cannot be written.
void draw_screen_file(const std::string& path, const Bytes& file, const sim::CardConfig& card,
                      const std::string& png);

}  // namespace screenfile::cli
