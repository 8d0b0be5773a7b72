// What the command tail asked for, and the state of the waits.
#pragma once

#include <stdint.h>

struct RunOptions {
    uint8_t leave_screen = 0;
    uint8_t no_key_wait = 0;
    uint16_t key_list = 0;
    uint16_t timer_ticks = 1;
    // Working fields of the /T evaluation: each slot holds its own letter
    // until a digit value (0..9) is stored in it.
    uint8_t timer_digits[4] = {'T', 'I', 'C', 'K'};
    uint16_t place_value = 1;
};

struct WaitState {
    uint16_t elapsed_ticks = 0;
    uint8_t pressed_key = 0;
    uint8_t pressed_extended = 0;
};
