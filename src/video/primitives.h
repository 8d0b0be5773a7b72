// Small display operations the run and the other video code are built from.
#pragma once

#include <stdint.h>

#include "video/calls.h"

// INT 10h with the given registers, all others zero; video_query gives the
// registers as they came back, kept until the next call.
void video_call(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0);
const Regs& video_query(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0);

void wait_retrace();
void wait_ticks(uint16_t count);
void video_off();
void video_on();
void store_mode_control(uint8_t value);
void hide_cursor();
void cursor_to_exit_row();
void cursor_to_message_row();
void restore_cursor_shape();
void black_palette();
void palette_loading_off();
void palette_loading_on();
void apply_colour_select(uint8_t value);
void clear_screen();
