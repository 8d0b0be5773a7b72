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
}
