// BIN (character/attribute pairs) and XBin art.
#pragma once

#include "art.h"

namespace screenfile::art {

// columns: from SAUCE, --columns, else 160. A last incomplete row is padded
// with blanks. Throws Error for an empty file or an odd byte count.
TextArt read_bin(const Bytes& content, unsigned columns, Warnings& warnings);

// The XBin header, its palette, its font of 256 or 512 glyphs and its
// compressed or plain image. Throws Error for a bad header, a file that ends
// early, or compressed runs that pass their row's end or the file's.
TextArt read_xbin(const Bytes& content, Warnings& warnings);

}  // namespace screenfile::art
