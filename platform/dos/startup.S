// Entry of the viewer. DOS starts it at code offset 0000h with CS = PSP + 18h
// and DS = ES = the PSP. The code segment holds everything the viewer owns:
// its code, its data with their initial values, then the stored screen.
//
// STACK_TOP_PAST_PAGES and VIEWER_PAGES are passed in by the build from the
// layout header.

#undef i386                           // the predefined macro would hide the .arch name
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
    // Only 8086 instructions until the processor is known. FLAGS bits 12-15
    // cannot be cleared on an 8086 or 80186 and cannot be set on an 80286 in
    // real mode; a 386 lets software change them.
    .arch i8086
    pushf
    pop %ax
    mov %ax, %cx                     // the flags as DOS gave them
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
    mov $0x4CFF, %ax                 // exit with code 255
    int $0x21

    .arch i386
cpu_ok:
    cld                              // string operations run upwards throughout
    mov %ds, %ax
    mov %cs, %cx
    mov %cx, %ds
    mov %cx, %es
    mov %ax, entry_psp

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
