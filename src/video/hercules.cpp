#include "video/hercules.h"

#include "run/state.h"
#include "screen/decoder.h"
#include "video/primitives.h"

namespace {

// CRT controller registers 0..15 for 720 x 348 graphics: 45 character clocks,
// 87 rows of 4 scan lines (one per 8 KB bank), start 0, cursor off screen.
constexpr uint8_t HERCULES_CRTC_TABLE[16] = {
    0x35, 0x2D, 0x2E, 0x07, 0x5B, 0x02, 0x57, 0x57,
    0x02, 0x03, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF,
};

constexpr uint16_t CONFIG_SWITCH = 0x3BF;
constexpr uint16_t MODE_CONTROL = 0x3B8;
constexpr uint8_t GRAPHICS_DARK = 0x02;  // graphics, display off, page 0
constexpr uint8_t GRAPHICS_ON = 0x0A;    // graphics, display on, page 0

void set_mode_control(uint8_t value) {
    state.video.mode_control = value;
    store_mode_control(value);
    out8(MODE_CONTROL, value);
}

}  // namespace

void hercules_graphics_on() {
    VideoState& v = state.video;
    video_call(0x0007);
    interrupts_off();
    out8(CONFIG_SWITCH, 0x03);  // graphics allowed, both pages
    set_mode_control(GRAPHICS_DARK);
    for (uint8_t i = 0; i < 16; ++i) {
        out8(v.crtc_port, i);
        out8(uint16_t(v.crtc_port + 1), HERCULES_CRTC_TABLE[i]);
    }
    interrupts_on();
    wait_ticks(18);
    v.mode_changed = 1;
    decode_screen();
    copy_to_video();
    wait_retrace();
    set_mode_control(GRAPHICS_ON);
}
