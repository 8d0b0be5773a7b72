// The XBin file as its reader and its writer both lay it out: an 11-byte
// header, the palette, the font, then the rows.
#pragma once

#include <cstddef>
#include <cstdint>

namespace screenfile::art::xbin_layout {

constexpr uint8_t SIGNATURE[] = {'X', 'B', 'I', 'N', 0x1A};
constexpr size_t HEADER_BYTES = 11;
constexpr size_t PALETTE_BYTES = 48;

// Header flags.
constexpr uint8_t PALETTE = 0x01;
constexpr uint8_t FONT = 0x02;
constexpr uint8_t COMPRESSED = 0x04;
constexpr uint8_t NON_BLINK = 0x08;
constexpr uint8_t CHARACTERS_512 = 0x10;

// Compressed runs: the counter's top two bits give what follows it, its low
// six the cells less one.
enum RunType : uint8_t { RUN_PAIRS = 0, RUN_CHARACTER = 1, RUN_ATTRIBUTE = 2, RUN_PAIR = 3 };
constexpr unsigned RUN_MAX = 64;

}  // namespace screenfile::art::xbin_layout
