#include "video/survey.h"

#include "run/state.h"
#include "screen/screen_file.h"
#include "video/calls.h"
#include "video/hardware.h"
#include "video/primitives.h"

namespace {

using hw::BIOS_DATA;
using hw::COLOUR_CRTC;
using hw::MONO_CRTC;
constexpr uint16_t VESA_OK = 0x004F;
constexpr uint16_t VESA_LIST_MAX = 1024;  // mode numbers looked at before giving up

// Reads an indexed register with interrupts off from the index write to the
// data read; the sequencer gets a short I/O delay between the two.
uint8_t read_indexed(uint16_t port, uint8_t index, bool delay) {
    interrupts_off();
    out8(port, index);
    if (delay) io_delay();
    uint8_t value = in8(uint16_t(port + 1));
    interrupts_on();
    return value;
}

// True when the VESA BIOS lists the wanted mode and says the hardware has it.
// Both information blocks land at the start of WorkImage.
bool vesa_mode_offered(uint16_t mode) {
    uint16_t work = state.run.work_segment;
    Regs& info = call_record(0x4F00);
    info.es = work;
    video_bios(info);
    if (info.ax != VESA_OK) return false;
    if (peek16(work, 0) != ('V' | 'E' << 8) || peek16(work, 2) != ('S' | 'A' << 8)) return false;
    uint16_t list_off = peek16(work, 0x0E);
    uint16_t list_seg = peek16(work, 0x10);
    // A VESA BIOS lists a few hundred modes at most: a list without its
    // 0FFFFh end is taken as one that does not hold the mode.
    uint16_t left = VESA_LIST_MAX;
    for (;; list_off = uint16_t(list_off + 2)) {
        uint16_t listed = peek16(list_seg, list_off);
        if (listed == mode) break;
        if (listed == 0xFFFF || --left == 0) return false;
    }
    Regs& mode_info = call_record(0x4F01, 0, mode);
    mode_info.es = work;
    video_bios(mode_info);
    return mode_info.ax == VESA_OK && (peek16(work, 0) & 1);
}

void test_vesa_mode() {
    uint16_t mode = vesa_mode();
    if (!mode) return;
    if (!vesa_mode_offered(mode)) set_code16(layout::SCREEN_HEADER + layout::HDR_VESA_MODE, 0);
}

void query_companion() {
    Regs& r = call_record(uint16_t('V' << 8 | 'Q'), 0, 0, 0x00FF);
    keyboard_bios(r);
    state.video.companion_mode = r.dl;
    if (r.bx >= 0x0630) state.video.companion_mode_function = r.cx;
}

void test_ega_vga() {
    VideoState& v = state.video;
    uint8_t rows_less_one = video_query(0x1130).dl;
    if (!rows_less_one || (v.ega_info & 0x08)) return;
    v.rows = v.original_rows = v.ega_present = uint8_t(rows_less_one + 1);
    // An EGA's palette registers are write-only: palette register 7 is taken
    // to hold its text modes' own value, 08h in mode 7 and 07h in colour.
    if (v.crtc_port == MONO_CRTC) v.original_palette7 = 0x08;
    if (video_query(0x1A00).al != 0x1A) return;
    v.vga_present = 0x1A;
    read_text_mode_flag();
    v.original_char_map = read_indexed(0x3C4, 0x03, true) & 0x3F;  // character map select
    v.original_palette7 = video_query(0x1007, 0x0007).bh;
    v.original_misc_output = in8(0x3CC);
}

// A Hercules card's status bit 7 changes; an MDA's stays put.
void test_hercules() {
    VideoState& v = state.video;
    if (v.crtc_port != MONO_CRTC || v.ega_present) return;
    uint8_t first = in8(0x3BA) & 0x80;
    for (uint16_t i = 0; i < 0xFFFF; ++i) {
        uint8_t bit = in8(0x3BA) & 0x80;
        io_delay();
        if (bit != first) {
            v.retrace_mask = 0x80;
            return;
        }
    }
}

}  // namespace

void survey_adapter() {
    VideoState& v = state.video;
    video_call(0x0500);  // display page 0
    v.required_mode = screen_mode();
    test_vesa_mode();
    v.original_mode = peek8(BIOS_DATA, 0x49);
    v.columns = v.original_columns = peek8(BIOS_DATA, 0x4A);
    v.crtc_port = peek16(BIOS_DATA, 0x63);
    v.status_port = uint16_t((v.crtc_port & 0xFFF0) | 0x000A);
    v.mode_control = peek8(BIOS_DATA, 0x65);
    v.original_colour_select = peek8(BIOS_DATA, 0x66);
    v.char_height = v.original_char_height = peek8(BIOS_DATA, 0x85);
    v.ega_info = peek8(BIOS_DATA, 0x87);
    v.cursor_shape = video_query(0x0300).cx;
    query_companion();
    if (v.crtc_port == MONO_CRTC) v.video_segment = 0xB000;
    locate_screen_data();
    test_ega_vga();
    test_hercules();
}

void refresh_video_state() {
    VideoState& v = state.video;
    v.mode_control = peek8(BIOS_DATA, 0x65);
    v.columns = peek8(BIOS_DATA, 0x4A);
    uint8_t rows_less_one = peek8(BIOS_DATA, 0x84);
    v.char_height = peek8(BIOS_DATA, 0x85);
    v.crtc_port = peek16(BIOS_DATA, 0x63);
    bool colour = v.crtc_port == COLOUR_CRTC;
    v.video_segment = colour ? 0xB800 : 0xB000;
    v.status_port = colour ? 0x3DA : 0x3BA;
    v.rows = v.ega_present ? uint8_t(rows_less_one + 1) : 25;
    if (v.vga_present) read_text_mode_flag();
}

void read_text_mode_flag() {
    // Graphics controller register 6, bit 0: graphics (set) or text (clear).
    state.video.text_mode = (read_indexed(0x3CE, 0x06, false) & 1) ? 0 : 1;
}
