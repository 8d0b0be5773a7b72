// The monitor's picture of screens the viewer put up on each adapter model,
// checked against the card's state (text snapshot, font plane or ROM font,
// palette registers, DAC, colour select, video memory) pixel by pixel, not
// against a stored picture.
#include "sim/video/monitor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>

#include "sim/video/bios_card.h"
#include "video_run_support.h"

namespace {

using namespace video_test;
using screenfile::mono_text_screen;
using screenfile::text_screen;

// The index is a four-bit RGBI value: bit 0 blue, bit 1 green, bit 2 red, each worth 170, and bit
// 3 adds 85 to all three. Entry 6 breaks the pattern with its green halved, so it is brown and not
// dark yellow.
constexpr Rgb CGA16[16] = {
    {0, 0, 0},     {0, 0, 170},     {0, 170, 0},    {0, 170, 170},   {170, 0, 0},   {170, 0, 170},
    {170, 85, 0},  {170, 170, 170}, {85, 85, 85},   {85, 85, 255},   {85, 255, 85}, {85, 255, 255},
    {255, 85, 85}, {255, 85, 255},  {255, 255, 85}, {255, 255, 255},
};
constexpr Rgb OFF{0, 0, 0}, NORMAL{170, 170, 170}, BRIGHT{255, 255, 255};

// True for the adapters whose colours go through palette registers and whose glyphs come from the
// font plane. The others take fixed colours and the ROM font.
bool planar(const Card& c) {
    return c.adapter() == Adapter::ega || c.adapter() == Adapter::vga;
}
bool mono(const Card& c) {
    return c.adapter() == Adapter::mda || c.adapter() == Adapter::hercules;
}

// Besides failure messages, the graphics test uses this string as a set key: different colours
// give different strings.
std::string show(const Rgb& c) {
    return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
}

// The colour of a palette value (a text nibble or a graphics pixel) on an
// EGA or VGA: palette register, then DAC (VGA) or the rgbRGB lines (EGA,
// 350 lines) or RGBI lines (EGA, 200 lines).
Rgb palette_colour(const Card& c, uint8_t value, bool lines_200) {
    // Register 12h is the colour plane enable mask and applies before the palette lookup. With 07h
    // in it, value 9 uses palette register 1, so a bit that picks the font need not also brighten
    // the colour.
    uint8_t p = c.attribute(uint8_t(value & c.attribute(0x12) & 0x0F));
    if (c.adapter() == Adapter::vga) {
        Rgb d = c.dac(p);
        return {dac_level(d.r), dac_level(d.g), dac_level(d.b)};
    }
    // On 200 lines bit 4 of the palette value is the intensity line, so 14h becomes 4 + 8 = 12,
    // bright red, and bits 3 and 5 have no effect.
    if (lines_200) return CGA16[(p & 7) | (p & 0x10 ? 8 : 0)];
    // Each gun has a strong line worth 170 and a weak one worth 85. For 14h, bit 2 gives red 170
    // and bit 4 gives green 85, which is brown; the same value on 200 lines is bright red.
    auto level = [p](int hi, int lo) { return uint8_t((p >> hi & 1) * 170 + (p >> lo & 1) * 85); };
    return {level(2, 5), level(1, 4), level(0, 3)};
}

// A screen whose cells hold every character and many attributes, bit 7
// (blink) and bit 3 (second font) among them: character row * 80 + column,
// attribute row * 16 + column.
ScreenSpec every_character(ScreenSpec s) {
    for (size_t row = 0; row < s.line_count; ++row)
        for (size_t col = 0; col < s.screen_columns; ++col) {
            size_t at = (row * s.screen_columns + col) * 2;
            // Both bytes wrap at 256. Row 3, column 20 of an 80-column screen is cell 260, so it
            // holds character 04h with attribute 3 * 16 + 20 = 44h. Cell 0 holds 00h/00h, which
            // the text test relies on for its background check.
            s.picture[at] = uint8_t(row * s.screen_columns + col);
            s.picture[at + 1] = uint8_t(row * 16 + col);
        }
    return s;
}

// The machine as the viewer leaves it with /N: the screen on display.
std::unique_ptr<Machine> shown(const CardConfig& card, const ScreenSpec& spec) {
    RunConfig config;
    config.card = card_of_kind(card);
    RunResult r = run(config, screen_file(spec), " /N");
    // A failed run is reported here but does not stop the caller, so callers assert that the
    // returned pointer is set before they use it. The caller owns the machine.
    EXPECT_TRUE(r.ended_normally && r.exit_code == 0) << r.summary();
    return std::move(r.machine);
}

// Every text pixel: the cell's foreground where the glyph (font plane block
// by the character-map select and attribute bit 3, or the ROM font) has a
// dot, its background elsewhere; the 9th dot repeats the 8th for C0h-DFh
// when line graphics is on; blink shows the visible phase; monochrome
// attributes 01h/09h underline on the CRTC's underline line.
void expect_text_picture(Machine& m, const Picture& p, unsigned dots, const std::string& what) {
    const Card& c = card_of(m.card());
    TextSnapshot s = c.text_snapshot();
    // BIOS data byte 85h is the character height in scan lines. It sets the expected picture
    // height, the glyph lines to compare and, on the CGA and monochrome cards, which ROM font is
    // read.
    unsigned h = m.memory.bda8(0x85);
    ASSERT_EQ(p.width, s.columns * dots) << what;
    ASSERT_EQ(p.height, s.rows * h) << what;
    // EGA and VGA keep the blink enable in bit 3 of attribute register 10h, the older cards in bit
    // 5 of the mode control port. It decides whether attribute bit 7 belongs to the background
    // colour.
    bool blink = planar(c) ? c.attribute(0x10) & 0x08 : c.mode_control() & 0x20;
    bool line_graphics = planar(c) ? c.attribute(0x10) & 0x04 : mono(c);
    // Monochrome cards are expected to underline on the last line of the cell. The CRTC value
    // counts only on EGA and VGA, because the CGA never sets the underline flag below.
    unsigned underline_line = mono(c) ? h - 1 : c.crtc(0x14) & 0x1F;
    uint8_t map = c.sequencer(3);
    for (unsigned row = 0; row < s.rows; ++row)
        for (unsigned col = 0; col < s.columns; ++col) {
            uint8_t ch = s.chars[row * s.columns + col], a = s.attrs[row * s.columns + col];
            Rgb fg, bg;
            bool underline;
            if (mono(c)) {
                // The mask leaves out blink and intensity, so 70h, 78h, F0h and F8h all count as
                // reverse video. Reverse takes precedence over intensity: 78h is still black on
                // normal.
                bool reverse = (a & 0x77) == 0x70;
                fg = reverse || (a & 7) == 0 ? OFF : (a & 8) ? BRIGHT : NORMAL;
                // Only reverse cells have a lit background, and F0h is bright only when blink is
                // off; with blink on, bit 7 leaves the background normal.
                bg = reverse ? (!blink && (a & 0x80) ? BRIGHT : NORMAL) : OFF;
                underline = (a & 7) == 1;
            } else {
                // With blink on, C1h has background 4; with blink off, bit 7 counts and the
                // background is 12.
                uint8_t back = blink ? (a >> 4) & 7 : a >> 4;
                fg = planar(c) ? palette_colour(c, a & 15, false) : CGA16[a & 15];
                bg = planar(c) ? palette_colour(c, back, false) : CGA16[back];
                underline = planar(c) && (a & 0x77) == 0x01;  // the CGA has no underline
            }
            // Attribute bit 3 picks one of two block numbers, each with its high bit stored apart
            // from its low two: bits 2, 3 and 5 when set, bits 0, 1 and 4 when clear. A select of
            // 24h gives block 5 for bit 3 set and block 0 for bit 3 clear.
            int block =
                (a & 8) ? (map >> 2 & 3) | (map >> 5 & 1) << 2 : (map & 3) | (map >> 4 & 1) << 2;
            // The EGA has four font blocks, so the third bit of the number is dropped.
            if (c.adapter() == Adapter::ega) block &= 3;
            for (unsigned line = 0; line < h; ++line) {
                uint8_t g = planar(c) ? c.font_byte(block, ch, int(line))
                                      : rom_glyph(uint8_t(h), ch, uint8_t(line));
                bool under = underline && line == underline_line;
                for (unsigned x = 0; x < dots; ++x) {
                    // Bit 7 of the glyph byte is the leftmost dot. The ninth dot exists only when
                    // nine dots are drawn and is background for characters outside the
                    // line-drawing range, though an underline still runs across it.
                    bool dot = x < 8 ? (g >> (7 - x)) & 1
                                     : line_graphics && ch >= 0xC0 && ch <= 0xDF && (g & 1);
                    Rgb want = dot || under ? fg : bg;
                    Rgb got = p.pixel(col * dots + x, row * h + line);
                    if (got != want) {
                        ADD_FAILURE() << what << ": cell " << row << "," << col << " (" << int(ch)
                                      << "/" << int(a) << ") line " << line << " dot " << x << ": "
                                      << show(got) << ", want " << show(want);
                        // One wrong font or palette entry would spoil thousands of dots, so the
                        // first mismatch ends the comparison.
                        return;
                    }
                }
            }
        }
}

ScreenSpec columns_40(ScreenSpec s) {
    // Only the mode number changes; the spec passed in must already be 40 columns wide.
    s.screen_mode = 1;
    return s;
}

// The indexed picture a PNG is written from: each colour once, every pixel
// one of them, and few enough for two pixels a byte.
void expect_indexed(const VideoCard& card, const DrawOptions& options, const std::string& name) {
    IndexedPicture p = draw_display_indexed(card, options);
    ASSERT_FALSE(p.colours.empty()) << name;
    // Two pixels a byte leave four bits for each index, hence the limit of 16.
    ASSERT_LE(p.colours.size(), 16u) << name;
    for (size_t i = 0; i < p.colours.size(); ++i)
        for (size_t j = i + 1; j < p.colours.size(); ++j)
            EXPECT_FALSE(p.colours[i] == p.colours[j]) << name << ": colours " << i << " and " << j;
    ASSERT_EQ(p.pixels.size(), size_t(p.width) * p.height) << name;
    // Checking the largest index is enough to prove that every pixel names an existing colour.
    EXPECT_LT(*std::max_element(p.pixels.begin(), p.pixels.end()), p.colours.size()) << name;
}

CardConfig on(Adapter a, bool vesa = false) {
    return {.adapter = a, .vesa = vesa};
}

// Each case puts its screen up, optionally changes the card afterwards, and then compares three
// views of that same card: the full picture, the indexed picture and the terminal text.
TEST(Monitor, TextScreensOnEveryAdapterShowTheirFontPaletteAndCells) {
    auto blink_off = [](Machine& m) {
        Regs r{};
        r.ax = 0x1003;  // attribute bit 7: bright background
        r.bl = 0;
        m.card().video_bios(r);
    };
    auto cga_blink_off = [](Machine& m) {
        // The other mode bits are read back and kept, so only blink changes and the screen stays
        // on display.
        m.card().write_port(0x3D8, uint8_t(card_of(m.card()).mode_control() & ~0x20));
    };
    struct Case {
        const char* name;
        CardConfig card;
        ScreenSpec spec;
        // Zero asks for the adapter's own cell width, which the cases expect to be 9 on VGA and
        // monochrome text at 80 columns, and 8 on EGA, CGA and 40-column screens.
        unsigned dots_asked, dots;
        std::function<void(Machine&)> after = nullptr;
    } cases[] = {
        {"VGA", on(Adapter::vga), every_character(text_screen(80, 25)), 0, 9},
        {"VGA at 8 dots", on(Adapter::vga), every_character(text_screen(80, 25)), 8, 8},
        {"VGA with VESA, 50 rows", on(Adapter::vga, true),
         every_character(text_screen(80, 50).with_font(8)), 0, 9},
        {"VGA, bright backgrounds", on(Adapter::vga), every_character(text_screen(80, 25)), 0, 9,
         blink_off},
        {"VGA, two fonts", on(Adapter::vga),
         every_character(text_screen(80, 25).with_two_fonts(16)), 0, 9},
        {"VGA mode 7", on(Adapter::vga), every_character(mono_text_screen(80, 25)), 0, 9},
        {"EGA", on(Adapter::ega), every_character(text_screen(80, 25)), 0, 8},
        {"EGA at 9 dots", on(Adapter::ega), every_character(text_screen(80, 25)), 9, 9},
        {"EGA, two fonts", on(Adapter::ega),
         every_character(text_screen(80, 25).with_two_fonts(14)), 0, 8},
        {"CGA", on(Adapter::cga), every_character(text_screen(80, 25)), 0, 8},
        {"CGA 40 columns", on(Adapter::cga), every_character(columns_40(text_screen(40, 25))), 0,
         8},
        {"VGA 40 columns", on(Adapter::vga), every_character(columns_40(text_screen(40, 25))), 0,
         8},
        {"CGA, bright backgrounds", on(Adapter::cga), every_character(text_screen(80, 25)), 0, 8,
         cga_blink_off},
        {"MDA", on(Adapter::mda), every_character(mono_text_screen(80, 25)), 0, 9},
        {"Hercules", on(Adapter::hercules), every_character(mono_text_screen(80, 25)), 0, 9},
    };
    for (const Case& k : cases) {
        std::unique_ptr<Machine> m = shown(k.card, k.spec);
        ASSERT_TRUE(m) << k.name;
        if (k.after) k.after(*m);
        expect_text_picture(*m, draw_display(m->card(), {.dots = k.dots_asked}), k.dots, k.name);
        expect_indexed(m->card(), {.dots = k.dots_asked}, k.name);
        // The cell colours the terminal view prints are the picture's.
        ShownText text = shown_text(m->card());
        Picture p = draw_display(m->card(), {.dots = k.dots_asked});
        unsigned h = m->memory.bda8(0x85);
        ASSERT_EQ(text.cells.size(), size_t(text.columns) * text.rows) << k.name;
        // The count check above must pass first, since it guards this access. Character 00h has no
        // dots, so the top left pixel shows the background of cell 0.
        const ShownCell& blank_row = text.cells[0];  // character 00h: background only
        EXPECT_EQ(blank_row.bg, p.pixel(0, 0)) << k.name;
        EXPECT_EQ(text.rows * h, p.height) << k.name;
    }
}

// Graphics: each pixel's value from video memory as the host sees it, in
// the colour the colour select (CGA) or palette registers and DAC give.
TEST(Monitor, GraphicsScreensShowVideoMemoryInTheirColours) {
    // In the colour select value the low four bits are the background, 10h brightens the other
    // three colours and 20h picks palette 1. So 31h means blue, bright cyan, bright magenta and
    // white on a CGA.
    auto cga4 = [](uint8_t colour_select) {
        ScreenSpec s = screenfile::two_bank_screen(200, 80, 0, true);
        s.screen_mode = 4;
        s.colour_select = colour_select;
        return s;
    };
    struct Case {
        const char* name;
        CardConfig card;
        ScreenSpec spec;
        unsigned width, height;
    } cases[] = {
        {"CGA mode 4, palette 0", on(Adapter::cga), cga4(0x00), 320, 200},
        {"CGA mode 4, palette 1 bright on blue", on(Adapter::cga), cga4(0x31), 320, 200},
        {"CGA mode 6", on(Adapter::cga), screenfile::two_bank_screen(200, 80, 0, true), 640, 200},
        {"EGA mode 4", on(Adapter::ega), cga4(0x31), 320, 200},
        {"VGA mode 4", on(Adapter::vga), cga4(0x00), 320, 200},
        {"VGA mode 6", on(Adapter::vga), screenfile::two_bank_screen(200, 80, 0, true), 640, 200},
        {"Hercules page 0", on(Adapter::hercules), screenfile::four_bank_screen(348, 90, 0, true),
         720, 348},
    };
    for (const Case& k : cases) {
        std::unique_ptr<Machine> m = shown(k.card, k.spec);
        ASSERT_TRUE(m) << k.name;
        Card& c = card_of(m->card());
        Picture p = draw_display(c);
        expect_indexed(c, {}, k.name);
        ASSERT_EQ(p.width, k.width) << k.name;
        ASSERT_EQ(p.height, k.height) << k.name;
        bool hercules = c.adapter() == Adapter::hercules;
        bool two_colour = k.width == 640;
        uint8_t select = c.colour_select();
        std::set<std::string> seen;
        for (unsigned y = 0; y < p.height; ++y)
            for (unsigned x = 0; x < p.width; ++x) {
                // Lines are interleaved over four banks of 2000h bytes on the Hercules and two on
                // the others. Hercules pixel 17,5 lies in bank 1, second line, third byte: B0000h
                // + 2000h + 90 + 2 = B205Ch. In mode 4 pixel 9,3 lies at B8000h + 2000h + 80 + 2 =
                // BA052h.
                uint32_t at = hercules
                                  ? 0xB0000 + (y & 3) * 0x2000 + (y >> 2) * 90 + x / 8
                                  : 0xB8000 + (y & 1) * 0x2000 + (y >> 1) * 80 + x * 80 / p.width;
                uint8_t byte = c.read_memory(at);
                // The leftmost pixel sits in the highest bits. In mode 4, x = 9 is the second
                // pixel of its byte, so the shift is 4 and bits 5 and 4 are its value.
                unsigned v = hercules || two_colour ? (byte >> (7 - x % 8)) & 1
                                                    : (byte >> (6 - 2 * (x % 4))) & 3;
                Rgb want;
                if (hercules) {
                    want = v ? NORMAL : OFF;
                } else if (planar(c)) {
                    // The pixel value goes through the palette registers here and the colour
                    // select is not consulted. The 200-line flag matters to the EGA only; a VGA
                    // goes through its DAC either way.
                    want = palette_colour(c, uint8_t(v), true);
                } else if (two_colour) {
                    // In mode 6 the low four bits of the colour select are the foreground, and the
                    // background is black.
                    want = v ? CGA16[select & 15] : OFF;
                } else {
                    static constexpr uint8_t PALETTE[2][3] = {{2, 4, 6}, {3, 5, 7}};
                    // Value 0 has no palette entry and takes the background, which also keeps v -
                    // 1 in range. With 31h, value 2 is entry 5, plus 8 for bright: 13, bright
                    // magenta.
                    want = v ? CGA16[PALETTE[select >> 5 & 1][v - 1] | (select & 0x10 ? 8 : 0)]
                             : CGA16[select & 15];
                }
                seen.insert(show(want));
                ASSERT_EQ(p.pixel(x, y), want) << k.name << ": " << x << "," << y << " value " << v;
            }
        // Every pixel value must have occurred, and in a colour of its own. Without this, a blank
        // screen would match blank memory and pass.
        EXPECT_EQ(seen.size(), hercules || two_colour ? 2u : 4u) << k.name;
    }
}

// The width stays as it is and the height becomes three quarters of it: 720 gives 540 and 640
// gives 480.
TEST(Monitor, AspectStretchesToFourByThree) {
    struct Case {
        Adapter adapter;
        ScreenSpec spec;
        unsigned width, height;
    } cases[] = {
        {Adapter::vga, every_character(text_screen(80, 25)), 720, 540},  // 1.35 vertically
        {Adapter::mda, every_character(mono_text_screen(80, 25)), 720, 540},
        {Adapter::cga, screenfile::two_bank_screen(200, 80, 0, true), 640, 480},
    };
    for (const Case& k : cases) {
        std::unique_ptr<Machine> m = shown(on(k.adapter), k.spec);
        ASSERT_TRUE(m);
        Picture plain = draw_display(m->card());
        Picture stretched = draw_display(m->card(), {.aspect = true});
        expect_indexed(m->card(), {.aspect = true}, "stretched");
        ASSERT_EQ(stretched.width, k.width);
        ASSERT_EQ(stretched.height, k.height);
        for (unsigned y = 0; y < stretched.height; y += 7)
            for (unsigned x = 0; x < stretched.width; x += 3)
                ASSERT_EQ(stretched.pixel(x, y), plain.pixel(x * plain.width / stretched.width,
                                                             y * plain.height / stretched.height))
                    << x << "," << y;
    }
}

}  // namespace
