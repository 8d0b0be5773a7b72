#include "run/run.h"

#include "cmdline/options.h"
#include "cmdline/waits.h"
#include "run/reports.h"
#include "run/state.h"
#include "screen/decoder.h"
#include "screen/screen_file.h"
#include "video/calls.h"
#include "video/hercules.h"
#include "video/modes.h"
#include "video/palette_font.h"
#include "video/primitives.h"
#include "video/survey.h"

State state;

namespace {

// The program's block: its pages plus 40h paragraphs, where the start-up put
// the stack. A file_pages word that disagrees with the file never cuts the
// block below the viewer's own image, nor wraps past 64 KB.
uint16_t kept_paragraphs() {
    uint32_t paragraphs = (uint32_t(pages_taken()) << 5) + 0x40;
    return paragraphs > layout::KEPT_PARAGRAPHS_MAX ? layout::KEPT_PARAGRAPHS_MAX
                                                     : uint16_t(paragraphs);
}

// Keeps the program's block, then takes the work block from DOS and clears
// it; WorkImage starts 1,024 bytes in. The stack stays where the start-up put
// it, in the viewer's own segment.
void set_up_memory() {
    Regs& resize = call_record(0x4A00, kept_paragraphs());
    resize.es = state.run.psp_segment;
    dos(resize);
    if (resize.carry) report_memory_failure();
    const Regs& allocated = dos_call(0x4800, layout::WORK_BLOCK_PARAGRAPHS);
    if (allocated.carry) report_memory_failure();
    uint16_t block = allocated.ax;
    far_fill16(block, 0, 0, uint16_t(layout::WORK_BLOCK_PARAGRAPHS * 8));
    state.run.work_segment = uint16_t(block + layout::WORK_IMAGE_PARAGRAPH);
}

void save_and_disable_break() {
    state.run.saved_break_state = dos_call(0x3300).dl;  // get the Ctrl-Break state
    state.run.break_saved = 1;
    dos_call(0x3301);  // Ctrl-Break checking off (DL = 0)
}

void text_path() {
    select_text_mode();
    decode_screen();
    load_screen_font();
    hide_cursor();
    copy_to_video();
    load_screen_palette();
    video_on();
    apply_colour_select(header8(layout::HDR_COLOUR_SELECT));
}

void two_bank_path() {
    if (screen_mode() != state.video.original_mode) {
        state.video.mode_changed = 1;
        set_screen_mode();
    }
    decode_screen();
    copy_to_video();
    load_screen_palette();
    video_on();
    apply_colour_select(header8(layout::HDR_COLOUR_SELECT));
}

void show_screen() {
    switch (layout_type()) {
        case layout::LAYOUT_FOUR_BANK:
            if (state.video.retrace_mask != 0x80) report_adapter_mismatch(ADAPTER_MONOCHROME);
            hercules_graphics_on();
            break;
        case layout::LAYOUT_TWO_BANK:
            if (state.video.crtc_port == 0x3B4) report_adapter_mismatch(ADAPTER_COLOUR);
            two_bank_path();
            break;
        default:
            text_path();
    }
}

void hold_screen() {
    timed_wait();
    if (state.options.timer_ticks == 1 && !state.options.no_key_wait) key_wait();
}

}  // namespace

void restore_display() {
    restore_original_mode();
    clear_screen();
    video_on();
    apply_colour_select(state.video.original_colour_select);
    restore_user_font();
    hide_cursor();
    restore_user_palette();
}

void exit_program() {
    // Ctrl-Break checking back as the user had it.
    if (state.run.break_saved) dos_call(0x3301, 0, 0, state.run.saved_break_state);
    dos_exit(state.run.exit_code);
}

void run_viewer() {
    state.run.psp_segment = entry_psp_segment();
    set_up_memory();
    survey_adapter();
    save_display_state();
    parse_command_line();
    save_and_disable_break();
    show_screen();
    hold_screen();
    if (!state.options.leave_screen) restore_display();
    cursor_to_exit_row();
    restore_cursor_shape();
    exit_program();
}
