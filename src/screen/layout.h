// The layout of a screen file as the viewer and the tools both rely on it.
// Offsets are code-segment offsets unless named FILE_.
#pragma once

#include <stdint.h>

namespace layout {

constexpr uint16_t FILE_CODE_START = 0x00B0;   // file offset of code offset 0
constexpr uint16_t FILE_BANNER = 0x0030;       // 128 bytes: banner, initial stack
constexpr uint16_t MZ_HEADER_BYTES = 0x0030;
constexpr uint16_t BANNER_BYTES = 0x0080;
constexpr uint16_t FILE_PAGES = 0x0003;        // code word: file size in pages
constexpr uint16_t VIEWER_START = 0x0005;      // first byte after the jump and file_pages

// Where the stored screen begins: right after the viewer.
constexpr uint16_t SCREEN_HEADER = 0x2000;
constexpr uint16_t HEADER_BYTES = 0x0080;
constexpr uint16_t EXTRAS = SCREEN_HEADER + HEADER_BYTES;

// The header of the format as first laid out (file offset 1070h).
constexpr uint16_t CLASSIC_SCREEN_HEADER = 0x0FC0;

// ScreenHeader fields, relative to its start.
constexpr uint16_t HDR_LETTERS = 0x00;         // "VQ"
constexpr uint16_t HDR_LAYOUT_TYPE = 0x0A;
constexpr uint16_t HDR_SCREEN_MODE = 0x0B;
constexpr uint16_t HDR_COLOUR_SELECT = 0x0C;
constexpr uint16_t HDR_SCREEN_COLUMNS = 0x1D;
constexpr uint16_t HDR_LINE_COUNT = 0x1F;
constexpr uint16_t HDR_BYTES_PER_LINE = 0x29;
constexpr uint16_t HDR_COLOUR_FLAG = 0x2B;
constexpr uint16_t HDR_MODE_FUNCTION = 0x2C;
constexpr uint16_t HDR_VESA_MODE = 0x31;

constexpr uint8_t LAYOUT_TEXT = 0x33;
constexpr uint8_t LAYOUT_TWO_BANK = 0x11;
constexpr uint8_t LAYOUT_FOUR_BANK = 0x22;

constexpr uint16_t EXTRAS_MARKER = 0xAA00;     // bytes 00h, 0AAh

// RLE codes: up to 0C0h literal; 0C1h..0FFh a run of (code AND 3Fh).
constexpr uint8_t RLE_LAST_LITERAL = 0xC0;
constexpr uint8_t RLE_COUNT_MASK = 0x3F;

// Memory.
constexpr uint16_t WORK_BLOCK_PARAGRAPHS = 0x0940;  // 37,888 bytes
constexpr uint16_t WORK_IMAGE_PARAGRAPH = 0x0040;   // WorkImage 1,024 bytes in
constexpr uint16_t WORK_IMAGE_BYTES = 0x9000;       // 36,864
constexpr uint16_t VIDEO_COPY_WORDS = 0x4000;       // 32,768 bytes to video memory
constexpr uint16_t BANK_BYTES = 0x2000;

// The viewer's stack lies in its own segment just past the load image, inside
// the block that the memory set-up keeps: the stack pointer starts at
// file_pages * 512 + STACK_TOP_PAST_PAGES (16-bit). A stored screen must end
// STACK_RESERVE bytes below that.
constexpr uint16_t STACK_TOP_PAST_PAGES = 0x0280;
constexpr uint16_t STACK_RESERVE = 0x0300;  // the viewer's deepest chain, and room for the BIOS

// file_pages as the start-up and the memory set-up take it, whatever the word
// says: at least the pages of the viewer itself and its ScreenHeader, so the
// stack and the kept block never fall inside the viewer, and at most
// KEPT_PARAGRAPHS_MAX kept, the largest file's pages (the 16-bit size would
// wrap past that).
constexpr uint16_t VIEWER_PAGES = 0x0011;
constexpr uint16_t KEPT_PARAGRAPHS_MAX = 0x1040;
static_assert(VIEWER_PAGES == (FILE_CODE_START + SCREEN_HEADER + HEADER_BYTES + 511) / 512);
static_assert(KEPT_PARAGRAPHS_MAX == 128 * 32 + 0x40);

}  // namespace layout
