#include "picture.h"

#include "lib/error.h"

namespace screenfile::art {

PictureArt read_png(const Bytes&) { throw Error("PNG pictures are not read yet"); }
ScreenSpec picture_screen(const PictureArt&, Fit, Warnings&) { throw Error("not yet"); }

}  // namespace screenfile::art
