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

// Each entry that runs a body first looks whether there is anything for it
// (the hotkey's scan code, the program's multiplex number, pending work),
// then sets hook_busy, keeps the interrupted stack, switches to the
// program's own (SS = DS = ES = CS, the top at hook_stack_top), calls the
// body and comes back. A body is never entered twice: while one runs, an
// entry goes straight on to the old handler. Bodies with a Regs argument get
// hook_regs, filled from the interrupted registers and read back when the
// body took the call.
static_assert(HOOK_KEY_SCAN == 0x1F && HOOK_MULTIPLEX_ID == 0xD5 && CRITICAL_RETRIES == 3,
              "the entries below test these values");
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

// INT 9: the body looks at the hotkey's scan code; a key it takes ends here.
entry_keyboard:
    cmpb $0, %cs:hook_busy
    jne 1f
    pushw %ax
    inb $0x60, %al
    cmpb $0x1F, %al
    popw %ax
    jne 1f
    enter_body
    calll _ZN4snap11on_keyboardEv
    leave_body
    cmpb $0, %cs:hook_result
    je 1f
    iretw
1:  ljmpw *%cs:hook_chain_table + 0

// INT 8 and INT 28h: the old handler first (the timer's ends the
// interrupt), then, while work is pending, the body with interrupts on.
// `chain` is the byte offset of the hook's old vector in hook_chain_table.
    .macro after_old_handler chain, body
    pushfw
    lcallw *%cs:hook_chain_table + \chain
    cmpb $0, %cs:hook_pending
    je 1f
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
    cmpb $0xD5, %ah
    jne 1f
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

// INT 13h, 25h, 26h and 10h: counted up on entry and down on return, all
// registers and the flags as the old handler returns them. The old handler
// is entered as by an INT, with the caller's flags word: one that returns
// with IRET restores the caller's interrupt flag, one that returns with
// RETF 2 leaves its own flags.
    .macro count_call chain
    incb %cs:bios_busy_count
    pushw %bp /* room for the flags word of the call */
    pushw %bp
    movw %sp, %bp /* BP, room, IP, CS, the caller's flags */
    pushw 8(%bp)
    popw 2(%bp)
    popw %bp
    lcallw *%cs:hook_chain_table + \chain
    .endm

    .macro count_interrupt chain
    count_call \chain
    pushfw
    decb %cs:bios_busy_count
    popfw
    lretw $2
    .endm

// INT 25h and 26h return with RETF and the flags word still on the stack;
// so do these entries, with the caller's word there and the result in the
// flags.
    .macro count_absolute chain
    count_call \chain
    pushw %bp /* BP, the call's flags word, IP, CS, flags */
    movw %sp, %bp
    pushfw
    popw 2(%bp)
    popw %bp
    decb %cs:bios_busy_count
    popfw
    lretw
    .endm

entry_disk:
    count_interrupt 16
entry_absolute_read:
    count_absolute 20
entry_absolute_write:
    count_absolute 24
entry_video:
    count_interrupt 28

// INT 24h while the program writes: the error goes back to the write, not
// to the user and never as Abort (which would end the program from inside
// an interrupt). AH bit 3: Fail allowed, bit 5: Ignore, bit 4: Retry, a
// few times; Fail when nothing else is left. Before DOS 3.1, AH shows
// nothing and Ignore and Retry are allowed (critical_allowed).
entry_critical_error:
    pushw %bx
    movb %ah, %bl
    orb %cs:critical_allowed, %bl
    movb $3, %al
    testb $0x08, %bl
    jnz 1f
    movb $0, %al
    testb $0x20, %bl
    jnz 1f
    movb $3, %al
    testb $0x10, %bl
    jz 1f
    cmpb $0, %cs:retries_left
    je 1f
    decb %cs:retries_left
    movb $1, %al
1:  popw %bx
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
    .word entry_disk, entry_absolute_read, entry_absolute_write, entry_video
    .word entry_critical_error, entry_ctrl_break

    .section .data.resident, "aw", @progbits
    .globl hook_pending, bios_busy_count, retries_left, critical_allowed
hook_busy:
    .byte 0
hook_result:
    .byte 0
hook_pending:
    .byte 0
bios_busy_count:
    .byte 0
retries_left:
    .byte 0
critical_allowed:
    .byte 0
hook_saved_ss:
    .word 0
hook_saved_esp:
    .long 0
hook_regs:
    .fill 20, 1, 0
)");

extern "C" {
extern volatile uint8_t hook_pending, bios_busy_count, retries_left, critical_allowed;
}

void set_work_pending(bool pending) { hook_pending = pending; }
bool work_pending() { return hook_pending; }
uint8_t bios_calls_in_progress() { return bios_busy_count; }
void reset_retries(bool dos_before_3_1) {
    retries_left = CRITICAL_RETRIES;
    critical_allowed = dos_before_3_1 ? 0x30 : 0x00;  // Ignore, Retry
}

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
