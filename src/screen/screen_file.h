// The stored screen in the viewer's code segment: header fields and the
// positions of the optional extras and the RLE stream.
#pragma once

#include <stdint.h>

#include "screen/layout.h"
#include "video/services.h"

inline uint8_t header8(uint16_t field) { return code8(layout::SCREEN_HEADER + field); }
inline uint16_t header16(uint16_t field) { return code16(layout::SCREEN_HEADER + field); }

inline uint8_t layout_type() { return header8(layout::HDR_LAYOUT_TYPE); }
inline uint8_t screen_mode() { return header8(layout::HDR_SCREEN_MODE); }
inline uint16_t screen_columns() { return header16(layout::HDR_SCREEN_COLUMNS); }
inline uint16_t line_count() { return header16(layout::HDR_LINE_COUNT); }
inline uint16_t bytes_per_line() { return header16(layout::HDR_BYTES_PER_LINE); }
inline uint16_t vesa_mode() { return header16(layout::HDR_VESA_MODE); }

// file_pages as the memory set-up and the decoder take it: never fewer than
// the viewer's own pages, whatever the word says.
inline uint16_t pages_taken() {
    uint16_t pages = code16(layout::FILE_PAGES);
    return pages < layout::VIEWER_PAGES ? layout::VIEWER_PAGES : pages;
}

// True when the two bytes of font_selectors differ: two font blocks.
bool two_font_blocks();

// Finds the extras and the start of the stream after the header.
void locate_screen_data();
