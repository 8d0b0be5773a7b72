#include "capture/snap.h"

#include "video/calls.h"
#include "video/services.h"

namespace snap {

namespace {

using namespace layout;

constexpr char TEMP_FILE_NAME[] = "SNAP$TMP.$$$";
constexpr char OLD_FILE_NAME[] = "SNAP$OLD.$$$";
// The file may end at the last code offset below the viewer's stack.
constexpr uint16_t FILE_LIMIT = uint16_t(FILE_CODE_START + (0xFFFF - STACK_RESERVE) + 1);
constexpr uint16_t MZ_PAGES = 0x04;

const char* const CANNOT_CREATE = "Cannot create the file (bad path, or the disk is full).\r\n$";
const char* const CANNOT_WRITE = "Write error or disk full; no file written.\r\n$";
const char* const CANNOT_REPLACE = "Cannot replace the file; no file written.\r\n$";

// A name in the target's drive and folder: at `name`, the target's folder
// part, then `file`.
void make_name_beside(uint16_t name, const char* file) {
    uint16_t seg = snap_state.buf_seg;
    uint16_t folder_end = 0, n = 0;
    for (;; ++n) {
        uint8_t c = peek8(seg, uint16_t(TARGET_NAME + n));
        if (c == 0) break;
        poke8(seg, uint16_t(name + n), c);
        if (c == '\\' || c == '/' || c == ':') folder_end = uint16_t(n + 1);
    }
    for (uint16_t i = 0;; ++i) {
        poke8(seg, uint16_t(name + folder_end + i), uint8_t(file[i]));
        if (!file[i]) break;
    }
}

// INT 21h with DS:DX the given name in the buffer segment.
const Regs& name_call(uint16_t ax, uint16_t name) {
    Regs& r = call_record(ax, 0, 0, name);
    r.ds = snap_state.buf_seg;
    dos(r);
    return r;
}

// A new file in the target's folder under a name DOS makes up (5Ah), which
// no other file has, a SNAP of the moment's or one a crash left; its full
// name at `name`. DOS 2 has no such function: there the file is `fallback`,
// unless a file of that name is there.
const Regs& create_unique(uint16_t name, const char* fallback) {
    uint16_t seg = snap_state.buf_seg;
    if (snap_state.dos_version < 0x0300) {
        make_name_beside(name, fallback);
        if (!name_call(0x4300, name).carry) return call_record(0);  // there: left as it is (carry set, no call)
        return name_call(0x3C00, name);
    }
    make_name_beside(name, "");
    uint16_t end = name;
    while (peek8(seg, end)) ++end;
    if (end == name || peek8(seg, uint16_t(end - 1)) == ':') make_name_beside(name, ".\\");  // the current folder
    return name_call(0x5A00, name);  // CX = 0: normal attributes
}

// Writes `bytes` from the buffer segment at `off`; false unless all went.
bool write_out(uint16_t off, uint16_t bytes) {
    Regs& w = call_record(0x4000, snap_state.handle, bytes, off);
    w.ds = snap_state.buf_seg;
    dos(w);
    return !w.carry && w.ax == bytes;
}

// A word at a file offset already written: the page counts.
bool write_word_at(uint16_t file_off, uint16_t value) {
    if (dos_call(0x4200, snap_state.handle, 0, file_off).carry) return false;  // seek from the start
    poke16(snap_state.buf_seg, WORD_OUT, value);
    return write_out(WORD_OUT, 2);
}

// Closes the file: DOS writes out what it still holds. False on a failure.
bool close_file() { return !dos_call(0x3E00, snap_state.handle).carry; }

// Takes the temporary file away; returns the reason for the caller.
const char* give_up(const char* text) {
    name_call(0x4100, TEMP_NAME);  // delete
    return text;
}

// DOS function 56h: DS:DX to ES:DI, both in the buffer segment.
bool rename_file(uint16_t from, uint16_t to) {
    Regs& r = call_record(0x5600, 0, 0, from);
    r.ds = snap_state.buf_seg;
    r.es = snap_state.buf_seg;
    r.di = to;
    dos(r);
    return !r.carry;
}

// The whole temporary file takes the target's name. An old file there is
// renamed aside first, to a name DOS makes up, and deleted only once the new
// one has its name; when that fails it gets its name back. A read-only file
// or a folder of that name stays as it is, and so does any file an earlier
// run may have left.
const char* replace_target() {
    const Regs& found = name_call(0x4300, TARGET_NAME);  // attributes
    if (!found.carry && (found.cx & 0x11)) return give_up(CANNOT_REPLACE);
    bool old = !found.carry;
    if (old) {
        const Regs& aside = create_unique(OLD_NAME, OLD_FILE_NAME);
        if (aside.carry) return give_up(CANNOT_REPLACE);
        dos_call(0x3E00, aside.ax);    // close: only its name is wanted
        name_call(0x4100, OLD_NAME);   // SNAP's own empty file
        if (!rename_file(TARGET_NAME, OLD_NAME)) return give_up(CANNOT_REPLACE);
    }
    if (!rename_file(TEMP_NAME, TARGET_NAME)) {
        if (old) rename_file(OLD_NAME, TARGET_NAME);
        return give_up(CANNOT_REPLACE);
    }
    if (old) name_call(0x4100, OLD_NAME);
    return 0;
}

}  // namespace

void flush_buffer() {
    SnapState& s = snap_state;
    if (s.buf_fill && !s.write_failed && !write_out(0, s.buf_fill)) s.write_failed = 1;
    s.buf_fill = 0;
}

void put8(uint8_t value) {
    SnapState& s = snap_state;
    if (s.file_len >= FILE_LIMIT) {
        s.too_large = 1;
        return;
    }
    if (s.buf_fill == BUFFER_BYTES) flush_buffer();
    poke8(s.buf_seg, s.buf_fill++, value);
    ++s.file_len;
}

const char* write_screen_file() {
    SnapState& s = snap_state;
    const Regs& created = create_unique(TEMP_NAME, TEMP_FILE_NAME);
    if (created.carry) return CANNOT_CREATE;
    s.handle = created.ax;
    s.buf_fill = s.file_len = 0;
    s.too_large = s.write_failed = 0;

    emit_screen();
    flush_buffer();
    uint16_t pages = uint16_t((uint32_t(s.file_len) + 511) / 512);
    bool whole = !s.too_large && !s.write_failed && write_word_at(MZ_PAGES, pages) &&
                 write_word_at(FILE_CODE_START + FILE_PAGES, pages);
    bool closed = close_file();
    if (s.too_large) return give_up(TOO_LARGE);
    if (!whole || !closed) return give_up(CANNOT_WRITE);
    return replace_target();
}

const char* capture_display() {
    const char* reason = survey_screen();
    if (!reason) reason = write_screen_file();
    put_back_adapter();
    return reason;
}

}  // namespace snap
