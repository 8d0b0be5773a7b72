#include "capture/snap.h"

#include "screen/encoder.h"
#include "video/calls.h"
#include "video/hardware.h"
#include "video/services.h"

namespace snap {

namespace {

using hw::BIOS_DATA;
using namespace layout;

using hw::ATTRIBUTE_READ;
using hw::DAC_DATA;
using hw::DAC_READ_INDEX;
using hw::FONT_PLANE;
using hw::OVERSCAN;
constexpr uint16_t PALETTE_BYTES = hw::PALETTE_IMAGE_BYTES;
constexpr uint8_t FONT_HEIGHT_MAX = 32;
constexpr uint16_t TEXT_ROWS_MAX = 2 * VIDEO_COPY_WORDS;  // decoded text bytes the viewer shows
constexpr uint16_t CGA_LINES = 200;
constexpr uint16_t CGA_BYTES_PER_LINE = 80;
constexpr uint16_t HERCULES_LINES = 348;
constexpr uint16_t HERCULES_BYTES_PER_LINE = 90;
constexpr uint16_t HERCULES_STATUS = 0x3BA;
// The file may end at the last code offset below the viewer's stack.
constexpr uint16_t FILE_LIMIT = uint16_t(FILE_CODE_START + (0xFFFF - STACK_RESERVE) + 1);

const char* const MODE_REFUSED = "The display is in a mode a screen file cannot hold.\r\n$";
const char* const TOO_LARGE = "The screen is too large for a screen file.\r\n$";
const char* const NO_HERCULES = "No Hercules card is active: /H and /H1 need one.\r\n$";

// ---- the output ----

void put8(uint8_t value) {
    SnapState& s = snap_state;
    if (s.out_len >= FILE_LIMIT) {
        s.too_large = 1;
        return;
    }
    poke8(s.out_seg, s.out_len++, value);
}

void put16(uint16_t value) {
    put8(uint8_t(value));
    put8(uint8_t(value >> 8));
}

void set_header8(uint16_t field, uint8_t value) {
    poke8(snap_state.out_seg, uint16_t(STUB_BYTES + field), value);
}

void set_header16(uint16_t field, uint16_t value) {
    poke16(snap_state.out_seg, uint16_t(STUB_BYTES + field), value);
}

// Encodes the first `length` bytes of the line buffer. A stream without
// extras must not begin with their marker: its leading 00h goes out as a run
// of one.
void put_line(uint16_t length, bool marker_guard) {
    SnapState& s = snap_state;
    uint16_t n = uint16_t(rle::encode_line(s.line, length, s.codes));
    if (marker_guard && n >= 2 && s.codes[0] == uint8_t(EXTRAS_MARKER) &&
        s.codes[1] == uint8_t(EXTRAS_MARKER >> 8))
        put8(RLE_LAST_LITERAL + 1);
    for (uint16_t i = 0; i < n; ++i) put8(s.codes[i]);
}

// ---- the adapter ----

const Regs& video(uint16_t ax, uint16_t bx = 0) {
    Regs& r = call_record(ax, bx);
    video_bios(r);
    return r;
}

// Reads an indexed register of a VGA and puts its index register back.
uint8_t read_indexed(uint16_t port, uint8_t index) {
    uint8_t kept = in8(port);
    out8(port, index);
    io_delay();
    uint8_t value = in8(uint16_t(port + 1));
    out8(port, kept);
    return value;
}

void survey() {
    SnapState& s = snap_state;
    s.mode = peek8(BIOS_DATA, 0x49) & 0x7F;
    s.columns = peek16(BIOS_DATA, 0x4A);
    s.mono = peek16(BIOS_DATA, 0x63) == hw::MONO_CRTC;
    s.status_port = s.mono ? 0x3BA : 0x3DA;
    s.char_height = peek8(BIOS_DATA, 0x85);
    uint8_t rows_less_one = video(0x1130).dl;  // font information: DL rows less one on an EGA or VGA
    if (rows_less_one && !(peek8(BIOS_DATA, 0x87) & 0x08)) {
        s.ega = 1;
        s.rows = uint8_t(rows_less_one + 1);
        s.vga = video(0x1A00).al == 0x1A;  // display combination: answered by a VGA
    }
}

void refuse_vesa_mode() {
    const Regs& vesa = video(0x4F03);  // the current VESA mode
    if (vesa.ax == 0x004F && (vesa.bx & 0x3FFF) >= 0x100) fail(MODE_REFUSED);
}

// A Hercules card is the active display when the BIOS data names the
// monochrome CRT controller, no EGA or VGA answers, and status bit 7 (the
// vertical sync) changes; an MDA's stays put.
bool hercules_active() {
    const SnapState& s = snap_state;
    if (!s.mono || s.ega) return false;
    uint8_t first = in8(HERCULES_STATUS) & 0x80;
    for (uint16_t i = 0; i < 0xFFFF; ++i) {
        if ((in8(HERCULES_STATUS) & 0x80) != first) return true;
        io_delay();
    }
    return false;
}

bool text_mode() {
    const SnapState& s = snap_state;
    if (s.mode <= 3 || s.mode == 7) return true;
    if (s.mode <= 0x13 || !s.vga) return false;
    // A VGA's BIOS text mode beyond 13h: graphics controller register 6,
    // bit 0 clear.
    interrupts_off();
    bool text = !(read_indexed(0x3CE, 0x06) & 1);
    interrupts_on();
    return text;
}

void start_header(uint8_t layout_type, uint16_t columns, uint16_t lines, uint16_t bytes_per_line) {
    for (uint16_t i = 0; i < HEADER_BYTES; ++i) put8(0);
    set_header8(HDR_LETTERS, 'V');
    set_header8(HDR_LETTERS + 1, 'Q');
    set_header8(HDR_LAYOUT_TYPE, layout_type);
    set_header8(HDR_SCREEN_MODE, snap_state.mode);
    set_header16(HDR_SCREEN_COLUMNS, columns);
    set_header16(HDR_LINE_COUNT, lines);
    set_header16(HDR_BYTES_PER_LINE, bytes_per_line);
    set_header8(HDR_COLOUR_FLAG, snap_state.mono ? 0 : 1);
}

// ---- palette and fonts ----

// 16 palette registers and the overscan register as read, then the DAC.
void put_palette() {
    uint16_t status = snap_state.status_port;
    interrupts_off();
    for (uint8_t r = 0; r <= OVERSCAN; ++r) {
        if (r == 0x10) continue;  // the mode register is not part of the image
        in8(status);              // attribute flip-flop to the index state
        out8(hw::ATTRIBUTE_INDEX, r);
        io_delay();
        put8(in8(ATTRIBUTE_READ));
    }
    in8(status);
    out8(hw::ATTRIBUTE_INDEX, hw::DISPLAY_ON);
    out8(DAC_READ_INDEX, 0);
    for (uint16_t i = 0; i < 768; ++i) put8(in8(DAC_DATA) & 0x3F);
    interrupts_on();
}

// The registers that open the font plane to the processor, as (port, index),
// with the values that open it and the text-mode values an EGA (whose
// registers cannot be read) gets back.
struct PlaneRegister {
    uint16_t port;
    uint8_t index, font_plane, colour_text, mono_text;
};
constexpr PlaneRegister PLANE_REGISTERS[] = {
    {0x3C4, 0x02, 0x04, 0x03, 0x03},  // map mask: plane 2
    {0x3C4, 0x04, 0x07, 0x03, 0x03},  // memory mode: sequential
    {0x3CE, 0x05, 0x00, 0x10, 0x10},  // graphics mode: no odd/even
    {0x3CE, 0x06, 0x04, 0x0E, 0x0A},  // miscellaneous: A000h, 64 KB
    {0x3CE, 0x04, 0x02, 0x00, 0x00},  // read map: plane 2
};
constexpr uint8_t PLANE_REGISTER_COUNT = sizeof PLANE_REGISTERS / sizeof PLANE_REGISTERS[0];

// Copies one 256-character block of the font plane into the output and puts
// every register it touched back.
void put_font_block(uint16_t plane_off) {
    const SnapState& s = snap_state;
    uint8_t kept[PLANE_REGISTER_COUNT];
    interrupts_off();
    uint8_t seq_index = s.vga ? in8(0x3C4) : 0;
    uint8_t gc_index = s.vga ? in8(0x3CE) : 0;
    for (uint8_t i = 0; i < PLANE_REGISTER_COUNT; ++i) {
        const PlaneRegister& p = PLANE_REGISTERS[i];
        kept[i] = s.vga ? read_indexed(p.port, p.index) : s.mono ? p.mono_text : p.colour_text;
    }
    for (const PlaneRegister& p : PLANE_REGISTERS)
        out16(p.port, uint16_t(p.index | p.font_plane << 8));
    for (uint16_t c = 0; c < 256; ++c)
        for (uint8_t line = 0; line < s.char_height; ++line)
            put8(peek8(FONT_PLANE, uint16_t(plane_off + c * 32 + line)));
    for (uint8_t i = 0; i < PLANE_REGISTER_COUNT; ++i)
        out16(PLANE_REGISTERS[i].port, uint16_t(PLANE_REGISTERS[i].index | kept[i] << 8));
    if (s.vga) {
        out8(0x3C4, seq_index);
        out8(0x3CE, gc_index);
    }
    interrupts_on();
}

// Plane offset of character map m (0 to 7): maps 0 to 3 at 16 KB steps,
// maps 4 to 7 8 KB above them.
uint16_t map_offset(uint8_t m) { return uint16_t((m & 3) * 0x4000 + (m >> 2) * 0x2000); }

// INT 10h AX = 1130h BH for the ROM font of each height.
struct RomFont {
    uint8_t height, pointer;
};
constexpr RomFont ROM_FONTS[] = {{8, 0x03}, {14, 0x02}, {16, 0x06}};

// True when `blocks` blocks from `at` in the output all equal the ROM font
// of the character height.
bool rom_font_equal(uint16_t at, uint8_t blocks) {
    const SnapState& s = snap_state;
    for (const RomFont& f : ROM_FONTS) {
        if (f.height != s.char_height) continue;
        const Regs& r = video(0x1130, uint16_t(f.pointer << 8));
        uint16_t seg = r.es, off = r.bp;
        uint16_t bytes = uint16_t(256 * s.char_height);
        for (uint8_t b = 0; b < blocks; ++b)
            for (uint16_t i = 0; i < bytes; ++i)
                if (peek8(s.out_seg, uint16_t(at + b * bytes + i)) != peek8(seg, uint16_t(off + i)))
                    return false;
        return true;
    }
    return false;
}

// The fonts of the character map in force: map A first, map B second when
// the two differ. Left out when they are the ROM font of their height.
void put_fonts() {
    SnapState& s = snap_state;
    if (s.char_height == 0 || s.char_height > FONT_HEIGHT_MAX) {
        put16(0);
        put16(0);
        return;
    }
    uint8_t map_a = 0, map_b = 0;
    if (s.vga) {
        interrupts_off();
        uint8_t select = read_indexed(0x3C4, 0x03);  // character map select
        interrupts_on();
        map_a = uint8_t((select & 0x03) | (select >> 3 & 0x04));
        map_b = uint8_t((select >> 2 & 0x03) | (select >> 2 & 0x04));
    }
    uint8_t blocks = map_a == map_b ? 1 : 2;
    uint16_t length_at = s.out_len;
    put16(uint16_t(256 * s.char_height));
    put16(blocks == 2 ? 0x0100 : 0x0000);  // selector bytes: equal for one block
    uint16_t font_at = s.out_len;
    put_font_block(map_offset(map_a));
    if (blocks == 2) put_font_block(map_offset(map_b));
    if (s.too_large || !rom_font_equal(font_at, blocks)) return;
    s.out_len = length_at;
    put16(0);
    put16(0);
}

// ---- the screens ----

void capture_text() {
    SnapState& s = snap_state;
    uint16_t columns = s.columns;
    if (columns == 0 || columns > sizeof s.line / 2 ||
        uint32_t(columns) * s.rows * 2 > TEXT_ROWS_MAX)
        fail(TOO_LARGE);
    start_header(LAYOUT_TEXT, columns, s.rows, columns);
    bool extras = s.ega;
    if (extras) {
        put16(EXTRAS_MARKER);
        put16(s.vga ? PALETTE_BYTES : 0);
        if (s.vga) put_palette();
        put_fonts();
    }
    uint16_t seg = s.mono ? 0xB000 : 0xB800;
    uint16_t at = peek16(BIOS_DATA, 0x4E);  // start of the visible page
    for (uint8_t row = 0; row < s.rows; ++row) {
        for (uint16_t i = 0; i < columns; ++i) {
            s.line[i] = peek8(seg, at++);
            s.line[columns + i] = peek8(seg, at++);
        }
        put_line(uint16_t(2 * columns), row == 0 && !extras);
    }
}

// CGA graphics: two banks of 8 KB, even lines in the first.
void capture_cga() {
    SnapState& s = snap_state;
    start_header(LAYOUT_TWO_BANK, s.mode == 6 ? 80 : 40, CGA_LINES, CGA_BYTES_PER_LINE);
    set_header8(HDR_COLOUR_SELECT, peek8(BIOS_DATA, 0x66));
    set_header8(HDR_COLOUR_FLAG, 1);
    for (uint16_t n = 0; n < CGA_LINES; ++n) {
        uint16_t at = uint16_t(BANK_BYTES * (n & 1) + CGA_BYTES_PER_LINE * (n >> 1));
        for (uint16_t i = 0; i < CGA_BYTES_PER_LINE; ++i) s.line[i] = peek8(0xB800, at++);
        put_line(CGA_BYTES_PER_LINE, n == 0);
    }
}

// Hercules graphics, 720 x 348: four banks of 8 KB, line n in bank n AND 3.
void capture_hercules() {
    SnapState& s = snap_state;
    s.mode = 7;
    start_header(LAYOUT_FOUR_BANK, HERCULES_BYTES_PER_LINE, HERCULES_LINES, HERCULES_BYTES_PER_LINE);
    set_header8(HDR_COLOUR_FLAG, 0);
    for (uint16_t n = 0; n < HERCULES_LINES; ++n) {
        uint16_t at = uint16_t(BANK_BYTES * (n & 3) + HERCULES_BYTES_PER_LINE * (n >> 2));
        for (uint16_t i = 0; i < HERCULES_BYTES_PER_LINE; ++i) s.line[i] = peek8(s.hercules_page, at++);
        put_line(HERCULES_BYTES_PER_LINE, n == 0);
    }
}

// A size off exact multiples of 512, and the page counts for it.
void finish_file() {
    SnapState& s = snap_state;
    if (s.out_len % 512 == 0) put8(0);
    if (s.too_large) fail(TOO_LARGE);
    uint16_t pages = uint16_t((s.out_len + 511) / 512);
    poke16(s.out_seg, 0x04, pages);                        // MZ page count
    poke16(s.out_seg, FILE_CODE_START + FILE_PAGES, pages);  // file_pages
}

}  // namespace

void capture_screen() {
    SnapState& s = snap_state;
    survey();
    bool hercules = s.hercules_page != 0;
    bool text = false;
    if (hercules) {
        if (!hercules_active()) fail(NO_HERCULES);
    } else {
        refuse_vesa_mode();
        text = text_mode();
        if (!text && !(s.mode >= 4 && s.mode <= 6)) fail(MODE_REFUSED);
    }
    for (uint16_t i = 0; i < STUB_BYTES; ++i) poke8(s.out_seg, i, VIEWER_STUB_BYTES[i]);
    s.out_len = STUB_BYTES;
    if (hercules)
        capture_hercules();
    else if (text)
        capture_text();
    else
        capture_cga();
    finish_file();
}

}  // namespace snap
