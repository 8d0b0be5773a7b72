#include "ansi.h"

#include "lib/error.h"

namespace screenfile::art {

TextArt read_ansi(const Bytes&, unsigned, Warnings&) { throw Error("ANSI art is not read yet"); }

}  // namespace screenfile::art
