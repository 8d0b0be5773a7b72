# HANG.COM: never ends, so that a test sees the runner kill DOSBox.
        .code16
        .globl _start
        .text
_start:
        jmp     _start
