#include "sim/video/monitor.h"

#include <array>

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
};

TextLayout text_layout(const Card& c) {
    TextLayout t;
    if (is_planar(c)) {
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
        bool mono = is_mono_6845(c);
        t.dots = mono ? 9 : 8;
        t.line_graphics = mono;  // the MDA always repeats the line-drawing column
        t.blink = c.mode_control() & MC_BLINK;
        // The MDA underlines on the cell's last scan line.
        if (mono) t.underline_line = c.crtc(0x09) & 0x1F;
        for (uint8_t i = 0; i < 16; ++i) t.colours[i] = CGA_COLOURS[i];
    }
    t.rows = t.cell_lines ? uint16_t((t.lines + t.cell_lines - 1) / t.cell_lines) : 0;
    return t;
}

ShownCell shown_cell(const Card& c, const TextLayout& t, unsigned row, unsigned col) {
    ShownCell s;
    if (is_planar(c)) {
        unsigned pitch = c.crtc(0x13) * 2u;
        uint16_t off = uint16_t((crtc_start(c) + row * pitch + col) * 2);
        s.ch = c.plane(0, off);
        s.attr = c.plane(1, off);
    } else {
        uint32_t off = (crtc_start(c) + row * t.columns + col) * 2u;
        s.ch = c.video_ram(off);
        s.attr = c.video_ram(off + 1);
    }
    uint8_t a = s.attr;
    bool underline_attr = (a & 0x77) == 0x01;
    if (is_mono_6845(c)) {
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

// One scan line of a character: the font plane's block the character-map
// select gives for attribute bit 3 (EGA/VGA), the character ROM otherwise.
uint8_t glyph_line(const Card& c, const TextLayout& t, uint8_t ch, uint8_t attr, unsigned line) {
    if (!is_planar(c)) return rom_glyph(uint8_t(t.cell_lines), ch, uint8_t(line));
    uint8_t s = c.sequencer(0x03);
    uint8_t block =
        (attr & 0x08) ? uint8_t((s >> 2 & 3) | (s >> 3 & 4)) : uint8_t((s & 3) | (s >> 2 & 4));
    if (c.adapter() == Adapter::ega) block &= 3;
    return line < 32 ? c.font_byte(block, ch, int(line)) : 0;
}

class Canvas {
public:
    Canvas(unsigned width, unsigned height) {
        picture_.width = width;
        picture_.height = height;
        picture_.rgb.assign(size_t(width) * height * 3, 0);
    }
    void put(unsigned x, unsigned y, const Rgb& c) {
        uint8_t* p = &picture_.rgb[(size_t(y) * picture_.width + x) * 3];
        p[0] = c.r, p[1] = c.g, p[2] = c.b;
    }
    uint8_t* at(unsigned x, unsigned y) { return &picture_.rgb[(size_t(y) * picture_.width + x) * 3]; }
    Picture take() { return std::move(picture_); }

private:
    Picture picture_;
};

Picture draw_text(const Card& c, unsigned dots) {
    TextLayout t = text_layout(c);
    if (dots != 8 && dots != 9) dots = t.dots;
    Canvas canvas(t.columns * dots, t.lines);
    for (unsigned row = 0; row < t.rows; ++row)
        for (unsigned col = 0; col < t.columns; ++col) {
            ShownCell s = shown_cell(c, t, row, col);
            bool repeats = t.line_graphics && s.ch >= 0xC0 && s.ch <= 0xDF;
            for (unsigned line = 0; line < t.cell_lines && row * t.cell_lines + line < t.lines;
                 ++line) {
                bool under = s.underline && line == t.underline_line;
                uint8_t bits = under ? 0xFF : glyph_line(c, t, s.ch, s.attr, line);
                uint8_t* p = canvas.at(col * dots, row * t.cell_lines + line);
                for (unsigned x = 0; x < dots; ++x, p += 3) {
                    bool on = x < 8 ? (bits >> (7 - x)) & 1 : (under || (repeats && (bits & 1)));
                    const Rgb& k = on ? s.fg : s.bg;
                    p[0] = k.r, p[1] = k.g, p[2] = k.b;
                }
            }
        }
    return canvas.take();
}

// ---- Graphics --------------------------------------------------------------

// CGA modes 4-6 on the CGA itself: even lines in the first 8 KB, odd lines
// in the second.
Picture draw_cga_graphics(const Card& c) {
    bool two_colour = c.mode_control() & MC_640_DOTS;
    unsigned bytes = c.crtc(0x01) * 2u;
    unsigned width = bytes * (two_colour ? 8 : 4),
             height = c.crtc(0x06) * ((c.crtc(0x09) & 0x1F) + 1u);
    uint8_t select = c.colour_select();
    Rgb colours[4] = {CGA_COLOURS[select & CS_COLOUR]};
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
    uint32_t start = crtc_start(c) * 2u;
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x) {
            uint8_t byte =
                c.video_ram(start + (y & 1) * CGA_BANK + (y >> 1) * bytes + x * bytes / width);
            unsigned value =
                two_colour ? (byte >> (7 - x % 8)) & 1 : (byte >> (6 - 2 * (x % 4))) & 3;
            canvas.put(x, y, colours[value]);
        }
    return canvas.take();
}

// Hercules graphics: four 8 KB banks, one for each scan line of a row; page 1
// 32 KB in.
Picture draw_hercules_graphics(const Card& c) {
    unsigned bytes = c.crtc(0x01) * 2u;
    unsigned banks = (c.crtc(0x09) & 0x1F) + 1u;
    unsigned width = bytes * 8, height = c.crtc(0x06) * banks;
    uint32_t page = (c.mode_control() & MC_HERCULES_PAGE_1) ? 0x8000 : 0;
    uint32_t start = page + crtc_start(c) * 2u;
    Canvas canvas(width, height);
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x) {
            uint8_t byte =
                c.video_ram(start + (y % banks) * CGA_BANK + (y / banks) * bytes + x / 8);
            canvas.put(x, y, (byte >> (7 - x % 8)) & 1 ? MONO_NORMAL : MONO_OFF);
        }
    return canvas.take();
}

// EGA/VGA graphics, the memory layout read from the registers: 256 colours
// (attribute mode bit 6, chained planes), CGA 4-colour (graphics mode bit 5,
// odd/even planes), CGA-banked 1-bit (CRTC mode bit 0 clear), or planar.
Picture draw_planar_graphics(const Card& c) {
    uint16_t lines = planar_lines(c);
    unsigned width = (c.crtc(0x01) + 1u) * 8;
    unsigned start = crtc_start(c);
    unsigned pitch = c.crtc(0x13) * 2u;  // bytes a line in a plane
    bool chained = c.attribute(ATTR_MODE) & ATTR_256_COLOURS;
    bool cga4 = c.graphics(0x05) & 0x20;
    bool cga_banks = !(c.crtc(0x17) & 0x01);
    std::array<Rgb, 16> colours;
    for (uint8_t i = 0; i < 16; ++i) colours[i] = planar_colour(c, i, lines);

    Canvas canvas(width, lines);
    for (unsigned y = 0; y < lines; ++y)
        for (unsigned x = 0; x < width; ++x) {
            if (chained) {
                uint16_t a = uint16_t(start * 4 + y * pitch * 4 + x);
                uint8_t value = uint8_t(c.plane(a & 3, uint16_t(a & ~3u)) & c.pel_mask());
                Rgb d = c.dac(value);
                canvas.put(x, y, {dac_level(d.r), dac_level(d.g), dac_level(d.b)});
                continue;
            }
            uint8_t value = 0;
            if (cga4) {  // the CGA's bytes: even addresses in plane 0, odd in plane 1
                uint16_t host =
                    uint16_t(start * 2 + (y & 1) * CGA_BANK + (y >> 1) * (width / 4) + x / 4);
                uint8_t byte = c.plane(host & 1, uint16_t(host & ~1u));
                value = (byte >> (6 - 2 * (x % 4))) & 3;
            } else {
                uint16_t off =
                    cga_banks
                        ? uint16_t(start + (y & 1) * CGA_BANK + (y >> 1) * (width / 8) + x / 8)
                        : uint16_t(start + y * pitch + x / 8);
                for (int p = 0; p < 4; ++p)
                    value |= uint8_t(((c.plane(p, off) >> (7 - x % 8)) & 1) << p);
            }
            canvas.put(x, y, colours[value]);
        }
    return canvas.take();
}

// Nearest pixel, to the width or height that makes the frame 4:3.
Picture to_four_by_three(const Picture& p) {
    if (p.width == 0 || p.height == 0) return p;
    unsigned width = p.width, height = p.height;
    if (width * 3 > height * 4)
        height = (width * 3 + 2) / 4;
    else
        width = (height * 4 + 1) / 3;
    if (width == p.width && height == p.height) return p;
    Canvas canvas(width, height);
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x)
            canvas.put(x, y,
                       p.pixel(unsigned(uint64_t(x) * p.width / width),
                               unsigned(uint64_t(y) * p.height / height)));
    return canvas.take();
}

}  // namespace

Picture draw_display(const VideoCard& video, const DrawOptions& options) {
    const Card& c = card_of(video);
    Picture picture;
    if (in_text(c))
        picture = draw_text(c, options.dots);
    else if (is_planar(c))
        picture = draw_planar_graphics(c);
    else if (c.adapter() == Adapter::hercules)
        picture = draw_hercules_graphics(c);
    else
        picture = draw_cga_graphics(c);
    if (!c.display_on()) picture.rgb.assign(picture.rgb.size(), 0);
    return options.aspect ? to_four_by_three(picture) : picture;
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
