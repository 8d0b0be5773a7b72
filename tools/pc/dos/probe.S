# PROBE.COM: dumps the display state to a file for a test to compare.
#
#   PROBE [FILE]      (default PROBE.BIN)
#
# The file: the mark "PRB1", then the dump below packed in words (each part
# read into memory first, 32 bits at a time, then packed): a byte C of 0-127
# followed by C + 1 words as they are, or a byte C of 128-255 followed by
# one word that stands C - 126 times. Text memory, its pages cleared to 0720h,
# and the font plane, its glyphs' unused lines zero, shrink to a tenth, so
# the PC's disk (a sector at a time) writes a tenth as much.
# The dump's layout (offsets in hexadecimal; tools/pc/probe_dump.h reads it):
#   00000  video memory 0B800:0000-7FFF
#   08000  video memory 0B000:0000-7FFF
#   10000  BIOS data area 0040:0000-00FF
#   10100  the info block below, 380h bytes
#   10480  font plane 2, 64 KB, as seen at 0A000:0000 (EGA/VGA only)
#   20480  end
#
# Info block (offsets from 10100h):
#   00  cursor shape, CX of INT 10h AH=03h      02  cursor position, DX
#   04  mode, AL of INT 10h AH=0Fh              05  columns, AH
#   06  active page, BH                         07  Ctrl-Break state, DL of INT 21h AX=3300h
#   08  1: an EGA or VGA answered AH=12h BL=10h 09  1: a VGA answered AX=1A00h
#   0A  misc output (3CCh)                      0B  DL of INT 10h AX=1130h BH=0 (rows - 1)
#   0C  CX of that call (character height)
#   10  attribute registers 00h-14h             30  sequencer 0-4
#   38  graphics controller 0-8                 48  CRTC 0-18h
#   80  DAC, 256 entries of red, green, blue
# The register fields stay zero on adapters without them.
        .code16
        .intel_syntax noprefix
        .globl _start
        .text

        .equ INFO_BYTES, 0x380
        .equ COPY_SEGMENT, 0x1000       # paragraphs past CS: the part read
        .equ PACKED_SEGMENT, 0x2000     # and its packed words
        .equ WORK_PARAGRAPHS, 0x3000
        .equ I_SHAPE, 0x00
        .equ I_POSITION, 0x02
        .equ I_MODE, 0x04
        .equ I_COLUMNS, 0x05
        .equ I_PAGE, 0x06
        .equ I_BREAK, 0x07
        .equ I_EGA, 0x08
        .equ I_VGA, 0x09
        .equ I_MISC, 0x0A
        .equ I_FONT_ROWS, 0x0B
        .equ I_FONT_HEIGHT, 0x0C
        .equ I_ATTRIBUTE, 0x10
        .equ I_SEQUENCER, 0x30
        .equ I_GRAPHICS, 0x38
        .equ I_CRTC, 0x48
        .equ I_DAC, 0x80

_start:
        cld
        mov     ax, cs                  # the copy and the packed words lie in
        add     ax, WORK_PARAGRAPHS     # the 128 KB past this program's 64 KB
        cmp     ax, word ptr ds:[0x0002]  # the PSP: the end of its memory
        ja      memory_failed
        call    take_file_name
        mov     ah, 0x3C                # create the file, normal attributes
        xor     cx, cx
        int     0x21
        jc      create_failed
        mov     [handle], ax
        mov     ax, cs
        mov     dx, offset mark
        mov     cx, 4
        call    write_block

        call    read_bios_state
        cmp     byte ptr [info + I_EGA], 0
        je      1f
        call    read_registers
1:
        mov     ax, 0xB800
        call    write_32k
        mov     ax, 0xB000
        call    write_32k
        mov     ax, 0x0040              # BIOS data area
        mov     cx, 0x100
        xor     dx, dx
        call    write_packed
        mov     ax, cs
        mov     dx, offset info
        mov     cx, INFO_BYTES
        call    write_packed
        cmp     byte ptr [info + I_EGA], 0
        je      1f
        mov     si, offset font_plane_access
        call    set_plane_registers
1:
        mov     ax, 0xA000              # plane 2 at 0A000h as plain memory
        call    write_32k
        mov     ax, 0xA800
        call    write_32k
        cmp     byte ptr [info + I_EGA], 0
        je      1f
        call    restore_text_access
1:
        mov     ah, 0x3E                # close
        mov     bx, [handle]
        int     0x21
        mov     ax, 0x4C00
        int     0x21

create_failed:
        mov     dx, offset create_message
        jmp     1f
memory_failed:
        mov     dx, offset memory_message
1:      mov     ah, 0x09
        int     0x21
        mov     ax, 0x4C01
        int     0x21

# DX := the zero-ended file name: the first word of the command tail, or the default.
take_file_name:
        mov     si, 0x81
1:      lodsb
        cmp     al, ' '
        je      1b
        cmp     al, 9
        je      1b
        dec     si
        mov     dx, si
1:      lodsb
        cmp     al, ' '                 # a blank, a tab or the closing CR ends it
        ja      1b
        mov     byte ptr [si - 1], 0
        dec     si
        cmp     si, dx
        jne     2f
        mov     dx, offset default_name
2:      ret

read_bios_state:
        mov     ah, 0x03                # cursor shape and position, page 0
        xor     bh, bh
        int     0x10
        mov     [info + I_SHAPE], cx
        mov     [info + I_POSITION], dx
        mov     ah, 0x0F                # mode, columns, page
        int     0x10
        mov     [info + I_MODE], al
        mov     [info + I_COLUMNS], ah
        mov     [info + I_PAGE], bh
        mov     ax, 0x3300              # Ctrl-Break checking state
        int     0x21
        mov     [info + I_BREAK], dl
        mov     ah, 0x12                # EGA information: BL changes on EGA/VGA
        mov     bl, 0x10
        int     0x10
        cmp     bl, 0x10
        je      1f
        mov     byte ptr [info + I_EGA], 1
1:      mov     ax, 0x1A00              # display combination: AL = 1Ah on a VGA
        int     0x10
        cmp     al, 0x1A
        jne     1f
        mov     byte ptr [info + I_VGA], 1
1:      push    es                      # font information: DL rows - 1, CX height; ES:BP a pointer
        push    bp
        mov     ax, 0x1130
        xor     bx, bx
        xor     cx, cx
        xor     dx, dx
        int     0x10
        pop     bp
        pop     es
        mov     [info + I_FONT_ROWS], dl
        mov     [info + I_FONT_HEIGHT], cx
        ret

read_registers:
        cli
        mov     dx, 0x3CC
        in      al, dx
        mov     [info + I_MISC], al

        mov     di, offset info + I_ATTRIBUTE
        xor     ah, ah
1:      call    reset_attribute_flipflop
        mov     dx, 0x3C0
        mov     al, ah
        or      al, 0x20                # keep the display on while reading
        out     dx, al
        inc     dx                      # 3C1h: attribute data read
        in      al, dx
        stosb
        inc     ah
        cmp     ah, 0x15
        jb      1b
        call    reset_attribute_flipflop
        mov     dx, 0x3C0
        mov     al, 0x20
        out     dx, al

        mov     dx, 0x3C4               # sequencer 0-4
        mov     cx, 5
        mov     di, offset info + I_SEQUENCER
        call    read_indexed
        mov     dx, 0x3CE               # graphics controller 0-8
        mov     cx, 9
        mov     di, offset info + I_GRAPHICS
        call    read_indexed
        push    es
        mov     ax, 0x0040
        mov     es, ax
        mov     dx, es:[0x63]           # the CRTC port in force
        pop     es
        mov     cx, 0x19
        mov     di, offset info + I_CRTC
        call    read_indexed

        cmp     byte ptr [info + I_VGA], 0
        je      2f
        mov     dx, 0x3C7               # DAC read index 0
        xor     al, al
        out     dx, al
        mov     dx, 0x3C9
        mov     cx, 768
        mov     di, offset info + I_DAC
1:      in      al, dx
        stosb
        loop    1b
2:      sti
        ret

# Reads CX registers of the index/data pair at DX into DI, from index 0.
read_indexed:
        xor     bl, bl
1:      mov     al, bl
        out     dx, al
        inc     dx
        in      al, dx
        dec     dx
        stosb
        inc     bl
        loop    1b
        ret

reset_attribute_flipflop:
        push    ax
        push    es
        mov     ax, 0x0040
        mov     es, ax
        mov     dx, es:[0x63]
        add     dx, 6                   # status port: 3BAh or 3DAh
        in      al, dx
        pop     es
        pop     ax
        ret

# Writes the five (index, value) pairs at SI: two sequencer, three graphics.
set_plane_registers:
        mov     dx, 0x3C4
        mov     cx, 2
        call    write_pairs
        mov     dx, 0x3CE
        mov     cx, 3
write_pairs:
1:      lodsw
        out     dx, ax
        loop    1b
        ret

# Puts back the plane access the display had: on a VGA the registers as
# read before (a graphics mode keeps its own), elsewhere (an EGA's are
# write-only) those of the text mode the CRTC port says.
restore_text_access:
        cmp     byte ptr [info + I_VGA], 0
        je      2f
        mov     si, offset saved_access
        mov     al, [info + I_SEQUENCER + 2]
        mov     [si + 1], al
        mov     al, [info + I_SEQUENCER + 4]
        mov     [si + 3], al
        mov     al, [info + I_GRAPHICS + 4]
        mov     [si + 5], al
        mov     al, [info + I_GRAPHICS + 5]
        mov     [si + 7], al
        mov     al, [info + I_GRAPHICS + 6]
        mov     [si + 9], al
        jmp     set_plane_registers
2:      mov     si, offset colour_text_access
        push    es
        mov     ax, 0x0040
        mov     es, ax
        cmp     word ptr es:[0x63], 0x3B4
        pop     es
        jne     1f
        mov     si, offset mono_text_access
1:      jmp     set_plane_registers

# Writes 32 KB from AX:0000, packed.
write_32k:
        mov     cx, 0x8000
        xor     dx, dx
# Writes CX bytes from AX:DX (a multiple of 4, at most 32 KB) to the file,
# packed: read into the copy segment 32 bits at a time (video memory costs
# an emulator as much a read as a byte), packed into the next.
write_packed:
        push    ds
        push    es
        mov     bx, cs
        add     bx, COPY_SEGMENT
        mov     es, bx
        mov     ds, ax
        mov     si, dx
        xor     di, di
        mov     bx, cx
        shr     cx, 2
        rep     movsd
        mov     cx, bx
        shr     cx, 1                   # words
        mov     ax, es
        mov     ds, ax
        add     ax, PACKED_SEGMENT - COPY_SEGMENT
        mov     es, ax
        xor     si, si
        xor     di, di
        call    pack
        mov     cx, di
        mov     ax, es
        xor     dx, dx
        pop     es
        pop     ds
        jmp     write_block

# Packs CX words from DS:SI into ES:DI (DI ends past them): a run of two to
# 129 like words as its count + 126 and the word, else up to 128 words
# (ended where a run begins) as their count - 1 and the words.
pack:
1:      jcxz    9f
        mov     ax, [si]
        mov     bx, 1                   # the run's length
2:      cmp     bx, cx
        jae     3f
        cmp     bx, 129
        jae     3f
        mov     dx, bx
        shl     bx, 1
        cmp     ax, [si + bx]
        mov     bx, dx
        jne     3f
        inc     bx
        jmp     2b
3:      cmp     bx, 2
        jb      4f
        mov     dx, ax                  # a run
        mov     al, bl
        add     al, 126
        stosb
        mov     ax, dx
        stosw
        sub     cx, bx
        shl     bx, 1
        add     si, bx
        jmp     1b
4:      mov     bx, 1                   # words as they are: the first is no run's
5:      cmp     bx, cx
        jae     6f
        cmp     bx, 128
        jae     6f
        mov     dx, bx
        inc     dx
        cmp     dx, cx                  # the last word: no run can begin there
        jae     7f
        mov     dx, bx
        shl     bx, 1
        mov     ax, [si + bx]
        cmp     ax, [si + bx + 2]
        mov     bx, dx
        je      6f                      # a run begins at word BX
7:      inc     bx
        jmp     5b
6:      mov     al, bl
        dec     al
        stosb
        sub     cx, bx
        xchg    cx, bx
        rep     movsw
        mov     cx, bx
        jmp     1b
9:      ret

# Writes CX bytes from AX:DX to the file.
write_block:
        push    ds
        mov     bx, cs:[handle]
        mov     ds, ax
        mov     ah, 0x40
        int     0x21
        pop     ds
        ret

# Data stays in .text so that the flat image has no gap before it.
# (index, value) pairs as one word each: index low, value high.
font_plane_access:      .word 0x0402, 0x0704, 0x0005, 0x0406, 0x0204
colour_text_access:     .word 0x0302, 0x0304, 0x1005, 0x0E06, 0x0004
mono_text_access:       .word 0x0302, 0x0304, 0x1005, 0x0A06, 0x0004
saved_access:           .word 0x0002, 0x0004, 0x0004, 0x0005, 0x0006  # values filled in
default_name:           .asciz "PROBE.BIN"
create_message:         .ascii "PROBE: cannot create the dump file.\r\n$"
memory_message:         .ascii "PROBE: not enough memory.\r\n$"
mark:                   .ascii "PRB1"
handle:                 .word 0
info:                   .fill INFO_BYTES, 1, 0
