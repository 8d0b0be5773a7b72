# EXITCODE.COM: prints "hi" on standard output and ends with the exit code
# given in decimal in its command tail (0 when none).
        .code16
        .intel_syntax noprefix
        .globl _start
        .text
_start:
        mov     dx, offset greeting
        mov     ah, 0x09
        int     0x21
        mov     si, 0x81
        xor     bl, bl                  # the code, built digit by digit
1:      lodsb
        cmp     al, ' '
        je      1b
2:      sub     al, '0'
        cmp     al, 9
        ja      3f
        mov     cl, al
        mov     al, 10
        mul     bl
        add     al, cl
        mov     bl, al
        lodsb
        jmp     2b
3:      mov     al, bl
        mov     ah, 0x4C
        int     0x21
greeting:
        .ascii "hi$"
