// Where the viewer's decoder puts each stored line, and the limits a stored
// screen must keep to fit the viewer's work buffer and code segment.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "screen/layout.h"

namespace screenfile {

// Offset of line n in the work image, 16-bit as the decoder computes it.
uint16_t line_offset(uint8_t layout_type, uint16_t line, uint16_t bytes_per_line);

// Decoded bytes of one stored line: a text row holds characters then attributes.
uint32_t line_length(uint8_t layout_type, uint16_t bytes_per_line);

// "text", "two-bank", "four-bank", or what the decoder makes of any other type.
const char* layout_name(uint8_t layout_type);

// 1 for text; 2 or 4 banks for graphics (any unknown type decodes as four banks).
unsigned bank_count(uint8_t layout_type);

// Bytes of the raw picture a builder takes and a reader gives back: text rows
// of character/attribute pairs, or the whole bank image for graphics.
uint32_t picture_size(uint8_t layout_type, uint16_t line_count, uint16_t bytes_per_line);

// Smallest graphics picture that covers every line (the end of the furthest line).
uint32_t graphics_extent(uint8_t layout_type, uint16_t line_count, uint16_t bytes_per_line);

// The header's counts against the work buffer; one text per limit broken.
std::vector<std::string> header_limits(uint8_t layout_type, uint16_t line_count,
                                       uint16_t bytes_per_line);

// Last code-segment offset a stored screen may use: the viewer's stack lives
// just past the load image, in the same 64 KB.
constexpr uint32_t LAST_SCREEN_OFFSET = 0xFFFF - layout::STACK_RESERVE;

// Decoded text rows may take at most the video copy; with the decoder's
// scratch row after the last they must stay inside the work image.
constexpr uint32_t TEXT_ROWS_MAX = 2u * layout::VIDEO_COPY_WORDS;
constexpr uint32_t TEXT_WITH_SCRATCH_MAX = layout::WORK_IMAGE_BYTES;

constexpr uint32_t PALETTE_MAX = 785;  // 16 registers, overscan, 256 DAC entries
constexpr unsigned FONT_HEIGHT_MAX = 32;

}  // namespace screenfile
