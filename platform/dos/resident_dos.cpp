// The resident part of the door for the DOS build of the capture program:
// the interrupt entries, where they keep the vectors they replaced, INT 2Fh
// and the end that stays resident. It compiles into the capture program's one translation
// unit after services_dos.cpp, whose gates it shares.
#include "capture/snap.h"
#include "video/services.h"

extern "C" {
uint32_t hook_chain_table[HOOK_COUNT];  // the old vectors, offset then segment
uint16_t hook_stack_top;          // SP at entry: the handlers' stack starts there
extern const uint16_t hook_entry_table[HOOK_COUNT];
}

// Each entry that runs a body sets hook_busy, keeps the interrupted stack,
// switches to the program's own (SS = DS = ES = CS, the top at
// hook_stack_top), calls the body and comes back. A body is never entered
// twice: while one runs, an entry goes straight on to the old handler.
// Bodies with a Regs argument get hook_regs, filled from the interrupted
// registers and read back when the body took the call.
asm(R"(
    .section .text.resident, "ax", @progbits

    .macro enter_body
    movb $1, %cs:hook_busy
    pushal
    pushw %ds
    pushw %es
    pushw %fs
    pushw %gs
    movw %ss, %cs:hook_saved_ss
    movl %esp, %cs:hook_saved_esp
    movw %cs, %ax
    movw %ax, %ss
    movzwl %cs:hook_stack_top, %esp
    movw %ax, %ds
    movw %ax, %es
    cld
    .endm

    .macro leave_body
    cli
    movb %al, %cs:hook_result
    movw %cs:hook_saved_ss, %ss
    movl %cs:hook_saved_esp, %esp
    popw %gs
    popw %fs
    popw %es
    popw %ds
    popal
    movb $0, %cs:hook_busy
    .endm

// INT 9: the body looks at the key first; a key it takes ends here.
entry_keyboard:
    cmpb $0, %cs:hook_busy
    jne 1f
    enter_body
    calll _ZN4snap11on_keyboardEv
    leave_body
    cmpb $0, %cs:hook_result
    je 1f
    iretw
1:  ljmpw *%cs:hook_chain_table + 0

// INT 8 and INT 28h: the old handler first (the timer's ends the
// interrupt), then the body with interrupts on. `chain` is the byte offset
// of the hook's old vector in hook_chain_table.
    .macro after_old_handler chain, body
    pushfw
    lcallw *%cs:hook_chain_table + \chain
    cmpb $0, %cs:hook_busy
    jne 1f
    enter_body
    sti
    calll \body
    leave_body
1:  iretw
    .endm

entry_timer:
    after_old_handler 4, _ZN4snap8on_timerEv
entry_idle:
    after_old_handler 8, _ZN4snap7on_idleEv

// INT 2Fh: the body answers the program's own number; other calls go on.
entry_multiplex:
    cmpb $0, %cs:hook_busy
    jne 1f
    movw %ax, %cs:hook_regs + 0
    movw %bx, %cs:hook_regs + 2
    movw %cx, %cs:hook_regs + 4
    movw %dx, %cs:hook_regs + 6
    movw %si, %cs:hook_regs + 8
    movw %di, %cs:hook_regs + 10
    movw %bp, %cs:hook_regs + 12
    movw %es, %cs:hook_regs + 14
    movw %ds, %cs:hook_regs + 16
    enter_body
    sti
    movl $hook_regs, %eax
    calll _ZN4snap12on_multiplexER4Regs
    leave_body
    cmpb $0, %cs:hook_result
    je 1f
    movw %cs:hook_regs + 0, %ax
    movw %cs:hook_regs + 2, %bx
    movw %cs:hook_regs + 4, %cx
    movw %cs:hook_regs + 6, %dx
    movw %cs:hook_regs + 8, %si
    movw %cs:hook_regs + 10, %di
    movw %cs:hook_regs + 12, %bp
    movw %cs:hook_regs + 14, %es
    movw %cs:hook_regs + 16, %ds
    iretw
1:  ljmpw *%cs:hook_chain_table + 12

// INT 24h while the program writes: fail the call, so that DOS hands the
// error back to the write instead of asking the user.
entry_critical_error:
    movb $3, %al
    iretw

// INT 23h while the program writes: Ctrl-C does not end the program that
// was interrupted.
entry_ctrl_break:
    iretw

// The multiplex gate, beside the door's other gates.
    .globl _Z9multiplexR4Regs
_Z9multiplexR4Regs:
    callw gate_load
    int $0x2F
    jmp gate_store

    .section .rodata.resident, "a", @progbits
    .globl hook_entry_table
hook_entry_table:
    .word entry_keyboard, entry_timer, entry_idle, entry_multiplex
    .word entry_critical_error, entry_ctrl_break

    .section .data.resident, "aw", @progbits
hook_busy:
    .byte 0
hook_result:
    .byte 0
hook_saved_ss:
    .word 0
hook_saved_esp:
    .long 0
hook_regs:
    .fill 20, 1, 0
)");

uint16_t hook_entry(Hook hook) { return hook_entry_table[uint8_t(hook)]; }
uint32_t& hook_chain(Hook hook) { return hook_chain_table[uint8_t(hook)]; }

uint16_t resident_paragraphs() {
    constexpr uint16_t PSP_PARAGRAPHS = 0x10;
    return uint16_t(PSP_PARAGRAPHS + (uint32_t(hook_stack_top) + 15) / 16);
}

void stay_resident(uint16_t paragraphs) {
    asm volatile("movw $0x3100, %%ax\n\tint $0x21" : : "d"(paragraphs) : "ax");
    __builtin_unreachable();
}
