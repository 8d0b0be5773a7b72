/* One flat 16-bit image: offset 0 is code offset 0 (CS = DS = ES = SS).
   The entry jump and file_pages come first, then code, read-only data, data
   and the zero-initialised data as real zero bytes, because the stored screen
   follows the image in the file. SCREEN_HEADER is given on the command line. */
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
        /* Nothing zeroes memory at start, so these bytes go into the file. */
        *(.bss .bss.* COMMON)
        /* Constructors would need a runner; there is none. */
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
    /* Sections the linker makes for dynamic linking; a flat image has none. */
    .got : {
        got_start = .;
        *(.got .got.plt .igot.plt .iplt .plt .rel.* .rela.*)
        got_end = .;
    }
    /DISCARD/ : {
        *(.comment) *(.note .note.*)
    }
}

ASSERT(ctors_end == ctors_start, "the viewer has static constructors or destructors")
ASSERT(eh_frame_end == eh_frame_start, "the viewer has unwind tables")
ASSERT(got_end == got_start, "the viewer needs a global offset table or PLT")
ASSERT(image_end <= SCREEN_HEADER, "the viewer reaches past the start of the stored screen")
ASSERT(_start == 0, "the entry jump is not at code offset 0")
