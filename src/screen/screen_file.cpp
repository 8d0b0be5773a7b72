#include "screen/screen_file.h"

#include "run/state.h"

bool two_font_blocks() {
    uint16_t s = state.screen.font_selectors;
    return uint8_t(s) != uint8_t(s >> 8);
}

void locate_screen_data() {
    ScreenData& d = state.screen;
    if (code16(layout::EXTRAS) != layout::EXTRAS_MARKER) {
        d.rle_position = layout::EXTRAS;
        return;
    }
    d.palette_length = code16(layout::EXTRAS + 2);
    d.palette_offset = layout::EXTRAS + 4;
    uint16_t p = uint16_t(d.palette_offset + d.palette_length);
    d.font_length = code16(p);
    d.font_selectors = code16(uint16_t(p + 2));
    d.font_offset = uint16_t(p + 4);
    p = uint16_t(d.font_offset + d.font_length);
    if (two_font_blocks()) p = uint16_t(p + d.font_length);
    d.rle_position = p;
    // A font is 256 characters of 1 to 32 lines; the stream still begins
    // after whatever the length stepped over, but any other length is no
    // font, neither saved nor loaded.
    uint8_t height = uint8_t(d.font_length >> 8);
    if (uint8_t(d.font_length) || height > 32) d.font_length = 0;
}
