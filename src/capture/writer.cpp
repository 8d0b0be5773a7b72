#include "capture/snap.h"

#include "video/calls.h"
#include "video/services.h"

namespace snap {

namespace {

constexpr char TEMP_FILE_NAME[] = "SNAP$TMP.$$$";

const char* const CANNOT_CREATE = "Cannot create the file (bad path, or the disk is full).\r\n$";
const char* const CANNOT_WRITE = "Write error or disk full; no file written.\r\n$";
const char* const CANNOT_REPLACE = "Cannot replace the file; no file written.\r\n$";

// The temporary name: the target's drive and folder, then TEMP_FILE_NAME.
void make_temp_name() {
    uint16_t seg = snap_state.out_seg;
    uint16_t folder_end = 0, n = 0;
    for (;; ++n) {
        uint8_t c = peek8(seg, uint16_t(TARGET_NAME + n));
        if (c == 0) break;
        poke8(seg, uint16_t(TEMP_NAME + n), c);
        if (c == '\\' || c == '/' || c == ':') folder_end = uint16_t(n + 1);
    }
    for (uint16_t i = 0; i < sizeof TEMP_FILE_NAME; ++i)
        poke8(seg, uint16_t(TEMP_NAME + folder_end + i), uint8_t(TEMP_FILE_NAME[i]));
}

// INT 21h with DS:DX the given name in the output segment.
const Regs& name_call(uint16_t ax, uint16_t name) {
    Regs& r = call_record(ax, 0, 0, name);
    r.ds = snap_state.out_seg;
    dos(r);
    return r;
}

// Closes the file: DOS writes out what it still holds. False on a failure.
bool close_file() { return !dos_call(0x3E00, snap_state.handle).carry; }

// Takes the temporary file away and ends with one line.
[[noreturn]] void give_up(const char* text) {
    name_call(0x4100, TEMP_NAME);  // delete
    fail(text);
}

}  // namespace

void write_screen_file() {
    SnapState& s = snap_state;
    make_temp_name();
    const Regs& created = name_call(0x3C00, TEMP_NAME);  // create: CX = 0, normal attributes
    if (created.carry) fail(CANNOT_CREATE);
    s.handle = created.ax;

    Regs& w = call_record(0x4000, s.handle, s.out_len, 0);  // write
    w.ds = s.out_seg;
    dos(w);
    if (w.carry || w.ax != s.out_len) {
        close_file();
        give_up(CANNOT_WRITE);
    }
    if (!close_file()) give_up(CANNOT_WRITE);

    name_call(0x4100, TARGET_NAME);  // delete the old file, when there is one
    Regs& r = call_record(0x5600, 0, 0, TEMP_NAME);  // rename DS:DX to ES:DI
    r.ds = s.out_seg;
    r.es = s.out_seg;
    r.di = TARGET_NAME;
    dos(r);
    if (r.carry) give_up(CANNOT_REPLACE);
}

}  // namespace snap
