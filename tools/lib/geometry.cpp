/*
 * Computes where each line of a screen lies in the decoded image, how large that image is, and
 * which header counts break the limits. Text rows follow one another, while graphics lines are
 * dealt out in turn over banks, so the graphics sums start from bank_count. The functions keep no
 * state; the reader's decoder places lines with line_offset and line_length.
 */
#include "geometry.h"

namespace screenfile {

uint16_t line_offset(uint8_t layout_type, uint16_t line, uint16_t bytes_per_line) {
    uint16_t n = bytes_per_line;
    if (layout_type == layout::LAYOUT_TEXT) return uint16_t(uint16_t(line * n) * 2);
    uint16_t banks = uint16_t(bank_count(layout_type));
    return uint16_t(layout::BANK_BYTES * (line % banks) + uint16_t(n * (line / banks)));
}

uint32_t line_length(uint8_t layout_type, uint16_t bytes_per_line) {
    return layout_type == layout::LAYOUT_TEXT ? 2u * bytes_per_line : bytes_per_line;
}

const char* layout_name(uint8_t layout_type) {
    switch (layout_type) {
        case layout::LAYOUT_TEXT:
            return "text";
        case layout::LAYOUT_TWO_BANK:
            return "two-bank";
        case layout::LAYOUT_FOUR_BANK:
            return "four-bank";
        default:
            return "unknown, decoded as four-bank";
    }
}

unsigned bank_count(uint8_t layout_type) {
    if (layout_type == layout::LAYOUT_TEXT) return 1;
    // Any type but text and two-bank gets four banks; layout_name words its default case to match.
    return layout_type == layout::LAYOUT_TWO_BANK ? 2 : 4;
}

uint32_t graphics_extent(uint8_t layout_type, uint16_t line_count, uint16_t bytes_per_line) {
    uint32_t banks = bank_count(layout_type);
    uint32_t extent = 0;
    // Stopping at line_count skips banks without lines and keeps the unsigned subtraction below
    // from wrapping.
    for (uint32_t bank = 0; bank < banks && bank < line_count; ++bank) {
        // Rounded up: 5 lines over two banks give bank 0 three and bank 1 two.
        uint32_t lines = (line_count - bank + banks - 1) / banks;
        extent = std::max(extent, layout::BANK_BYTES * bank + lines * bytes_per_line);
    }
    return extent;
}

uint32_t picture_size(uint8_t layout_type, uint16_t line_count, uint16_t bytes_per_line) {
    if (layout_type == layout::LAYOUT_TEXT) return uint32_t(line_count) * 2 * bytes_per_line;
    return bank_count(layout_type) * layout::BANK_BYTES;
}

std::vector<std::string> header_limits(uint8_t layout_type, uint16_t line_count,
                                       uint16_t bytes_per_line) {
    // Checks carry on after a failure, so one header can yield several texts.
    std::vector<std::string> broken;
    if (line_count == 0) broken.push_back("line_count is 0");
    if (bytes_per_line == 0) broken.push_back("bytes_per_line is 0");
    if (layout_type == layout::LAYOUT_TEXT) {
        uint32_t row = 2u * bytes_per_line;
        uint32_t rows = line_count * row;
        if (rows > TEXT_ROWS_MAX)
            broken.push_back("text rows take " + std::to_string(rows) + " bytes, more than " +
                             std::to_string(TEXT_ROWS_MAX));
        if (rows + row > TEXT_WITH_SCRATCH_MAX)
            broken.push_back("text rows with the scratch row take " + std::to_string(rows + row) +
                             " bytes, more than " + std::to_string(TEXT_WITH_SCRATCH_MAX));
    } else {
        uint32_t banks = bank_count(layout_type);
        // Bank 0 is never shorter than another, so checking it covers them all: 200 lines of 80
        // bytes in four banks take 50 * 80 = 4000.
        uint32_t bank = (line_count + banks - 1) / banks * bytes_per_line;
        if (bank > layout::BANK_BYTES)
            broken.push_back("a bank's lines take " + std::to_string(bank) + " bytes, more than " +
                             std::to_string(layout::BANK_BYTES));
    }
    return broken;
}

}  // namespace screenfile
