// From art to a text screen: the geometry the viewer can show, the cells
// placed, cut and padded, the art's palette and fonts, the warnings, and the
// format a file is taken for.
#include <gtest/gtest.h>

#include "art_support.h"
#include "lib/art/maker.h"
#include "lib/art/palette.h"
#include "lib/art/sauce_layout.h"
#include "lib/error.h"
#include "lib/reader.h"
#include "lib/test_screens.h"

namespace screenfile::art {
namespace {

using test::has_warning;

// Neighbouring cells hold different letters, so a cell placed one column off shows up: row 17,
// column 41 gives 'A' + 58 % 26 = 'G' with attribute 10h + 30h + 9 = 49h. Attributes run from 10h
// to 7Fh, so bit 7 is never set and no test gets a blink warning it did not ask for. A font_height
// without own_font stands for a font that is named but has no glyph bytes.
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
    // Zero rows or columns means not given, and the art then decides. The mode is optional
    // instead, because 0 is a real text mode that one of the tests asks for.
    MakeOptions o;
    o.rows = rows;
    o.columns = columns;
    o.mode = mode;
    return o;
}

// Puts the warnings one to a line for failure messages, so a missing warning can be compared with
// those that did come.
std::string joined(const Warnings& w) {
    std::string all;
    for (const std::string& line : w) all += line + "\n";
    return all;
}

// The screen takes the smallest row count that holds the art, out of 25, 28, 43 and 50 (132
// columns have no 28, so 40 rows there go to 43). Art that none of them holds falls back to 25. A
// font can then move the rows, unless --rows fixes them.
TEST(MakerGeometry, ArtChoosesAModeTheViewerCanShow) {
    struct Case {
        const char* name;
        TextArt art;
        MakeOptions options;
        unsigned columns, rows;
        uint8_t mode;
        uint16_t vesa;
    };
    // Sets the font's row count and height but no glyph bytes. The 20-row art must still get 25
    // rows although the font says 50.
    auto with_rows = [](unsigned font_rows) {
        TextArt a = art_of(80, 20, 8);
        a.font_rows = font_rows;
        return a;
    };
    // The font cases follow from a 400-line screen: 14-line glyphs fill 400 / 14 = 28 rows, so
    // 25-row art moves to 28. An 8-line font does not suit the 14-line cells of 28 rows, so 27-row
    // art goes on to 43, while at 25 rows it can stay because it is doubled to 16 lines.
    const Case cases[] = {
        {"80 x 25", art_of(80, 25), {}, 80, 25, 0x03, 0},
        {"shorter art is padded to 25", art_of(80, 3), {}, 80, 25, 0x03, 0},
        {"26 rows take 28", art_of(80, 26), {}, 80, 28, 0x03, 0},
        {"30 rows take 43", art_of(80, 30), {}, 80, 43, 0x03, 0},
        {"44 rows take 50", art_of(80, 44), {}, 80, 50, 0x03, 0},
        {"art taller than 50 rows takes 25", art_of(80, 200), {}, 80, 25, 0x03, 0},
        {"40 columns", art_of(40, 25), {}, 40, 25, 0x01, 0},
        {"narrow art is padded to 40", art_of(12, 10), {}, 40, 25, 0x01, 0},
        {"132 x 25", art_of(132, 25), {}, 132, 25, 0x55, 0x109},
        {"132 x 43", art_of(100, 40), {}, 132, 43, 0x54, 0x10A},
        {"132 x 50: no BIOS mode", art_of(132, 50), {}, 132, 50, 0x03, 0x10B},
        {"160 columns: the first 132", art_of(160, 25), {}, 132, 25, 0x55, 0x109},
        {"a 16-line font does not hold 50 rows back", art_of(80, 50, 16, true), {}, 80, 50, 0x03, 0},
        {"a 14-line font 28", art_of(80, 28, 14, true), {}, 80, 28, 0x03, 0},
        {"an 8-line font 50", art_of(80, 50, 8, true), {}, 80, 50, 0x03, 0},
        {"an 8-line font, 25 rows", art_of(80, 25, 8, true), {}, 80, 25, 0x03, 0},
        {"a 14-line font takes the 28 rows it fills", art_of(80, 25, 14, true), {}, 80, 28, 0x03, 0},
        {"an 8-line font at 28 rows takes 43", art_of(80, 27, 8, true), {}, 80, 43, 0x03, 0},
        {"--rows keeps the rows a font would move", art_of(80, 25, 14, true), given(25), 80, 25, 0x03, 0},
        {"a font name does not fix the rows", with_rows(50), {}, 80, 25, 0x03, 0},
        {"--rows", art_of(80, 25), given(43), 80, 43, 0x03, 0},
        {"--columns", art_of(80, 25), given(0, 132), 132, 25, 0x55, 0x109},
        {"--mode", art_of(80, 25), given(0, 0, 7), 80, 25, 0x07, 0},
    };
    for (const Case& c : cases) {
        Warnings w;
        ScreenSpec s = text_screen_for(c.art, c.options, w);
        EXPECT_EQ(s.layout_type, layout::LAYOUT_TEXT) << c.name;
        EXPECT_EQ(s.screen_columns, c.columns) << c.name;
        // A text line's length is compared in cells, not bytes. The two bytes of each cell come in
        // only with the picture size, so 80 x 25 gives 80 here and 4000 bytes in all.
        EXPECT_EQ(s.bytes_per_line, c.columns) << c.name;
        EXPECT_EQ(s.line_count, c.rows) << c.name;
        EXPECT_EQ(s.screen_mode, c.mode) << c.name;
        EXPECT_EQ(s.vesa_mode, c.vesa) << c.name;
        // Mode 7 is the one monochrome mode in the table, so it alone must leave the colour flag
        // clear.
        EXPECT_EQ(s.colour_flag, c.mode != 7) << c.name;
        EXPECT_EQ(s.picture.size(), size_t(c.rows) * c.columns * 2) << c.name;
    }
}

// Each refusal must name the option at fault and the sizes that would work, since that text is
// what the user acts on. The message field holds only a part of the expected text, so wording
// around it may change.
TEST(MakerGeometry, RefusesOptionsNoScreenHasTogetherNamingWhatItCan) {
    struct Case {
        const char* name;
        TextArt art;
        MakeOptions options;
        const char* message;
    };
    // A given mode never changes the size: mode 1 with 80-column art is refused, not narrowed to
    // 40. The size comes first, from the art, --rows and --columns, and the mode is then checked
    // against it.
    const Case cases[] = {
        {"30 rows", art_of(80, 25), given(30), "--rows 30: a 80-column screen has 25, 28, 43 or 50 rows"},
        {"44 rows", art_of(80, 25), given(44), "25, 28, 43 or 50 rows"},
        {"132 x 28", art_of(80, 25), given(28, 132), "a 132-column screen has 25, 43 or 50 rows"},
        {"40 x 50", art_of(40, 25), given(50), "a 40-column screen has 25 rows"},
        {"mode 13h", art_of(80, 25), given(0, 0, 0x13), "--mode 13h is not a text mode"},
        {"mode 4", art_of(80, 25), given(0, 0, 4), "--mode 4 is not a text mode"},
        {"mode 99h", art_of(80, 25), given(0, 0, 0x99), "--mode 99h is not a text mode"},
        {"mode 1 at 80", art_of(80, 25), given(0, 0, 1), "--mode 1 is 40 x 25, the screen 80 x 25"},
        {"mode 7 at 50", art_of(80, 50), given(0, 0, 7), "--mode 7 is 80 x 25, the screen 80 x 50"},
        {"mode 55h at 43", art_of(132, 43), given(0, 0, 0x55), "--mode 55h is 132 x 25"},
    };
    for (const Case& c : cases) {
        Warnings w;
        try {
            text_screen_for(c.art, c.options, w);
            // Reached only when nothing was thrown. Without it, options wrongly accepted would
            // pass the test in silence.
            ADD_FAILURE() << c.name << ": taken";
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
                << c.name << ": " << e.what();
            // The subject marks the options, not the art file, as the cause of the error.
            EXPECT_EQ(e.subject, OPTIONS) << c.name;
        }
    }
    Warnings w;
    // Art with no columns and no rows is an error, not a blank screen.
    EXPECT_THROW(text_screen_for(TextArt{}, {}, w), Error);
    // Text modes that fit are taken as given.
    EXPECT_EQ(text_screen_for(art_of(132, 43), given(0, 0, 0x54), w).screen_mode, 0x54);
    // Mode 0 has to come back as 0. Code that took zero for "not given" would put in mode 1, the
    // default for 40 columns.
    EXPECT_EQ(text_screen_for(art_of(40, 25), given(0, 0, 0), w).screen_mode, 0);
}

// The art's font against the cells of the screen that holds the art: kept,
// doubled to fill 16-line cells, or given up for the ROM font with the
// option that keeps it named.
TEST(MakerFonts, TheFontFitsTheRowsThatHoldTheArt) {
    struct Case {
        const char* name;
        TextArt art;
        MakeOptions options;
        unsigned rows, stored_height;  // stored_height 0: no font stored
        const char* warning;           // "" : none about the font
    };
    // A font known only by its height, as when a record names one: there is nothing to store, but
    // its height can still call for a warning.
    auto named = [](unsigned rows, unsigned height) {
        TextArt a = art_of(80, rows);
        a.font_height = height;
        return a;
    };
    // Cell height decides each case: 16 lines at 25 rows, 14 at 28, 8 at 43 and 50. A taller font
    // is dropped for the ROM's, an 8-line one at 25 rows is doubled, and a 12-line one is stored
    // as it is with a warning, since 400 / 12 = 33 rows would show and 25 x 12 = 300 lines are
    // used.
    const Case cases[] = {
        {"16 lines at 25 rows", art_of(80, 25, 16, true), {}, 25, 16, ""},
        {"16 lines, 50 rows: the ROM font", art_of(80, 50, 16, true), {}, 50, 0,
         "the art's 16-line font is taller than the 8-line cells of 50 rows: the screen shows "
         "the ROM's 8-line font; --rows 25 shows the first 25 rows in that font"},
        {"16 lines, 40 rows", art_of(80, 40, 16, true), {}, 43, 0, "--rows 25"},
        {"--rows 25 keeps the font", art_of(80, 50, 16, true), given(25), 25, 16, ""},
        {"taller than 50: 25 rows in the font", art_of(80, 80, 16, true), {}, 25, 16, ""},
        {"8 lines at 25 rows are doubled", art_of(80, 25, 8, true), {}, 25, 16, ""},
        {"8 lines at 50 rows", art_of(80, 50, 8, true), {}, 50, 8, ""},
        {"14 lines at 28", art_of(80, 28, 14, true), {}, 28, 14, ""},
        {"12 lines: said what shows", art_of(80, 25, 12, true), {}, 25, 12,
         "makes a VGA show 33 rows of 12 lines: the screen's 25 fill the top 300 of its 400 lines"},
        {"a font name taller than the cells", named(43, 16), {}, 43, 0,
         "the 16-line font the art names is taller than the 8-line cells of 43 rows"},
        {"a font name that fits", named(50, 8), {}, 50, 0, ""},
    };
    for (const Case& c : cases) {
        Warnings w;
        ScreenSpec s = text_screen_for(c.art, c.options, w);
        EXPECT_EQ(s.line_count, c.rows) << c.name;
        EXPECT_EQ(s.font.size(), 256u * c.stored_height) << c.name;
        // With no warning expected, only the two about fit are ruled out. Others about the font
        // are allowed: a 16-line font at 25 rows still warns about 350-line screens and 9-dot
        // cells.
        if (*c.warning)
            EXPECT_TRUE(has_warning(w, c.warning)) << c.name << ":\n" << joined(w);
        else
            EXPECT_FALSE(has_warning(w, "font is taller") || has_warning(w, "makes a VGA show"))
                << c.name << ":\n" << joined(w);
    }
    // Doubled: each line of each glyph twice, in both blocks.
    TextArt a = art_of(80, 25, 8, true);
    // Growing the font from 256 to 512 glyphs of 8 lines gives it a second block, which has to
    // come out in font2.
    a.font.resize(512u * 8);
    // Each line differs from the one before it by 7 (mod 256), so a line dropped, swapped or
    // repeated too often gives a wrong byte.
    for (size_t i = 0; i < a.font.size(); ++i) a.font[i] = uint8_t(i * 7);
    Warnings w;
    ScreenSpec s = text_screen_for(a, {}, w);
    ASSERT_EQ(s.font.size(), 256u * 16);
    ASSERT_EQ(s.font2.size(), 256u * 16);
    for (unsigned glyph : {0u, 65u, 255u})
        for (unsigned line = 0; line < 16; ++line) {
            EXPECT_EQ(s.font[glyph * 16 + line], a.font[glyph * 8 + line / 2]) << glyph;
            EXPECT_EQ(s.font2[glyph * 16 + line], a.font[(256 + glyph) * 8 + line / 2]) << glyph;
        }
}

TEST(MakerCells, PlacedCutAndPaddedWithWarnings) {
    TextArt a = art_of(90, 60);
    Warnings w;
    // The art is too large both ways: --columns cuts 90 columns to 80, and 60 rows are more than
    // the 50 that fit, so the screen falls back to 25 and 35 rows are left out.
    ScreenSpec s = text_screen_for(a, given(0, 80), w);
    ASSERT_EQ(s.line_count, 25);
    for (unsigned r : {0u, 17u, 24u})
        for (unsigned c : {0u, 41u, 79u}) {
            // The screen's rows are 80 cells apart, though the art's are 90, so a copy that kept
            // the art's row length would slip from row 1 on. Row 17, column 41 is at (1360 + 41) x
            // 2 = 2802.
            size_t at = (size_t(r) * 80 + c) * 2;
            EXPECT_EQ(s.picture[at], a.at(r, c).character) << r << "," << c;
            EXPECT_EQ(s.picture[at + 1], a.at(r, c).attribute) << r << "," << c;
        }
    EXPECT_TRUE(has_warning(w, "the art has 60 rows, the screen shows the first 25: 35 rows left "
                               "out; --rows 50 shows the first 50"))
        << joined(w);
    EXPECT_TRUE(has_warning(w, "90 columns wide, the screen shows the first 80")) << joined(w);

    Warnings none;
    // Art 30 columns wide gets the 40-column screen. Padding loses nothing, so it must give no
    // warning.
    ScreenSpec padded = text_screen_for(art_of(30, 2), {}, none);
    EXPECT_EQ(padded.picture[(30 + 0) * 2], ' ');  // right of the art
    EXPECT_EQ(padded.picture[(30 + 0) * 2 + 1], 0x07);
    // On 40 columns, cell 5 x 80 + 3 = 403 is row 10, column 3, well below the two rows of art.
    EXPECT_EQ(padded.picture[(5 * 80 + 3) * 2], ' ');  // below it
    EXPECT_EQ(padded.picture[(5 * 80 + 3) * 2 + 1], 0x07);
    EXPECT_TRUE(none.empty()) << joined(none);

    // The stored screen decodes back to the same cells.
    ScreenFileInfo info = read_screen_file(build_screen_file(fake_stub(), s));
    EXPECT_TRUE(info.decodes_exactly) << info.decode_problem;
    EXPECT_EQ(info.picture, s.picture);
}

// Art of colours beyond the 16, wider and taller than its screen: what lies
// past the screen changes nothing on it, whether the colours cover every
// cell or end early (as the blank rows a SAUCE height adds leave them).
TEST(MakerPalette, ColoursPastTheScreenChangeNothingOnIt) {
    // Two arts made with different past_screen values are alike in every cell the 132 x 25 screen
    // shows and differ only beyond it. A palette chosen from the whole art, not the visible part,
    // would therefore differ between them.
    auto coloured = [](uint8_t past_screen, size_t colours) {
        TextArt a = art_of(140, 70);
        a.colours.resize(colours);
        for (unsigned r = 0; r < 70; ++r)
            for (unsigned c = 0; c < 140; ++c) {
                size_t i = size_t(r) * 140 + c;
                // Cells past the end of a short colour list keep only their attribute.
                if (i >= colours) continue;
                bool shown = r < 25 && c < 132;
                // Visible cells run through 64 colours, more than the 16 a text screen has, so
                // colours must be reduced. Row 2, column 60 gives v = 74 % 64 = 10: foreground 10,
                // 53, 5 on background 3, 0, 10, each within the 6-bit range 0-63.
                uint8_t v = shown ? uint8_t((r * 7 + c) % 64) : past_screen;
                a.colours[i].foreground = {{v, uint8_t(63 - v), uint8_t(v / 2)}};
                a.colours[i].background = {{uint8_t(v / 3), 0, v}};
            }
        return a;
    };
    // The second length ends the colours at row 20, column 17, inside the visible area, so the
    // screen mixes cells with and without their own colours.
    for (size_t colours : {size_t(140 * 70), size_t(140 * 20 + 17)}) {
        Warnings w1, w2;
        ScreenSpec one = text_screen_for(coloured(0, colours), {}, w1);
        ScreenSpec other = text_screen_for(coloured(63, colours), {}, w2);
        ASSERT_EQ(one.line_count, 25) << colours;
        ASSERT_EQ(one.screen_columns, 132) << colours;
        EXPECT_EQ(one.picture, other.picture) << colours;
        EXPECT_EQ(one.palette, other.palette) << colours;
        // The warnings must match too: a count of changed colours that took in hidden cells would
        // differ here.
        EXPECT_EQ(w1, w2) << colours;
    }
}

TEST(MakerPalette, OwnColoursGoToTheEntriesTheStandardRegistersName) {
    TextArt a = art_of(80, 25);
    std::array<Rgb6, 16> colours;
    for (unsigned i = 0; i < 16; ++i) colours[i] = standard_text_colour(i);
    a.palette = colours;
    Warnings w;
    // A palette equal to the standard one is left out, so the optional stays empty.
    EXPECT_FALSE(text_screen_for(a, {}, w).palette) << "the standard colours need no palette";

    colours[6] = {10, 20, 30};
    colours[12] = {63, 0, 1};
    a.palette = colours;
    ScreenSpec s = text_screen_for(a, {}, w);
    ASSERT_TRUE(s.palette);
    const Bytes& p = *s.palette;
    // 785 bytes are 16 attribute registers, one overscan byte and 256 colours of three bytes each:
    // 16 + 1 + 768.
    ASSERT_EQ(p.size(), 785u);
    for (unsigned i = 0; i < 16; ++i) {
        // The attribute registers keep their standard values and the art's colours go to the
        // entries they point at. Register 6 names entry 14h, so colour 6 lands in bytes 17 + 3 x
        // 20 = 77 to 79, not at entry 6.
        uint8_t entry = TEXT_ATTRIBUTE_REGISTERS[i];
        EXPECT_EQ(p[i], entry) << "register " << i;
        EXPECT_EQ(p[17 + 3 * entry], colours[i].r) << "colour " << i;
        EXPECT_EQ(p[17 + 3 * entry + 1], colours[i].g) << "colour " << i;
        EXPECT_EQ(p[17 + 3 * entry + 2], colours[i].b) << "colour " << i;
    }
    EXPECT_EQ(p[16], 0) << "overscan";
    // Writing colour 6 straight to entry 6 would leave 10 here in place of 42.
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
    // 25 rows of 16 lines need 400 lines, and 350 hold only 21 such rows.
    EXPECT_TRUE(has_warning(w, "16-line font is too tall for 350 lines")) << joined(w);
    EXPECT_TRUE(has_warning(w, "9-dot cells")) << joined(w);

    TextArt two = art_of(80, 50, 8, true);
    two.font.resize(512u * 8);
    // The blocks get different fill bytes, so a wrong split at byte 2048 or swapped blocks would
    // show.
    std::fill(two.font.begin() + 256 * 8, two.font.end(), 0xA5);
    Warnings w2;
    ScreenSpec s = text_screen_for(two, {}, w2);
    EXPECT_EQ(s.font, Bytes(256 * 8, 0x5A));
    EXPECT_EQ(s.font2, Bytes(256 * 8, 0xA5));
    // With two blocks loaded, attribute bit 3 picks the font in place of bright foregrounds, which
    // leaves eight colours.
    EXPECT_TRUE(has_warning(w2, "foregrounds show in colours 0-7")) << joined(w2);
    EXPECT_FALSE(has_warning(w2, "too tall")) << joined(w2);

    TextArt bad = art_of(80, 25, 8, true);
    // 300 bytes are neither one block of 8-line glyphs (2048) nor two (4096), so the font is
    // refused.
    bad.font.resize(300);
    EXPECT_THROW(text_screen_for(bad, {}, w), Error);
}

TEST(MakerWarnings, WhereDosShowsTheArtDifferently) {
    TextArt ice = art_of(80, 25);
    ice.ice = true;
    // These two are the only cells with bit 7 set, which is why the warning must count exactly 2.
    ice.at(0, 0).attribute = 0xC7;
    ice.at(3, 9).attribute = 0x9F;
    Warnings w;
    text_screen_for(ice, {}, w);
    EXPECT_TRUE(has_warning(w, "bit 7 blinks in DOS: 2 cells")) << joined(w);

    // The cells are the same and only the ice flag differs, so the flag, not bit 7 alone, must
    // bring on the warning.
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
    // Appends 1Ah and a 128-byte record with the data type at offset 94 and the file type at 95.
    // The other fields stay zero, as the format is chosen from these two.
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
    // In the signature and SAUCE cases the path points to another format, so a match proves that
    // the extension was overruled. The last five have plain text content, which leaves the
    // extension to decide, in either letter case.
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
    // Without a signature, a record or a known extension there is an error, not a guess.
    EXPECT_THROW(detect_format(text, "menu"), Error);
    EXPECT_THROW(detect_format(text, "menu.doc"), Error);
}

// Art with a SAUCE record: the content, 1Ah, then the record.
Bytes with_record(const std::string& content, uint8_t data_type, uint8_t file_type,
                  unsigned width, unsigned height, const std::string& font = "") {
    using namespace sauce_layout;
    Bytes file(content.begin(), content.end());
    file.push_back(END_OF_FILE);
    Bytes r(RECORD_BYTES, 0);
    std::copy_n(RECORD_ID, 7, r.begin());
    r[DATA_TYPE] = data_type;
    r[FILE_TYPE] = file_type;
    // Sizes are stored low byte first: 80 becomes 50h 00h, and 65535 becomes FFh FFh.
    r[TINFO1] = uint8_t(width), r[TINFO1 + 1] = uint8_t(width >> 8);
    r[TINFO2] = uint8_t(height), r[TINFO2 + 1] = uint8_t(height >> 8);
    // The name goes into the zeroed record, so zeros follow it, and an empty name leaves the field
    // all zero.
    std::copy(font.begin(), font.end(), r.begin() + TINFOS);
    file.insert(file.end(), r.begin(), r.end());
    return file;
}

std::string rows_of_text(unsigned rows) {
    std::string text;
    // The last row ends in a line break too, which must not count as another row: 50 rows have to
    // stay 50, since 51 would no longer fit and the screen would drop to 25.
    for (unsigned r = 0; r < rows; ++r) text += "row " + std::to_string(r) + "\r\n";
    return text;
}

// What a SAUCE record says, against what the art draws: followed where it
// makes sense, else set aside with a word.
TEST(MakerSauce, HeightFontAndFileTypeAgainstWhatTheArtHolds) {
    struct Case {
        const char* name;
        Bytes file;
        Format format;
        unsigned rows;
        const char* warning;  // "" : no warning at all
    };
    // A record may add blank rows but never cut drawn ones: 20 drawn with 28 recorded gives 28, 40
    // drawn with 25 recorded keeps 40 and takes 43. A height out of all proportion is ignored, so
    // one row with 65535 recorded gives 25.
    const Case cases[] = {
        {"the height as drawn", with_record(rows_of_text(30), 1, 1, 80, 30), Format::ansi, 43, ""},
        {"blank rows below the drawn", with_record(rows_of_text(20), 1, 1, 80, 28), Format::ansi,
         28, ""},
        {"fewer rows than drawn: all kept", with_record(rows_of_text(40), 1, 1, 80, 25),
         Format::ansi, 43, "the SAUCE record says 25 rows, the art draws 40: all 40 are kept"},
        {"an absurd height", with_record("one row", 1, 1, 80, 65535), Format::ansi, 25,
         "the SAUCE record says 65535 rows, the art draws 1: the record's height is taken as "
         "not given"},
        {"tall art whatever the font name", with_record(rows_of_text(50), 1, 1, 80, 50, "IBM VGA"),
         Format::ansi, 50, "the 16-line font the art names is taller than the 8-line cells"},
        {"a font DOS lacks", with_record("hi", 1, 1, 80, 1, "Amiga Topaz 1"), Format::ansi, 25,
         "the SAUCE record names the font \"Amiga Topaz 1\", which DOS does not have: the "
         "screen shows the adapter's own code page 437 font"},
        {"ASCII holding escape sequences", with_record("\x1b[31mred", 1, 0, 80, 1), Format::ansi,
         25, "the SAUCE record says ASCII, but the file holds ANSI escape sequences: read as ANSI"},
        {"ASCII without them", with_record("plain", 1, 0, 80, 1), Format::text, 25, ""},
    };
    for (const Case& c : cases) {
        // The same file name has to give ANSI in some cases and plain text in another, so the
        // record and the content decide, not the extension.
        Made made = make_from_art(c.file, "ART.DAT", {});
        EXPECT_EQ(made.format, c.format) << c.name;
        EXPECT_EQ(made.spec.line_count, c.rows) << c.name;
        // Without an expected text only warnings that mention SAUCE are ruled out; a 43-row screen
        // may still bring others.
        if (*c.warning)
            EXPECT_TRUE(has_warning(made.warnings, c.warning)) << c.name << ":\n"
                                                               << joined(made.warnings);
        else
            EXPECT_FALSE(has_warning(made.warnings, "SAUCE")) << c.name << ":\n"
                                                              << joined(made.warnings);
    }
    // The escapes are read, not drawn.
    Made red = make_from_art(with_record("\x1b[31mred", 1, 0, 80, 1), "RED.ASC", {});
    EXPECT_EQ(red.spec.picture[0], 'r');
    // Escape code 31 is red, which is colour 4 in a DOS attribute, on black.
    EXPECT_EQ(red.spec.picture[1], 0x04);
    // Said outright, ASCII stays ASCII.
    MakeOptions text;
    // A format given in the options wins over the escape sequences found, so the first cell holds
    // the escape character itself.
    text.from = Format::text;
    EXPECT_EQ(make_from_art(with_record("\x1b[31mred", 1, 0, 80, 1), "RED.ASC", text)
                  .spec.picture[0], 0x1B);
}

TEST(MakerText, TheAttributeColoursTheWholeScreen) {
    const std::string text = "two\nlines\n";
    MakeOptions o;
    o.read.text_attribute = 0x1F;
    Made made = make_from_art(Bytes(text.begin(), text.end()), "NOTE.TXT", o);
    ASSERT_EQ(made.spec.line_count, 25);
    // The cells cover a letter, the blanks right of a line, and the last cell of the screen, row
    // 24, column 79. Padding must take the chosen attribute, not the 07h it has otherwise.
    for (unsigned cell : {0u, 2u, 79u, 80u + 10u, 24u * 80u + 79u})
        EXPECT_EQ(made.spec.picture[cell * 2 + 1], 0x1F) << "cell " << cell;
    EXPECT_EQ(made.spec.picture[(24 * 80 + 79) * 2], ' ');
}

TEST(MakerNotArt, BytesThatAreNotTextGetAWordAndOptionsThatDoNotApplyARefusal) {
    Bytes noise(4000);
    uint32_t x = 12345;
    // A fixed seed and 32-bit wraparound give the same 4000 bytes on every run, so the test cannot
    // pass or fail by chance.
    for (uint8_t& b : noise) b = uint8_t((x = x * 1103515245 + 12345) >> 16);
    for (const char* name : {"SOUND.ANS", "SOUND.TXT"}) {
        Made made = make_from_art(noise, name, {});
        EXPECT_TRUE(has_warning(made.warnings, "does not look like text art: ")) << name;
        // Exactly one such warning may come, however many odd bytes the file holds.
        EXPECT_EQ(std::count_if(made.warnings.begin(), made.warnings.end(),
                                [](const std::string& w) { return w.find("look like") != w.npos; }),
                  1);
    }
    // Art with block characters and escapes is art.
    std::string art;
    for (int i = 0; i < 200; ++i) art += "\x1b[1;3" + std::to_string(i % 8) + "m\xdb\xdb\xb1\xb0 ";
    Made fine = make_from_art(Bytes(art.begin(), art.end()), "ART.ANS", {});
    EXPECT_FALSE(has_warning(fine.warnings, "look like")) << joined(fine.warnings);

    // A picture's size sets its screen: text options are refused, not ignored.
    const Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    // One option at a time, so that each is shown to be refused by itself.
    for (MakeOptions o : {given(43), given(0, 80), given(0, 0, 3)}) {
        try {
            make_from_art(png, "PIC.PNG", o);
            ADD_FAILURE() << "taken";
        } catch (const Error& e) {
            EXPECT_EQ(e.subject, OPTIONS) << e.what();
            EXPECT_NE(std::string(e.what()).find("is for text art"), std::string::npos) << e.what();
        }
    }
}

// --cp437 holds for ANSI too: bytes that happen to be valid UTF-8 stay the
// code page 437 characters they are.
TEST(MakerText, Cp437HoldsForAnsiArt) {
    const std::string art = "\x1b[1;33m\xc3\xa9\xc4\xb0";  // UTF-8 for U+00E9 and U+0130
    Bytes bytes(art.begin(), art.end());
    MakeOptions o;
    Made utf8 = make_from_art(bytes, "ART.ANS", o);
    // By default valid UTF-8 is decoded, so C3h A9h becomes the one character 82h.
    EXPECT_EQ(utf8.spec.picture[0], 0x82) << "U+00E9 as code page 437";
    o.read.cp437 = true;
    Made cp437 = make_from_art(bytes, "ART.ANS", o);
    // The escape sequence takes the first 7 bytes of the art, so the four characters start at
    // index 7. The cast is needed because char may be signed, and C3h would then compare as -61
    // against 195.
    for (unsigned i = 0; i < 4; ++i)
        EXPECT_EQ(cp437.spec.picture[i * 2], uint8_t(art[7 + i])) << i;
}

}  // namespace
}  // namespace screenfile::art
