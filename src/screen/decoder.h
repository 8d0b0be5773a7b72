// Expands the RLE stream into WorkImage in video-memory layout, then moves
// the image to video memory in one block copy at a vertical retrace.
#pragma once

#include <stdint.h>

void decode_screen();
void copy_to_video();

// Offset in WorkImage of line n of the stored screen.
uint16_t line_offset(uint16_t line);
