// Whole viewer runs for the tests of the stored screen and its decoder:
// stored screens assembled byte by byte (headers outside the format's
// limits, streams whose runs cross line ends), the work image and video
// memory as a run left them.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screen/layout.h"
#include "sim/memory.h"
#include "viewer_fixture.h"

namespace screen_test {

using namespace viewer_test;
using namespace layout;

constexpr uint16_t STORED_SCREEN = SCREEN_HEADER;  // code offset of the header

// The header fields the viewer reads; the rest of the 128 bytes stay zero.
struct Header {
    uint8_t layout_type = LAYOUT_TEXT;
    uint8_t screen_mode = 3;
    uint16_t screen_columns = 80;
    uint16_t line_count = 25;
    uint16_t bytes_per_line = 80;
};

inline void put_word(Bytes& b, size_t at, uint16_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

// A stored screen: the header, then `body` (extras and stream) as given.
inline Bytes stored_screen(const Header& h, const Bytes& body) {
    Bytes s(HEADER_BYTES, 0);
    s[HDR_LETTERS] = 'V';
    s[HDR_LETTERS + 1] = 'Q';
    s[HDR_LAYOUT_TYPE] = h.layout_type;
    s[HDR_SCREEN_MODE] = h.screen_mode;
    put_word(s, HDR_SCREEN_COLUMNS, h.screen_columns);
    put_word(s, HDR_LINE_COUNT, h.line_count);
    put_word(s, HDR_BYTES_PER_LINE, h.bytes_per_line);
    s[HDR_COLOUR_FLAG] = h.screen_mode == 7 ? 0 : 1;
    s.insert(s.end(), body.begin(), body.end());
    return s;
}

// The screen file as the library wraps it (a padding byte where the size
// would be a multiple of 512).
inline Bytes wrapped(const Header& h, const Bytes& body) {
    return screenfile::wrap_screen(viewer_stub(), stored_screen(h, body));
}

// Stream pieces: every byte as the literal it can be (a run of 1 above 0C0h),
// and one run.
inline Bytes literals(const Bytes& bytes) {
    Bytes out;
    for (uint8_t b : bytes) {
        if (b > RLE_LAST_LITERAL) out.push_back(0xC1);
        out.push_back(b);
    }
    return out;
}
inline Bytes run_of(uint8_t count, uint8_t value) {
    return {uint8_t(0xC0 | count), value};
}
inline Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Runs of one value covering `bytes` decoded bytes exactly.
inline Bytes runs_covering(uint32_t bytes, uint8_t value) {
    Bytes out;
    for (; bytes; bytes -= bytes < 63 ? bytes : 63)
        out = out + run_of(uint8_t(bytes < 63 ? bytes : 63), value);
    return out;
}

// The stream of a text screen's rows (characters, then attributes), every
// byte as a literal.
inline Bytes text_stream(const ScreenSpec& spec) {
    Bytes out;
    uint16_t n = spec.bytes_per_line;
    for (uint16_t row = 0; row < spec.line_count; ++row) {
        Bytes stored(2 * n);
        for (uint16_t i = 0; i < n; ++i) {
            stored[i] = spec.picture[row * 2 * n + 2 * i];
            stored[n + i] = spec.picture[row * 2 * n + 2 * i + 1];
        }
        out = out + literals(stored);
    }
    return out;
}

// `lines` lines of `bytes` decoded bytes each, all of one value.
inline Bytes lines_of(uint32_t lines, uint32_t bytes, uint8_t value) {
    Bytes out;
    for (uint32_t i = 0; i < lines; ++i) out = out + runs_covering(bytes, value);
    return out;
}

// The work block of a run: the block the viewer asked DOS for with function
// 48h; WorkImage begins 40h paragraphs into it. 0 when there was none.
inline uint16_t work_block(const RunResult& r) {
    const sim::Record* k = find(r.trace, [](const sim::Record& k) {
        return k.event == Event::interrupt && k.vector == 0x21 && k.in.ah == 0x48 &&
               k.in.bx == WORK_BLOCK_PARAGRAPHS && !k.out.carry;
    });
    return k ? k->out.ax : 0;
}
inline uint16_t work_segment(const RunResult& r) {
    return uint16_t(work_block(r) + WORK_IMAGE_PARAGRAPH);
}

// Plain memory as the run left it.
inline Bytes ram(const RunResult& r, uint32_t address, uint32_t bytes) {
    Bytes out(bytes);
    for (uint32_t i = 0; i < bytes; ++i) out[i] = r.machine->memory.at(address + i);
    return out;
}
inline Bytes work_image(const RunResult& r) {
    return ram(r, sim::linear(work_segment(r), 0), WORK_IMAGE_BYTES);
}

// Video memory through the card, as the program would read it.
inline Bytes video_memory(const RunResult& r, uint16_t segment, uint32_t bytes) {
    Bytes out(bytes);
    for (uint32_t i = 0; i < bytes; ++i) out[i] = r.machine->read8(sim::linear(segment, 0) + i);
    return out;
}

inline Bytes slice(const Bytes& b, size_t at, size_t n) {
    return Bytes(b.begin() + long(at), b.begin() + long(at + n));
}

// A run to the end with /N: one tick, no key wait, the screen left up.
inline ViewerRun show(const Bytes& file, sim::Adapter adapter = sim::Adapter::vga,
                      std::function<void(Machine&, uint8_t, const Regs&)> hook = {}) {
    ViewerSetup s;
    s.tail = "/N";
    s.card = CardConfig{.adapter = adapter};
    s.on_interrupt = std::move(hook);
    return run_viewer_with(s, file);
}

}  // namespace screen_test
