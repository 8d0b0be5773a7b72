/*
 * Brings the display to the geometry a stored text screen asks for, and later back to the mode
 * found at start. Each attempt darkens the display where needed, sets a mode through the BIOS,
 * then calls refresh_video_state, so success is judged from state.video rather than from the
 * call's own result. The plain mode set comes first, then a row set-up or a VESA text mode.
 * mode_changed links the two halves: restore_original_mode does nothing while it is 0.
 */
#include "video/modes.h"

#include "run/reports.h"
#include "run/state.h"
#include "screen/screen_file.h"
#include "video/hardware.h"
#include "video/primitives.h"
#include "video/survey.h"

namespace {

using hw::MONO_CRTC;

struct VesaTextMode {
    uint8_t columns, rows;
    uint16_t mode;
};
constexpr VesaTextMode VESA_TEXT_MODES[] = {
    {132, 25, 0x109},
    {132, 43, 0x10A},
    {132, 50, 0x10B},
};

// The three row set-ups differ only in these values.
struct RowSetup {
    uint16_t scan_lines;  // INT 10h AX with BL = 30h: 1201h 350 lines, 1202h 400 lines
    uint16_t rom_font;    // INT 10h AX with BL = 0: 1112h 8x8, 1111h 8x14
    uint16_t cursor;      // cursor start and end lines
};
// Rows are scan lines divided by character height: 350 / 8 gives 43, 400 / 8 gives 50 and 400 / 14
// gives 28, remainders dropped.
constexpr RowSetup ROWS_43 = {0x1201, 0x1112, 0x0607};
constexpr RowSetup ROWS_50 = {0x1202, 0x1112, 0x0607};
constexpr RowSetup ROWS_28 = {0x1202, 0x1111, 0x0C0D};

void settle_scan_lines() {
    if (!state.video.vga_present) return;
    // Bits 6 and 7 are the sync polarities, which tell the monitor the line count. With 67h kept
    // and A3h read, the XOR masks to C0h, so the wait runs.
    if ((in8(0x3CC) ^ state.video.original_misc_output) & 0xC0) wait_ticks(5);
}

// The scan-line choice takes effect only at a mode set, so it precedes mode 3 or 7; the font call
// must follow, because the mode set loads its own font and row count.
void set_rows(const RowSetup& s) {
    video_call(s.scan_lines, 0x0030);
    palette_loading_off();
    video_call(peek16(hw::BIOS_DATA, 0x63) == hw::COLOUR_CRTC ? 0x0003 : 0x0007);
    refresh_video_state();
    video_off();
    palette_loading_on();
    video_call(s.rom_font);
    video_off();
    refresh_video_state();
    video_call(0x0100, 0, s.cursor);
    video_off();
    hide_cursor();
    video_call(0x1200, 0x0020);  // print screen that follows the row count
    settle_scan_lines();
}

// The row set-up for a row count, or none.
const RowSetup* row_setup(uint8_t rows) {
    switch (rows) {
        case 43:
        case 44:
            return &ROWS_43;
        case 50:
            return &ROWS_50;
        case 28:
            return &ROWS_28;
        default:
            return nullptr;
    }
}

// Blanks the display, blacks out the palette and sets the border to 0 before
// a mode set.
void darken_for_mode_set() {
    video_off();
    black_palette();
    apply_colour_select(0);
    video_off();
}

void after_mode_set() {
    refresh_video_state();
    video_off();
    hide_cursor();
    palette_loading_on();
}

bool geometry_is(uint8_t columns, uint8_t rows) {
    return state.video.columns == columns && state.video.rows == rows;
}

}  // namespace

// A geometry outside the table returns false with the mode untouched; a listed one that the
// adapter refuses returns false after the attempt.
bool try_vesa_text(uint8_t columns, uint8_t rows) {
    for (const VesaTextMode& m : VESA_TEXT_MODES) {
        if (m.columns != columns || m.rows != rows) continue;
        palette_loading_off();
        video_call(0x4F02, m.mode);
        after_mode_set();
        return geometry_is(columns, rows);
    }
    return false;
}

void set_screen_mode() {
    darken_for_mode_set();
    if (state.screen.palette_length) palette_loading_off();
    uint16_t function = header16(layout::HDR_MODE_FUNCTION);
    // A VESA number wins over the header's function word. That word is a whole AX with the mode in
    // BX; without it the mode byte itself is AX, so 3 means AH = 0, AL = 3.
    if (vesa_mode())
        video_call(0x4F02, vesa_mode());
    else if (function)
        video_call(function, screen_mode());
    else
        video_call(screen_mode());
    after_mode_set();
    wait_ticks(8);
}

void select_text_mode() {
    VideoState& v = state.video;
    uint8_t w = uint8_t(screen_columns());
    uint8_t h = uint8_t(line_count());
    bool mono = v.crtc_port == MONO_CRTC;
    if (screen_columns() == 40 && mono) report_adapter_mismatch(ADAPTER_COLOUR);
    if (w == 80) {
        // The stored header byte itself is changed, because set_screen_mode reads the mode from
        // there.
        uint16_t mode_field = layout::SCREEN_HEADER + layout::HDR_SCREEN_MODE;
        if (screen_mode() == 7 && !mono) set_code8(mode_field, 2);
        if (screen_mode() != 7 && mono) set_code8(mode_field, 7);
    }
    if (geometry_is(w, h) && (v.text_mode || v.original_mode == 7 || v.original_mode < 4)) return;
    // Must be set before any failure below: report_resolution_failure restores the display through
    // restore_original_mode.
    v.mode_changed = 1;
    set_screen_mode();
    if (geometry_is(w, h)) {
        if (!v.vga_present) return;
        read_text_mode_flag();
        if (v.text_mode) return;
    } else if (v.ega_present && v.columns == w) {
        if (const RowSetup* s = row_setup(h)) {
            set_rows(*s);
            return;
        }
    }
    if (!try_vesa_text(w, h)) report_resolution_failure();
}

void restore_original_mode() {
    VideoState& v = state.video;
    if (!v.mode_changed) return;
    darken_for_mode_set();
    if (state.saved.saved_palette_segment) palette_loading_off();
    switch (v.original_misc_output & 0xC0) {
        case 0x80:
            video_call(0x1201, 0x0030);  // 350 scan lines at the next mode set
            break;
        case 0x40:
            video_call(0x1202, 0x0030);  // 400 scan lines at the next mode set
            break;
    }
    // FFh in companion_mode means there is none, so original_mode is used.
    uint8_t mode = v.companion_mode != 0xFF ? v.companion_mode : v.original_mode;
    if (v.companion_mode_function)
        video_call(v.companion_mode_function, mode);
    else
        video_call(mode);
    after_mode_set();
    wait_ticks(8);
    if (uint16_t(v.original_rows + v.original_columns) == uint16_t(v.rows + v.columns)) return;
    if (v.original_columns == 132 && try_vesa_text(v.original_columns, v.original_rows)) return;
    // A 25-row original has no row set-up, so the mode set above stands.
    if (const RowSetup* s = row_setup(v.original_rows)) set_rows(*s);
}
