# STATE.COM: sets a start state for a test, one letter of the command tail
# per step, in the order given (either case; blanks are skipped):
#
#   T  80x25 text: mode 3 at 400 scan lines
#   F  80x50 text: mode 3 at 400 scan lines, then the 8x8 font (AX=1112h)
#   E  80x28 text: mode 3 at 400 scan lines, then the 8x14 font (AX=1111h)
#   G  80x43 text: 350 scan lines (AX=1201h BL=30h), mode 3, the 8x8 font
#   M  mode 7 at 400 scan lines
#   W  BIOS mode 55h (132x25)
#   X  BIOS mode 54h (132x43)
#   V  VESA graphics mode 101h (640x480, 256 colours), on a VESA BIOS
#   B  DOS Ctrl-Break checking on (INT 21h AX=3301h DL=1)
#   O  DOS Ctrl-Break checking off
#   P  DAC entry 1 := 3Fh, 00h, 3Fh (magenta): a mark that any BIOS mode set
#      wipes, so a test can tell whether a program set a mode
#   L  little memory: STATE stays resident over all free memory but 600h
#      paragraphs (24 KB), enough to load a screen file but not for a 37 KB
#      block besides; the last letter, since it ends the program
#
# Any other letter prints a message and ends with exit code 1; otherwise 0.
# The scan-line choice of AX=12xxh BL=30h lasts for later mode sets, so every
# mode step names its scan lines itself.
        .code16
        .intel_syntax noprefix
        .globl _start
        .text

_start:
        cld
        mov     si, 0x81
next_letter:
        lodsb
        cmp     al, 0x0D                # end of the tail
        je      done
        cmp     al, ' '
        je      next_letter
        cmp     al, 9
        je      next_letter
        and     al, 0xDF                # upper case
        mov     bx, offset steps
1:      cmp     byte ptr [bx], 0
        je      unknown
        cmp     al, [bx]
        je      2f
        add     bx, 3
        jmp     1b
2:      push    si
        call    [bx + 1]
        pop     si
        jmp     next_letter

done:   mov     ax, 0x4C00
        int     0x21

unknown:
        mov     dx, offset unknown_message
        mov     ah, 0x09
        int     0x21
        mov     ax, 0x4C01
        int     0x21

text_25:
        call    lines_400
        jmp     mode_3
text_50:
        call    lines_400
        call    mode_3
        jmp     font_8x8
text_28:
        call    lines_400
        call    mode_3
        mov     ax, 0x1111              # ROM 8x14 font into block 0, rows recalculated
        jmp     load_rom_font
text_43:
        mov     ax, 0x1201              # 350 scan lines at the next mode set
        call    scan_lines
        call    mode_3
        jmp     font_8x8
mode_7:
        call    lines_400
        mov     ax, 0x0007
        int     0x10
        ret
mode_55:
        call    lines_400
        mov     ax, 0x0055
        int     0x10
        ret
mode_54:
        call    lines_400
        mov     ax, 0x0054
        int     0x10
        ret
vesa_101:
        mov     ax, 0x4F02
        mov     bx, 0x0101
        int     0x10
        ret
break_on:
        mov     dl, 1
        jmp     set_break
break_off:
        xor     dl, dl
set_break:
        mov     ax, 0x3301
        int     0x21
        ret

LEFT_FREE = 0x600
little_memory:
        mov     dx, [2]                 # first segment past the program's block
        mov     ax, cs
        sub     dx, ax
        sub     dx, LEFT_FREE           # paragraphs to keep resident
        mov     ax, 0x3100              # terminate and stay resident, code 0
        int     0x21

mark_dac:
        mov     ax, 0x1010              # set one DAC register
        mov     bx, 1
        mov     dh, 0x3F                # red
        mov     cx, 0x003F              # green 0 (CH), blue 3Fh (CL)
        int     0x10
        ret

lines_400:
        mov     ax, 0x1202              # 400 scan lines at the next mode set
scan_lines:
        mov     bl, 0x30
        int     0x10
        ret
mode_3:
        mov     ax, 0x0003
        int     0x10
        ret
font_8x8:
        mov     ax, 0x1112              # ROM 8x8 font into block 0, rows recalculated
load_rom_font:
        xor     bl, bl
        int     0x10
        ret

# Data stays in .text so that the flat image has no gap before it.
# One row per letter: the letter, then the step's address.
steps:
        .byte 'T'
        .word text_25
        .byte 'F'
        .word text_50
        .byte 'E'
        .word text_28
        .byte 'G'
        .word text_43
        .byte 'M'
        .word mode_7
        .byte 'W'
        .word mode_55
        .byte 'X'
        .word mode_54
        .byte 'V'
        .word vesa_101
        .byte 'B'
        .word break_on
        .byte 'O'
        .word break_off
        .byte 'P'
        .word mark_dac
        .byte 'L'
        .word little_memory
        .byte 0
unknown_message:
        .ascii "STATE: unknown step letter.\r\n$"
