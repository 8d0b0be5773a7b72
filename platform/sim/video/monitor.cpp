#include "sim/video/monitor.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "sim/video/bios_card.h"

namespace sim {
namespace {

// The 16 colours of the CGA's RGBI monitor, brown at 6.
constexpr Rgb CGA_COLOURS[16] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};

// A monochrome monitor: a dot is off, lit, or lit bright.
constexpr Rgb MONO_OFF{0x00, 0x00, 0x00};
constexpr Rgb MONO_NORMAL{0xAA, 0xAA, 0xAA};
constexpr Rgb MONO_BRIGHT{0xFF, 0xFF, 0xFF};

// Attribute controller registers and the mode-control bits read here.
constexpr uint8_t ATTR_MODE = 0x10;
constexpr uint8_t ATTR_PLANE_ENABLE = 0x12;
constexpr uint8_t ATTR_COLOUR_SELECT = 0x14;
constexpr uint8_t ATTR_LINE_GRAPHICS = 0x04;  // 9th dot of C0h-DFh repeats the 8th
constexpr uint8_t ATTR_BLINK = 0x08;          // bit 7 blinks instead of a bright background
constexpr uint8_t ATTR_256_COLOURS = 0x40;
constexpr uint8_t ATTR_P54S = 0x80;  // palette bits 5-4 from the colour select

// 6845 mode-control bits (3B8h, 3D8h) and the Hercules configuration switch.
constexpr uint8_t MC_GRAPHICS = 0x02;
constexpr uint8_t MC_BLACK_WHITE = 0x04;  // CGA mode 5: the third 320 x 200 palette
constexpr uint8_t MC_640_DOTS = 0x10;
constexpr uint8_t MC_BLINK = 0x20;
constexpr uint8_t MC_HERCULES_PAGE_1 = 0x80;
constexpr uint8_t HERCULES_GRAPHICS_ALLOWED = 0x01;

// CGA colour select (3D9h).
constexpr uint8_t CS_COLOUR = 0x0F;     // background (mode 4) or foreground (mode 6)
constexpr uint8_t CS_BRIGHT = 0x10;     // mode 4 palette intensity
constexpr uint8_t CS_PALETTE_1 = 0x20;  // cyan, magenta, white instead of green, red, brown

constexpr uint32_t CGA_BANK = 0x2000;  // odd lines of CGA graphics

bool is_planar(const Card& c) {
    return c.adapter() == Adapter::ega || c.adapter() == Adapter::vga;
}
bool is_mono_6845(const Card& c) {
    return c.adapter() == Adapter::mda || c.adapter() == Adapter::hercules;
}

uint16_t crtc_start(const Card& c) {
    return uint16_t(c.crtc(0x0C) << 8 | c.crtc(0x0D));
}

// EGA/VGA: the displayed scan lines of the mode (CRTC 12h and its overflow bits).
uint16_t planar_lines(const Card& c) {
    unsigned shown = (c.crtc(0x12) | (c.crtc(0x07) & 0x02) << 7 | (c.crtc(0x07) & 0x40) << 3) + 1u;
    return uint16_t(c.double_scanned() ? shown / 2 : shown);
}

bool in_text(const Card& c) {
    switch (c.adapter()) {
        case Adapter::mda:
            return true;
        case Adapter::hercules:
            return !((c.hercules_config() & HERCULES_GRAPHICS_ALLOWED) &&
                     (c.mode_control() & MC_GRAPHICS));
        case Adapter::cga:
            return !(c.mode_control() & MC_GRAPHICS);
        default:
            return !(c.graphics(0x06) & 0x01);
    }
}

// EGA/VGA: the colour of a 4-bit text attribute or pixel value, through the
// colour plane enable and the palette registers, then the DAC (VGA) or the
// monitor's own reading of the 6-bit value (EGA).
Rgb planar_colour(const Card& c, uint8_t value, uint16_t lines) {
    uint8_t palette = c.attribute(uint8_t(value & c.attribute(ATTR_PLANE_ENABLE) & 0x0F)) & 0x3F;
    if (c.adapter() == Adapter::vga) {
        uint8_t select = c.attribute(ATTR_COLOUR_SELECT);
        uint8_t index = (c.attribute(ATTR_MODE) & ATTR_P54S)
                            ? uint8_t((select & 0x03) << 4 | (palette & 0x0F))
                            : palette;
        index = uint8_t(((select & 0x0C) << 4 | index) & c.pel_mask());
        Rgb d = c.dac(index);
        return {dac_level(d.r), dac_level(d.g), dac_level(d.b)};
    }
    if (!(c.misc_output() & 0x01)) {  // monochrome display: bit 3 video, bit 4 intensity
        if (!(palette & 0x08)) return MONO_OFF;
        return (palette & 0x10) ? MONO_BRIGHT : MONO_NORMAL;
    }
    // 200-line modes drive the monitor as a CGA's: RGB in bits 0-2, intensity in bit 4.
    if (lines <= 200) return CGA_COLOURS[(palette & 0x07) | (palette & 0x10 ? 8 : 0)];
    // rgbRGB: each primary two thirds, each secondary one third.
    auto level = [palette](int primary, int secondary) {
        return uint8_t(((palette >> primary) & 1) * 0xAA + ((palette >> secondary) & 1) * 0x55);
    };
    return {level(2, 5), level(1, 4), level(0, 3)};
}

// ---- Text ------------------------------------------------------------------

struct TextLayout {
    uint16_t columns = 0, rows = 0;
    uint16_t cell_lines = 0;  // scan lines of a character row
    uint16_t lines = 0;       // displayed scan lines
    unsigned dots = 8;        // as the adapter draws a cell
    bool line_graphics = false;
    bool blink = false;
    unsigned underline_line = 32;  // none when not below cell_lines
    std::array<Rgb, 16> colours{};
    // Where the cells are, looked up once for all of them.
    bool planar = false;   // EGA/VGA planes
    bool mono = false;     // a monochrome 6845 card
    uint16_t start = 0;    // the CRTC start address
    unsigned pitch = 0;    // EGA/VGA: cells from one row to the next
};

TextLayout text_layout(const Card& c) {
    TextLayout t;
    t.planar = is_planar(c);
    t.mono = is_mono_6845(c);
    t.start = crtc_start(c);
    if (t.planar) {
        t.pitch = c.crtc(0x13) * 2u;
        uint8_t mode = c.attribute(ATTR_MODE);
        t.columns = uint16_t(c.crtc(0x01) + 1);
        t.cell_lines = uint16_t((c.crtc(0x09) & 0x1F) + 1);
        t.lines = planar_lines(c);
        t.dots = (c.sequencer(0x01) & 0x01) ? 8 : 9;
        t.line_graphics = mode & ATTR_LINE_GRAPHICS;
        t.blink = mode & ATTR_BLINK;
        t.underline_line = c.crtc(0x14) & 0x1F;
        for (uint8_t i = 0; i < 16; ++i) t.colours[i] = planar_colour(c, i, t.lines);
    } else {
        t.columns = c.crtc(0x01);
        t.cell_lines = uint16_t((c.crtc(0x09) & 0x1F) + 1);
        t.lines = uint16_t(c.crtc(0x06) * t.cell_lines);
        t.dots = t.mono ? 9 : 8;
        t.line_graphics = t.mono;  // the MDA always repeats the line-drawing column
        t.blink = c.mode_control() & MC_BLINK;
        // The MDA underlines on the cell's last scan line.
        if (t.mono) t.underline_line = c.crtc(0x09) & 0x1F;
        for (uint8_t i = 0; i < 16; ++i) t.colours[i] = CGA_COLOURS[i];
    }
    t.rows = t.cell_lines ? uint16_t((t.lines + t.cell_lines - 1) / t.cell_lines) : 0;
    return t;
}

// Where a cell's bytes lie: on a planar card the even offset of its
// character in plane 0 and of its attribute in plane 1 (wrapping at 64 KB),
// else the offset of its character in video RAM, its attribute after it.
uint32_t cell_offset(const TextLayout& t, unsigned row, unsigned col) {
    if (t.planar) return uint16_t((t.start + row * t.pitch + col) * 2);
    return (t.start + row * t.columns + col) * 2u;
}

// A cell's character and attribute as the card holds them.
void cell_bytes(const Card& c, const TextLayout& t, unsigned row, unsigned col, uint8_t& ch,
                uint8_t& attr) {
    uint32_t off = cell_offset(t, row, col);
    if (t.planar) {
        ch = c.plane(0, uint16_t(off));
        attr = c.plane(1, uint16_t(off));
    } else {
        ch = c.video_ram(off);
        attr = c.video_ram(off + 1);
    }
}

// The characters and attributes of a row of cells, read from the card at once.
struct RowCells {
    std::array<uint8_t, 256> chars, attrs;  // CRTC 01h holds up to 256 columns

    RowCells(const Card& c, const TextLayout& t, unsigned row) {
        std::array<uint8_t, 512> bytes;
        unsigned count = std::min<unsigned>(t.columns, 256) * 2u;
        uint32_t first = cell_offset(t, row, 0);
        if (t.planar) {
            c.plane_bytes(0, uint16_t(first), count, bytes.data());
            for (unsigned k = 0; k < count / 2; ++k) chars[k] = bytes[2 * k];
            c.plane_bytes(1, uint16_t(first), count, bytes.data());
            for (unsigned k = 0; k < count / 2; ++k) attrs[k] = bytes[2 * k];
        } else {
            c.video_ram_bytes(first, count, bytes.data());
            for (unsigned k = 0; k < count / 2; ++k) {
                chars[k] = bytes[2 * k];
                attrs[k] = bytes[2 * k + 1];
            }
        }
    }
};

// A cell as the monitor shows it: its bytes, and the colours and underline
// that follow from its attribute alone.
ShownCell shown_cell(const Card& c, const TextLayout& t, unsigned row, unsigned col) {
    ShownCell s;
    cell_bytes(c, t, row, col, s.ch, s.attr);
    uint8_t a = s.attr;
    bool underline_attr = (a & 0x77) == 0x01;
    if (t.mono) {
        bool bright_back = !t.blink && (a & 0x80);
        if ((a & 0x77) == 0x70) {  // reverse video
            s.fg = MONO_OFF;
            s.bg = bright_back ? MONO_BRIGHT : MONO_NORMAL;
        } else if ((a & 0x07) == 0) {  // not shown
            s.fg = s.bg = MONO_OFF;
        } else {
            s.fg = (a & 0x08) ? MONO_BRIGHT : MONO_NORMAL;
            s.bg = MONO_OFF;
            underline_attr = (a & 0x07) == 0x01;
        }
    } else {
        s.fg = t.colours[a & 0x0F];
        s.bg = t.colours[t.blink ? (a >> 4) & 0x07 : a >> 4];
    }
    s.underline = underline_attr && t.underline_line < t.cell_lines;
    return s;
}

// The font block the character-map select gives for attribute bit 3 (EGA/VGA).
uint8_t font_block(const Card& c, bool second) {
    uint8_t s = c.sequencer(0x03);
    uint8_t block = second ? uint8_t((s >> 2 & 3) | (s >> 3 & 4)) : uint8_t((s & 3) | (s >> 2 & 4));
    return c.adapter() == Adapter::ega ? uint8_t(block & 3) : block;
}

// The scan lines of the characters a screen shows: from the two font blocks
// attribute bit 3 chooses between (EGA/VGA), from the character ROM
// otherwise; each glyph read from the card once, when first asked for.
class Glyphs {
public:
    Glyphs(const Card& c, const TextLayout& t)
        : card_(c), lines_(std::min(t.cell_lines, MAX_LINES)) {
        planar_ = is_planar(c);
        if (planar_) blocks_ = {font_block(c, false), font_block(c, true)};
    }
    const uint8_t* of(uint8_t ch, uint8_t attr) {
        unsigned second = planar_ && (attr & 0x08) ? 1 : 0;
        unsigned slot = second * 256 + ch;
        uint8_t* glyph = &bits_[slot * MAX_LINES];
        if (!read_[slot]) {
            if (planar_)
                card_.font_bytes(blocks_[second], ch, lines_, glyph);
            else
                for (unsigned line = 0; line < lines_; ++line)
                    glyph[line] = rom_glyph(uint8_t(lines_), ch, uint8_t(line));
            read_[slot] = true;
        }
        return glyph;
    }

private:
    static constexpr uint16_t MAX_LINES = 32;
    const Card& card_;
    uint16_t lines_;
    bool planar_ = false;
    std::array<uint8_t, 2> blocks_{};
    std::array<uint8_t, 2 * 256 * MAX_LINES> bits_{};
    std::array<bool, 2 * 256> read_{};
};

// A picture being drawn: each pixel an index into its colours, a colour
// added once however often it is asked for. No mode shows more than 256.
class Canvas {
public:
    Canvas(unsigned width, unsigned height) {
        picture_.width = width;
        picture_.height = height;
        picture_.pixels.assign(size_t(width) * height, 0);
    }
    uint8_t index_of(const Rgb& c) {
        std::vector<Rgb>& colours = picture_.colours;
        for (size_t i = 0; i < colours.size(); ++i)
            if (colours[i] == c) return uint8_t(i);
        colours.push_back(c);
        return uint8_t(colours.size() - 1);
    }
    template <size_t N>
    std::array<uint8_t, N> indices_of(const std::array<Rgb, N>& colours) {
        std::array<uint8_t, N> indices{};
        for (size_t i = 0; i < N; ++i) indices[i] = index_of(colours[i]);
        return indices;
    }
    uint8_t* row(unsigned y) { return picture_.pixels.data() + size_t(y) * picture_.width; }
    IndexedPicture take() {
        if (picture_.colours.empty()) picture_.colours.push_back(MONO_OFF);
        return std::move(picture_);
    }

private:
    IndexedPicture picture_;
};

// Each glyph line's eight dots as bytes, leftmost first: FFh lit, 00h not.
constexpr std::array<std::array<uint8_t, 8>, 256> DOT_MASKS = [] {
    std::array<std::array<uint8_t, 8>, 256> masks{};
    for (unsigned bits = 0; bits < 256; ++bits)
        for (unsigned x = 0; x < 8; ++x) masks[bits][x] = (bits >> (7 - x)) & 1 ? 0xFF : 0x00;
    return masks;
}();

constexpr uint64_t EVERY_BYTE = 0x0101010101010101ull;

// Eight dots of one glyph line in the foreground where lit, the background
// elsewhere, eight bytes at once: fg and bg are the colours in every byte.
void put_dots(uint8_t* at, uint8_t bits, uint64_t fg, uint64_t bg) {
    uint64_t mask;
    std::memcpy(&mask, DOT_MASKS[bits].data(), 8);
    uint64_t dots = (fg & mask) | (bg & ~mask);
    std::memcpy(at, &dots, 8);
}

// A text cell as drawn: its colours as picture indices, and as eight dots
// of each.
struct DrawnCell {
    const uint8_t* glyph;
    uint8_t fg, bg;
    bool underline, repeats;
    uint64_t fg_dots, bg_dots;
};

// A cell's first `lines` scan lines into the picture from p, its top left
// dot, `width` dots a picture line; a ninth dot after each line when `nine`
// (the eighth repeated when `repeats`, else the background). Most cells have
// no underline and no repeated dot: their lines test neither.
template <bool nine, bool repeats, bool underline>
void draw_cell(uint8_t* p, size_t width, const DrawnCell& k, unsigned lines,
               unsigned underline_line) {
    for (unsigned line = 0; line < lines; ++line, p += width) {
        bool under = underline && line == underline_line;
        uint8_t bits = under ? 0xFF : k.glyph[line];
        put_dots(p, bits, k.fg_dots, k.bg_dots);
        if constexpr (nine) p[8] = under || (repeats && (bits & 1)) ? k.fg : k.bg;
    }
}

// The drawing of a cell for its kind: nine dots or eight, the eighth
// repeated, underlined.
using CellDrawing = void (*)(uint8_t*, size_t, const DrawnCell&, unsigned, unsigned);
constexpr CellDrawing CELL_DRAWINGS[2][2][2] = {
    {{draw_cell<false, false, false>, draw_cell<false, false, true>},
     {draw_cell<false, true, false>, draw_cell<false, true, true>}},
    {{draw_cell<true, false, false>, draw_cell<true, false, true>},
     {draw_cell<true, true, false>, draw_cell<true, true, true>}},
};

IndexedPicture draw_text(const Card& c, unsigned dots) {
    TextLayout t = text_layout(c);
    if (dots != 8 && dots != 9) dots = t.dots;
    size_t width = size_t(t.columns) * dots;
    Canvas canvas(unsigned(width), t.lines);
    Glyphs glyphs(c, t);
    // A cell's colours and underline follow from its attribute alone: each
    // attribute's are looked up once, at its first cell, which adds colours
    // to the picture in the same order as a lookup for every cell.
    std::array<int16_t, 256> fg_of, bg_of;
    std::array<bool, 256> underline_of{};
    fg_of.fill(-1);
    for (unsigned row = 0; row < t.rows; ++row) {
        unsigned top = row * t.cell_lines;
        unsigned lines = std::min<unsigned>(t.cell_lines, t.lines - top);  // the last row may be cut
        uint8_t* p = canvas.row(top);
        RowCells cells(c, t, row);
        for (unsigned col = 0; col < t.columns; ++col, p += dots) {
            uint8_t ch = cells.chars[col], attr = cells.attrs[col];
            if (fg_of[attr] < 0) {
                ShownCell s = shown_cell(c, t, row, col);
                fg_of[attr] = canvas.index_of(s.fg);
                bg_of[attr] = canvas.index_of(s.bg);
                underline_of[attr] = s.underline;
            }
            bool repeats = t.line_graphics && ch >= 0xC0 && ch <= 0xDF;
            auto fg = uint8_t(fg_of[attr]), bg = uint8_t(bg_of[attr]);
            DrawnCell k{glyphs.of(ch, attr), fg, bg, underline_of[attr], repeats,
                        fg * EVERY_BYTE, bg * EVERY_BYTE};
            CELL_DRAWINGS[dots == 9][repeats && dots == 9][k.underline](p, width, k, lines,
                                                                         t.underline_line);
        }
    }
    return canvas.take();
}

// ---- Graphics --------------------------------------------------------------

// CGA modes 4-6 on the CGA itself: even lines in the first 8 KB, odd lines
// in the second.
IndexedPicture draw_cga_graphics(const Card& c) {
    bool two_colour = c.mode_control() & MC_640_DOTS;
    unsigned bytes = c.crtc(0x01) * 2u;
    unsigned width = bytes * (two_colour ? 8 : 4),
             height = c.crtc(0x06) * ((c.crtc(0x09) & 0x1F) + 1u);
    uint8_t select = c.colour_select();
    std::array<Rgb, 4> colours = {CGA_COLOURS[select & CS_COLOUR]};
    if (two_colour) {
        colours[0] = CGA_COLOURS[0];
        colours[1] = CGA_COLOURS[select & CS_COLOUR];
    } else {
        static constexpr uint8_t PALETTES[3][3] = {{2, 4, 6}, {3, 5, 7}, {3, 4, 7}};
        const uint8_t* p = PALETTES[(c.mode_control() & MC_BLACK_WHITE) ? 2
                                    : (select & CS_PALETTE_1)           ? 1
                                                                        : 0];
        for (int i = 0; i < 3; ++i)
            colours[i + 1] = CGA_COLOURS[p[i] | ((select & CS_BRIGHT) ? 8 : 0)];
    }
    Canvas canvas(width, height);
    auto index = canvas.indices_of(colours);
    unsigned per_byte = two_colour ? 8 : 4, bits = two_colour ? 1 : 2;
    unsigned byte_of_x = two_colour ? 3 : 2;  // x / per_byte as a shift
    uint32_t start = crtc_start(c) * 2u;
    std::vector<uint8_t> row(bytes);
    for (unsigned y = 0; y < height; ++y) {
        uint8_t* p = canvas.row(y);
        c.video_ram_bytes(start + (y & 1) * CGA_BANK + (y >> 1) * bytes, bytes, row.data());
        for (unsigned x = 0; x < width; ++x) {
            uint8_t byte = row[x >> byte_of_x];
            unsigned shift = 8 - bits * ((x & (per_byte - 1)) + 1);
            p[x] = index[(byte >> shift) & (two_colour ? 1 : 3)];
        }
    }
    return canvas.take();
}

// Hercules graphics: four 8 KB banks, one for each scan line of a row; page 1
// 32 KB in.
IndexedPicture draw_hercules_graphics(const Card& c) {
    unsigned bytes = c.crtc(0x01) * 2u;
    unsigned banks = (c.crtc(0x09) & 0x1F) + 1u;
    unsigned width = bytes * 8, height = c.crtc(0x06) * banks;
    uint32_t page = (c.mode_control() & MC_HERCULES_PAGE_1) ? 0x8000 : 0;
    uint32_t start = page + crtc_start(c) * 2u;
    Canvas canvas(width, height);
    uint8_t off = canvas.index_of(MONO_OFF), lit = canvas.index_of(MONO_NORMAL);
    std::vector<uint8_t> row(bytes);
    for (unsigned y = 0; y < height; ++y) {
        uint8_t* p = canvas.row(y);
        c.video_ram_bytes(start + (y % banks) * CGA_BANK + (y / banks) * bytes, bytes, row.data());
        for (unsigned b = 0; b < bytes; ++b, p += 8)
            put_dots(p, row[b], lit * EVERY_BYTE, off * EVERY_BYTE);
    }
    return canvas.take();
}

// A plane byte's eight dots one to a byte, leftmost in the lowest: bit
// 7 - k of the byte as bit 0 of byte k.
constexpr std::array<uint64_t, 256> BIT_SPREAD = [] {
    std::array<uint64_t, 256> spread{};
    for (unsigned bits = 0; bits < 256; ++bits)
        for (unsigned k = 0; k < 8; ++k) spread[bits] |= uint64_t((bits >> (7 - k)) & 1) << (8 * k);
    return spread;
}();

// EGA/VGA graphics, the memory layout read from the registers: 256 colours
// (attribute mode bit 6, chained planes), CGA 4-colour (graphics mode bit 5,
// odd/even planes), CGA-banked 1-bit (CRTC mode bit 0 clear), or planar.
IndexedPicture draw_planar_graphics(const Card& c) {
    uint16_t lines = planar_lines(c);
    unsigned width = (c.crtc(0x01) + 1u) * 8;
    unsigned start = crtc_start(c);
    unsigned pitch = c.crtc(0x13) * 2u;  // bytes a line in a plane
    bool chained = c.attribute(ATTR_MODE) & ATTR_256_COLOURS;
    bool cga4 = c.graphics(0x05) & 0x20;
    bool cga_banks = !(c.crtc(0x17) & 0x01);
    Canvas canvas(width, lines);
    if (chained) {
        std::array<Rgb, 256> dac;
        for (unsigned i = 0; i < 256; ++i) {
            Rgb d = c.dac(uint8_t(i & c.pel_mask()));
            dac[i] = {dac_level(d.r), dac_level(d.g), dac_level(d.b)};
        }
        auto index = canvas.indices_of(dac);
        for (unsigned y = 0; y < lines; ++y) {
            uint8_t* p = canvas.row(y);
            for (unsigned x = 0; x < width; ++x) {
                uint16_t a = uint16_t(start * 4 + y * pitch * 4 + x);
                p[x] = index[c.plane(a & 3, uint16_t(a & ~3u))];
            }
        }
        return canvas.take();
    }
    std::array<Rgb, 16> colours;
    for (uint8_t i = 0; i < 16; ++i) colours[i] = planar_colour(c, i, lines);
    auto index = canvas.indices_of(colours);
    // Sixteen colours all different take the indices 0-15 in order: a
    // pixel's colour number is then its index, on a little-endian host
    // eight at once. Else two at once, through the indices of each pair of
    // numbers (the first pixel's in the low half), as two bytes in memory
    // order.
    constexpr bool little = std::endian::native == std::endian::little;
    bool numbers_are_indices = little;
    for (uint8_t i = 0; i < 16; ++i) numbers_are_indices &= index[i] == i;
    std::array<uint16_t, 256> pair_indices{};
    for (unsigned a = 0; a < 16; ++a)
        for (unsigned b = 0; b < 16; ++b) pair_indices[a | b << 4] = uint16_t(index[a] | index[b] << 8);
    std::array<std::vector<uint8_t>, 4> planes;  // a line's bytes of each plane
    for (std::vector<uint8_t>& bytes : planes) bytes.resize(width / 4 + 2);
    for (unsigned y = 0; y < lines; ++y) {
        uint8_t* p = canvas.row(y);
        if (cga4) {
            // The CGA's bytes of four pixels: even addresses in plane 0, odd
            // in 1, each at its even address; both planes read from the even
            // address at or before the line's first byte.
            unsigned bytes = width / 4;
            auto first = uint16_t(start * 2 + (y & 1) * CGA_BANK + (y >> 1) * bytes);
            auto from = uint16_t(first & ~1u);
            for (int q = 0; q < 2; ++q) c.plane_bytes(q, from, bytes + 2, planes[q].data());
            for (unsigned b = 0; b < bytes; ++b) {
                unsigned host = (first & 1u) + b;  // from `from` on
                uint8_t byte = planes[host & 1][host & ~1u];
                for (unsigned k = 0; k < 4; ++k) p[4 * b + k] = index[(byte >> (6 - 2 * k)) & 3];
            }
            continue;
        }
        // Eight pixels a byte, a bit in each plane.
        unsigned line = cga_banks ? (y & 1) * CGA_BANK + (y >> 1) * (width / 8) : y * pitch;
        for (int q = 0; q < 4; ++q)
            c.plane_bytes(q, uint16_t(start + line), width / 8, planes[q].data());
        for (unsigned x = 0; x < width; x += 8) {
            // Pixel k's colour number in byte k of `values`: plane q's bit for it as bit q.
            uint64_t values = 0;
            for (int q = 0; q < 4; ++q) values |= BIT_SPREAD[planes[q][x / 8]] << q;
            if (numbers_are_indices) {
                std::memcpy(p + x, &values, 8);
            } else if constexpr (little) {
                // Byte 2j of `pairs`: pixel 2j's number, pixel 2j + 1's above it.
                uint64_t pairs = values | values >> 4;
                for (unsigned j = 0; j < 4; ++j) {
                    uint16_t two = pair_indices[uint8_t(pairs >> (16 * j))];
                    std::memcpy(p + x + 2 * j, &two, 2);
                }
            } else {
                for (unsigned k = 0; k < 8; ++k) p[x + k] = index[uint8_t(values >> (8 * k))];
            }
        }
    }
    return canvas.take();
}

// Nearest pixel, to the width or height that makes the frame 4:3.
IndexedPicture to_four_by_three(IndexedPicture p) {
    if (p.width == 0 || p.height == 0) return p;
    unsigned width = p.width, height = p.height;
    if (width * 3 > height * 4)
        height = (width * 3 + 2) / 4;
    else
        width = (height * 4 + 1) / 3;
    if (width == p.width && height == p.height) return p;
    IndexedPicture out{width, height, std::vector<uint8_t>(size_t(width) * height), p.colours};
    for (unsigned y = 0; y < height; ++y) {
        const uint8_t* from = &p.pixels[size_t(uint64_t(y) * p.height / height) * p.width];
        uint8_t* to = &out.pixels[size_t(y) * width];
        for (unsigned x = 0; x < width; ++x) to[x] = from[uint64_t(x) * p.width / width];
    }
    return out;
}

}  // namespace

Picture IndexedPicture::rgb() const {
    Picture p{width, height, std::vector<uint8_t>(pixels.size() * 3)};
    uint8_t* out = p.rgb.data();
    for (uint8_t i : pixels) {
        const Rgb& k = colours[i];
        *out++ = k.r, *out++ = k.g, *out++ = k.b;
    }
    return p;
}

IndexedPicture draw_display_indexed(const VideoCard& video, const DrawOptions& options) {
    const Card& c = card_of(video);
    IndexedPicture picture;
    if (in_text(c))
        picture = draw_text(c, options.dots);
    else if (is_planar(c))
        picture = draw_planar_graphics(c);
    else if (c.adapter() == Adapter::hercules)
        picture = draw_hercules_graphics(c);
    else
        picture = draw_cga_graphics(c);
    if (!c.display_on()) {
        picture.pixels.assign(picture.pixels.size(), 0);
        picture.colours = {MONO_OFF};
    }
    // Returned as drawn: a conditional expression here would copy the picture.
    if (options.aspect) return to_four_by_three(std::move(picture));
    return picture;
}

Picture draw_display(const VideoCard& video, const DrawOptions& options) {
    return draw_display_indexed(video, options).rgb();
}

ShownText shown_text(const VideoCard& video) {
    const Card& c = card_of(video);
    ShownText text;
    if (!in_text(c)) return text;
    TextLayout t = text_layout(c);
    text.columns = t.columns;
    text.rows = t.rows;
    for (unsigned row = 0; row < t.rows; ++row)
        for (unsigned col = 0; col < t.columns; ++col)
            text.cells.push_back(shown_cell(c, t, row, col));
    return text;
}

}  // namespace sim
