#include "cmdline/waits.h"

#include "cmdline/options.h"
#include "run/state.h"
#include "video/calls.h"

namespace {

constexpr uint8_t ESC = 0x1B;
constexpr uint8_t CTRL_C = 0x03;
constexpr uint8_t BACKSLASH = 0x5C;

// The character that stands for each extended key from scan code 3Bh (F1) to
// 51h (Page Down) in a key list; 0: the key cannot be listed.
constexpr uint8_t FIRST_LISTED_SCAN = 0x3B;
constexpr uint8_t LAST_LISTED_SCAN = 0x51;
constexpr char extended_key_table[] = {
    '1', '2', '3', '4', '5', '6', '7', '8', '9', '0',  // F1..F10
    0,   0,                                            // Num Lock, Scroll Lock
    'H', 'U', 'P', 0,   'L', 0,   'R', 0,   'E', 'D', 'N',
};

uint8_t dos_byte(uint16_t ax, uint8_t dl = 0) {
    return dos_call(ax, 0, 0, dl).al;
}

uint8_t read_key() { return dos_byte(0x0700); }  // no echo, no flush

// The low word of the clock's tick count (INT 1Ah AH = 0).
uint16_t clock_ticks() {
    Regs& r = call_record(0x0000);
    clock_bios(r);
    return r.dx;
}

void wait_one_tick() {
    uint16_t start = clock_ticks();
    while (clock_ticks() == start) {
    }
    ++state.waits.elapsed_ticks;
}

bool is_separator(uint8_t b) {
    return b == ' ' || b == ',' || b == '/' || b == '\t' || b == ':';
}

// Walks the key list for the key whose first byte is b; on a match
// exit_code holds the entry's number (0 for a list without entries).
bool match_key(uint8_t b) {
    WaitState& w = state.waits;
    uint8_t code = b;
    uint8_t extended = 0;
    if (b == 0) {
        uint8_t scan = read_key();
        if (scan < FIRST_LISTED_SCAN || scan > LAST_LISTED_SCAN) return false;
        code = uint8_t(extended_key_table[scan - FIRST_LISTED_SCAN]);
        if (!code) return false;
        extended = 1;
    }
    if (code >= 'a' && code <= 'z') code = uint8_t(code - 0x20);
    w.pressed_key = code;
    w.pressed_extended = extended;

    uint8_t& entry_number = state.run.exit_code;
    entry_number = 0;
    uint8_t mark = 0;
    uint16_t p = state.options.key_list;
    for (;;) {
        uint8_t e = tail_byte(p);
        if (e == TAIL_END || e == ';') break;
        if (is_separator(e)) {
            mark = 0;
        } else if (e == BACKSLASH) {
            mark = 1;
        } else {
            ++entry_number;
            if (e == code && mark == extended) return true;
            mark = 0;
        }
    }
    return entry_number == 0;
}

}  // namespace

void timed_wait() {
    uint16_t n = state.options.timer_ticks;
    do {
        wait_one_tick();
        uint8_t key = dos_byte(0x0600, 0xFF);  // direct console input, no wait
        if (key == ESC) {
            state.run.exit_code = 0;
            return;
        }
        if (key == CTRL_C) {
            state.run.exit_code = 255;
            return;
        }
        state.run.exit_code = 0;
    } while (state.waits.elapsed_ticks < n);
}

void key_wait() {
    for (;;) {
        uint8_t b = dos_byte(0x0C07);  // flush the keyboard, then read without echo
        if (b == CTRL_C) {
            state.run.exit_code = 255;
            return;
        }
        if (!state.options.key_list) {
            // An extended key comes as 00h and its scan code: take both, so
            // the scan code is not typed at the DOS prompt after the exit.
            if (b == 0) read_key();
            return;
        }
        if (match_key(b)) return;
    }
}
