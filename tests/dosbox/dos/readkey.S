# READKEY.COM: flushes the keyboard, reads one key without echo (INT 21h
# AX=0C07h) and ends with that byte as its exit code.
        .code16
        .intel_syntax noprefix
        .globl _start
        .text
_start:
        mov     ax, 0x0C07
        int     0x21
        mov     ah, 0x4C
        int     0x21
