#include "run/reports.h"

#include "run/run.h"
#include "run/state.h"
#include "screen/screen_file.h"
#include "video/calls.h"
#include "video/primitives.h"

namespace {

const char TIMER_MESSAGE[] = "\rTimer value out of range (1-3600).$";
const char MEMORY_MESSAGE[] = "\rNot enough memory.$";
const char LEAD_IN[] = "Screen requires $";
const char MONOCHROME_ADAPTER[] = "a Monochrome Graphics Adapter.$";
const char COLOUR_ADAPTER[] = "a Color Graphics Adapter.$";
const char COLOUR_WORD[] = "color $";
const char MONOCHROME_WORD[] = "monochrome $";
const char RESOLUTION_LEAD_IN[] = "resolution (BIOS mode $";

constexpr uint16_t DTA = 0x80;
constexpr uint16_t FOUND_NAME = DTA + 0x1E;

void print_string(const char* text) { print_own(text); }

// Writes value's decimal digits so that the last one stands just before end;
// gives the position of the first.
char* write_decimal(uint16_t value, char* end) {
    do {
        *--end = char('0' + value % 10);
        value = uint16_t(value / 10);
    } while (value);
    return end;
}

char hex_digit(uint8_t nibble) {
    uint8_t c = uint8_t(nibble + 0x30);
    return char(c >= 0x3A ? c + 7 : c);
}

// Prints CR, the program's file name, ":" and a blank; nothing under DOS 2
// or when DOS cannot find the program's file.
void print_name_prefix() {
    if (dos_call(0x3000).al < 3) return;  // DOS version
    uint16_t psp = state.run.psp_segment;
    Regs& dta = call_record(0x1A00, 0, 0, DTA);  // DTA at PSP:0080h
    dta.ds = psp;
    dos(dta);
    // The program's full path follows the environment strings, their two
    // closing zero bytes and a word.
    uint16_t env = peek16(psp, 0x2C);
    uint16_t p = 0;
    while (peek8(env, p) || peek8(env, uint16_t(p + 1))) ++p;
    Regs& find = call_record(0x4E00, 0, 0, uint16_t(p + 4));  // find first, normal files
    find.ds = env;
    dos(find);
    if (find.carry) return;
    uint16_t start = FOUND_NAME - 1;
    poke8(psp, start, '\r');
    for (uint16_t q = start; q < start + 20; ++q) {
        if (peek8(psp, q)) continue;
        poke8(psp, q, ':');
        poke8(psp, uint16_t(q + 1), ' ');
        poke8(psp, uint16_t(q + 2), '$');
        break;
    }
    print_far(psp, start);
}

[[noreturn]] void fail() {
    state.run.exit_code = 255;
    exit_program();
}

}  // namespace

void report_memory_failure() {
    print_name_prefix();
    print_string(MEMORY_MESSAGE);
    fail();
}

void report_timer_error() {
    print_name_prefix();
    print_string(TIMER_MESSAGE);
    fail();
}

void report_adapter_mismatch(RequiredAdapter adapter) {
    print_name_prefix();
    print_string(LEAD_IN);
    print_string(adapter == ADAPTER_MONOCHROME ? MONOCHROME_ADAPTER : COLOUR_ADAPTER);
    fail();
}

void report_resolution_failure() {
    RunState& run = state.run;
    restore_display();
    cursor_to_message_row();
    restore_cursor_shape();
    print_name_prefix();
    print_string(LEAD_IN);
    char* blank = run.geometry_text + 7;
    char* rows = write_decimal(uint8_t(line_count()), blank);
    print_string(write_decimal(uint8_t(screen_columns()), rows - 1));
    print_string(header8(layout::HDR_COLOUR_FLAG) ? COLOUR_WORD : MONOCHROME_WORD);
    print_string(RESOLUTION_LEAD_IN);
    uint8_t mode = state.video.required_mode;
    run.mode_text[0] = hex_digit(mode >> 4);
    run.mode_text[1] = hex_digit(mode & 0x0F);
    print_string(run.mode_text);
    fail();
}
