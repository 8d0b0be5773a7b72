// Adapter facts and the user's display state at start, kept current after
// every mode set.
#pragma once

#include <stdint.h>

struct VideoState {
    uint8_t original_mode = 0;
    uint8_t columns = 0;
    uint8_t rows = 25;
    uint16_t crtc_port = 0;
    uint16_t status_port = 0;
    uint8_t mode_control = 0;
    uint8_t original_colour_select = 0;
    uint8_t char_height = 0;
    uint8_t ega_info = 0;
    uint16_t cursor_shape = 0;
    uint8_t text_mode = 0;
    uint8_t ega_present = 0;
    uint8_t vga_present = 0;
    uint8_t original_char_map = 0;
    uint8_t original_palette7 = 0x07;
    uint8_t original_misc_output = 0;
    uint16_t video_segment = 0xB800;
    uint8_t companion_mode = 0xFF;
    uint8_t original_rows = 0;
    uint8_t original_columns = 0;
    uint16_t companion_mode_function = 0;
    uint8_t original_char_height = 0;
    uint8_t required_mode = 0;
    uint8_t retrace_mask = 0x08;
    uint8_t mode_changed = 0;
};

// The user's palette and font kept at start; 0 when none.
struct SavedDisplay {
    uint16_t saved_palette_segment = 0;
    uint16_t saved_font_segment = 0;
};
