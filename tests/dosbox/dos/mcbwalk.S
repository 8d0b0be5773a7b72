# MCBWALK.COM: walks DOS's chain of memory blocks from the first block to the
# last and says whether it holds together.
#
#   MCBWALK [U]
#
# Prints "chain ok N blocks" and ends with exit code 0, or "chain broken at
# SSSS" (the segment of the first bad block, in hexadecimal) and ends with 1.
#
# A block is bad when its signature is neither 'M' nor 'Z', when its size
# carries the next block's segment past FFFFh, when it is past the first few
# thousand (a chain that loops), or when it leaves conventional memory (the
# top from INT 12h) without the upper memory blocks being linked: an 'M'
# whose next block would start at the top or beyond, or a 'Z' that ends past
# the top.
#
# DOSBox 0.74 with its default configuration (umb=true) has upper memory
# blocks from 0D000h, not linked: the conventional chain ends in a 'Z' block
# that ends at 9FFFh, where a system block covers the gap up to 0D000h. With
# the chain linked (INT 21h AX=5803h BX=1) that 'Z' reads 'M', the system
# block is the next, and the walk goes on into upper memory to the 'Z' there.
# U links the upper memory blocks for the walk and puts the link state back
# afterwards; without U the chain is walked as DOS has it.
        .code16
        .intel_syntax noprefix
        .globl _start
        .text

        .equ MAX_BLOCKS, 4000

_start:
        cld
        int     0x12                    # conventional memory in KB
        mov     cl, 6
        shl     ax, cl                  # as paragraphs: the top segment
        mov     [top], ax
        call    take_option

        mov     ax, 0x5802              # UMB link state: AL = 1 when linked
        int     0x21
        jc      1f                      # a DOS without upper memory blocks
        and     al, 1
        mov     [linked], al
        mov     [saved_link], al
1:      cmp     byte ptr [link_wanted], 0
        je      2f
        mov     ax, 0x5803              # link the upper memory blocks
        mov     bx, 1
        int     0x21
        jc      2f                      # none to link: walk what there is
        mov     byte ptr [linked], 1
        mov     byte ptr [relink], 1

2:      push    es
        mov     ah, 0x52                # list of lists: the first block's segment at ES:[BX-2]
        int     0x21
        mov     ax, es:[bx - 2]
        pop     es
        call    walk
        pushf
        push    ax
        push    cx
        cmp     byte ptr [relink], 0
        je      3f
        mov     ax, 0x5803              # the link state back as it was
        xor     bh, bh
        mov     bl, [saved_link]
        int     0x21
3:      pop     cx
        pop     ax
        popf
        jc      chain_broken

        mov     dx, offset ok_text
        call    print
        mov     ax, cx
        call    print_decimal
        mov     dx, offset blocks_text
        call    print
        mov     ax, 0x4C00
        int     0x21

chain_broken:
        push    ax
        mov     dx, offset broken_text
        call    print
        pop     ax
        call    print_hex
        mov     dx, offset line_end
        call    print
        mov     ax, 0x4C01
        int     0x21

# Walks the chain from block AX. Carry clear: CX blocks up to and including
# the 'Z' block. Carry set: AX is the segment of the bad block.
walk:
        push    es
        xor     cx, cx
1:      mov     es, ax
        inc     cx
        cmp     cx, MAX_BLOCKS
        ja      9f
        mov     dl, es:[0]
        cmp     dl, 'M'
        je      2f
        cmp     dl, 'Z'
        jne     9f
2:      mov     bx, es:[3]              # size in paragraphs, the block's own one not counted
        add     bx, 1
        jc      9f
        add     bx, ax                  # BX: the segment just past the block
        jc      9f
        cmp     ax, [top]
        jae     4f                      # in upper memory, reached through the link
        cmp     dl, 'Z'
        je      3f
        cmp     byte ptr [linked], 0
        jne     4f
        cmp     bx, [top]               # unlinked: the next block starts below the top
        jae     9f
        jmp     4f
3:      cmp     bx, [top]               # the last block ends within memory
        ja      9f
4:      cmp     dl, 'Z'
        je      5f
        mov     ax, bx
        jmp     1b
5:      pop     es
        clc
        ret
9:      pop     es
        stc
        ret

# Sets link_wanted when the command tail holds a U (either case).
take_option:
        mov     si, 0x81
1:      lodsb
        cmp     al, 0x0D
        je      2f
        and     al, 0xDF
        cmp     al, 'U'
        jne     1b
        mov     byte ptr [link_wanted], 1
2:      ret

# Prints the "$"-ended text at DX.
print:
        mov     ah, 0x09
        int     0x21
        ret

# Prints AX in decimal.
print_decimal:
        mov     di, offset digits_end
        mov     bx, 10
1:      xor     dx, dx
        div     bx
        add     dl, '0'
        dec     di
        mov     [di], dl
        test    ax, ax
        jnz     1b
        mov     dx, di
        jmp     print

# Prints AX as four hexadecimal digits.
print_hex:
        mov     di, offset digits_end - 4
        mov     cx, 4
1:      rol     ax, 4
        mov     bl, al
        and     bl, 0x0F
        add     bl, '0'
        cmp     bl, '9'
        jbe     2f
        add     bl, 'A' - '9' - 1
2:      mov     [di], bl
        inc     di
        loop    1b
        mov     dx, offset digits_end - 4
        jmp     print

# Data stays in .text so that the flat image has no gap before it.
ok_text:        .ascii "chain ok $"
blocks_text:    .ascii " blocks"
line_end:       .ascii "\r\n$"
broken_text:    .ascii "chain broken at $"
digits:         .ascii "00000"
digits_end:     .ascii "$"
top:            .word 0
linked:         .byte 0
saved_link:     .byte 0
link_wanted:    .byte 0
relink:         .byte 0
