/*
 * Gives the adapters their common ground: where the beam is at a given time, the BIOS data area
 * after a mode set, the fonts in the video ROM, and the INT 10h text services. video_bios picks a
 * handler by AH, and the handlers share their state through the BIOS data area, from which they
 * read page, page size and columns again on each call. Cursor and page changes go on to the CRTC
 * through write_crtc, and cells go through the card's own memory access. reset must come first,
 * since it supplies the memory and the clock.
 */
#include "sim/video/bios_card.h"

#include <algorithm>
#include <vector>

#include "sim/video/rom_fonts.h"

namespace sim {

// ---- Beam timing -----------------------------------------------------------

BeamState beam_at(const FrameTiming& t, uint64_t now) {
    // The position follows from the time alone. Lines are counted from the start of the frame, not
    // from the end of the retrace, and each ends in its blank: with VGA_TIMING the blank begins
    // 31778 - 6356 = 25422 ns into a line.
    uint64_t in_frame = now % t.frame_ns;
    bool retrace = in_frame < t.retrace_ns;
    bool hblank = in_frame % t.line_ns >= t.line_ns - t.hblank_ns;
    return {retrace, retrace || hblank};
}

// The result always lies after now. In the retrace it is the end of the retrace; otherwise it is
// the next edge of a blank, so 20000 ns into a VGA line the answer is now + 5422.
uint64_t next_beam_change(const FrameTiming& t, uint64_t now) {
    uint64_t in_frame = now % t.frame_ns;
    uint64_t frame_start = now - in_frame;
    uint64_t next = frame_start + t.frame_ns;
    if (in_frame < t.retrace_ns) return frame_start + t.retrace_ns;
    uint64_t in_line = in_frame % t.line_ns;
    uint64_t blank_at = t.line_ns - t.hblank_ns;
    uint64_t line_event = in_line < blank_at ? now + (blank_at - in_line) : now + (t.line_ns - in_line);
    // A frame need not be a whole number of lines: the VGA's holds 449 and a part of 17392 ns,
    // which the next frame cuts off before its blank would begin.
    return std::min(next, line_event);
}

// ---- BIOS data area --------------------------------------------------------

void write_mode_set_data(Memory& m, const ModeSetData& d) {
    m.set_bda8(BDA_MODE, d.mode);
    m.set_bda16(BDA_COLUMNS, d.columns);
    m.set_bda16(BDA_PAGE_SIZE, d.page_size);
    m.set_bda16(BDA_PAGE_START, 0);
    for (uint16_t page = 0; page < 8; ++page) m.set_bda16(uint16_t(BDA_CURSOR_POS + 2 * page), 0);
    m.set_bda16(BDA_CURSOR_SHAPE, d.cursor_shape);
    m.set_bda8(BDA_PAGE, 0);
    m.set_bda16(BDA_CRTC_PORT, d.crtc_port);
    m.set_bda8(BDA_MODE_CONTROL, d.mode_control);
    m.set_bda8(BDA_COLOUR_SELECT, d.colour_select);
    // The BIOS keeps the number of the last row, 24 for 25 rows; bios_rows() adds the 1 again.
    m.set_bda8(BDA_ROWS, uint8_t(d.rows - 1));
    m.set_bda16(BDA_CHAR_HEIGHT, d.char_height);
    m.set_bda8(BDA_EGA_INFO, uint8_t(d.ega_info | (d.no_clear ? 0x80 : 0)));
    if (d.switches) m.set_bda8(BDA_SWITCHES, d.switches);
    if (d.vga) m.set_bda8(BDA_VGA_FLAGS, d.vga_flags);
}

// Mode, columns, active page and cursor positions stay as they were, unlike after a mode set.
void write_text_geometry(Memory& m, uint8_t rows, uint8_t char_height, uint16_t page_size,
                         uint16_t cursor_shape) {
    m.set_bda16(BDA_PAGE_SIZE, page_size);
    m.set_bda16(BDA_CURSOR_SHAPE, cursor_shape);
    m.set_bda8(BDA_ROWS, uint8_t(rows - 1));
    m.set_bda16(BDA_CHAR_HEIGHT, char_height);
}

// ---- ROM fonts -------------------------------------------------------------

uint8_t rom_glyph(uint8_t height, uint8_t ch, uint8_t line) {
    uint8_t set = rom_font_height(height);
    return line < set && line < height ? rom_font(height)[ch * set + line] : 0;
}

uint16_t rom_font_offset(uint8_t height) {
    switch (rom_font_height(height)) {
    case 16: return ROM_FONT_8x16;
    case 14: return ROM_FONT_8x14;
    default: return ROM_FONT_8x8;
    }
}

void write_rom_fonts(Memory& m) {
    m.at(VIDEO_ROM, 0) = 0x55;  // option ROM signature and size (32 KB)
    m.at(VIDEO_ROM, 1) = 0xAA;
    m.at(VIDEO_ROM, 2) = 0x40;
    // The offsets leave room for 256 glyphs in each set: 256 * 8 bytes from 1000h end just where
    // the 8x14 set starts at 1800h.
    for (uint8_t height : {uint8_t(8), uint8_t(14), uint8_t(16)}) {
        std::span<const uint8_t> glyphs = rom_font(height);
        uint16_t base = rom_font_offset(height);
        m.write_block(linear(VIDEO_ROM, base), glyphs.data(), uint32_t(glyphs.size()));
    }
}

// ---- The BIOS ---------------------------------------------------------------

void BiosCard::reset(Memory& memory, Clock& clock) {
    memory_ = &memory;
    clock_ = &clock;
    // Comes last because the power-on work may already use mem() and now(). The card only borrows
    // the two objects, so they must outlive its use of them.
    power_on();
}

void BiosCard::video_bios(Regs& r) {
    // Before the first reset there is no memory for the handlers to work on, so the call leaves
    // the registers alone, as an unhandled function does.
    if (!memory_) return;
    switch (r.ah) {
    case 0x00: set_mode(r); break;
    case 0x01: set_cursor_shape(r); break;
    case 0x02: set_cursor_position(r); break;
    case 0x03: get_cursor(r); break;
    case 0x05: select_page(r); break;
    case 0x06: scroll(r, true); break;
    case 0x07: scroll(r, false); break;
    case 0x0B: set_colour_palette(r); break;
    case 0x0F: get_mode(r); break;
    case 0x10: palette_function(r); break;
    case 0x11: font_function(r); break;
    case 0x12: alternate_select(r); break;
    case 0x1A: display_combination(r); break;
    case 0x4F: vesa_function(r); break;
    default: break;
    }
}

void BiosCard::set_cursor_shape(Regs& r) {
    mem().set_bda16(BDA_CURSOR_SHAPE, r.cx);
    write_crtc(0x0A, r.ch);
    write_crtc(0x0B, r.cl);
}

void BiosCard::move_cursor_register(uint16_t position_word) {
    uint8_t row = uint8_t(position_word >> 8), col = uint8_t(position_word);
    uint8_t page = mem().bda8(BDA_PAGE);
    // The page size is in bytes but the CRTC counts cells of two bytes, hence the half. On page 1
    // of 4096 bytes with 80 columns, row 2, column 5 gives 2048 + 160 + 5 = 2213 = 08A5h, sent as
    // 08h and A5h.
    uint16_t address = uint16_t(page * mem().bda16(BDA_PAGE_SIZE) / 2 + row * bios_columns() + col);
    write_crtc(0x0E, uint8_t(address >> 8));
    write_crtc(0x0F, uint8_t(address));
}

void BiosCard::set_cursor_position(Regs& r) {
    uint8_t page = r.bh & 7;
    mem().set_bda16(uint16_t(BDA_CURSOR_POS + 2 * page), r.dx);
    // For a hidden page the position is only stored; select_page moves the cursor there when the
    // page is shown.
    if (page == mem().bda8(BDA_PAGE)) move_cursor_register(r.dx);
}

void BiosCard::get_cursor(Regs& r) {
    r.cx = mem().bda16(BDA_CURSOR_SHAPE);
    r.dx = mem().bda16(uint16_t(BDA_CURSOR_POS + 2 * (r.bh & 7)));
}

void BiosCard::select_page(Regs& r) {
    uint8_t page = r.al & 7;
    uint16_t start = uint16_t(page * mem().bda16(BDA_PAGE_SIZE));
    // Must be stored before move_cursor_register runs below, as that takes the page from here.
    mem().set_bda8(BDA_PAGE, page);
    mem().set_bda16(BDA_PAGE_START, start);
    // In text modes the start address counts cells: page 1 of 4096 bytes starts at byte 1000h,
    // address 0800h. In other modes the byte offset is used as it is.
    uint16_t address = in_text_mode() ? uint16_t(start / 2) : start;
    write_crtc(0x0C, uint8_t(address >> 8));
    write_crtc(0x0D, uint8_t(address));
    move_cursor_register(mem().bda16(uint16_t(BDA_CURSOR_POS + 2 * page)));
}

void BiosCard::put_cell(uint8_t page, uint8_t row, uint8_t col, uint8_t ch, uint8_t attr) {
    // The offset is cut to 16 bits, so a cell beyond the end of the segment wraps to its start, as
    // in get_cell.
    uint16_t off = uint16_t(page * mem().bda16(BDA_PAGE_SIZE) + (row * bios_columns() + col) * 2);
    write_memory(linear(text_segment(), off), ch);
    write_memory(linear(text_segment(), uint16_t(off + 1)), attr);
}

uint16_t BiosCard::get_cell(uint8_t page, uint8_t row, uint8_t col) {
    uint16_t off = uint16_t(page * mem().bda16(BDA_PAGE_SIZE) + (row * bios_columns() + col) * 2);
    uint8_t ch = read_memory(linear(text_segment(), off));
    uint8_t attr = read_memory(linear(text_segment(), uint16_t(off + 1)));
    return uint16_t(ch | attr << 8);
}

// AH = 06h / 07h: scroll the window CH,CL - DH,DL up or down by AL lines
// (0: blank it), filling with blanks of attribute BH. Text modes only.
void BiosCard::scroll(Regs& r, bool up) {
    if (!in_text_mode()) return;
    uint8_t columns = bios_columns(), rows = bios_rows();
    uint8_t top = r.ch, left = r.cl;
    // Only the far corner is clamped to the screen; a window that starts outside it then fails the
    // check below and nothing is drawn.
    uint8_t bottom = std::min<uint8_t>(r.dh, uint8_t(rows - 1));
    uint8_t right = std::min<uint8_t>(r.dl, uint8_t(columns - 1));
    if (top > bottom || left > right) return;
    uint8_t page = mem().bda8(BDA_PAGE);
    unsigned height = bottom - top + 1u;
    unsigned lines = (r.al == 0 || r.al >= height) ? height : r.al;
    // Each row of the window is made, then written in one block.
    std::vector<uint8_t> cells(2u * (right - left + 1u));
    // Rows are made from the edge the text moves towards, so each source row is read before it is
    // overwritten. Scrolling rows 5 to 9 up by 2 copies 7 to 5, 8 to 6 and 9 to 7, then blanks 8
    // and 9.
    for (unsigned i = 0; i < height; ++i) {
        uint8_t row = uint8_t(up ? top + i : bottom - i);
        bool from_source = i + lines < height;
        uint8_t source = uint8_t(up ? row + lines : row - lines);
        for (unsigned col = left, k = 0; col <= right; ++col, k += 2) {
            uint16_t cell = from_source ? get_cell(page, source, uint8_t(col)) : uint16_t(0x20 | r.bh << 8);
            cells[k] = uint8_t(cell);
            cells[k + 1] = uint8_t(cell >> 8);
        }
        uint16_t off = uint16_t(page * mem().bda16(BDA_PAGE_SIZE) + (row * bios_columns() + left) * 2);
        // A block write runs on in linear memory, so it serves only rows that end within the
        // segment; a row across the end goes cell by cell, where put_cell wraps the offset.
        if (off + cells.size() <= 0x10000) {
            write_block(linear(text_segment(), off), cells.data(), uint32_t(cells.size()));
            continue;
        }
        for (unsigned col = left, k = 0; col <= right; ++col, k += 2)
            put_cell(page, row, uint8_t(col), cells[k], cells[k + 1]);
    }
}

void BiosCard::get_mode(Regs& r) {
    // Bit 7 tells that the mode was set without clearing memory: mode 03h set that way reads back
    // as 83h.
    r.al = uint8_t(mem().bda8(BDA_MODE) | (mem().bda8(BDA_EGA_INFO) & 0x80));
    r.ah = bios_columns();
    r.bh = mem().bda8(BDA_PAGE);
}

}  // namespace sim
