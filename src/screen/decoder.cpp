#include "screen/decoder.h"

#include "run/state.h"
#include "screen/screen_file.h"
#include "video/hardware.h"
#include "video/primitives.h"

using namespace layout;

namespace {

// The decoder trusts the header as far as it can: a header or stream outside
// the format's limits is clipped, so that nothing is written outside
// WorkImage and nothing is read past the end of the loaded image.
void put(uint16_t off, uint8_t value) {
    if (off < WORK_IMAGE_BYTES) poke8(state.run.work_segment, off, value);
}

// First code offset past the loaded image: the last page, less the byte that
// a DOS honouring the header's last-page count of 511 leaves out, and never
// past the stored screen's last offset, where the viewer's stack lies. The
// 16-bit read offset always reaches it, so a stream ends, and with it the
// decoding, whatever line_count and bytes_per_line say.
uint32_t stream_end() {
    constexpr uint32_t LIMIT = 0x10000 - STACK_RESERVE;
    uint32_t end = uint32_t(pages_taken()) * 512 - (FILE_CODE_START + 1);
    return end < LIMIT ? end : LIMIT;
}

// Rewrites a decoded row of N characters then N attributes as N
// (character, attribute) pairs, using the next row's space as scratch.
void interleave_text_row(uint16_t row, uint16_t n) {
    if (uint32_t(row) + 4 * uint32_t(n) > WORK_IMAGE_BYTES) return;
    uint16_t work = state.run.work_segment;
    uint16_t scratch = uint16_t(row + 2 * n);
    far_copy16(work, scratch, work, row, n);
    for (uint16_t i = 0; i < n; ++i) {
        poke8(work, uint16_t(row + 2 * i), peek8(work, uint16_t(scratch + i)));
        poke8(work, uint16_t(row + 2 * i + 1), peek8(work, uint16_t(scratch + n + i)));
    }
    far_fill16(work, scratch, 0, n);
}

// Decodes one line; false when the stream ran out first.
bool decode_line(uint32_t end_of_stream) {
    ScreenData& d = state.screen;
    uint16_t n = bytes_per_line();
    bool text = layout_type() == LAYOUT_TEXT;
    uint16_t start = line_offset(d.line_index);
    uint16_t end = uint16_t(start + (text ? 2 * n : n));
    uint16_t out = start;
    uint16_t in = d.rle_position;
    bool complete = true;
    do {
        if (in >= end_of_stream) {
            complete = false;
            break;
        }
        uint8_t code = code8(in++);
        if (code <= RLE_LAST_LITERAL) {
            put(out++, code);
            continue;
        }
        if (in >= end_of_stream) {
            complete = false;
            break;
        }
        uint8_t value = code8(in++);
        for (uint8_t count = code & RLE_COUNT_MASK; count; --count) put(out++, value);
    } while (out < end);
    d.rle_position = in;
    ++d.line_index;
    if (text) interleave_text_row(start, n);
    return complete;
}

}  // namespace

uint16_t line_offset(uint16_t line) {
    uint16_t n = bytes_per_line();
    switch (layout_type()) {
        case LAYOUT_TEXT:
            return uint16_t(unsigned(line) * n * 2);  // modulo 65,536
        case LAYOUT_TWO_BANK:
            return uint16_t(BANK_BYTES * (line & 1) + n * (line >> 1));
        default:
            return uint16_t(BANK_BYTES * (line & 3) + n * (line >> 2));
    }
}

void decode_screen() {
    uint32_t end = stream_end();
    state.screen.line_index = 0;
    uint16_t lines = line_count();
    for (uint16_t i = 0; i < lines; ++i)
        if (!decode_line(end)) break;
}

// The words the copy moves: the whole 32 KB window, except on a CGA (16 KB)
// and an MDA (4 KB), whose memory repeats through the window, so that a
// longer copy would write the work image's blank tail over the picture.
uint16_t video_copy_words() {
    const VideoState& v = state.video;
    if (v.ega_present || v.retrace_mask == 0x80) return VIDEO_COPY_WORDS;
    return v.crtc_port == hw::MONO_CRTC ? VIDEO_COPY_WORDS / 8 : VIDEO_COPY_WORDS / 2;
}

void copy_to_video() {
    const VideoState& v = state.video;
    bool cga = !v.ega_present && v.crtc_port != hw::MONO_CRTC;
    if (cga) video_off();
    wait_retrace();
    far_copy16(v.video_segment, 0, state.run.work_segment, 0, video_copy_words());
}
