// PNG pictures for graphics screens: read, and fitted to the CGA's and the
// Hercules card's graphics modes.
#pragma once

#include "art.h"
#include "lib/builder.h"

namespace screenfile::art {

// Throws Error for a file that is not a PNG or does not decode.
PictureArt read_png(const Bytes& file);

enum class Fit { none, cga4, cga6, herc };

// The graphics screen for a picture: 640 x 200 in two colours as CGA mode 6,
// 320 x 200 in up to four as mode 4 or 5 (the colour select and CGA palette
// that match, the exact colours carried in the screen's palette for a VGA),
// 720 x 348 in two as a Hercules four-bank screen. Another size or more
// colours: Error saying how to make it fit, unless fit scales and dithers it
// to that mode.
ScreenSpec picture_screen(const PictureArt& picture, Fit fit, Warnings& warnings);

}  // namespace screenfile::art
