// The SAUCE record as its reader and its writer both lay it out: 128 bytes
// after an end-of-file byte at the end of the art.
#pragma once

#include <cstddef>
#include <cstdint>

namespace screenfile::art::sauce_layout {

constexpr size_t RECORD_BYTES = 128;
constexpr uint8_t END_OF_FILE = 0x1A;
constexpr char RECORD_ID[] = "SAUCE00";

// Offsets and widths in the record.
constexpr size_t TITLE = 7, TITLE_BYTES = 35;
constexpr size_t AUTHOR = 42, AUTHOR_BYTES = 20;
constexpr size_t GROUP = 62, GROUP_BYTES = 20;
constexpr size_t DATE = 82, DATE_BYTES = 8;
constexpr size_t FILE_SIZE = 90, DATA_TYPE = 94, FILE_TYPE = 95;
constexpr size_t TINFO1 = 96, TINFO2 = 98, TINFO3 = 100, TINFO4 = 102;
constexpr size_t COMMENT_LINES = 104, TFLAGS = 105;
constexpr size_t TINFOS = 106, TINFOS_BYTES = 22;

// DataType values of text art, whose TFlags and TInfoS describe it.
constexpr uint8_t CHARACTER = 1;
constexpr uint8_t BINARY_TEXT = 5;

}  // namespace screenfile::art::sauce_layout
