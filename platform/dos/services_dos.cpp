// The door to the machine for the DOS build: real-mode instructions behind
// the functions of video/services.h. The startup sets DS = ES = SS = CS and
// the compiled code relies on that; FS carries every far address, and ES or
// DS are loaded only for a string instruction and put back at once.
#include "video/services.h"

extern "C" uint16_t entry_psp;  // kept by the startup

// One gate per interrupt vector. A vector's entry loads the registers from
// the Regs record (EAX points at it), issues INT n and stores them back.
//
// gate_load saves what the compiled code needs kept (EBX ESI EDI EBP, ES, DS),
// loads AX BX CX DX DI BP ES, the carry flag, SI and DS from the record and
// returns to the INT. gate_store writes AX..ES, DS, SI and the carry and zero
// flags back, puts the saved registers back and returns to the caller.
// The record address waits in gate_record meanwhile: gates never nest.
asm(R"(
    .section .text.gates, "ax", @progbits
    .globl _Z10video_biosR4Regs
_Z10video_biosR4Regs:
    callw gate_load
    int $0x10
    jmp gate_store
    .globl _Z13keyboard_biosR4Regs
_Z13keyboard_biosR4Regs:
    callw gate_load
    int $0x16
    jmp gate_store
    .globl _Z10clock_biosR4Regs
_Z10clock_biosR4Regs:
    callw gate_load
    int $0x1A
    jmp gate_store
    .globl _Z3dosR4Regs
_Z3dosR4Regs:
    callw gate_load
    int $0x21
    jmp gate_store

gate_load:
    popw %cx
    pushl %ebx
    pushl %esi
    pushl %edi
    pushl %ebp
    pushw %es
    pushw %ds
    pushw %cx
    movw %ax, %si
    movw %ax, gate_record
    movw 16(%si), %ax
    testw %ax, %ax
    jnz 1f
    movw %ds, %ax
1:  pushw %ax
    movw 14(%si), %es
    movw 0(%si), %ax
    movw 2(%si), %bx
    movw 4(%si), %cx
    movw 6(%si), %dx
    movw 10(%si), %di
    movw 12(%si), %bp
    shrb $1, 18(%si)
    movw 8(%si), %si
    popw %ds
    retw

gate_store:
    cld
    pushfw
    pushw %si
    pushw %ds
    pushw %cs
    popw %ds
    movw gate_record, %si
    movw %ax, 0(%si)
    movw %bx, 2(%si)
    movw %cx, 4(%si)
    movw %dx, 6(%si)
    movw %di, 10(%si)
    movw %bp, 12(%si)
    movw %es, 14(%si)
    popw 16(%si)
    popw 8(%si)
    popw %ax
    movb %al, %ah
    andb $1, %al
    movb %al, 18(%si)
    shrb $6, %ah
    andb $1, %ah
    movb %ah, 19(%si)
    popw %ds
    popw %es
    popl %ebp
    popl %edi
    popl %esi
    popl %ebx
    retl

    .section .data.gates, "aw", @progbits
gate_record:
    .word 0
)");

void dos_exit(uint8_t code) {
    asm volatile("movb $0x4C, %%ah\n\tint $0x21" : : "a"(code));
    __builtin_unreachable();
}

void print_own(const char* text) {
    asm volatile("movb $0x09, %%ah\n\tint $0x21"
                 :
                 : "d"(uint16_t(reinterpret_cast<uintptr_t>(text)))
                 : "ax", "memory");
}

void print_far(uint16_t seg, uint16_t off) {
    asm volatile("pushw %%ds\n\tmovw %w0, %%ds\n\tmovb $0x09, %%ah\n\tint $0x21\n\tpopw %%ds"
                 : "+a"(seg)
                 : "d"(off)
                 : "memory");
}

uint8_t in8(uint16_t port) {
    uint8_t value;
    asm volatile("inb %w1, %0" : "=a"(value) : "d"(port));
    return value;
}

void out8(uint16_t port, uint8_t value) {
    asm volatile("outb %0, %w1" : : "a"(value), "d"(port));
}

void out16(uint16_t port, uint16_t value) {
    asm volatile("outw %0, %w1" : : "a"(value), "d"(port));
}

// A read of the system control port: one slow bus cycle between two
// accesses to the same adapter register.
void io_delay() {
    asm volatile("inb $0x61, %%al" : : : "ax");
}

void interrupts_off() { asm volatile("cli" : : : "memory"); }
void interrupts_on() { asm volatile("sti" : : : "memory"); }

// The viewer's own segment is DS: its bytes are plain memory at their offset.
// Far memory uses the same operand with an FS override, so the compiler picks
// the addressing (a constant offset, or any register) for either.
template <typename T>
volatile T& own(uint16_t off) {
    return *reinterpret_cast<volatile T*>(uintptr_t(off));
}

uint8_t peek8(uint16_t seg, uint16_t off) {
    uint8_t value;
    asm volatile("movw %w1, %%fs\n\tmovb %%fs:%2, %0"
                 : "=q"(value)
                 : "r"(seg), "m"(own<uint8_t>(off))
                 : "memory");
    return value;
}

uint16_t peek16(uint16_t seg, uint16_t off) {
    uint16_t value;
    asm volatile("movw %w1, %%fs\n\tmovw %%fs:%2, %0"
                 : "=r"(value)
                 : "r"(seg), "m"(own<uint16_t>(off))
                 : "memory");
    return value;
}

void poke8(uint16_t seg, uint16_t off, uint8_t value) {
    asm volatile("movw %w0, %%fs\n\tmovb %2, %%fs:%1"
                 :
                 : "r"(seg), "m"(own<uint8_t>(off)), "q"(value)
                 : "memory");
}

void poke16(uint16_t seg, uint16_t off, uint16_t value) {
    asm volatile("movw %w0, %%fs\n\tmovw %w2, %%fs:%1"
                 :
                 : "r"(seg), "m"(own<uint16_t>(off)), "r"(value)
                 : "memory");
}

void far_fill16(uint16_t seg, uint16_t off, uint16_t value, uint16_t words) {
    asm volatile("pushw %%es\n\tmovw %w0, %%es\n\trep stosw\n\tpopw %%es"
                 : "+r"(seg), "+D"(off), "+c"(words)
                 : "a"(value)
                 : "memory");
}

void far_copy16(uint16_t dst_seg, uint16_t dst_off, uint16_t src_seg, uint16_t src_off,
                uint16_t words) {
    asm volatile(
        "pushw %%ds\n\tpushw %%es\n\tmovw %w0, %%es\n\tmovw %w1, %%ds\n\t"
        "rep movsw\n\tpopw %%es\n\tpopw %%ds"
        : "+r"(dst_seg), "+r"(src_seg), "+D"(dst_off), "+S"(src_off), "+c"(words)
        :
        : "memory");
}

uint16_t code_segment() {
    uint16_t seg;
    asm("movw %%cs, %0" : "=r"(seg));
    return seg;
}

uint8_t code8(uint16_t off) { return own<uint8_t>(off); }
uint16_t code16(uint16_t off) { return own<uint16_t>(off); }
void set_code8(uint16_t off, uint8_t value) { own<uint8_t>(off) = value; }
void set_code16(uint16_t off, uint16_t value) { own<uint16_t>(off) = value; }

uint16_t entry_psp_segment() { return entry_psp; }
