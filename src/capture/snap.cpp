#include "capture/snap.h"

#include "video/calls.h"
#include "video/services.h"

namespace snap {

SnapState snap_state;

namespace {

constexpr uint16_t PSP_TAIL_LENGTH = 0x80;
constexpr uint16_t PSP_TAIL = 0x81;
constexpr uint16_t OUT_PARAGRAPHS = 0x1000;  // 64 KB

bool blank(uint8_t c) { return c == ' ' || c == '\t'; }

// The one argument: the screen file's name, zero-ended at TARGET_NAME.
void read_target_name() {
    SnapState& s = snap_state;
    uint8_t length = peek8(s.psp, PSP_TAIL_LENGTH);
    if (length > 126) length = 126;
    uint16_t at = PSP_TAIL, end = uint16_t(PSP_TAIL + length);
    while (at < end && blank(peek8(s.psp, at))) ++at;
    uint16_t n = 0;
    for (; at < end; ++at, ++n) {
        uint8_t c = peek8(s.psp, at);
        if (blank(c) || c == '\r') break;
        if (n == NAME_BYTES_MAX) fail("The file name is too long.\r\n$");
        poke8(s.out_seg, uint16_t(TARGET_NAME + n), c);
    }
    if (n == 0) fail("Usage: SNAP FILE.EXE (stores the display in a screen file)\r\n$");
    poke8(s.out_seg, uint16_t(TARGET_NAME + n), 0);
}

void take_memory() {
    const Regs& r = dos_call(0x4800, OUT_PARAGRAPHS);
    if (r.carry) fail("Not enough memory.\r\n$");
    snap_state.out_seg = r.ax;
}

}  // namespace

void fail(const char* text) {
    print_own("SNAP: $");
    print_own(text);
    dos_exit(1);
}

void run_snap() {
    snap_state.psp = entry_psp_segment();
    take_memory();
    read_target_name();
    capture_screen();
    write_screen_file();
    dos_exit(0);
}

}  // namespace snap
