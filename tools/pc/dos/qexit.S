# QEXIT.COM: ends a QEMU session at once. QEMU's isa-debug-exit device at
# port 0F4h stops the emulator when a byte is written there; the batch
# calls this as its last line.
        .code16
        .intel_syntax noprefix
        .globl _start
        .text
_start:
        xor     al, al
        out     0xF4, al
        int     0x20                    # without the device: an ordinary end
