// Positions found in the stored screen, and the decoder's place in it.
#pragma once

#include <stdint.h>

struct ScreenData {
    uint16_t palette_offset = 0;
    uint16_t palette_length = 0;
    uint16_t font_offset = 0;
    uint16_t font_length = 0;
    uint16_t font_selectors = 0;
    uint16_t rle_position = 0;
    uint16_t line_index = 0;
};
