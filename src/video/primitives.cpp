#include "video/primitives.h"

#include "run/state.h"
#include "screen/screen_file.h"
#include "video/hardware.h"

namespace {

constexpr uint16_t BDA_MODE = 0x49;
constexpr uint16_t BDA_MODE_CONTROL = 0x65;
constexpr uint16_t BDA_COLOUR_SELECT = 0x66;
constexpr uint16_t BDA_TICKS = 0x6C;
using hw::ATTRIBUTE_INDEX;
using hw::BIOS_DATA;
using hw::DISPLAY_ON;
constexpr uint8_t VIDEO_ENABLE = 0x08;  // mode-control bit 3

// Blanks or unblanks the display after a retrace: through the attribute
// controller on an EGA or VGA, through mode-control bit 3 elsewhere.
void set_video(bool on) {
    VideoState& v = state.video;
    wait_retrace();
    if (v.ega_present) {
        in8(v.status_port);  // attribute flip-flop to the index state
        out8(ATTRIBUTE_INDEX, on ? DISPLAY_ON : 0);
        return;
    }
    v.mode_control = on ? uint8_t(v.mode_control | VIDEO_ENABLE)
                        : uint8_t(v.mode_control & ~VIDEO_ENABLE);
    store_mode_control(v.mode_control);
    out8(uint16_t(v.status_port - 2), v.mode_control);
}

void set_cursor(uint8_t row) { video_call(0x0200, 0, 0, uint16_t(row << 8)); }

// The palette value the 16-colour text modes give a colour number: brown at
// 6, the bright colours at 38h-3Fh.
uint8_t text_palette_value(uint8_t colour) {
    if (colour == 6) return 0x14;
    return (colour & 0x08) ? uint8_t(colour | 0x30) : colour;
}

}  // namespace

const Regs& video_query(uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx) {
    Regs& r = call_record(ax, bx, cx, dx);
    video_bios(r);
    return r;
}

void video_call(uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx) { video_query(ax, bx, cx, dx); }

void wait_retrace() {
    uint16_t port = state.video.status_port;
    uint8_t mask = state.video.retrace_mask;
    while (in8(port) & mask) {
    }
    while (!(in8(port) & mask)) {
    }
}

void wait_ticks(uint16_t count) {
    uint16_t n = 0;
    do {
        uint16_t t = peek16(BIOS_DATA, BDA_TICKS);
        while (peek16(BIOS_DATA, BDA_TICKS) == t) {
        }
    } while (++n < count);
}

void video_off() { set_video(false); }
void video_on() { set_video(true); }

void store_mode_control(uint8_t value) { poke8(BIOS_DATA, BDA_MODE_CONTROL, value); }

void hide_cursor() {
    uint16_t port = state.video.crtc_port;
    out8(port, 0x0E);  // cursor location high
    out8(uint16_t(port + 1), 0xFF);
    out8(port, 0x0F);  // cursor location low
    out8(uint16_t(port + 1), 0xFF);
}

void cursor_to_exit_row() { set_cursor(uint8_t(state.video.rows - 2)); }
void cursor_to_message_row() { set_cursor(1); }
void restore_cursor_shape() { video_call(0x0100, 0, state.video.cursor_shape); }

void black_palette() {
    uint16_t work = state.run.work_segment;
    far_fill16(work, 0, 0, 384);
    Regs& all = call_record(0x1002);  // all palette registers and the overscan from ES:DX
    all.es = work;
    video_bios(all);
    Regs& dac = call_record(0x1012, 0, 256);  // DAC entries 0..255 from ES:DX
    dac.es = work;
    video_bios(dac);
}

void palette_loading_off() { video_call(0x1201, 0x0031); }
void palette_loading_on() { video_call(0x1200, 0x0031); }

// The CGA's colour-select value: on a CGA, and in the 320 x 200 modes 4 and 5
// of an EGA or VGA, the two AH = 0Bh calls: border or background colour, then
// the palette. In every other mode of an EGA or VGA only the border, through
// AX = 1001h (the overscan register) in the colour the text palette gives
// the number: some VGA BIOSes apply AH = 0Bh to the palette registers in
// text modes too (palette register 0, the background of every black cell,
// and bit 0 of colours 1-3). The BIOS data byte is then set as the two
// calls would have left it, for programs that read it back.
void apply_colour_select(uint8_t value) {
    const VideoState& v = state.video;
    if (v.crtc_port == 0x3B4 || screen_mode() == 0x06) return;
    uint8_t mode = peek8(BIOS_DATA, BDA_MODE);
    if (v.ega_present && mode != 0x04 && mode != 0x05) {
        video_call(0x1001, uint16_t(text_palette_value(value & 0x0F) << 8));  // overscan := BH
        uint8_t kept = peek8(BIOS_DATA, BDA_COLOUR_SELECT) & 0xC0;
        poke8(BIOS_DATA, BDA_COLOUR_SELECT, uint8_t(kept | (value & 0x3F)));
        return;
    }
    video_call(0x0B00, value & 0x1F);                    // border or background colour
    video_call(0x0B00, 0x0100 | ((value & 0x20) >> 5));  // 320 x 200 palette
}

void clear_screen() {
    wait_retrace();
    const VideoState& v = state.video;
    // Scroll up with AL = 0: blank the whole window with attribute 07h.
    video_call(0x0600, 0x0700, 0, uint16_t(uint8_t(v.rows - 1) << 8 | uint8_t(v.columns - 1)));
}
