// Keeping the user's palette and font, loading the screen's, and writing the
// user's back.
#pragma once

#include <stdint.h>

void save_display_state();
void load_screen_font();
void load_screen_palette();
void restore_user_font();
void restore_user_palette();
