#include "capture/snap.h"

#include "video/calls.h"
#include "video/services.h"

namespace snap {

SnapState snap_state;

namespace {

constexpr uint16_t PSP_TAIL_LENGTH = 0x80;
constexpr uint16_t PSP_TAIL = 0x81;
const char* const USAGE =
    "Usage: SNAP FILE.EXE [/H|/H1] stores the display; SNAP /R stays resident, SNAP /U leaves\r\n$";
const char* const UNKNOWN_OPTION =
    "Unknown option (/H or /H1: Hercules page 0 or 1; /R resident; /U remove).\r\n$";

bool blank(uint8_t c) { return c == ' ' || c == '\t'; }
bool word_end(uint8_t c) { return blank(c) || c == '\r'; }

// An option from `at` (its '/'): /H for Hercules graphics page 0 at 0B000h,
// /H1 for page 1 at 0B800h (/H0 names page 0 too), /R to stay resident, /U
// to leave. Returns the offset past it.
uint16_t read_option(uint16_t at, uint16_t end) {
    SnapState& s = snap_state;
    uint8_t letter = ++at < end ? uint8_t(peek8(s.psp, at++) | 0x20) : 0;
    uint8_t more = at < end && !word_end(peek8(s.psp, at)) ? peek8(s.psp, at++) : 0;
    if (at < end && !word_end(peek8(s.psp, at))) fail(UNKNOWN_OPTION);
    if (letter == 'h' && (more == 0 || more == '0' || more == '1'))
        s.hercules_page = more == '1' ? 0xB800 : 0xB000;
    else if (letter == 'r' && more == 0)
        s.resident_asked = 1;
    else if (letter == 'u' && more == 0)
        s.remove_asked = 1;
    else
        fail(UNKNOWN_OPTION);
    return at;
}

// The command line: the screen file's name, zero-ended at TARGET_NAME, and
// the options before or after it. A name goes with no /R or /U, and a
// capture needs one.
void read_command_line() {
    SnapState& s = snap_state;
    uint8_t length = peek8(s.psp, PSP_TAIL_LENGTH);
    if (length > 126) length = 126;
    uint16_t at = PSP_TAIL, end = uint16_t(PSP_TAIL + length);
    uint16_t n = 0;
    for (;;) {
        while (at < end && blank(peek8(s.psp, at))) ++at;
        if (at == end || peek8(s.psp, at) == '\r') break;
        if (peek8(s.psp, at) == '/') {
            at = read_option(at, end);
            continue;
        }
        if (n) fail(USAGE);  // a second name
        for (; at < end && !word_end(peek8(s.psp, at)); ++at, ++n) {
            if (n == NAME_BYTES_MAX) fail("The file name is too long.\r\n$");
            poke8(s.buf_seg, uint16_t(TARGET_NAME + n), peek8(s.psp, at));
        }
    }
    bool other = s.resident_asked || s.remove_asked;
    if ((n == 0) != other || (s.resident_asked && s.remove_asked) || (s.remove_asked && s.hercules_page))
        fail(USAGE);
    poke8(s.buf_seg, uint16_t(TARGET_NAME + n), 0);
}

void take_memory() {
    const Regs& r = dos_call(0x4800, BUFFER_PARAGRAPHS);
    if (r.carry) fail("Not enough memory.\r\n$");
    snap_state.buf_seg = r.ax;
}

}  // namespace

void fail(const char* text) {
    print_own("SNAP: $");
    print_own(text);
    dos_exit(1);
}

void run_snap() {
    snap_state.psp = entry_psp_segment();
    snap_state.code_seg = code_segment();
    const Regs& version = dos_call(0x3000);
    snap_state.dos_version = uint16_t(version.al << 8 | version.ah);
    take_memory();
    read_command_line();
    if (snap_state.remove_asked) remove_resident();
    if (snap_state.resident_asked) go_resident();
    if (const char* reason = capture_display()) fail(reason);
    dos_exit(0);
}

}  // namespace snap
