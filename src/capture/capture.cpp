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

const char* const MODE_REFUSED = "The display is in a mode a screen file cannot hold.\r\n$";
const char* const NO_HERCULES = "No Hercules card is active: /H and /H1 need one.\r\n$";

// ---- the output ----

void put16(uint16_t value) {
    put8(uint8_t(value));
    put8(uint8_t(value >> 8));
}

void set_header8(uint16_t field, uint8_t value) {
    poke8(snap_state.buf_seg, uint16_t(snap_state.header_at + field), value);
}

void set_header16(uint16_t field, uint16_t value) {
    poke16(snap_state.buf_seg, uint16_t(snap_state.header_at + field), value);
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

const Regs& video(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0) {
    Regs& r = call_record(ax, bx, cx);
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

// The rows of an EGA or VGA text screen: the BIOS data's count (0040:0084h,
// rows less one), which every row set-up writes, else the font
// information's (DOSBox's EGA answers 24 there at 43 rows). The page length
// at 0040:004Ch is no check on it: DOSBox leaves 1000h there after a row
// set-up.
uint8_t text_rows(uint8_t font_rows_less_one) {
    uint8_t less_one = peek8(BIOS_DATA, 0x84);
    return uint8_t((less_one ? less_one : font_rows_less_one) + 1);
}

void survey_adapter() {
    SnapState& s = snap_state;
    s.mode = peek8(BIOS_DATA, 0x49) & 0x7F;
    s.columns = peek16(BIOS_DATA, 0x4A);
    s.mono = peek16(BIOS_DATA, 0x63) == hw::MONO_CRTC;
    s.status_port = s.mono ? 0x3BA : 0x3DA;
    s.char_height = peek8(BIOS_DATA, 0x85);
    s.ega = s.vga = 0;
    s.rows = 25;
    s.vesa_mode = 0;
    uint8_t rows_less_one = video(0x1130).dl;  // font information: DL rows less one on an EGA or VGA
    if (rows_less_one && !(peek8(BIOS_DATA, 0x87) & 0x08)) {
        s.ega = 1;
        s.rows = text_rows(rows_less_one);
        s.vga = video(0x1A00).al == 0x1A;  // display combination: answered by a VGA
    }
}

// ---- the interrupted program's VGA state ----

// Whether the attribute flip-flop stands at data, found by writing to it:
// at data, the register at the index takes its own value; at the index, the
// value becomes the index, which reads back changed. When the value equals
// the index, a second write with another value tells; at the index, it went
// into the register, which gets its value back.
bool attribute_data_next(uint8_t index) {
    const SnapState& s = snap_state;
    uint8_t value = in8(ATTRIBUTE_READ);
    out8(hw::ATTRIBUTE_INDEX, value);
    if (in8(hw::ATTRIBUTE_INDEX) != index) return false;
    if ((value & 0x3F) != index) return true;
    uint8_t other = uint8_t(value ^ 0x01);
    out8(hw::ATTRIBUTE_INDEX, other);
    bool data = in8(hw::ATTRIBUTE_INDEX) == (other & 0x3F);
    if (!data) {
        in8(s.status_port);
        out8(hw::ATTRIBUTE_INDEX, index);
        out8(hw::ATTRIBUTE_INDEX, value);
    }
    return data;
}

// Kept before the capture's first port access, put back after its last:
// the DAC's mode and address (set for reads, 3C8h shows one past the entry
// the reads began at) and the attribute controller's index and flip-flop,
// which a VGA shows in CRTC register 24h, bit 7, or else in the way it takes
// a write. The DAC shows no count of the components of a triple read or
// written: such a triple starts again at its first. An EGA shows neither
// register; its BIOS expects the flip-flop at the index, where the capture
// leaves it.
void keep_vga_state() {
    SnapState& s = snap_state;
    KeptVga& k = s.kept_vga;
    interrupts_off();
    k.attribute_index = in8(hw::ATTRIBUTE_INDEX);
    // CRTC 24h shows the flip-flop on many VGAs; DOSBox's reads 0 there.
    k.attribute_data_next = (read_indexed(s.mono ? hw::MONO_CRTC : hw::COLOUR_CRTC, 0x24) & 0x80) ||
                            attribute_data_next(k.attribute_index);
    in8(s.status_port);  // the index as it was, with the display as it was
    out8(hw::ATTRIBUTE_INDEX, k.attribute_index);
    in8(s.status_port);
    k.dac_reading = (in8(DAC_READ_INDEX) & 0x03) == 0x03;
    k.dac_address = in8(hw::DAC_WRITE_INDEX);
    interrupts_on();
}

void restore_vga_state() {
    const SnapState& s = snap_state;
    const KeptVga& k = s.kept_vga;
    interrupts_off();
    if (k.dac_reading)
        out8(DAC_READ_INDEX, uint8_t(k.dac_address - 1));
    else
        out8(hw::DAC_WRITE_INDEX, k.dac_address);
    in8(s.status_port);  // the flip-flop to the index
    out8(hw::ATTRIBUTE_INDEX, k.attribute_index);
    if (!k.attribute_data_next) in8(s.status_port);
    interrupts_on();
}

// The mode the BIOS data shows for a 132-column VESA text mode: the BIOS
// modes many VGAs have for 25 and 43 rows, else mode 3, which a VGA without
// the VESA mode refuses rather than show in 80 columns.
uint8_t vesa_fallback(uint8_t rows) {
    if (rows == 25) return 0x55;
    if (rows == 43) return 0x54;
    return 0x03;
}

// A VESA mode on display: text modes are stored with their number and a
// BIOS mode to fall back on; graphics modes cannot be held. Returns false
// for those.
bool take_vesa_mode() {
    SnapState& s = snap_state;
    const Regs& current = video(0x4F03);
    uint16_t number = current.bx & 0x3FFF;
    if (current.ax != 0x004F || number < 0x100) return true;
    for (uint16_t i = 0; i < 0x100; ++i) poke8(s.buf_seg, i, 0);
    Regs& r = call_record(0x4F01, 0, number);  // mode information into the buffer
    r.es = s.buf_seg;
    video_bios(r);
    if (r.ax != 0x004F || (peek16(s.buf_seg, 0) & 0x10)) return false;  // attribute bit 4: graphics
    s.vesa_mode = number;
    s.mode = vesa_fallback(s.rows);
    return true;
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
    if (s.vesa_mode || s.mode <= 3 || s.mode == 7) return true;
    if (s.mode <= 0x13 || !s.vga) return false;
    // A VGA's BIOS text mode beyond 13h: graphics controller register 6,
    // bit 0 clear.
    interrupts_off();
    bool text = !(read_indexed(0x3CE, 0x06) & 1);
    interrupts_on();
    return text;
}

// The header, whole in the buffer until its fields are set.
void start_header(uint8_t layout_type, uint16_t columns, uint16_t lines, uint16_t bytes_per_line) {
    SnapState& s = snap_state;
    if (BUFFER_BYTES - s.buf_fill < HEADER_BYTES) flush_buffer();
    s.header_at = s.buf_fill;
    for (uint16_t i = 0; i < HEADER_BYTES; ++i) put8(0);
    set_header8(HDR_LETTERS, 'V');
    set_header8(HDR_LETTERS + 1, 'Q');
    set_header8(HDR_LAYOUT_TYPE, layout_type);
    set_header8(HDR_SCREEN_MODE, s.mode);
    set_header16(HDR_SCREEN_COLUMNS, columns);
    set_header16(HDR_LINE_COUNT, lines);
    set_header16(HDR_BYTES_PER_LINE, bytes_per_line);
    set_header8(HDR_COLOUR_FLAG, s.mono ? 0 : 1);
    set_header16(HDR_VESA_MODE, s.vesa_mode);
}

// ---- palette and fonts ----

// 16 palette registers and the overscan register as read, then the DAC.
// Read into the line buffer with interrupts off, put out after.
void put_palette() {
    SnapState& s = snap_state;
    interrupts_off();
    uint16_t n = 0;
    for (uint8_t r = 0; r <= OVERSCAN; ++r) {
        if (r == 0x10) continue;  // the mode register is not part of the image
        in8(s.status_port);       // attribute flip-flop to the index state
        out8(hw::ATTRIBUTE_INDEX, r);
        io_delay();
        s.line[n++] = in8(ATTRIBUTE_READ);
    }
    in8(s.status_port);
    out8(hw::ATTRIBUTE_INDEX, hw::DISPLAY_ON);
    interrupts_on();
    for (uint16_t i = 0; i < n; ++i) put8(s.line[i]);
    interrupts_off();
    out8(DAC_READ_INDEX, 0);
    for (uint16_t i = 0; i < 768; ++i) s.codes[i] = in8(DAC_DATA) & 0x3F;
    interrupts_on();
    for (uint16_t i = 0; i < 768; ++i) put8(s.codes[i]);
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

// The registers as found while the plane is open, and the two index registers.
struct KeptPlane {
    uint8_t values[PLANE_REGISTER_COUNT];
    uint8_t seq_index, gc_index;
};

// Opens the font plane at 0A000h, with interrupts off until close_plane.
void open_plane(KeptPlane& kept) {
    const SnapState& s = snap_state;
    interrupts_off();
    kept.seq_index = s.vga ? in8(0x3C4) : 0;
    kept.gc_index = s.vga ? in8(0x3CE) : 0;
    for (uint8_t i = 0; i < PLANE_REGISTER_COUNT; ++i) {
        const PlaneRegister& p = PLANE_REGISTERS[i];
        kept.values[i] = s.vga ? read_indexed(p.port, p.index) : s.mono ? p.mono_text : p.colour_text;
    }
    for (const PlaneRegister& p : PLANE_REGISTERS)
        out16(p.port, uint16_t(p.index | p.font_plane << 8));
}

// Puts every register open_plane touched back.
void close_plane(const KeptPlane& kept) {
    for (uint8_t i = 0; i < PLANE_REGISTER_COUNT; ++i)
        out16(PLANE_REGISTERS[i].port, uint16_t(PLANE_REGISTERS[i].index | kept.values[i] << 8));
    if (snap_state.vga) {
        out8(0x3C4, kept.seq_index);
        out8(0x3CE, kept.gc_index);
    }
    interrupts_on();
}

// Characters copied per opening of the plane: their lines fill the line
// buffer at the greatest height.
constexpr uint16_t CHARACTERS_PER_PIECE = sizeof(SnapState::line) / FONT_HEIGHT_MAX;

// One 256-character block of the font plane into the output, a piece at a
// time: the plane is open only while a piece is read, not while it is written.
void put_font_block(uint16_t plane_off) {
    SnapState& s = snap_state;
    for (uint16_t first = 0; first < 256; first = uint16_t(first + CHARACTERS_PER_PIECE)) {
        KeptPlane kept;
        open_plane(kept);
        uint16_t n = 0;
        for (uint16_t c = first; c < first + CHARACTERS_PER_PIECE; ++c)
            for (uint8_t line = 0; line < s.char_height; ++line)
                s.line[n++] = peek8(FONT_PLANE, uint16_t(plane_off + c * 32 + line));
        close_plane(kept);
        for (uint16_t i = 0; i < n; ++i) put8(s.line[i]);
    }
}

// Plane offset of character map m (0 to 7): maps 0 to 3 at 16 KB steps,
// maps 4 to 7 8 KB above them.
uint16_t map_offset(uint8_t m) { return uint16_t((m & 3) * 0x4000 + (m >> 2) * 0x2000); }

// INT 10h AX = 1130h BH for the ROM font of each height.
struct RomFont {
    uint8_t height, pointer;
};
constexpr RomFont ROM_FONTS[] = {{8, 0x03}, {14, 0x02}, {16, 0x06}};

// True when the blocks at the plane offsets all equal the ROM font of the
// character height. Compared a piece at a time, with interrupts on between
// the pieces.
bool rom_font_shown(const uint16_t* plane_offs, uint8_t blocks) {
    const SnapState& s = snap_state;
    for (const RomFont& f : ROM_FONTS) {
        if (f.height != s.char_height) continue;
        const Regs& r = video(0x1130, uint16_t(f.pointer << 8));
        uint16_t seg = r.es, off = r.bp;
        for (uint8_t b = 0; b < blocks; ++b) {
            for (uint16_t first = 0; first < 256; first = uint16_t(first + CHARACTERS_PER_PIECE)) {
                bool equal = true;
                KeptPlane kept;
                open_plane(kept);
                for (uint16_t c = first; c < first + CHARACTERS_PER_PIECE && equal; ++c)
                    for (uint8_t line = 0; line < s.char_height && equal; ++line)
                        equal = peek8(FONT_PLANE, uint16_t(plane_offs[b] + c * 32 + line)) ==
                                peek8(seg, uint16_t(off + c * s.char_height + line));
                close_plane(kept);
                if (!equal) return false;
            }
        }
        return true;
    }
    return false;
}

// The fonts of the character map in force: map A first, map B second when
// the two differ. None when they are the ROM font of their height.
struct Fonts {
    uint16_t plane_offs[2] = {0, 0};
    uint8_t blocks = 0;
};

Fonts fonts_to_store() {
    const SnapState& s = snap_state;
    Fonts f;
    f.blocks = 1;
    if (s.vga) {
        interrupts_off();
        uint8_t select = read_indexed(0x3C4, 0x03);  // character map select
        interrupts_on();
        uint8_t map_a = uint8_t((select & 0x03) | (select >> 3 & 0x04));
        uint8_t map_b = uint8_t((select >> 2 & 0x03) | (select >> 2 & 0x04));
        f.plane_offs[0] = map_offset(map_a);
        f.plane_offs[1] = map_offset(map_b);
        if (map_a != map_b) f.blocks = 2;
    }
    if (s.char_height == 0 || s.char_height > FONT_HEIGHT_MAX || rom_font_shown(f.plane_offs, f.blocks))
        f.blocks = 0;
    return f;
}

void put_fonts(const Fonts& f) {
    const SnapState& s = snap_state;
    put16(f.blocks ? uint16_t(256 * s.char_height) : 0);
    put16(f.blocks == 2 ? 0x0100 : 0x0000);  // selector bytes: equal for one block
    for (uint8_t b = 0; b < f.blocks; ++b) put_font_block(f.plane_offs[b]);
}

// ---- the screens ----

void put_text() {
    SnapState& s = snap_state;
    uint16_t columns = s.columns;
    start_header(LAYOUT_TEXT, columns, s.rows, columns);
    // Extras when there is a palette (a VGA's can be read) or a font to store.
    Fonts fonts;
    if (s.ega) fonts = fonts_to_store();
    bool extras = s.vga || fonts.blocks;
    if (extras) {
        put16(EXTRAS_MARKER);
        put16(s.vga ? PALETTE_BYTES : 0);
        if (s.vga) put_palette();
        put_fonts(fonts);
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

// One of a VGA's palette registers, read through the attribute controller.
uint8_t palette_register(uint8_t r) {
    SnapState& s = snap_state;
    interrupts_off();
    in8(s.status_port);  // attribute flip-flop to the index state
    out8(hw::ATTRIBUTE_INDEX, r);
    io_delay();
    uint8_t value = in8(ATTRIBUTE_READ);
    in8(s.status_port);
    out8(hw::ATTRIBUTE_INDEX, hw::DISPLAY_ON);
    interrupts_on();
    return value;
}

// The colour select of a CGA graphics screen. The BIOS keeps a copy at
// 0040:0066h (30h or 3Fh from the mode set on, so never 0 unless a program
// chose palette 0 on black), but some VGA BIOSes keep none and leave it at
// 0. On a VGA showing 0 there, the value is read back from the palette
// registers the BIOS set: in modes 4 and 5 the background in register 0
// (its intensity in bit 4), the palette in bit 0 and the foregrounds'
// intensity in bit 4 of register 1; in mode 6 the foreground in register 1.
uint8_t cga_colour_select() {
    SnapState& s = snap_state;
    uint8_t kept = peek8(BIOS_DATA, 0x66);
    if (!s.vga || kept != 0) return kept;
    auto colour = [](uint8_t r) { return uint8_t((r & 0x07) | (r & 0x10) >> 1); };
    uint8_t first = palette_register(1);
    if (s.mode == 6) return colour(first);
    return uint8_t(colour(palette_register(0)) | (first & 0x10) | (first & 0x01) << 5);
}

// CGA graphics: two banks of 8 KB, even lines in the first.
void put_cga() {
    SnapState& s = snap_state;
    start_header(LAYOUT_TWO_BANK, s.mode == 6 ? 80 : 40, CGA_LINES, CGA_BYTES_PER_LINE);
    set_header8(HDR_COLOUR_SELECT, cga_colour_select());
    set_header8(HDR_COLOUR_FLAG, 1);
    for (uint16_t n = 0; n < CGA_LINES; ++n) {
        uint16_t at = uint16_t(BANK_BYTES * (n & 1) + CGA_BYTES_PER_LINE * (n >> 1));
        for (uint16_t i = 0; i < CGA_BYTES_PER_LINE; ++i) s.line[i] = peek8(0xB800, at++);
        put_line(CGA_BYTES_PER_LINE, n == 0);
    }
}

// Hercules graphics, 720 x 348: four banks of 8 KB, line n in bank n AND 3.
void put_hercules() {
    SnapState& s = snap_state;
    start_header(LAYOUT_FOUR_BANK, HERCULES_BYTES_PER_LINE, HERCULES_LINES, HERCULES_BYTES_PER_LINE);
    set_header8(HDR_COLOUR_FLAG, 0);
    for (uint16_t n = 0; n < HERCULES_LINES; ++n) {
        uint16_t at = uint16_t(BANK_BYTES * (n & 3) + HERCULES_BYTES_PER_LINE * (n >> 2));
        for (uint16_t i = 0; i < HERCULES_BYTES_PER_LINE; ++i) s.line[i] = peek8(s.hercules_page, at++);
        put_line(HERCULES_BYTES_PER_LINE, n == 0);
    }
}

}  // namespace

const char* survey_screen() {
    SnapState& s = snap_state;
    survey_adapter();
    if (s.vga) keep_vga_state();
    if (s.hercules_page) {
        if (!hercules_active()) return NO_HERCULES;
        s.kind = Kind::hercules;
        s.mode = 7;
        return 0;
    }
    if (!take_vesa_mode()) return MODE_REFUSED;
    if (text_mode()) {
        s.kind = Kind::text;
        if (s.columns == 0 || s.columns > sizeof s.line / 2 ||
            uint32_t(s.columns) * s.rows * 2 > TEXT_ROWS_MAX)
            return TOO_LARGE;
        return 0;
    }
    if (s.mode < 4 || s.mode > 6) return MODE_REFUSED;
    s.kind = Kind::cga;
    return 0;
}

void put_back_adapter() {
    if (snap_state.vga) restore_vga_state();
}

void emit_screen() {
    SnapState& s = snap_state;
    for (uint16_t i = 0; i < STUB_BYTES; ++i) put8(VIEWER_STUB_BYTES[i]);
    if (s.kind == Kind::hercules)
        put_hercules();
    else if (s.kind == Kind::text)
        put_text();
    else
        put_cga();
    if (s.file_len % 512 == 0) put8(0);  // never a whole number of pages
}

}  // namespace snap
