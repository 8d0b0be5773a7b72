#include "bin.h"

#include "lib/error.h"

namespace screenfile::art {

TextArt read_bin(const Bytes&, unsigned, Warnings&) { throw Error("BIN art is not read yet"); }
TextArt read_xbin(const Bytes&, Warnings&) { throw Error("XBin art is not read yet"); }

}  // namespace screenfile::art
