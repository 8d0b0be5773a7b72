/*
 * Turns the DOS command tail in the PSP into state.options, in passes over the same bytes. Letters
 * are raised to capitals first, because the later passes compare only with capital option letters.
 * The next pass records the flags and where the key list starts; the last turns the /T number into
 * clock ticks. The scans rely on the carriage return to end the tail.
 */
#include "cmdline/options.h"

#include "run/reports.h"
#include "run/state.h"
#include "video/services.h"

namespace {

constexpr uint16_t TAIL = 0x81;
constexpr uint16_t BLANK_PAIR = 0x2020;
constexpr uint8_t EMPTY_SLOT[4] = {'T', 'I', 'C', 'K'};

uint16_t psp() { return state.run.psp_segment; }

// A pair of tail bytes as one word: first byte low.
uint16_t tail_word(uint16_t& off) {
    uint16_t w = peek16(psp(), off);
    off = uint16_t(off + 2);
    return w;
}

constexpr uint16_t pair(char a, char b) { return uint16_t(uint8_t(a) | uint8_t(b) << 8); }

// Either half counts: the scans step one byte at a time, so a pair may end on the carriage return.
bool holds_cr(uint16_t w) { return uint8_t(w) == TAIL_END || uint8_t(w >> 8) == TAIL_END; }

void upcase_command_tail() {
    for (uint16_t p = TAIL;; ++p) {
        uint8_t b = peek8(psp(), p);
        if (b == TAIL_END) return;
        if (b >= 'a' && b <= 'z') poke8(psp(), p, uint8_t(b - 0x20));
    }
}

void read_flags_and_key_list() {
    RunOptions& o = state.options;
    for (uint16_t p = TAIL;; ++p) {
        uint16_t q = p;
        uint16_t w = tail_word(q);
        if (holds_cr(w)) return;
        if (w == pair('/', 'K')) {
            // The first /K wins; a later one is not blanked.
            if (o.key_list) continue;
            o.key_list = q;
        } else if (w == pair('/', 'N')) {
            o.no_key_wait = o.leave_screen = 1;
        } else if (w == pair('/', 'F')) {
            o.leave_screen = 1;
        } else {
            continue;
        }
        // match_key takes blanks as separators, so a flag written after /K does not count as
        // listed keys.
        poke16(psp(), p, BLANK_PAIR);
    }
}

// Reads the digits after /T into timer_digits; false for a fifth digit.
bool read_timer_digits(uint16_t p) {
    uint8_t* slot = state.options.timer_digits;
    uint8_t n = 0;
    for (;;) {
        uint8_t b = tail_byte(p);
        if (b == TAIL_END) return true;
        if (b == ',') continue;
        if (b < '0') return true;
        if (b == '0' && n == 0) continue;  // leading zeros
        if (b > '9') return true;
        slot[n++] = uint8_t(b - '0');
        // Slot 3 keeps its letter until a fourth digit is stored; only then does the next byte
        // decide.
        if (slot[3] == EMPTY_SLOT[3]) continue;
        b = tail_byte(p);
        return b < '0' || b > '9';
    }
}

// The /T value in ticks: 18.2 a second, rounded down.
void evaluate_timer() {
    RunOptions& o = state.options;
    // Units first: /T90 skips slots 3 and 2, then adds 0 * 1 and 9 * 10 to the initial 1, giving
    // 91.
    for (int8_t i = 3; i >= 0; --i) {
        if (o.timer_digits[i] == EMPTY_SLOT[i]) continue;
        o.timer_ticks = uint16_t(o.timer_ticks + o.timer_digits[i] * o.place_value);
        o.place_value = uint16_t(o.place_value * 10);
    }
    if (o.timer_ticks <= 1) report_timer_error();
    uint16_t v = uint16_t(o.timer_ticks - 1);
    if (v > 3600) report_timer_error();
    // 90 gives 1620 + 18 = 1638; 3600 gives 65520, which still fits 16 bits.
    o.timer_ticks = uint16_t(v * 18 + v / 5);
}

void read_timer() {
    for (uint16_t p = TAIL;; ++p) {
        uint16_t q = p;
        uint16_t w = tail_word(q);
        if (holds_cr(w)) return;
        if (w != pair('/', 'T')) continue;
        if (!read_timer_digits(q)) report_timer_error();
        evaluate_timer();
        return;
    }
}

}  // namespace

uint8_t tail_byte(uint16_t& off) { return peek8(psp(), off++); }

void parse_command_line() {
    upcase_command_tail();
    read_flags_and_key_list();
    read_timer();
}
