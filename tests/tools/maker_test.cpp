// From art to a text screen: the geometry the viewer can show, the cells
// placed, cut and padded, the art's palette and fonts, the warnings, and the
// format a file is taken for.
#include <gtest/gtest.h>

#include "lib/art/maker.h"
#include "lib/art/palette.h"
#include "lib/error.h"
#include "lib/reader.h"
#include "lib/test_screens.h"

namespace screenfile::art {
namespace {

TextArt art_of(unsigned columns, unsigned rows, unsigned font_height = 0, bool own_font = false) {
    TextArt a;
    a.columns = columns;
    a.rows = a.total_rows = rows;
    a.cells.resize(size_t(columns) * rows);
    for (unsigned r = 0; r < rows; ++r)
        for (unsigned c = 0; c < columns; ++c)
            a.at(r, c) = {uint8_t('A' + (r + c) % 26), uint8_t(0x10 + (r % 7) * 16 + c % 16)};
    a.font_height = font_height;
    if (own_font) a.font.assign(256u * font_height, 0x5A);
    return a;
}

// Options as the command line gives them: --rows, --columns, --mode.
MakeOptions given(unsigned rows, unsigned columns = 0, std::optional<uint8_t> mode = {}) {
    MakeOptions o;
    o.rows = rows;
    o.columns = columns;
    o.mode = mode;
    return o;
}

bool has_warning(const Warnings& w, const std::string& part) {
    for (const std::string& line : w)
        if (line.find(part) != std::string::npos) return true;
    return false;
}

std::string joined(const Warnings& w) {
    std::string all;
    for (const std::string& line : w) all += line + "\n";
    return all;
}

TEST(MakerGeometry, ArtChoosesAModeTheViewerCanShow) {
    struct Case {
        const char* name;
        TextArt art;
        MakeOptions options;
        unsigned columns, rows;
        uint8_t mode;
        uint16_t vesa;
    };
    auto with_rows = [](unsigned font_rows) {
        TextArt a = art_of(80, 20, 8);
        a.font_rows = font_rows;
        return a;
    };
    const Case cases[] = {
        {"80 x 25", art_of(80, 25), {}, 80, 25, 0x03, 0},
        {"shorter art is padded to 25", art_of(80, 3), {}, 80, 25, 0x03, 0},
        {"26 rows take 28", art_of(80, 26), {}, 80, 28, 0x03, 0},
        {"30 rows take 43", art_of(80, 30), {}, 80, 43, 0x03, 0},
        {"44 rows take 50", art_of(80, 44), {}, 80, 50, 0x03, 0},
        {"taller art takes the first 50", art_of(80, 200), {}, 80, 50, 0x03, 0},
        {"40 columns", art_of(40, 25), {}, 40, 25, 0x01, 0},
        {"narrow art is padded to 40", art_of(12, 10), {}, 40, 25, 0x01, 0},
        {"132 x 25", art_of(132, 25), {}, 132, 25, 0x55, 0x109},
        {"132 x 43", art_of(100, 40), {}, 132, 43, 0x54, 0x10A},
        {"132 x 50: no BIOS mode", art_of(132, 50), {}, 132, 50, 0x03, 0x10B},
        {"160 columns: the first 132", art_of(160, 25), {}, 132, 25, 0x55, 0x109},
        {"a 16-line font allows 25 rows", art_of(80, 50, 16, true), {}, 80, 25, 0x03, 0},
        {"a 14-line font 28", art_of(80, 28, 14, true), {}, 80, 28, 0x03, 0},
        {"an 8-line font 50", art_of(80, 50, 8, true), {}, 80, 50, 0x03, 0},
        {"an 8-line font, 25 rows", art_of(80, 25, 8, true), {}, 80, 25, 0x03, 0},
        {"font name IBM VGA50", with_rows(50), {}, 80, 50, 0x03, 0},
        {"font name IBM EGA43", with_rows(43), {}, 80, 43, 0x03, 0},
        {"--rows", art_of(80, 25), given(43), 80, 43, 0x03, 0},
        {"--columns", art_of(80, 25), given(0, 132), 132, 25, 0x55, 0x109},
        {"--mode", art_of(80, 25), given(0, 0, 7), 80, 25, 0x07, 0},
    };
    for (const Case& c : cases) {
        Warnings w;
        ScreenSpec s = text_screen_for(c.art, c.options, w);
        EXPECT_EQ(s.layout_type, layout::LAYOUT_TEXT) << c.name;
        EXPECT_EQ(s.screen_columns, c.columns) << c.name;
        EXPECT_EQ(s.bytes_per_line, c.columns) << c.name;
        EXPECT_EQ(s.line_count, c.rows) << c.name;
        EXPECT_EQ(s.screen_mode, c.mode) << c.name;
        EXPECT_EQ(s.vesa_mode, c.vesa) << c.name;
        EXPECT_EQ(s.colour_flag, c.mode != 7) << c.name;
        EXPECT_EQ(s.picture.size(), size_t(c.rows) * c.columns * 2) << c.name;
    }
}

TEST(MakerGeometry, RefusesGeometriesTheViewerCannotShow) {
    Warnings w;
    EXPECT_THROW(text_screen_for(art_of(80, 25), given(30), w), Error);
    EXPECT_THROW(text_screen_for(art_of(40, 25), given(50), w), Error);
    EXPECT_THROW(text_screen_for(TextArt{}, {}, w), Error);
}

TEST(MakerCells, PlacedCutAndPaddedWithWarnings) {
    TextArt a = art_of(90, 60);
    Warnings w;
    ScreenSpec s = text_screen_for(a, given(0, 80), w);
    ASSERT_EQ(s.line_count, 50);
    for (unsigned r : {0u, 17u, 49u})
        for (unsigned c : {0u, 41u, 79u}) {
            size_t at = (size_t(r) * 80 + c) * 2;
            EXPECT_EQ(s.picture[at], a.at(r, c).character) << r << "," << c;
            EXPECT_EQ(s.picture[at + 1], a.at(r, c).attribute) << r << "," << c;
        }
    EXPECT_TRUE(has_warning(w, "the art has 60 rows, the screen shows the first 50: 10 rows left out"))
        << joined(w);
    EXPECT_TRUE(has_warning(w, "90 columns wide, the screen shows the first 80")) << joined(w);

    Warnings none;
    ScreenSpec padded = text_screen_for(art_of(30, 2), {}, none);
    EXPECT_EQ(padded.picture[(30 + 0) * 2], ' ');  // right of the art
    EXPECT_EQ(padded.picture[(30 + 0) * 2 + 1], 0x07);
    EXPECT_EQ(padded.picture[(5 * 80 + 3) * 2], ' ');  // below it
    EXPECT_EQ(padded.picture[(5 * 80 + 3) * 2 + 1], 0x07);
    EXPECT_TRUE(none.empty()) << joined(none);

    // The stored screen decodes back to the same cells.
    ScreenFileInfo info = read_screen_file(build_screen_file(fake_stub(), s));
    EXPECT_TRUE(info.decodes_exactly) << info.decode_problem;
    EXPECT_EQ(info.picture, s.picture);
}

TEST(MakerPalette, OwnColoursGoToTheEntriesTheStandardRegistersName) {
    TextArt a = art_of(80, 25);
    std::array<Rgb6, 16> colours;
    for (unsigned i = 0; i < 16; ++i) colours[i] = standard_text_colour(i);
    a.palette = colours;
    Warnings w;
    EXPECT_FALSE(text_screen_for(a, {}, w).palette) << "the standard colours need no palette";

    colours[6] = {10, 20, 30};
    colours[12] = {63, 0, 1};
    a.palette = colours;
    ScreenSpec s = text_screen_for(a, {}, w);
    ASSERT_TRUE(s.palette);
    const Bytes& p = *s.palette;
    ASSERT_EQ(p.size(), 785u);
    for (unsigned i = 0; i < 16; ++i) {
        uint8_t entry = TEXT_ATTRIBUTE_REGISTERS[i];
        EXPECT_EQ(p[i], entry) << "register " << i;
        EXPECT_EQ(p[17 + 3 * entry], colours[i].r) << "colour " << i;
        EXPECT_EQ(p[17 + 3 * entry + 1], colours[i].g) << "colour " << i;
        EXPECT_EQ(p[17 + 3 * entry + 2], colours[i].b) << "colour " << i;
    }
    EXPECT_EQ(p[16], 0) << "overscan";
    Rgb6 entry_6 = ega_colour(6);  // not named by any register: the standard colour
    EXPECT_EQ(p[17 + 18], entry_6.r);
    EXPECT_EQ(entry_6, (Rgb6{42, 42, 0}));
    EXPECT_EQ(ega_colour(0x14), (Rgb6{42, 21, 0}));  // brown
    EXPECT_TRUE(has_warning(w, "EGA or CGA shows the standard 16 colours")) << joined(w);
}

TEST(MakerFonts, OneOrTwoBlocksAndTheirWarnings) {
    Warnings w;
    ScreenSpec one = text_screen_for(art_of(80, 25, 16, true), {}, w);
    EXPECT_EQ(one.font.size(), 256u * 16);
    EXPECT_TRUE(one.font2.empty());
    EXPECT_TRUE(has_warning(w, "16-line font is too tall for 350 lines")) << joined(w);
    EXPECT_TRUE(has_warning(w, "9-dot cells")) << joined(w);

    TextArt two = art_of(80, 25, 8, true);
    two.font.resize(512u * 8);
    std::fill(two.font.begin() + 256 * 8, two.font.end(), 0xA5);
    Warnings w2;
    ScreenSpec s = text_screen_for(two, {}, w2);
    EXPECT_EQ(s.font, Bytes(256 * 8, 0x5A));
    EXPECT_EQ(s.font2, Bytes(256 * 8, 0xA5));
    EXPECT_TRUE(has_warning(w2, "foregrounds show in colours 0-7")) << joined(w2);
    EXPECT_FALSE(has_warning(w2, "too tall")) << joined(w2);

    TextArt bad = art_of(80, 25, 8, true);
    bad.font.resize(300);
    EXPECT_THROW(text_screen_for(bad, {}, w), Error);
}

TEST(MakerWarnings, WhereDosShowsTheArtDifferently) {
    TextArt ice = art_of(80, 25);
    ice.ice = true;
    ice.at(0, 0).attribute = 0xC7;
    ice.at(3, 9).attribute = 0x9F;
    Warnings w;
    text_screen_for(ice, {}, w);
    EXPECT_TRUE(has_warning(w, "bit 7 blinks in DOS: 2 cells")) << joined(w);

    TextArt blink = ice;  // bit 7 meant as blinking: nothing to say
    blink.ice = false;
    Warnings quiet;
    text_screen_for(blink, {}, quiet);
    EXPECT_TRUE(quiet.empty()) << joined(quiet);

    TextArt spaced = art_of(80, 25);
    spaced.letter_spacing = 8;
    spaced.aspect = 2;
    Warnings w2;
    text_screen_for(spaced, {}, w2);
    EXPECT_TRUE(has_warning(w2, "9-dot cells")) << joined(w2);
    EXPECT_TRUE(has_warning(w2, "square pixels")) << joined(w2);

    Warnings w3;
    text_screen_for(art_of(80, 50), {}, w3);
    EXPECT_TRUE(has_warning(w3, "50 rows: an EGA shows the first 43")) << joined(w3);
    EXPECT_TRUE(has_warning(w3, "need an EGA or VGA")) << joined(w3);
}

TEST(MakerFormat, FromSignatureThenSauceThenExtension) {
    auto with_sauce = [](Bytes content, uint8_t data_type, uint8_t file_type) {
        content.push_back(0x1A);
        Bytes sauce(128, 0);
        std::copy_n("SAUCE00", 7, sauce.begin());
        sauce[94] = data_type;
        sauce[95] = file_type;
        content.insert(content.end(), sauce.begin(), sauce.end());
        return content;
    };
    const Bytes text = {'h', 'i'};
    struct Case {
        const char* name;
        Bytes file;
        const char* path;
        Format format;
    };
    const Case cases[] = {
        {"XBin signature", {'X', 'B', 'I', 'N', 0x1A, 0}, "a.ans", Format::xbin},
        {"PNG signature", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, "a.txt", Format::png},
        {"SAUCE BinaryText", with_sauce(text, 5, 80), "a.ans", Format::bin},
        {"SAUCE XBin", with_sauce(text, 6, 0), "a.txt", Format::xbin},
        {"SAUCE ANSI", with_sauce(text, 1, 1), "a.txt", Format::ansi},
        {"SAUCE ASCII", with_sauce(text, 1, 0), "a.ans", Format::text},
        {".ANS", text, "dir.x/MENU.ANS", Format::ansi},
        {".bin", text, "menu.bin", Format::bin},
        {".xb", text, "menu.xb", Format::xbin},
        {".txt", text, "menu.txt", Format::text},
        {".png", text, "menu.PNG", Format::png},
    };
    for (const Case& c : cases) {
        try {
            EXPECT_EQ(detect_format(c.file, c.path), c.format) << c.name;
        } catch (const Error& e) {
            ADD_FAILURE() << c.name << ": " << e.what();
        }
    }
    EXPECT_THROW(detect_format(text, "menu"), Error);
    EXPECT_THROW(detect_format(text, "menu.doc"), Error);
}

}  // namespace
}  // namespace screenfile::art
