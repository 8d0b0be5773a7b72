// Entry of the capture program. DOS starts it at offset 0000h of its load
// image with CS = SS = the load segment, SP past the image and its stack as
// the MZ header says, and DS = ES = the PSP.

#undef i386                           // the predefined macro would hide the .arch name
    .code16
    .section .text.entry, "ax", @progbits

    .globl _start
_start:
    // Only 8086 instructions until the processor is known: FLAGS bits 12-15
    // stay set on an 8086 or 80186 and stay clear on an 80286 in real mode.
    .arch i8086
    pushf
    pop %ax
    mov %ax, %cx
    and $0x0FFF, %ax
    push %ax
    popf
    pushf
    pop %ax
    and $0xF000, %ax
    cmp $0xF000, %ax
    je old_cpu
    mov %cx, %ax
    or $0xF000, %ax
    push %ax
    popf
    pushf
    pop %ax
    push %cx
    popf
    test $0xF000, %ax
    jnz cpu_ok

old_cpu:
    push %cs
    pop %ds
    mov $old_cpu_text, %dx
    mov $0x09, %ah                   // print a "$"-ended string
    int $0x21
    mov $0x4C01, %ax                 // exit with code 1
    int $0x21

    .arch i386
cpu_ok:
    cld                              // string operations run upwards throughout
    mov %ds, %ax
    mov %cs, %cx
    mov %cx, %ds
    mov %cx, %es
    mov %ax, entry_psp
    movzwl %sp, %esp                 // the compiled code addresses the stack through ESP
    calll _ZN4snap8run_snapEv        // snap::run_snap(), which never returns

old_cpu_text:
    .ascii "SNAP needs a 386 or later.\r\n$"

    .section .data.entry_psp, "aw", @progbits
    .globl entry_psp
entry_psp:                           // the PSP segment DOS passed at entry
    .word 0

    .section .note.GNU-stack, "", @progbits
