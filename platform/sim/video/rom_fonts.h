// The video ROM's character sets in code page 437 order, 8 dots wide, one
// byte a scan line, top line first. The tables are made at build time from
// Debian's console fonts (platform/sim/fontgen).
#pragma once

#include <cstdint>
#include <span>

namespace sim {

extern const uint8_t ROM_GLYPHS_8x8[256 * 8];
extern const uint8_t ROM_GLYPHS_8x14[256 * 14];
extern const uint8_t ROM_GLYPHS_8x16[256 * 16];

// The set a height takes: 16 and up the 8x16, 14 and 15 the 8x14, else the 8x8.
inline uint8_t rom_font_height(uint8_t height) {
    return height >= 16 ? 16 : height >= 14 ? 14 : 8;
}

inline std::span<const uint8_t> rom_font(uint8_t height) {
    switch (rom_font_height(height)) {
        case 16:
            return ROM_GLYPHS_8x16;
        case 14:
            return ROM_GLYPHS_8x14;
        default:
            return ROM_GLYPHS_8x8;
    }
}

}  // namespace sim
