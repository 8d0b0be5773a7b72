// The RLE encoder of one stored line, shared by the screen-file tools and the
// capture program: plain pointers and counts, nothing the freestanding DOS
// build lacks. The viewer itself only decodes and does not include it.
#pragma once

#include <stdint.h>

#include "screen/layout.h"

namespace rle {

constexpr uint32_t MAX_RUN = layout::RLE_COUNT_MASK;  // 63
constexpr uint8_t RUN_CODE = 0xC0;                    // code = 0C0h + count

// Bytes the codes of a line of `length` bytes can take at most: a lone byte
// above 0C0h costs two.
constexpr uint32_t max_codes(uint32_t length) { return 2 * length; }

// Writes the codes of one line to out (room for max_codes(length) bytes) and
// returns how many it wrote. Runs never leave the line and hold at most 63
// bytes; bytes above 0C0h are always runs. Equal bytes: a run costs two
// bytes, a literal one, so one or two bytes that can be literals go out as
// literals and anything longer as runs. Greedy over maximal runs of equal
// bytes is shortest.
inline uint32_t encode_line(const uint8_t* line, uint32_t length, uint8_t* out) {
    uint32_t written = 0;
    uint32_t i = 0;
    while (i < length) {
        uint8_t value = line[i];
        uint32_t j = i + 1;
        while (j < length && line[j] == value) ++j;
        uint32_t count = j - i;
        i = j;
        bool literal_ok = value <= layout::RLE_LAST_LITERAL;
        while (count > 0) {
            if (literal_ok && count <= 2) {
                while (count > 0) {
                    out[written++] = value;
                    --count;
                }
                break;
            }
            uint32_t run = count < MAX_RUN ? count : MAX_RUN;
            out[written++] = uint8_t(RUN_CODE + run);
            out[written++] = value;
            count -= run;
        }
    }
    return written;
}

}  // namespace rle
