// PNG pictures for graphics screens: read, and fitted to the CGA's and the
// Hercules card's graphics modes.
#pragma once

#include "art.h"
#include "lib/builder.h"

namespace screenfile::art {

// Largest picture read_png takes, each way: a header may claim far more.
constexpr unsigned PICTURE_SIDE_MAX = 4096;
// Distinct colours read_png indexes. A picture with more has colours ending
// one past this (the count stops there), no pixels, and its rgb.
constexpr size_t PICTURE_COLOURS_MAX = 256;

// Decoded to 8-bit RGBA, alpha laid over black, colours indexed in order of
// first appearance. Throws Error for a file that is not a PNG, does not
// decode, or is larger than PICTURE_SIDE_MAX.
PictureArt read_png(const Bytes& file);

// A PNG of the picture: 8-bit indexed colour from pixels and colours, or
// 8-bit RGB from rgb when there are no pixels. Throws Error for a picture
// whose pixels do not match its size.
Bytes write_png(const PictureArt& picture);
// The same bytes, the picture used up: its pixels' memory holds the PNG.
Bytes write_png(PictureArt&& picture);

enum class Fit { none, cga4, cga6, herc };

// The graphics screen for a picture: 640 x 200 in two colours as CGA mode 6,
// 320 x 200 in up to four as mode 4 or 5 (the colour select and CGA palette
// that match, the exact colours carried in the screen's palette for a VGA),
// 720 x 348 in two as a Hercules four-bank screen. Another size or more
// colours: Error saying how to make it fit, unless fit scales and dithers it
// to that mode.
ScreenSpec picture_screen(const PictureArt& picture, Fit fit, Warnings& warnings);

}  // namespace screenfile::art
