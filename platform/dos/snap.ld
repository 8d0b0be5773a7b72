/* The capture program as one flat 16-bit image: offset 0 is the entry
   (CS = DS = ES = SS); code, read-only data (the viewer stub it carries),
   then data and the zero-initialised data as real zero bytes. The stack
   follows the image, as the MZ header sizes it. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

SECTIONS
{
    . = 0;
    .text : {
        KEEP(*(.text.entry))
        *(.text.unlikely .text.unlikely.*)
        *(.text .text.*)
        code_end = .;
    }
    .rodata : {
        *(.rodata .rodata.*)
    }
    .data : {
        data_start = .;
        *(.data .data.*)
        *(.bss .bss.* COMMON)
        ctors_start = .;
        *(.init_array .init_array.* .ctors .ctors.* .preinit_array .fini_array .dtors)
        ctors_end = .;
        image_end = .;
    }
    .eh_frame : {
        eh_frame_start = .;
        *(.eh_frame .eh_frame_hdr .gcc_except_table)
        eh_frame_end = .;
    }
    .got : {
        got_start = .;
        *(.got .got.plt .igot.plt .iplt .plt .rel.* .rela.*)
        got_end = .;
    }
    /DISCARD/ : {
        *(.comment) *(.note .note.*)
    }
}

ASSERT(ctors_end == ctors_start, "the capture program has static constructors or destructors")
ASSERT(eh_frame_end == eh_frame_start, "the capture program has unwind tables")
ASSERT(got_end == got_start, "the capture program needs a global offset table or PLT")
ASSERT(image_end <= 0xE000, "the capture program leaves no room for its stack")
ASSERT(_start == 0, "the entry is not at offset 0")
