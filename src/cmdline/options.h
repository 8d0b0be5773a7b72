// Reads the DOS command tail into RunOptions.
#pragma once

#include <stdint.h>

constexpr uint8_t TAIL_END = 0x0D;  // the carriage return that ends the command tail

void parse_command_line();

// Reads a byte of the PSP at off and advances off.
uint8_t tail_byte(uint16_t& off);
