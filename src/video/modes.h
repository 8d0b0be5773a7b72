// Choosing and setting the video mode for a text screen, and putting the
// user's mode back.
#pragma once

#include <stdint.h>

void select_text_mode();
void set_screen_mode();
void restore_original_mode();
bool try_vesa_text(uint8_t columns, uint8_t rows);
