// The resident capture: SNAP /R hooks the keyboard, the timer, DOS's idle
// call and the multiplex interrupt, and counts the disk and video BIOS calls
// in progress (INT 13h, 25h, 26h, 10h), and stays. Ctrl+Alt+S only marks a
// capture as pending; the capture runs when DOS and the BIOS can be entered:
// from the timer when no DOS call is in progress, no critical error is being
// handled and no counted BIOS call is under way, or from DOS's idle call,
// which DOS makes while it waits for a key. The interrupted program finds
// DOS's extended error and the adapter as it left them. One short beep says
// the file is written, two that it is not.
#include "capture/snap.h"

#include "video/calls.h"
#include "video/hardware.h"
#include "video/services.h"

namespace snap {

namespace {

using hw::BIOS_DATA;

// INT 2Fh: AH = the program's number, AL = 00h (there?) or 01h (remove).
constexpr uint8_t MULTIPLEX_ID = HOOK_MULTIPLEX_ID;
constexpr uint8_t MULTIPLEX_CHECK = 0x00;
constexpr uint8_t MULTIPLEX_REMOVE = 0x01;
constexpr uint8_t MULTIPLEX_PRESENT = 0xFF;  // AL on return: there
constexpr uint16_t SIGNATURE = 0x534E;        // BX on return: 'S', 'N'
// AL on return from MULTIPLEX_REMOVE.
constexpr uint8_t REMOVED = 0x00;
constexpr uint8_t NOT_REMOVED = 0x01;

constexpr uint8_t HOTKEY_SCAN = HOOK_KEY_SCAN;
constexpr uint8_t CTRL_ALT = 0x0C;        // shift flags: Ctrl (bit 2) and Alt (bit 3)
constexpr uint16_t BDA_SHIFT_FLAGS = 0x17;
constexpr uint16_t KEYBOARD_DATA = 0x60;
constexpr uint16_t SYSTEM_CONTROL = 0x61;
constexpr uint16_t PIC_COMMAND = 0x20;
constexpr uint8_t END_OF_INTERRUPT = 0x20;
constexpr uint16_t PSP_ENVIRONMENT = 0x2C;
constexpr uint16_t NAME_NUMBERS = 10000;  // SNAP0000.EXE to SNAP9999.EXE

// The hooks that stay while SNAP is resident; the other two are its own only
// while it writes.
constexpr Hook RESIDENT_HOOKS[] = {Hook::keyboard, Hook::timer,          Hook::idle,
                                   Hook::multiplex, Hook::disk,           Hook::absolute_read,
                                   Hook::absolute_write, Hook::video};
constexpr uint8_t STANDARD_HANDLES = 5;  // 0 to 4: input, output, error, auxiliary, printer

const char* const ALREADY = "SNAP is already resident.\r\n$";
const char* const NUMBER_TAKEN = "Another resident program answers on multiplex number D5h.\r\n$";
const char* const INSTALLED =
    "SNAP is resident: Ctrl+Alt+S stores the display as SNAP0000.EXE, SNAP0001.EXE, ...\r\n$";
const char* const NOT_RESIDENT = "SNAP is not resident.\r\n$";
const char* const HOOKED_SINCE =
    "SNAP cannot leave: a program loaded after it has taken over its interrupts.\r\n$";
const char* const LEFT = "SNAP has left memory.\r\n$";
const char* const NO_FREE_NAME = "SNAP0000.EXE to SNAP9999.EXE are all taken.\r\n$";

// ---- the vectors ----

// INT 21h AH = 25h: the vector to seg:off.
void set_vector(uint8_t vector, uint16_t seg, uint16_t off) {
    Regs& r = call_record(uint16_t(0x2500 | vector), 0, 0, off);
    r.ds = seg;
    dos(r);
}

uint8_t vector_of(Hook h) { return HOOK_VECTORS[uint8_t(h)]; }

// Points the hook's vector at its entry and keeps the old value for the
// entry to go on to; unhook puts the old value back.
void hook(Hook h) {
    const Regs& old = dos_call(uint16_t(0x3500 | vector_of(h)));
    hook_chain(h) = uint32_t(old.es) << 16 | old.bx;
    set_vector(vector_of(h), snap_state.code_seg, hook_entry(h));
}

void unhook(Hook h) {
    uint32_t old = hook_chain(h);
    set_vector(vector_of(h), uint16_t(old >> 16), uint16_t(old));
}

// True while the hook's vector still leads straight to its entry.
bool still_hooked(Hook h) {
    const Regs& now = dos_call(uint16_t(0x3500 | vector_of(h)));
    return now.es == snap_state.code_seg && now.bx == hook_entry(h);
}

// ---- the resident copy's multiplex number ----

const Regs& ask_resident(uint8_t function) {
    Regs& r = call_record(uint16_t(MULTIPLEX_ID << 8 | function));
    multiplex(r);
    return r;
}

bool resident_answers() {
    const Regs& r = ask_resident(MULTIPLEX_CHECK);
    if (r.al != MULTIPLEX_PRESENT) return false;
    if (r.bx != SIGNATURE) fail(NUMBER_TAKEN);
    return true;
}

// ---- the beeps: the speaker on timer channel 2 ----

void wait_ticks(uint8_t ticks) {
    for (uint8_t i = 0; i < ticks; ++i) {
        uint16_t start = peek16(BIOS_DATA, 0x6C);
        while (peek16(BIOS_DATA, 0x6C) == start) {
        }
    }
}

// The speaker's two bits of port 61h go back as they were found: a tone the
// program was playing goes on after the beep.
void beep(uint8_t count) {
    constexpr uint16_t DIVISOR = 1193;  // about 1,000 Hz
    out8(0x43, 0xB6);                   // channel 2, square wave, low byte then high
    out8(0x42, uint8_t(DIVISOR));
    out8(0x42, uint8_t(DIVISOR >> 8));
    uint8_t control = in8(SYSTEM_CONTROL);
    for (uint8_t i = 0; i < count; ++i) {
        if (i) wait_ticks(2);
        out8(SYSTEM_CONTROL, control | 0x03);  // gate and speaker on
        wait_ticks(2);
        out8(SYSTEM_CONTROL, control & 0xFC);
    }
    out8(SYSTEM_CONTROL, control);
}

// ---- the capture itself ----

// The first free name from SNAPnnnn.EXE on, in the current directory.
bool take_free_name() {
    SnapState& s = snap_state;
    for (uint16_t n = s.next_number; n < NAME_NUMBERS; ++n) {
        const char name[] = "SNAP0000.EXE";
        for (uint16_t i = 0; i < sizeof name; ++i) poke8(s.buf_seg, uint16_t(TARGET_NAME + i), uint8_t(name[i]));
        uint16_t digits = n;
        for (uint16_t i = 0; i < 4; ++i, digits = uint16_t(digits / 10))
            poke8(s.buf_seg, uint16_t(TARGET_NAME + 7 - i), uint8_t('0' + digits % 10));
        Regs& r = call_record(0x4300, 0, 0, TARGET_NAME);  // attributes: no such file?
        r.ds = s.buf_seg;
        dos(r);
        if (r.carry) {
            s.next_number = uint16_t(n + 1);
            return true;
        }
    }
    return false;
}

// DOS 3.1 and later: the extended error of the interrupted program's last
// call (59h) is kept before the capture's first DOS call, as the parameter
// list function 5D0Ah takes, and put back after its last.
void keep_extended_error() {
    const Regs& e = dos_call(0x5900);
    const uint16_t words[] = {e.ax, e.bx, e.cx, e.dx, e.si, e.di, e.ds, e.es, 0, 0, 0};
    for (uint16_t i = 0; i < sizeof words / 2; ++i)
        poke16(snap_state.buf_seg, uint16_t(ERROR_INFO + 2 * i), words[i]);
}

void restore_extended_error() {
    Regs& r = call_record(0x5D0A, 0, 0, ERROR_INFO);
    r.ds = snap_state.buf_seg;
    dos(r);
}

// Runs with DOS free to be entered: the program's own PSP for the file's
// handle, its own critical-error and Ctrl-Break handlers for the write.
void capture_now() {
    SnapState& s = snap_state;
    set_work_pending(false);
    if (s.dos_3_1) keep_extended_error();
    uint16_t user_psp = dos_call(0x5100).bx;  // the current PSP
    dos_call(0x5000, s.psp);
    reset_retries(!s.dos_3_1);
    hook(Hook::critical_error);
    hook(Hook::ctrl_break);
    const char* reason = take_free_name() ? capture_display() : NO_FREE_NAME;
    unhook(Hook::ctrl_break);
    unhook(Hook::critical_error);
    dos_call(0x5000, user_psp);
    if (s.dos_3_1) restore_extended_error();
    beep(reason ? 2 : 1);
}

bool critical_error() {
    const SnapState& s = snap_state;
    return peek8(s.critical_seg, s.critical_off) != 0;
}

bool dos_busy() {
    return peek8(snap_state.indos_seg, snap_state.indos_off) != 0 || critical_error() ||
           bios_calls_in_progress() != 0;
}

// The resident copy takes its vectors back and frees its memory, unless a
// program hooked one of them after it.
uint8_t leave() {
    SnapState& s = snap_state;
    for (Hook h : RESIDENT_HOOKS)
        if (!still_hooked(h)) return NOT_REMOVED;
    for (Hook h : RESIDENT_HOOKS) unhook(h);
    Regs& buffer = call_record(0x4900);
    buffer.es = s.buf_seg;
    dos(buffer);
    Regs& block = call_record(0x4900);
    block.es = s.psp;
    dos(block);
    return REMOVED;
}

}  // namespace

void go_resident() {
    SnapState& s = snap_state;
    if (resident_answers()) fail(ALREADY);
    const Regs& indos = dos_call(0x3400);
    s.indos_seg = indos.es;
    s.indos_off = indos.bx;
    // The critical-error flag: from DOS 3.1 on the first byte of DOS's
    // swappable data (5D06h, DS:SI; DOSBox leaves the carry flag as it
    // finds it), which lies just before InDOS; before that just after it.
    s.dos_3_1 = s.dos_version >= 0x030A;
    s.critical_seg = s.indos_seg;
    s.critical_off = uint16_t(s.dos_3_1 ? s.indos_off - 1 : s.indos_off + 1);
    if (s.dos_3_1) {
        Regs& swappable = call_record(0x5D06);
        swappable.carry = 0;
        dos(swappable);
        if (!swappable.carry) {
            s.critical_seg = swappable.ds;
            s.critical_off = swappable.si;
        }
    }
    // The environment is not needed any more.
    Regs& env = call_record(0x4900);
    env.es = peek16(s.psp, PSP_ENVIRONMENT);
    dos(env);
    poke16(s.psp, PSP_ENVIRONMENT, 0);
    for (Hook h : RESIDENT_HOOKS) hook(h);
    print_own(INSTALLED);
    // The handles it inherited would stay open as long as it stays (a file
    // its output went to, the console's use counts).
    for (uint8_t h = 0; h < STANDARD_HANDLES; ++h) dos_call(0x3E00, h);
    stay_resident(resident_paragraphs());
}

void remove_resident() {
    if (!resident_answers()) fail(NOT_RESIDENT);
    if (ask_resident(MULTIPLEX_REMOVE).al != REMOVED) fail(HOOKED_SINCE);
    print_own(LEFT);
    dos_exit(0);
}

bool on_keyboard() {
    if (in8(KEYBOARD_DATA) != HOTKEY_SCAN || (peek8(BIOS_DATA, BDA_SHIFT_FLAGS) & CTRL_ALT) != CTRL_ALT)
        return false;
    // The key is taken: acknowledged to the keyboard, the interrupt ended.
    uint8_t control = in8(SYSTEM_CONTROL);
    out8(SYSTEM_CONTROL, control | 0x80);
    out8(SYSTEM_CONTROL, control);
    out8(PIC_COMMAND, END_OF_INTERRUPT);
    set_work_pending(true);
    return true;
}

void on_timer() {
    if (work_pending() && !dos_busy()) capture_now();
}

void on_idle() {
    if (work_pending() && !critical_error()) capture_now();
}

bool on_multiplex(Regs& r) {
    if (r.ah != MULTIPLEX_ID) return false;
    if (r.al == MULTIPLEX_CHECK) {
        r.al = MULTIPLEX_PRESENT;
        r.bx = SIGNATURE;
    } else if (r.al == MULTIPLEX_REMOVE) {
        r.al = leave();
    }
    return true;
}

}  // namespace snap
