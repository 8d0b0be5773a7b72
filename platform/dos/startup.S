// Entry of the viewer. DOS starts it at code offset 0000h with CS = PSP + 18h
// and DS = ES = the PSP. The code segment holds everything the viewer owns:
// its code, its data with their initial values, then the stored screen.
//
// STACK_TOP_PAST_PAGES and VIEWER_PAGES are passed in by the build from the
// layout header.

#undef i386                           // the predefined macro would hide the .arch name
#include "check_cpu.inc"
    .code16
    .section .text.entry, "ax", @progbits

    .globl _start
_start:
    .byte 0xE9                       // near jump, always three bytes
    .word start_up - (. + 2)

    .globl file_pages
file_pages:                          // file size in 512-byte pages, set per file
    .word 0

start_up:
    check_cpu 255

    // The stack top is the end of the block the memory set-up keeps; past
    // 64 KB it is the top of the segment. A file_pages word below the
    // viewer's own pages counts as those pages, as in the memory set-up.
    movzwl file_pages, %eax
    cmp $VIEWER_PAGES, %eax
    jae 2f
    mov $VIEWER_PAGES, %eax
2:  shl $9, %eax
    add $STACK_TOP_PAST_PAGES, %eax
    cmp $0x10000, %eax
    jb 1f
    xor %eax, %eax
1:  cli
    mov %cx, %ss
    mov %eax, %esp
    sti
    calll _Z10run_viewerv          // run_viewer(), which never returns

old_cpu_text:
    .ascii "This screen needs a 386 or later.\r\n$"

    .section .data.entry_psp, "aw", @progbits
    .globl entry_psp
entry_psp:                           // the PSP segment DOS passed at entry
    .word 0

    .section .note.GNU-stack, "", @progbits
