# IDLE.COM: stays resident in a session's DOS and lets the PC halt while a
# program waits, as DOS power managers do, instead of running flat out:
# QEMU spends a host core on every instruction the PC runs, DOSBox on every
# cycle of its millisecond, and a halted PC costs nothing until its next
# interrupt (DOSBox sleeps out the rest of the millisecond). Two waits halt:
#   - INT 28h, which DOS calls again and again while a program waits for a
#     key: from the second call within one timer tick on, each call halts
#     until the next interrupt. The first call of a tick passes at once, so
#     a program that asks DOS once a tick (the viewer's timed wait) is not
#     slowed;
#   - INT 1Ah AH=00h, the tick count: once SAME_READS reads in a row have
#     found the same count, each further one halts until the next interrupt,
#     the timer's among them, so a loop waiting for the count to change sees
#     each change as before. DOS itself reads the count a few times in a row
#     for a file's time stamp: those pass at once.
# Either halts only when its caller had interrupts on and no interrupt is in
# service at the PIC (a handler that has sent no end of interrupt yet would
# keep the timer's from waking the PC); then the old handler runs as it
# would have. Loaded first: by the AUTOEXEC.BAT of a QEMU session's boot
# floppy, by the autoexec of a DOSBox session's configuration.
        .code16
        .intel_syntax noprefix
        .globl _start
        .set    SAME_READS, 8
        .text
_start:
        jmp     install

old28:  .long   0
old1a:  .long   0
tick28: .word   0xFFFF                  # the tick count's low word at the last INT 28h
last1a: .word   0xFFFF                  # the low word the last INT 1Ah AH=00h found
same1a: .byte   0                       # reads in a row before this one that found it

# Both handlers begin with the tick count's low word in ax (bp, ax and ds
# kept); the caller's FLAGS then lie at [bp+6], IF in bit 9.
        .macro  read_tick
        push    bp
        mov     bp, sp
        push    ax
        push    ds
        mov     ax, 0x40
        mov     ds, ax
        mov     ax, [0x6C]
        .endm

# Halts until the next interrupt unless one is in service at the master
# PIC (OCW3 0Bh reads its in-service register; 0Ah, the request register,
# is put back as the next read's choice); ax is the handler's to spend.
        .macro  halt_if_free
        mov     al, 0x0B
        out     0x20, al
        in      al, 0x20
        mov     ah, al
        mov     al, 0x0A
        out     0x20, al
        test    ah, ah
        jnz     9f
        sti
        hlt
9:
        .endm

        .macro  put_back
        pop     ds
        pop     ax
        pop     bp
        .endm

idle28:
        read_tick
        cmp     ax, cs:[tick28]
        mov     cs:[tick28], ax
        jne     1f
        test    byte ptr [bp+7], 2
        jz      1f
        halt_if_free
1:      put_back
        jmp     dword ptr cs:[old28]

idle1a:
        test    ah, ah
        jnz     3f
        read_tick
        cmp     ax, cs:[last1a]
        je      1f
        mov     cs:[last1a], ax
        mov     byte ptr cs:[same1a], 0
        jmp     2f
1:      cmp     byte ptr cs:[same1a], SAME_READS
        jae     4f
        inc     byte ptr cs:[same1a]
        cmp     byte ptr cs:[same1a], SAME_READS
        jb      2f
4:      test    byte ptr [bp+7], 2
        jz      2f
        halt_if_free
2:      put_back
3:      jmp     dword ptr cs:[old1a]

install:
        mov     ax, 0x3528
        int     0x21
        mov     word ptr [old28], bx
        mov     word ptr [old28+2], es
        mov     ax, 0x351A
        int     0x21
        mov     word ptr [old1a], bx
        mov     word ptr [old1a+2], es
        mov     ax, 0x2528
        mov     dx, offset idle28
        int     0x21
        mov     ax, 0x251A
        mov     dx, offset idle1a
        int     0x21
        mov     es, word ptr [0x2C]     # the environment is not needed resident
        mov     ah, 0x49
        int     0x21
        mov     dx, offset install + 15 # keep the PSP and the handlers
        shr     dx, 4
        mov     ax, 0x3100
        int     0x21
