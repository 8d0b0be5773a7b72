// Entry of the capture program. DOS starts it at offset 0000h of its load
// image with CS = SS = the load segment, SP past the image and its stack as
// the MZ header says, and DS = ES = the PSP.

#undef i386                           // the predefined macro would hide the .arch name
#include "check_cpu.inc"
    .code16
    .section .text.entry, "ax", @progbits

    .globl _start
_start:
    check_cpu 1
    movw %sp, hook_stack_top         // the resident handlers' stack starts here too
    movzwl %sp, %esp                 // the compiled code addresses the stack through ESP
    calll _ZN4snap8run_snapEv        // snap::run_snap(), which never returns

old_cpu_text:
    .ascii "SNAP needs a 386 or later.\r\n$"

    .section .data.entry_psp, "aw", @progbits
    .globl entry_psp
entry_psp:                           // the PSP segment DOS passed at entry
    .word 0

    .section .note.GNU-stack, "", @progbits
