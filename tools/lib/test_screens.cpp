/*
 * Builds screens and whole files in memory for tests. The internal helpers set the geometry and a
 * zeroed picture; the public functions fill it or override mode and colour fields afterwards.
 * fake_stub supplies the viewer part, which original_layout_file resizes and joins to the output
 * of build_stored_screen.
 */
#include "test_screens.h"

#include <cstring>

#include "geometry.h"

namespace screenfile {

namespace {

using namespace layout;

ScreenSpec text_spec(uint16_t columns, uint16_t rows) {
    ScreenSpec s;
    s.layout_type = LAYOUT_TEXT;
    s.screen_columns = columns;
    s.line_count = rows;
    s.bytes_per_line = columns;
    s.picture.assign(picture_size(LAYOUT_TEXT, rows, columns), 0);
    return s;
}

void fill_cells(ScreenSpec& s, uint8_t character, uint8_t attribute) {
    for (size_t i = 0; i + 1 < s.picture.size(); i += 2) {
        s.picture[i] = character;
        s.picture[i + 1] = attribute;
    }
}

ScreenSpec graphics_spec(uint8_t type, uint16_t lines, uint16_t n, uint8_t fill, bool patterned) {
    ScreenSpec s;
    s.layout_type = type;
    s.screen_columns = n;
    s.line_count = lines;
    s.bytes_per_line = n;
    s.picture.assign(picture_size(type, lines, n), 0);
    for (uint16_t line = 0; line < lines; ++line) {
        uint16_t at = line_offset(type, line, n);
        for (uint16_t i = 0; i < n && at + i < s.picture.size(); ++i)
            s.picture[at + i] = patterned ? uint8_t(line * 3 + i) : fill;
    }
    return s;
}

}  // namespace

ScreenSpec text_screen(uint16_t columns, uint16_t rows, uint8_t character, uint8_t attribute) {
    ScreenSpec s = text_spec(columns, rows);
    fill_cells(s, character, attribute);
    return s;
}

ScreenSpec mono_text_screen(uint16_t columns, uint16_t rows, uint8_t character, uint8_t attribute) {
    ScreenSpec s = text_screen(columns, rows, character, attribute);
    s.screen_mode = 7;
    s.colour_flag = 0;
    return s;
}

ScreenSpec patterned_text_screen(uint16_t columns, uint16_t rows) {
    ScreenSpec s = text_spec(columns, rows);
    for (uint32_t row = 0; row < rows; ++row)
        for (uint32_t col = 0; col < columns; ++col) {
            // Two bytes a cell: in 80 columns, row 1, column 2 lies at 164 and gets character 3,
            // attribute 12h.
            size_t at = (row * columns + col) * 2;
            s.picture[at] = uint8_t(row + col);
            s.picture[at + 1] = uint8_t(row * 16 + col) & 0x7F;
        }
    return s;
}

ScreenSpec two_bank_screen(uint16_t lines, uint16_t bytes_per_line, uint8_t fill, bool patterned) {
    ScreenSpec s = graphics_spec(LAYOUT_TWO_BANK, lines, bytes_per_line, fill, patterned);
    s.screen_mode = 6;
    return s;
}

ScreenSpec cga_screen(uint8_t mode, uint8_t colour_select) {
    ScreenSpec s = two_bank_screen(200, 80, 0, true);
    s.screen_mode = mode;
    // Only the column count changes here: bytes_per_line and the picture stay at 80 bytes a line
    // in every mode.
    s.screen_columns = mode == 6 ? 80 : 40;
    s.colour_select = colour_select;
    return s;
}

ScreenSpec four_bank_screen(uint16_t lines, uint16_t bytes_per_line, uint8_t fill, bool patterned) {
    ScreenSpec s = graphics_spec(LAYOUT_FOUR_BANK, lines, bytes_per_line, fill, patterned);
    s.screen_mode = 7;
    s.colour_flag = 0;
    return s;
}

Bytes fake_stub() {
    Bytes stub(STUB_BYTES, 0);
    // MZ header words: signature, 511 in the last page, 3 header paragraphs,
    // all memory, SS:SP 0000:0080h, CS:IP 0008:0000h, relocations at 1Eh.
    const uint16_t words[][2] = {{0x02, 0x01FF}, {0x08, 3},      {0x0C, 0xFFFF}, {0x10, 0x0080},
                                 {0x16, 0x0008}, {0x18, 0x001E}, {0x1C, 0x0001}};
    stub[0] = 'M';
    stub[1] = 'Z';
    for (auto [at, value] : words) put16(stub, at, value);
    const char banner[] = "Screen file stub for tests";
    // The copy leaves out the string's terminating zero, and 1Ah takes its place.
    std::memcpy(&stub[FILE_BANNER], banner, sizeof banner - 1);
    stub[FILE_BANNER + sizeof banner - 1] = 0x1A;
    stub[FILE_CODE_START] = 0xE9;  // jmp near: code that a test never runs
    return stub;
}

Bytes original_layout_file(const ScreenSpec& spec) {
    Bytes file = fake_stub();
    // Cuts or zero-extends the stub so that the screen appended next starts exactly at code offset
    // CLASSIC_SCREEN_HEADER.
    file.resize(FILE_CODE_START + CLASSIC_SCREEN_HEADER);
    Bytes stored = build_stored_screen(spec);
    file.insert(file.end(), stored.begin(), stored.end());
    // Counted after the screen is appended, and rounded up: PAGE_BYTES + 1 bytes make 2 pages. The
    // MZ header and the code segment get the same count.
    uint16_t pages = uint16_t((file.size() + PAGE_BYTES - 1) / PAGE_BYTES);
    put16(file, MZ_PAGE_COUNT, pages);
    put16(file, FILE_CODE_START + FILE_PAGES, pages);
    return file;
}

}  // namespace screenfile
