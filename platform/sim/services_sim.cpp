// The door of the viewer (src/video/services.h) over the simulated PC that
// the runner has made current.
#include "video/services.h"

#include <cstdio>
#include <cstdlib>

#include "sim/machine.h"

using sim::current_machine;

namespace {

// The functions below reach the machine through here, so a call made while no run is current ends
// the process with a message instead of following a null pointer.
sim::Machine& pc() {
    if (!current_machine) {
        std::fprintf(stderr, "simulated PC: the viewer called the machine outside a run\n");
        std::abort();
    }
    return *current_machine;
}

// A DOS call with DS = 0 uses the viewer's own data segment, its code
// segment; DS comes back as given unless the function answers in it.
void dos_call(Regs& r) {
    // The call works on a copy, so the DS put in for 0 can be told apart from what the caller
    // passed.
    Regs call = r;
    if (call.ds == 0) call.ds = pc().dos.program().cs;
    uint16_t given = call.ds;
    pc().interrupt(0x21, call);
    // The comparison is with the DS the call went in with, so a caller that passed 0 gets 0 back
    // rather than the program's segment, while a changed DS is an answer and is kept.
    if (call.ds == given) call.ds = r.ds;
    r = call;
}

}  // namespace

void video_bios(Regs& r) { pc().interrupt(0x10, r); }
void keyboard_bios(Regs& r) { pc().interrupt(0x16, r); }
void clock_bios(Regs& r) { pc().interrupt(0x1A, r); }
void dos(Regs& r) { dos_call(r); }
void multiplex(Regs& r) { pc().interrupt(0x2F, r); }

void dos_exit(uint8_t code) {
    Regs r{};
    r.ah = 0x4C;
    r.al = code;
    dos_call(r);
    // Reached only if the exit call comes back here, which callers of dos_exit do not expect; the
    // run is then marked as failed.
    pc().fail("INT 21h function 4Ch returned");
}

void print_own(const char* text) { pc().print_own(text); }

// Function 09h prints up to a '$', which is not printed itself. A segment of 0 means the program's
// own, as dos_call fills it in.
void print_far(uint16_t seg, uint16_t off) {
    Regs r{};
    r.ah = 0x09;
    r.ds = seg;
    r.dx = off;
    dos_call(r);
}

uint8_t in8(uint16_t port) { return pc().in8(port); }
void out8(uint16_t port, uint8_t value) { pc().out8(port, value); }
void out16(uint16_t port, uint16_t value) { pc().out16(port, value); }
void io_delay() { pc().io_delay(); }
void interrupts_off() { pc().interrupts_enabled = false; }
void interrupts_on() { pc().interrupts_turned_on(); }

uint8_t peek8(uint16_t seg, uint16_t off) { return pc().peek8(seg, off); }
uint16_t peek16(uint16_t seg, uint16_t off) { return pc().peek16(seg, off); }
void poke8(uint16_t seg, uint16_t off, uint8_t value) { pc().poke8(seg, off, value); }
void poke16(uint16_t seg, uint16_t off, uint16_t value) { pc().poke16(seg, off, value); }

void far_fill16(uint16_t seg, uint16_t off, uint16_t value, uint16_t words) {
    pc().fill16(seg, off, value, words);
}

void far_copy16(uint16_t dst_seg, uint16_t dst_off, uint16_t src_seg, uint16_t src_off,
                uint16_t words) {
    pc().copy16(dst_seg, dst_off, src_seg, src_off, words);
}

uint16_t code_segment() { return pc().dos.program().cs; }
uint8_t code8(uint16_t off) { return pc().read8(code_segment(), off); }
uint16_t code16(uint16_t off) { return pc().read16(code_segment(), off); }
void set_code8(uint16_t off, uint8_t value) {
    // The write is announced with its address and size before the byte changes; the 16-bit form
    // below does the same with a size of 2.
    pc().note_write(code_segment(), off, 1);
    pc().write8(code_segment(), off, value);
}
void set_code16(uint16_t off, uint16_t value) {
    pc().note_write(code_segment(), off, 2);
    pc().write16(code_segment(), off, value);
}

uint16_t entry_psp_segment() { return pc().dos.program().psp; }
