// memcpy, memmove and memset for the code the compiler generates (block
// copies and clears of records). Near pointers in DS = ES; the arguments
// come in EAX, EDX, ECX as for every function of this build.
asm(R"(
    .section .text.memcpy, "ax", @progbits
    .globl memcpy
memcpy:
    pushw %si
    pushw %di
    movw %ax, %di
    movw %dx, %si
    rep movsb
    popw %di
    popw %si
    retl

    .section .text.memmove, "ax", @progbits
    .globl memmove
memmove:
    cmpw %dx, %ax
    jbe memcpy
    pushw %si
    pushw %di
    movw %ax, %di
    movw %dx, %si
    addw %cx, %di
    addw %cx, %si
    decw %di
    decw %si
    std
    rep movsb
    cld
    popw %di
    popw %si
    retl

    .section .text.memset, "ax", @progbits
    .globl memset
memset:
    pushw %di
    movw %ax, %di
    xchgw %ax, %dx
    rep stosb
    xchgw %ax, %dx
    popw %di
    retl
)");
