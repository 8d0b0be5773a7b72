// The viewer's only door to the machine: interrupt calls, ports, far memory,
// the code segment and the few DOS services. The DOS build implements it with
// small inline-assembly helpers; the host build implements it over the
// simulated PC. Nothing else in src/ knows which build it is in.
#pragma once

#include <stdint.h>

// One register record for every interrupt call. Byte halves alias the words
// as they do on the machine (little-endian).
struct Regs {
    union { uint16_t ax; struct { uint8_t al, ah; }; };
    union { uint16_t bx; struct { uint8_t bl, bh; }; };
    union { uint16_t cx; struct { uint8_t cl, ch; }; };
    union { uint16_t dx; struct { uint8_t dl, dh; }; };
    uint16_t si, di, bp, es;
    uint16_t ds;    // DS for the call when nonzero (DOS 1Ah, 4Eh); 0 keeps the viewer's own
    uint8_t carry;  // carry flag: set before the call, as it came back after
    uint8_t zero;   // zero flag as it came back (DOS function 06h)

    // All registers zero with carry set, so that a BIOS that ignores the call
    // reads as a failure without a special case. ES is the caller's to set.
    static Regs for_call() {
        Regs r{};
        r.carry = 1;
        return r;
    }
};

void video_bios(Regs& r);     // INT 10h
void keyboard_bios(Regs& r);  // INT 16h
void clock_bios(Regs& r);     // INT 1Ah
void dos(Regs& r);            // INT 21h, every function but 4Ch and 09h
[[noreturn]] void dos_exit(uint8_t code);  // INT 21h AH = 4Ch

// INT 21h AH = 09h: a "$"-ended text of the viewer's own, or one in far memory.
void print_own(const char* text);
void print_far(uint16_t seg, uint16_t off);

uint8_t in8(uint16_t port);
void out8(uint16_t port, uint8_t value);
void out16(uint16_t port, uint16_t value);  // low byte to port, high to port + 1
void io_delay();
void interrupts_off();
void interrupts_on();

uint8_t peek8(uint16_t seg, uint16_t off);
uint16_t peek16(uint16_t seg, uint16_t off);
void poke8(uint16_t seg, uint16_t off, uint8_t value);
void poke16(uint16_t seg, uint16_t off, uint16_t value);
void far_fill16(uint16_t seg, uint16_t off, uint16_t value, uint16_t words);
void far_copy16(uint16_t dst_seg, uint16_t dst_off, uint16_t src_seg, uint16_t src_off,
                uint16_t words);

// The viewer's code segment: the stored screen and its header live there.
uint16_t code_segment();
uint8_t code8(uint16_t off);
uint16_t code16(uint16_t off);
void set_code8(uint16_t off, uint8_t value);
void set_code16(uint16_t off, uint16_t value);

// The PSP segment that DOS passed at entry.
uint16_t entry_psp_segment();

// ---- resident programs ----
// The capture program's hotkey lives on after it ends. The platform gives it
// one entry per handler: the entry runs the handler's body on the program's
// own stack (not while a body is already running) and goes on to the
// vector's old handler as the handler's kind asks.
enum class Hook : uint8_t {
    keyboard,        // INT 9: the body first; the key goes on unless it was taken
    timer,           // INT 8: the old handler first, then the body
    idle,            // INT 28h: the old handler first, then the body
    multiplex,       // INT 2Fh: the body first; a call not for the program goes on
    disk,            // INT 13h: counted while in progress (bios_calls_in_progress)
    absolute_read,   // INT 25h: counted; returns with the caller's flags word still pushed
    absolute_write,  // INT 26h: the same
    video,           // INT 10h: counted
    critical_error,  // INT 24h during the program's writes: Fail, else Ignore, else Retry, never Abort
    ctrl_break,      // INT 23h during the program's writes: ignored
};
constexpr uint8_t HOOK_COUNT = 10;
// The interrupt vector of each hook, in the order above.
constexpr uint8_t HOOK_VECTORS[HOOK_COUNT] = {0x09, 0x08, 0x28, 0x2F, 0x13, 0x25, 0x26, 0x10, 0x24, 0x23};

// What the entries look at before they switch stacks, so that an interrupt
// with nothing for the program costs a few instructions: INT 9 runs its
// body only for this scan code at port 60h, INT 2Fh only for this multiplex
// number in AH, INT 8 and INT 28h only while work is pending.
constexpr uint8_t HOOK_KEY_SCAN = 0x1F;       // S
constexpr uint8_t HOOK_MULTIPLEX_ID = 0xD5;
void set_work_pending(bool pending);
bool work_pending();

// INT 13h, 25h, 26h and 10h calls under way through the counting entries:
// none of them may be entered again from a body.
uint8_t bios_calls_in_progress();

// INT 24h: Retry is answered at most this many times after reset_retries
// (when neither Fail nor Ignore is allowed); Fail after that. DOS before 3.1
// shows no allowed actions in AH and has no Fail: there Ignore and Retry
// count as allowed (`dos_before_3_1`).
constexpr uint8_t CRITICAL_RETRIES = 3;
void reset_retries(bool dos_before_3_1);

// The offset of the hook's entry in the program's code segment.
uint16_t hook_entry(Hook hook);
// Where the entry finds the handler it goes on to: the vector's old value,
// the offset in the low word, the segment in the high word.
uint32_t& hook_chain(Hook hook);
// Paragraphs from the PSP to the end of the program's stack: what stays.
uint16_t resident_paragraphs();
// Ends the program and keeps `paragraphs` of its block (INT 21h AH = 31h).
[[noreturn]] void stay_resident(uint16_t paragraphs);
// INT 2Fh, where resident programs answer whether they are there.
void multiplex(Regs& r);
