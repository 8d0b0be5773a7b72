#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "art_support.h"
#include "lib/art/picture.h"
#include "lib/error.h"

namespace screenfile::art {
namespace {

using test::error_of;

using Rgb8 = std::array<uint8_t, 3>;

// ---- PNG files made by hand: chunks, stored deflate blocks, checksums ----------

void put32(Bytes& b, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(uint8_t(v >> shift));
}

uint32_t crc32(const uint8_t* p, size_t n) {
    uint32_t crc = 0xFFFFFFFF;
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int k = 0; k < 8; ++k) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320 : crc >> 1;
    }
    return ~crc;
}

void chunk(Bytes& png, const char* type, const Bytes& data) {
    put32(png, uint32_t(data.size()));
    size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    put32(png, crc32(&png[start], png.size() - start));
}

// A zlib stream of stored blocks.
Bytes zlib_stored(const Bytes& raw) {
    Bytes z = {0x78, 0x01};
    size_t at = 0;
    do {
        size_t n = std::min<size_t>(raw.size() - at, 65535);
        z.push_back(at + n == raw.size() ? 1 : 0);
        for (uint16_t v : {uint16_t(n), uint16_t(~n)}) {
            z.push_back(uint8_t(v));
            z.push_back(uint8_t(v >> 8));
        }
        z.insert(z.end(), raw.begin() + long(at), raw.begin() + long(at + n));
        at += n;
    } while (at < raw.size());
    uint32_t a = 1, b = 0;
    for (uint8_t v : raw) {
        a = (a + v) % 65521;
        b = (b + a) % 65521;
    }
    put32(z, b << 16 | a);
    return z;
}

// An 8-bit PNG of the given colour type (2 RGB, 6 RGBA) from samples row
// after row; each row gets filter byte 0.
Bytes png_file(uint32_t width, uint32_t height, uint8_t colour_type, const Bytes& samples) {
    Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    Bytes ihdr;
    put32(ihdr, width);
    put32(ihdr, height);
    ihdr.insert(ihdr.end(), {8, colour_type, 0, 0, 0});
    chunk(png, "IHDR", ihdr);
    size_t row = samples.size() / (height ? height : 1);
    Bytes raw;
    for (size_t at = 0; at < samples.size(); at += row) {
        raw.push_back(0);
        raw.insert(raw.end(), samples.begin() + long(at), samples.begin() + long(at + row));
    }
    chunk(png, "IDAT", zlib_stored(raw));
    chunk(png, "IEND", {});
    return png;
}

// ---- Pictures and screens ---------------------------------------------------------

PictureArt picture(unsigned width, unsigned height, std::vector<Rgb8> colours,
                   std::vector<uint8_t> pixels) {
    return {width, height, std::move(pixels), std::move(colours), {}};
}

// A picture of vertical stripes, colour (x + y) mod n, so neighbours differ.
PictureArt stripes(unsigned width, unsigned height, std::vector<Rgb8> colours) {
    std::vector<uint8_t> pixels(size_t(width) * height);
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x)
            pixels[size_t(y) * width + x] = uint8_t((x + y) % colours.size());
    return picture(width, height, std::move(colours), std::move(pixels));
}

// A picture whose every pixel is a different shade.
PictureArt gradient(unsigned width, unsigned height) {
    PictureArt p{width, height, {}, {}, Bytes(size_t(width) * height * 3)};
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x) {
            uint8_t* c = &p.rgb[(size_t(y) * width + x) * 3];
            c[0] = uint8_t(x * 255 / width);
            c[1] = uint8_t(y * 255 / height);
            c[2] = uint8_t((x + y) & 0xFF);
        }
    p.colours.resize(PICTURE_COLOURS_MAX + 1);
    return p;
}

// The pixel value at (x, y) in a two-bank or four-bank video-memory image.
unsigned pixel_value(const ScreenSpec& s, unsigned x, unsigned y) {
    unsigned banks = s.layout_type == 0x11 ? 2 : 4;
    unsigned bits = s.layout_type == 0x11 && s.screen_mode != 6 ? 2 : 1;
    size_t line = (y % banks) * 0x2000 + (y / banks) * s.bytes_per_line;
    unsigned per_byte = 8 / bits;
    uint8_t byte = s.picture.at(line + x / per_byte);
    return (byte >> (8 - bits * (x % per_byte + 1))) & ((1u << bits) - 1);
}

Rgb6 six_bit(Rgb8 c) { return {uint8_t(c[0] >> 2), uint8_t(c[1] >> 2), uint8_t(c[2] >> 2)}; }

Rgb6 dac(const Bytes& palette, unsigned entry) {
    return {palette[17 + 3 * entry], palette[17 + 3 * entry + 1], palette[17 + 3 * entry + 2]};
}

Rgb6 ega(unsigned i) {
    auto level = [i](unsigned strong, unsigned weak) {
        return uint8_t(((i >> strong) & 1) * 42 + ((i >> weak) & 1) * 21);
    };
    return {level(2, 5), level(1, 4), level(0, 3)};
}

// The CGA's 16 colours.
constexpr Rgb8 CGA[16] = {
    {0, 0, 0},       {0, 0, 170},     {0, 170, 0},     {0, 170, 170},
    {170, 0, 0},     {170, 0, 170},   {170, 85, 0},    {170, 170, 170},
    {85, 85, 85},    {85, 85, 255},   {85, 255, 85},   {85, 255, 255},
    {255, 85, 85},   {255, 85, 255},  {255, 255, 85},  {255, 255, 255}};

// Every pixel of the picture shows in its own colour on a VGA that loads the
// screen's palette: the colour-table entry its register names holds it.
void expect_vga_shows(const ScreenSpec& s, const PictureArt& p, const std::string& name) {
    ASSERT_TRUE(s.palette) << name;
    ASSERT_EQ(s.palette->size(), 785u) << name;
    for (unsigned y = 0; y < p.height; ++y)
        for (unsigned x = 0; x < p.width; ++x) {
            unsigned reg = (*s.palette)[pixel_value(s, x, y)];
            Rgb6 want = six_bit(p.colours[p.pixels[size_t(y) * p.width + x]]);
            ASSERT_EQ(dac(*s.palette, reg), want) << name << " at " << x << "," << y;
        }
}

// ---- Reading PNG ------------------------------------------------------------------

TEST(PngRead, IndexesColoursInOrderOfFirstAppearance) {
    Bytes rgb = {9, 9, 9, 200, 0, 0, 9, 9, 9,
                 0, 0, 255, 200, 0, 0, 9, 9, 9};
    PictureArt p = read_png(png_file(3, 2, 2, rgb));
    EXPECT_EQ(p.width, 3u);
    EXPECT_EQ(p.height, 2u);
    EXPECT_EQ(p.colours, (std::vector<Rgb8>{{9, 9, 9}, {200, 0, 0}, {0, 0, 255}}));
    EXPECT_EQ(p.pixels, (std::vector<uint8_t>{0, 1, 0, 2, 1, 0}));
    EXPECT_TRUE(p.rgb.empty());
}

TEST(PngRead, AlphaLaidOverBlack) {
    Bytes rgba = {255, 0, 0, 255,  255, 255, 255, 0,  255, 255, 255, 128,  0, 0, 0, 0};
    PictureArt p = read_png(png_file(4, 1, 6, rgba));
    EXPECT_EQ(p.colours, (std::vector<Rgb8>{{255, 0, 0}, {0, 0, 0}, {128, 128, 128}}));
    EXPECT_EQ(p.pixels, (std::vector<uint8_t>{0, 1, 2, 1}));
}

TEST(PngRead, MoreColoursThanIndexesKeepsTheImage) {
    Bytes rgb;
    for (unsigned i = 0; i < 300; ++i) rgb.insert(rgb.end(), {uint8_t(i), uint8_t(i >> 8), 7});
    PictureArt p = read_png(png_file(300, 1, 2, rgb));
    EXPECT_EQ(p.colours.size(), PICTURE_COLOURS_MAX + 1);
    EXPECT_TRUE(p.pixels.empty());
    EXPECT_EQ(p.rgb, rgb);
}

// n distinct colours, the first ones dark, the last bright.
std::vector<Rgb8> colour_set(unsigned n) {
    std::vector<Rgb8> colours;
    for (unsigned i = 0; i < n; ++i)
        colours.push_back({uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)});
    return colours;
}

TEST(PngRead, WritePngReadsBack) {
    // Up to 16 colours go out two pixels a byte (odd widths end in half a
    // byte), more one a byte; stripes show every colour in the first row.
    struct Case {
        const char* name;
        PictureArt picture;
    } cases[] = {
        {"one pixel", stripes(1, 1, colour_set(1))},
        {"3 colours, odd width", stripes(37, 5, {{1, 2, 3}, {250, 128, 0}, {0, 0, 0}})},
        {"16 colours", stripes(33, 4, colour_set(16))},
        {"17 colours", stripes(33, 4, colour_set(17))},
        {"256 colours", stripes(300, 3, colour_set(256))},
    };
    for (const Case& c : cases) {
        PictureArt back = read_png(write_png(c.picture));
        EXPECT_EQ(back.width, c.picture.width) << c.name;
        EXPECT_EQ(back.height, c.picture.height) << c.name;
        EXPECT_EQ(back.colours, c.picture.colours) << c.name;
        EXPECT_EQ(back.pixels, c.picture.pixels) << c.name;
    }
    PictureArt full = gradient(20, 30);
    EXPECT_EQ(read_png(write_png(full)).rgb, full.rgb);
}

// A picture handed over whole is written inside its own pixel buffer: the
// same bytes as from a copy, for lines of every length the packing meets
// (odd widths, fewer pixels than one eight-pixel step, a screen's width),
// for noise that hardly compresses and so does not fit beside its lines,
// and for the pictures that take the usual way (more than 16 colours, RGB).
TEST(PngRead, WritePngOfAPictureHandedOverGivesTheSameBytes) {
    auto noise = [](unsigned width, unsigned height, unsigned colours) {
        PictureArt p = stripes(width, height, colour_set(colours));
        uint32_t seed = 12345;
        for (uint8_t& v : p.pixels) {
            seed = seed * 1103515245 + 12345;
            v = uint8_t((seed >> 16) % colours);
        }
        return p;
    };
    struct Case {
        const char* name;
        PictureArt picture;
    } cases[] = {
        {"2 x 1", stripes(2, 1, colour_set(2))},
        {"3 x 2", stripes(3, 2, colour_set(3))},
        {"7 x 5", stripes(7, 5, colour_set(16))},
        {"9 x 3", stripes(9, 3, colour_set(16))},
        {"17 x 4", stripes(17, 4, colour_set(5))},
        {"a screen, 640 x 400", stripes(640, 400, colour_set(16))},
        {"9-dot cells, 720 x 400", stripes(720, 400, colour_set(16))},
        {"noise, 33 x 9", noise(33, 9, 16)},
        {"noise, 640 x 200", noise(640, 200, 16)},
        {"one pixel", stripes(1, 1, colour_set(1))},
        {"17 colours", stripes(33, 4, colour_set(17))},
        {"RGB", gradient(20, 30)},
    };
    for (Case& c : cases) {
        Bytes copied = write_png(c.picture);
        EXPECT_EQ(write_png(std::move(c.picture)), copied) << c.name;
    }
}

// A pixel that names no colour is refused wherever it is: among the first
// eight, in the middle, in the last few that do not fill eight; and values
// with the top bit set, past any colour count up to 128. The same whether
// the picture is kept or used up (its pixels then checked as they are packed).
TEST(PngRead, WritePngRefusesAPixelPastItsColours) {
    struct Case {
        unsigned colours;
        size_t at;      // the pixel set, of 21 x 3 = 63
        uint8_t value;  // what it is set to
        bool refused;
    } cases[] = {
        {1, 0, 1, true},      {2, 30, 2, true},     {2, 62, 2, true},     {16, 7, 16, true},
        {16, 8, 15, false},   {16, 61, 0xFF, true}, {17, 40, 16, false},  {128, 33, 127, false},
        {128, 33, 128, true}, {100, 5, 0x80, true}, {129, 9, 128, false}, {129, 60, 129, true},
        {200, 62, 199, false}, {200, 56, 200, true}, {256, 12, 255, false},
    };
    for (const Case& c : cases) {
        PictureArt p = picture(21, 3, colour_set(c.colours), std::vector<uint8_t>(63, 0));
        for (size_t i = 0; i < p.pixels.size(); ++i) p.pixels[i] = uint8_t(i % c.colours);
        p.pixels[c.at] = c.value;
        std::string name = std::to_string(c.colours) + " colours, pixel " + std::to_string(c.at) +
                           " " + std::to_string(c.value);
        // Kept, and used up (packed where it lies, up to 16 colours).
        for (bool kept : {true, false}) {
            std::string error = error_of([&] { kept ? write_png(p) : write_png(PictureArt(p)); });
            if (c.refused)
                EXPECT_EQ(error, "the picture's pixels do not match its size and colours")
                    << name << (kept ? "" : ", used up");
            else
                EXPECT_EQ(error, "") << name << (kept ? "" : ", used up");
        }
    }
}

// With no colours every pixel names none; past 256 colours the count is the fault.
TEST(PngRead, WritePngWithNoColoursOrTooMany) {
    PictureArt none = picture(4, 2, {}, std::vector<uint8_t>(8, 0));
    EXPECT_EQ(error_of([&] { write_png(none); }),
              "the picture's pixels do not match its size and colours");
    PictureArt many = picture(4, 2, colour_set(257), std::vector<uint8_t>(8, 0));
    EXPECT_EQ(error_of([&] { write_png(many); }), "an indexed PNG holds 1 to 256 colours, not 257");
}

TEST(PngRead, WritePngOfAScreenIsSmall) {
    // 80 x 25 cells of 8 x 16 dots, each a two-colour glyph repeated along
    // its row: what a text screen looks like to the compressor.
    constexpr unsigned WIDTH = 640, HEIGHT = 400;
    std::vector<uint8_t> pixels(WIDTH * HEIGHT);
    for (unsigned y = 0; y < HEIGHT; ++y)
        for (unsigned x = 0; x < WIDTH; ++x) {
            unsigned row = y / 16, glyph = (0xA5u >> (y % 8)) ^ row;
            pixels[y * WIDTH + x] = uint8_t((glyph >> (x % 8)) & 1 ? row % 16 : (row + 5) % 16);
        }
    std::vector<Rgb8> colours = colour_set(16);
    Bytes png = write_png(picture(WIDTH, HEIGHT, colours, pixels));
    EXPECT_LT(png.size(), WIDTH * HEIGHT / 2 / 20) << "a twentieth of the 4-bit pixels at most";
    PictureArt back = read_png(png);
    ASSERT_EQ(back.pixels.size(), pixels.size());
    for (size_t i = 0; i < pixels.size(); ++i)
        ASSERT_EQ(back.colours[back.pixels[i]], colours[pixels[i]]) << "pixel " << i;
}

TEST(PngRead, RefusesBrokenAndHostileFiles) {
    Bytes good = png_file(2, 2, 2, Bytes(12, 0x40));
    Bytes huge = good;
    // Width and height 100000 in the header, its checksum made right.
    for (size_t at : {16u, 20u}) {
        huge[at] = 0x00;
        huge[at + 1] = 0x01;
        huge[at + 2] = 0x86;
        huge[at + 3] = 0xA0;
    }
    uint32_t crc = crc32(&huge[12], 17);
    for (int i = 0; i < 4; ++i) huge[29 + i] = uint8_t(crc >> (24 - 8 * i));
    Bytes bad_crc = good;
    bad_crc[30] ^= 0xFF;
    Bytes cut(good.begin(), good.begin() + 40);
    Bytes garbage = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 'n', 'o', 'n', 's', 'e', 'n', 's'};
    struct Case {
        const char* name;
        Bytes file;
        const char* message;
    } cases[] = {
        {"empty", {}, "not a PNG picture"},
        {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}, "not a PNG picture"},
        {"huge", huge, "picture is 100000 x 100000, more than 4096 x 4096"},
        {"bad checksum", bad_crc, "PNG does not decode: "},
        {"cut short", cut, "PNG does not decode: "},
        {"garbage after the signature", garbage, "PNG does not decode: "},
    };
    for (const Case& c : cases) {
        std::string message = error_of([&] { read_png(c.file); });
        EXPECT_EQ(message.rfind(c.message, 0), 0u) << c.name << ": " << message;
    }
}

// ---- Two-colour screens -------------------------------------------------------

TEST(PictureScreen, Cga6BlackAndWhite) {
    // White listed first: the darker colour is still pixel value 0.
    PictureArt p = stripes(640, 200, {{255, 255, 255}, {0, 0, 0}});
    Warnings warnings;
    ScreenSpec s = picture_screen(p, Fit::none, warnings);
    EXPECT_EQ(s.layout_type, 0x11);
    EXPECT_EQ(s.screen_mode, 6);
    EXPECT_EQ(s.bytes_per_line, 80);
    EXPECT_EQ(s.line_count, 200);
    EXPECT_EQ(s.screen_columns, 80);
    EXPECT_EQ(s.colour_flag, 1);
    EXPECT_FALSE(s.palette);
    EXPECT_TRUE(warnings.empty());
    // (x + y) even is white: line 0 10101010b, line 1 (bank 1) 01010101b.
    EXPECT_EQ(s.picture[0], 0xAA);
    EXPECT_EQ(s.picture[0x2000], 0x55);
    EXPECT_EQ(s.picture[80], 0xAA);
    EXPECT_EQ(s.picture[0x2000 + 99 * 80 + 79], 0x55);
}

TEST(PictureScreen, Cga6OwnColoursInThePalette) {
    Rgb8 navy = {0, 0, 100}, cream = {250, 240, 200};
    PictureArt p = stripes(640, 200, {cream, navy});
    Warnings warnings;
    ScreenSpec s = picture_screen(p, Fit::none, warnings);
    EXPECT_EQ(pixel_value(s, 0, 0), 1u) << "the lighter colour is 1";
    ASSERT_TRUE(s.palette);
    const Bytes& pal = *s.palette;
    EXPECT_EQ(pal[0], 0x00);
    for (unsigned r = 1; r < 16; ++r) EXPECT_EQ(pal[r], 0x3F) << r;
    EXPECT_EQ(pal[16], 0) << "overscan";
    EXPECT_EQ(dac(pal, 0), six_bit(navy));
    EXPECT_EQ(dac(pal, 0x3F), six_bit(cream));
    for (unsigned e : {1u, 6u, 0x14u, 0x3Eu}) EXPECT_EQ(dac(pal, e), ega(e)) << e;
    EXPECT_EQ(dac(pal, 64), (Rgb6{})) << "entries past the EGA's 64 are zero";
    expect_vga_shows(s, p, "cga6");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("black and white"), std::string::npos) << warnings[0];
}

TEST(PictureScreen, OneColourPictures) {
    Warnings warnings;
    ScreenSpec white = picture_screen(stripes(640, 200, {{255, 255, 255}}), Fit::none, warnings);
    EXPECT_EQ(white.picture[0], 0xFF);
    EXPECT_FALSE(white.palette);
    ScreenSpec black = picture_screen(stripes(640, 200, {{0, 0, 0}}), Fit::none, warnings);
    EXPECT_EQ(black.picture[0], 0x00);
    EXPECT_FALSE(black.palette);
    EXPECT_TRUE(warnings.empty());
}

TEST(PictureScreen, HerculesFourBanks) {
    PictureArt p = stripes(720, 348, {{0, 0, 0}, {255, 255, 255}});
    p.pixels[size_t(347) * 720 + 719] = 1;  // the last pixel white (it was black)
    Warnings warnings;
    ScreenSpec s = picture_screen(p, Fit::none, warnings);
    EXPECT_EQ(s.layout_type, 0x22);
    EXPECT_EQ(s.screen_mode, 7);
    EXPECT_EQ(s.colour_flag, 0);
    EXPECT_EQ(s.bytes_per_line, 90);
    EXPECT_EQ(s.line_count, 348);
    EXPECT_EQ(s.screen_columns, 90);
    EXPECT_FALSE(s.palette);
    EXPECT_TRUE(warnings.empty());
    // (x + y) odd is white: even lines 01010101b, odd lines 10101010b.
    for (unsigned y : {0u, 1u, 2u, 3u, 4u, 347u})
        EXPECT_EQ(s.picture[(y & 3) * 0x2000 + (y >> 2) * 90], y & 1 ? 0xAA : 0x55) << y;
    EXPECT_EQ(s.picture[3 * 0x2000 + 86 * 90 + 89], 0xAB);

    PictureArt amber = stripes(720, 348, {{0, 0, 0}, {255, 176, 0}});
    picture_screen(amber, Fit::none, warnings);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("Hercules"), std::string::npos) << warnings[0];
}

// ---- Four-colour screens ----------------------------------------------------------

TEST(PictureScreen, Cga4ChoosesTheColourSelect) {
    struct Case {
        const char* name;
        std::vector<Rgb8> colours;
        uint8_t mode, colour_select;
        std::array<uint8_t, 4> registers;  // what the BIOS sets for pixel values 0-3
        size_t warnings;
    } cases[] = {
        {"palette 0", {CGA[6], CGA[0], CGA[2], CGA[4]}, 4, 0x00, {0x00, 0x02, 0x04, 0x06}, 0},
        {"palette 1 bright", {CGA[15], CGA[13], CGA[11], CGA[0]}, 4, 0x30,
         {0x00, 0x13, 0x15, 0x17}, 0},
        {"blue background", {CGA[1], CGA[3], CGA[5], CGA[7]}, 4, 0x21, {0x01, 0x03, 0x05, 0x07}, 0},
        {"yellow background", {CGA[14], CGA[3], CGA[5], CGA[7]}, 4, 0x2E,
         {0x16, 0x03, 0x05, 0x07}, 0},
        {"bright palette 0 on light grey", {CGA[7], CGA[10], CGA[12], CGA[14]}, 4, 0x17,
         {0x07, 0x12, 0x14, 0x16}, 0},
        {"three colours", {CGA[3], CGA[5], CGA[7]}, 4, 0x20, {0x00, 0x03, 0x05, 0x07}, 0},
        {"mode 5", {CGA[0], CGA[3], CGA[4], CGA[7]}, 5, 0x20, {0x00, 0x03, 0x05, 0x07}, 1},
        {"near colours", {{10, 10, 10}, {0, 150, 20}, {180, 10, 10}, {160, 90, 10}}, 4, 0x00,
         {0x00, 0x02, 0x04, 0x06}, 1},
    };
    for (const Case& c : cases) {
        PictureArt p = stripes(320, 200, c.colours);
        Warnings warnings;
        ScreenSpec s = picture_screen(p, Fit::none, warnings);
        EXPECT_EQ(s.layout_type, 0x11) << c.name;
        EXPECT_EQ(s.screen_mode, c.mode) << c.name;
        EXPECT_EQ(s.colour_select, c.colour_select) << c.name;
        EXPECT_EQ(s.bytes_per_line, 80) << c.name;
        EXPECT_EQ(s.line_count, 200) << c.name;
        EXPECT_EQ(s.screen_columns, 40) << c.name;
        EXPECT_EQ(warnings.size(), c.warnings) << c.name << ": " << testing::PrintToString(warnings);
        ASSERT_TRUE(s.palette) << c.name;
        for (unsigned r = 0; r < 4; ++r) EXPECT_EQ((*s.palette)[r], c.registers[r]) << c.name;
        expect_vga_shows(s, p, c.name);
        // An exact picture shows pixel for pixel in its colours on a CGA too:
        // in mode 4 each register names the CGA colour, bit 4 its intensity.
        if (c.warnings == 0)
            for (unsigned x = 0; x < 8; ++x) {
                uint8_t reg = c.registers[pixel_value(s, x, 1)];
                EXPECT_EQ(CGA[(reg & 7) | (reg & 0x10 ? 8 : 0)],
                          c.colours[(x + 1) % c.colours.size()])
                    << c.name << " pixel " << x;
            }
    }
}

TEST(PictureScreen, Cga4NeverSharesARegister) {
    // Two greens: the nearest colour select, green on green, would show both
    // through one colour-table entry of a VGA.
    PictureArt p = stripes(320, 200, {{0, 170, 0}, {0, 150, 0}, {170, 0, 0}, {170, 85, 0}});
    Warnings warnings;
    ScreenSpec s = picture_screen(p, Fit::none, warnings);
    expect_vga_shows(s, p, "two greens");
    EXPECT_EQ(warnings.size(), 1u);
}

// ---- Refusals and fitting -----------------------------------------------------------

TEST(PictureScreen, RefusesWhatDoesNotFit) {
    struct Case {
        const char* name;
        PictureArt picture;
        const char* message;
    } cases[] = {
        {"three colours at 640 x 200", stripes(640, 200, {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}),
         "picture is 640 x 200 with 3 colours; "},
        {"five colours at 320 x 200", stripes(320, 200, {CGA[0], CGA[1], CGA[2], CGA[3], CGA[4]}),
         "picture is 320 x 200 with 5 colours; "},
        {"a photo", gradient(800, 600), "picture is 800 x 600 with more than 256 colours; "},
        {"one pixel off", stripes(639, 200, {CGA[0], CGA[15]}), "picture is 639 x 200 with 2 colours; "},
        {"pixels short of the size", picture(4, 4, {CGA[0]}, {0, 0}), "the picture's pixels"},
        {"index past the colours", picture(1, 1, {CGA[0]}, {3}), "the picture's pixels"},
    };
    for (const Case& c : cases) {
        Warnings warnings;
        std::string message = error_of([&] { picture_screen(c.picture, Fit::none, warnings); });
        EXPECT_EQ(message.rfind(c.message, 0), 0u) << c.name << ": " << message;
    }
    Warnings warnings;
    EXPECT_EQ(error_of([&] { picture_screen(gradient(800, 600), Fit::none, warnings); }),
              "picture is 800 x 600 with more than 256 colours; a screen file holds 640 x 200 in 2 "
              "colours, 320 x 200 in 4, or 720 x 348 in 2: resize it, or give --fit cga6, cga4 or "
              "herc to scale and dither it");
}

TEST(PictureScreen, FitScalesAndDithers) {
    struct Case {
        Fit fit;
        uint8_t layout, mode;
        uint16_t lines;
        const char* warning;
    } cases[] = {
        {Fit::cga6, 0x11, 6, 200,
         "picture scaled from 300 x 170 to 640 x 200 and dithered to 2 colours (black and white)"},
        {Fit::herc, 0x22, 7, 348,
         "picture scaled from 300 x 170 to 720 x 348 and dithered to 2 colours (black and white)"},
        {Fit::cga4, 0x11, 0, 200, "picture scaled from 300 x 170 to 320 x 200 and dithered to 4 "
                                  "colours ("},
    };
    for (const Case& c : cases) {
        Warnings warnings;
        ScreenSpec s = picture_screen(gradient(300, 170), c.fit, warnings);
        EXPECT_EQ(s.layout_type, c.layout) << c.warning;
        EXPECT_EQ(s.screen_mode, c.mode ? c.mode : s.screen_mode == 5 ? 5 : 4) << c.warning;
        EXPECT_EQ(s.line_count, c.lines) << c.warning;
        ASSERT_FALSE(warnings.empty()) << c.warning;
        EXPECT_EQ(warnings[0].rfind(c.warning, 0), 0u) << warnings[0];
        EXPECT_EQ(bool(s.palette), c.fit == Fit::cga4) << c.warning;
    }
}

TEST(PictureScreen, FitDithersGreyToAsManyWhitePixels) {
    // A mid grey (128, with two specks of its neighbours) comes out as about
    // half the pixels white.
    PictureArt grey = picture(100, 100, {{128, 128, 128}, {127, 127, 127}, {129, 129, 129}},
                              std::vector<uint8_t>(100 * 100));
    grey.pixels[0] = 1;
    grey.pixels[1] = 2;
    Warnings warnings;
    ScreenSpec s = picture_screen(grey, Fit::cga6, warnings);
    unsigned white = 0;
    for (unsigned y = 0; y < 200; ++y)
        for (unsigned x = 0; x < 640; ++x) white += pixel_value(s, x, y);
    EXPECT_NEAR(white / (640.0 * 200), 0.5, 0.02);
}

TEST(PictureScreen, FitKeepsExactColoursWhenScalingMakesNoNewOnes) {
    // Each CGA colour a 2 x 2 block: halved, the picture is exact again.
    std::vector<Rgb8> colours = {CGA[0], CGA[11], CGA[13], CGA[15]};
    PictureArt big = picture(640, 400, colours, std::vector<uint8_t>(640 * 400));
    for (unsigned y = 0; y < 400; ++y)
        for (unsigned x = 0; x < 640; ++x) big.pixels[size_t(y) * 640 + x] = uint8_t((x / 2 + y / 2) % 4);
    Warnings warnings;
    ScreenSpec s = picture_screen(big, Fit::cga4, warnings);
    EXPECT_EQ(s.colour_select, 0x30);
    EXPECT_EQ(warnings, (Warnings{"picture scaled from 640 x 400 to 320 x 200"}));
    expect_vga_shows(s, stripes(320, 200, colours), "halved");

    // A picture that already fits is taken as it is.
    warnings.clear();
    picture_screen(stripes(320, 200, colours), Fit::cga4, warnings);
    EXPECT_TRUE(warnings.empty());
}

TEST(PictureScreen, FitCga4ChoosesColoursThatServeThePicture) {
    // Mostly blues, with cyan, white and purple: a blue background and palette 1.
    PictureArt p = picture(64, 40, {{0, 0, 160}, {0, 180, 180}, {250, 250, 250}, {120, 0, 110},
                                    {0, 10, 180}},
                           std::vector<uint8_t>(64 * 40));
    for (size_t i = 0; i < p.pixels.size(); ++i)
        p.pixels[i] = uint8_t(i % 7 < 4 ? (i % 2) * 4 : i % 7 - 3);
    Warnings warnings;
    ScreenSpec s = picture_screen(p, Fit::cga4, warnings);
    EXPECT_EQ(s.screen_mode, 4);
    EXPECT_EQ(s.colour_select & 0x2F, 0x21) << "blue background, palette 1";
    ASSERT_GE(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("on blue"), std::string::npos) << warnings[0];
}

}  // namespace
}  // namespace screenfile::art
