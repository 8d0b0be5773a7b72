// Stored screens out as art and back: the XBin, BIN, ANSI and SAUCE writers
// against the readers, the maker's round trip, and screenfile rewrap and
// extract as a user runs them.
#include "lib/art/extract.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>

#include "command_support.h"
#include "lib/art/bin.h"
#include "lib/art/maker.h"
#include "lib/art/palette.h"
#include "lib/art/picture.h"
#include "lib/art/sauce.h"
#include "lib/art/writers.h"
#include "lib/error.h"
#include "lib/files.h"
#include "lib/geometry.h"
#include "lib/reader.h"
#include "lib/rewrap.h"
#include "lib/test_screens.h"

namespace screenfile {
namespace {

namespace fs = std::filesystem;
using art::Cell;
using art::Rgb6;
using art::TextArt;
using test::contains;
using test::Result;

// ---- Fixtures -------------------------------------------------------------------

// Colours unlike the standard ones, in the palette image the maker writes.
std::array<Rgb6, 16> own_colours() {
    std::array<Rgb6, 16> c;
    // Each channel stays in the 6-bit range 0 to 63 and red falls by 4 a step, so no two entries
    // are alike: entry 0 is 63, 5, 10 and entry 15 is 3, 42, 55.
    for (unsigned i = 0; i < 16; ++i)
        c[i] = {uint8_t(63 - i * 4), uint8_t((i * 11 + 5) % 64), uint8_t(i * 3 + 10)};
    return c;
}

// Works on its own copy and returns it, so it can wrap a builder call and have with_font chained
// after it.
ScreenSpec with_own_colours(ScreenSpec s) {
    s.palette = art::palette_image(art::TEXT_ATTRIBUTE_REGISTERS, own_colours());
    return s;
}

// Goes through a whole screen file and the reader, so the tests start from what extract would find
// in a file, not from the spec itself.
ScreenFileInfo info_of(const ScreenSpec& spec) {
    return read_screen_file(build_screen_file(fake_stub(), spec));
}

TextArt art_of(const ScreenSpec& spec) {
    return art::text_art_of(info_of(spec));
}

// Cells of one row from (character, attribute) pairs.
TextArt one_row(std::vector<Cell> cells) {
    TextArt a;
    // The width is taken before the cells are moved away; afterwards the vector could no longer be
    // relied on to give it. Palette and font stay unset, so an XBin made from this is a header and
    // cell data alone.
    a.columns = unsigned(cells.size());
    a.rows = a.total_rows = 1;
    a.cells = std::move(cells);
    return a;
}

// ---- Writers against the readers --------------------------------------------------

TEST(Writers, XBinReadsBackWithItsPaletteAndFonts) {
    // Between them the cases have a palette with one font, two fonts without a palette, and
    // neither, so the optional parts are tested both present and absent.
    const std::pair<const char*, ScreenSpec> cases[] = {
        {"80 x 25, palette, 16-line font",
         with_own_colours(patterned_text_screen(80, 25)).with_font(16)},
        {"80 x 50, 512 characters", patterned_text_screen(80, 50).with_two_fonts(8)},
        {"plain", text_screen(80, 25, 'x', 0x9F)},
    };
    for (const auto& [name, spec] : cases) {
        SCOPED_TRACE(name);
        TextArt art = art_of(spec);
        Bytes xbin = art::write_xbin(art);
        art::Warnings warnings;
        TextArt back = art::read_xbin(xbin, warnings);
        EXPECT_TRUE(warnings.empty());
        EXPECT_EQ(back.columns, art.columns);
        EXPECT_EQ(back.rows, art.rows);
        EXPECT_TRUE(back.cells == art.cells);
        EXPECT_EQ(back.palette, art.palette);
        EXPECT_EQ(back.font, art.font);
        EXPECT_EQ(back.font_height, art.font_height);
        // The plain case has attribute 9Fh, whose top bit must come back as blinking and not as a
        // bright background.
        EXPECT_FALSE(back.ice) << "non-blink flag set: DOS blinks";
        // Byte 10 is the last of the 11-byte XBin header and holds its flags; the bit must follow
        // whether the screen has a second font.
        EXPECT_EQ(xbin[10] & 0x10, spec.font2.empty() ? 0 : 0x10) << "512-character flag";
    }
}

// Each row in the fewest bytes: counter plus what each run type carries.
TEST(Writers, XBinCodesEachRowInItsShortestRuns) {
    // Pairs the two strings by position and stops at the end of the characters, so the attributes
    // must be at least as long. The digits serve as attribute bytes by their character codes; just
    // their being equal or different matters.
    auto cells = [](const char* characters, const char* attributes) {
        std::vector<Cell> row;
        for (size_t i = 0; characters[i]; ++i)
            row.push_back({uint8_t(characters[i]), uint8_t(attributes[i])});
        return row;
    };
    // An XBin counter has six bits for the length less one, so a run ends at 64 cells and 130 need
    // three runs.
    std::vector<Cell> long_run(130, Cell{'=', 0x1E});
    // A run costs its counter byte and its data: five equal pairs are 1 + 2, five characters under
    // one attribute 1 + 1 + 5, five plain pairs 1 + 10. AAYZW as a single plain run would also
    // take 11, so splitting off the two equal pairs, for 3 + 7, saves a byte.
    const std::pair<std::vector<Cell>, size_t> cases[] = {
        {cells("AAAAA", "11111"), 3},                 // one pair repeated
        {cells("AAAAA", "12345"), 7},                 // one character, five attributes
        {cells("ABCDE", "11111"), 7},                 // one attribute, five characters
        {cells("ABCDE", "12345"), 11},                // plain pairs
        {cells("AAYZW", "11234"), 3 + 7},             // a pair run, then plain pairs
        {cells("ABCDEFFFFF", "1234599999"), 11 + 3},  // plain, then a pair run
        {long_run, 3 * 3},                            // runs of 64, 64 and 2
    };
    for (const auto& [row, bytes] : cases) {
        Bytes xbin = art::write_xbin(one_row(row));
        // Without palette or font, what follows the 11-byte header is the coded row alone.
        EXPECT_EQ(xbin.size() - 11, bytes) << row.size() << " cells";
        art::Warnings w;
        // Guards against a coding that is short but wrong.
        EXPECT_TRUE(art::read_xbin(xbin, w).cells == row);
    }
}

TEST(Writers, SauceSaysWidthLinesSpacingAndFont) {
    TextArt art = art_of(patterned_text_screen(80, 50));
    art::Sauce about;
    about.title = "Menu";
    about.date = "20240131";
    for (bool ansi : {false, true}) {
        SCOPED_TRACE(ansi ? "ANSI" : "BIN");
        Bytes file = ansi ? art::write_ansi(art, about) : art::write_bin(art, about);
        art::SauceSplit split = art::split_sauce(file);
        ASSERT_TRUE(split.sauce);
        const art::Sauce& s = *split.sauce;
        EXPECT_EQ(s.data_type, ansi ? 1 : 5);
        // SAUCE gives a BIN's width as half its columns in the file type, 80 / 2 = 40, while ANSI
        // has columns and lines in the two number fields. This is why the odd width at the end of
        // the test must throw.
        EXPECT_EQ(s.file_type, ansi ? 1 : 40);
        EXPECT_EQ(s.tinfo1, ansi ? 80 : 0);
        EXPECT_EQ(s.tinfo2, ansi ? 50 : 0);
        // The letter spacing is a two-bit field above the iCE bit, so 9 pixels, value 2, gives 2
        // << 1 = 4.
        EXPECT_EQ(s.flags, 0x04) << "9-pixel letter spacing, no iCE";
        EXPECT_EQ(s.font_name, "IBM VGA50");
        EXPECT_EQ(s.title, "Menu");
        EXPECT_EQ(s.date, "20240131");
        // The end-of-file mark is the first byte after the art and is not counted in its length.
        EXPECT_EQ(file[split.content_length], 0x1A);
        // The record is the last 128 bytes and has the size at offset 90, which is 38 from the
        // end. The two low bytes are enough while the art stays under 65536 bytes; the BIN here is
        // 80 x 50 x 2 = 8000.
        uint32_t size = file[file.size() - 38] | file[file.size() - 37] << 8;
        EXPECT_EQ(size, split.content_length) << "original file size";
    }
    // Font height and row count must both match: 8 lines give one name at 50 rows, another at 43
    // and none at 25.
    const std::tuple<unsigned, unsigned, const char*> names[] = {
        {16, 25, "IBM VGA"}, {14, 25, "IBM EGA"}, {8, 50, "IBM VGA50"}, {8, 43, "IBM EGA43"},
        {14, 28, ""},        {16, 50, ""},        {8, 25, ""}};
    for (auto [height, rows, name] : names)
        EXPECT_EQ(art::sauce_font_name(height, rows), name) << height << " lines, " << rows;
    // The width is checked before any SAUCE is asked for, as an odd BIN cannot be described by
    // one.
    EXPECT_THROW(art::write_bin(one_row(std::vector<Cell>(81))), Error) << "odd BIN width";
}

// The ANSI reader acts on TAB, LF, CR, 1Ah and ESC and takes valid UTF-8 as
// such: a screen holding those goes as UTF-8, one that cannot be misread as
// code page 437 bytes.
TEST(Writers, AnsiTakesEveryCharacterBackInTheEncodingThatKeepsIt) {
    // Bright, blinking and plain colours, each change from the one before.
    ScreenSpec box = text_screen(80, 25, ' ', 0x07);
    const uint8_t line[] = {0xC9, 0xCD, 0xBB, 'O', 'K', 0xB0, 0xDB, ' '};
    const uint8_t attributes[] = {0x1E, 0x7E, 0xCF, 0x07, 0x8A, 0x0F, 0x70, 0x17};
    for (size_t i = 0; i < sizeof line; ++i) {
        // A cell is a character byte and an attribute byte, so column i of the second row starts
        // at 2 * (80 + i), 160 for the first.
        box.picture[2 * (80 + i)] = line[i];
        box.picture[2 * (80 + i) + 1] = attributes[i];
    }
    ScreenSpec misread = text_screen(80, 25);
    // Offsets 0 and 2 are the characters of two neighbouring cells, with an attribute between
    // them. Written one after the other they would be read as a single letter and the row would
    // lose a cell.
    misread.picture[0] = 0xC3, misread.picture[2] = 0xA9;  // "é" in UTF-8
    const std::tuple<const char*, ScreenSpec, bool> cases[] = {
        {"box drawing", box, false},
        {"every character", patterned_text_screen(80, 25), true},
        {"UTF-8 look-alike", misread, true},
    };
    for (const auto& [name, spec, utf8] : cases) {
        SCOPED_TRACE(name);
        Bytes ansi = art::write_ansi(art_of(spec));
        // The byte order mark EF BB BF is what shows that UTF-8 was chosen.
        EXPECT_EQ(ansi.size() > 3 && ansi[0] == 0xEF && ansi[1] == 0xBB && ansi[2] == 0xBF, utf8);
        art::Made made = art::make_from_art(ansi, "x.ans", {});
        // Compares attributes as well as characters, so a colour change lost between two cells
        // fails here too.
        EXPECT_EQ(made.spec.picture, spec.picture);
    }
}

TEST(Writers, PaletteColoursFollowTheAttributeRegisters) {
    std::array<uint8_t, 16> registers;
    // Steps down from 3Fh to 12h without a repeat, so a colour looked up through the wrong
    // register shows.
    for (unsigned i = 0; i < 16; ++i) registers[i] = uint8_t(0x3F - i * 3);
    Bytes vga = art::palette_image(registers, own_colours());
    // An EGA palette is 16 registers and the overscan, 17 bytes with no colour table, so the
    // registers themselves name the colours.
    Bytes ega(registers.begin(), registers.end());
    ega.push_back(0);  // overscan
    // A palette may set just the first registers; the colours of the other twelve are expected to
    // stay standard.
    Bytes four(registers.begin(), registers.begin() + 4);
    std::array<Rgb6, 16> from_ega, from_four;
    for (unsigned i = 0; i < 16; ++i) {
        from_ega[i] = art::ega_colour(registers[i]);
        from_four[i] = i < 4 ? art::ega_colour(registers[i]) : art::standard_text_colour(i);
    }
    // The colours must come back in attribute order although the registers spread them over other
    // entries of the table.
    EXPECT_EQ(art::palette_colours(vga), own_colours());
    EXPECT_EQ(art::palette_colours(ega), from_ega);
    EXPECT_EQ(art::palette_colours(four), from_four);
    // No palette is reported as nothing, not as the standard colours, so callers can tell the two
    // apart.
    EXPECT_EQ(art::palette_colours({}), std::nullopt);
}

// ---- Round trips through the maker -----------------------------------------------

ScreenSpec forty_columns() {
    ScreenSpec s = patterned_text_screen(40, 25);
    // A 40-column screen has to carry the mode the maker picks for that width, or the stored
    // headers would differ in the round trip.
    s.screen_mode = 1;
    return s;
}

// The maker makes the same stored screen from what extract writes for the
// screens it makes: its mode for the geometry, its palette image (standard
// registers, overscan 0, the colour table of a mode set with the art's
// colours at the entries they name) and fonts as they are.
TEST(RoundTrip, MakerGivesTheStoredScreenBack) {
    // Single bits, so that a case can name several formats, as XBIN | BIN = 3, and the loop can
    // test for each.
    enum Format { XBIN = 1, BIN = 2, ANSI = 4 };
    // Cases with a palette or a font go through XBin alone; BIN, for one, has no place for either.
    const std::tuple<const char*, ScreenSpec, int> cases[] = {
        {"80 x 25, palette, 16-line font",
         with_own_colours(patterned_text_screen(80, 25)).with_font(16), XBIN},
        {"80 x 50, palette, 512 characters",
         with_own_colours(patterned_text_screen(80, 50)).with_two_fonts(8), XBIN},
        {"80 x 43, 8-line font", patterned_text_screen(80, 43).with_font(8), XBIN},
        {"80 x 25", patterned_text_screen(80, 25), XBIN | BIN | ANSI},
        {"80 x 50", patterned_text_screen(80, 50), XBIN | BIN | ANSI},
        {"80 x 43", text_screen(80, 43, 0xB1, 0x4E), BIN | ANSI},
        {"80 x 28", text_screen(80, 28, 'z', 0x70), XBIN | BIN | ANSI},
        {"40 x 25", forty_columns(), XBIN | BIN | ANSI},
    };
    for (const auto& [name, spec, formats] : cases) {
        TextArt art = art_of(spec);
        // write_bin and write_ansi also have a SAUCE parameter with a default, which a function
        // pointer cannot supply. The lambdas drop it, and as they capture nothing they convert to
        // the common pointer type.
        const std::tuple<Format, const char*, Bytes (*)(const TextArt&)> writers[] = {
            {XBIN, "x.xb", art::write_xbin},
            {BIN, "x.bin", [](const TextArt& a) { return art::write_bin(a); }},
            {ANSI, "x.ans", [](const TextArt& a) { return art::write_ansi(a); }},
        };
        for (const auto& [format, path, write] : writers) {
            if (!(formats & format)) continue;
            SCOPED_TRACE(std::string(name) + " as " + path);
            art::Made made = art::make_from_art(write(art), path, {});
            // Compares the stored bytes with header, palette and fonts, so a changed mode fails
            // even where the picture is right.
            EXPECT_EQ(build_stored_screen(made.spec), build_stored_screen(spec));
        }
    }
}

// Where the maker lays a palette out its own way, the stored bytes differ but
// the colours a VGA shows are the same.
TEST(RoundTrip, OtherPaletteImagesComeBackAsTheirColours) {
    std::array<uint8_t, 16> registers;
    // Multiples of 5 taken modulo 64 do not repeat within 16 steps (entry 12 is 62, entry 13 wraps
    // to 3), so no two colours compete for one table entry.
    for (unsigned i = 0; i < 16; ++i) registers[i] = uint8_t((i * 5 + 2) & 0x3F);
    ScreenSpec vga = patterned_text_screen(80, 25);
    vga.palette = art::palette_image(registers, own_colours());
    ScreenSpec ega = patterned_text_screen(80, 25);
    ega.palette = Bytes(registers.begin(), registers.end());
    ega.palette->push_back(0);
    for (const ScreenSpec& spec : {vga, ega}) {
        art::Made made = art::make_from_art(art::write_xbin(art_of(spec)), "x.xb", {});
        ASSERT_TRUE(made.spec.palette);
        // Both images are resolved to 16 colours first, since the maker's image may use other
        // registers for the same result.
        EXPECT_EQ(art::palette_colours(*made.spec.palette), art::palette_colours(*spec.palette));
        EXPECT_EQ(made.spec.picture, spec.picture);
    }
}

// ---- The commands ---------------------------------------------------------------

class Commands : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = test::fresh_test_folder("extract");
        // The stub that run names in SCREENFILE_STUB, so commands without --stub find a viewer in
        // the test's folder.
        write("stub.bin", fake_stub());
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    void write(const std::string& name, const Bytes& bytes) {
        write_file_atomic(path(name), bytes);
    }
    Bytes read(const std::string& name) const { return read_file(path(name)); }
    // The screen without the viewer around it, located by the reader, so files on different stubs
    // or in different layouts can be compared.
    Bytes stored(const std::string& name) const {
        Bytes file = read(name);
        return stored_screen(file, read_screen_file(file));
    }
    // The variable is set for this one command, and its relative name works because the cd comes
    // first.
    Result run(const std::string& args) const {
        return test::run_shell(
            "cd '" + dir_.string() + "' && SCREENFILE_STUB=stub.bin '" + SCREENFILE_BIN "' " + args,
            dir_);
    }
    // Leaves out run's own output files, so the sets before and after a command can be compared
    // directly.
    std::set<std::string> files() const { return test::folder_files(dir_); }

    fs::path dir_;
};

TEST_F(Commands, RewrapKeepsTheStoredScreenOfEitherLayout) {
    ScreenSpec spec = with_own_colours(patterned_text_screen(80, 25)).with_font(14);
    Bytes original = original_layout_file(spec);
    write("OLD.EXE", original);
    Bytes older_viewer = fake_stub();
    // One changed banner byte makes this stub differ from stub.bin, so the comparison of whole
    // files below fails if the old viewer is carried over.
    older_viewer[layout::FILE_BANNER] = 'X';
    write("OURS.EXE", build_screen_file(older_viewer, spec));
    // Both inputs hold the same screen, one in each layout, and must end as the same NEW.EXE.
    for (const char* name : {"OLD.EXE", "OURS.EXE"}) {
        SCOPED_TRACE(name);
        Result r = run(std::string("rewrap ") + name + " -o NEW.EXE --stub stub.bin");
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_TRUE(contains(r.out, "NEW.EXE: ")) << r.out;
        Bytes file = read("NEW.EXE");
        ScreenFileInfo info = read_screen_file(file);
        EXPECT_FALSE(info.original_layout);
        EXPECT_TRUE(info.decodes_exactly) << info.decode_problem;
        // The message is evaluated on failure alone, when the list has a first entry to show.
        EXPECT_TRUE(info.limits_broken.empty()) << info.limits_broken[0];
        EXPECT_EQ(stored("NEW.EXE"), build_stored_screen(spec));
        EXPECT_EQ(info.picture, spec.picture);
        EXPECT_EQ(info.font, spec.font);
        EXPECT_EQ(info.palette, *spec.palette);
        EXPECT_EQ(file, build_screen_file(fake_stub(), spec)) << "stub and page counts";
    }
    // With -o the input must stay as it was.
    EXPECT_EQ(read("OLD.EXE"), original);
}

// A 1070h-layout file may use the segment up to its end; at 2000h less fits.
Bytes too_large_for_the_viewer() {
    ScreenSpec spec = text_screen(80, 131).with_two_fonts(32);
    // Cycles through C1h to C4h, so no two neighbouring bytes are equal and there are no runs to
    // shorten the stream.
    for (size_t i = 0; i < spec.picture.size(); ++i) spec.picture[i] = uint8_t(0xC1 + i % 4);
    Bytes stored = build_stored_screen(spec);
    // The two checks hold the screen in the narrow range the test needs: past the limit behind the
    // current header, yet within the 64 KB segment behind the older one.
    EXPECT_GT(layout::SCREEN_HEADER + stored.size(), LAST_SCREEN_OFFSET);
    EXPECT_LT(layout::CLASSIC_SCREEN_HEADER + stored.size(), 0x10000u);
    return original_layout_file(spec);
}

TEST_F(Commands, RewrapAndExtractRefuseWhatTheyCannotTake) {
    Bytes broken = build_screen_file(fake_stub(), patterned_text_screen(80, 25));
    // Cuts into the stored stream, so the header still reads well and the damage shows while lines
    // are decoded.
    broken.resize(broken.size() - 100);
    write("BROKEN.EXE", broken);
    write("LARGE.EXE", too_large_for_the_viewer());
    write("NOTE.TXT", Bytes{'h', 'i'});
    write("CGA.EXE", build_screen_file(fake_stub(), two_bank_screen(200, 80, 0x55)));
    write("TEXT.EXE", build_screen_file(fake_stub(), text_screen(80, 25)));
    // The same damaged file goes to rewrap, raw and png, as each must notice it by itself; the
    // graphics screen is refused just for the two text formats.
    const std::pair<std::string, std::string> cases[] = {
        {"rewrap NOTE.TXT -o OUT.EXE", "NOTE.TXT: not an MZ executable"},
        {"rewrap BROKEN.EXE -o OUT.EXE", "BROKEN.EXE: damaged: stream ends in line 24"},
        {"rewrap LARGE.EXE -o OUT.EXE", "LARGE.EXE: stored screen ends at code offset"},
        {"extract NOTE.TXT -o OUT.xb", "NOTE.TXT: not an MZ executable"},
        {"extract BROKEN.EXE -o OUT.raw", "BROKEN.EXE: damaged: stream ends in"},
        {"extract CGA.EXE -o OUT.xb", "CGA.EXE: a graphics screen: extract it as png or raw"},
        {"extract CGA.EXE -o OUT.ans", "CGA.EXE: a graphics screen"},
        {"extract BROKEN.EXE -o OUT.png", "BROKEN.EXE: damaged: "},
    };
    // Taken after the inputs are written, so that any file a refused command leaves, even under a
    // temporary name, makes a difference.
    const std::set<std::string> before = files();
    for (const auto& [args, message] : cases) {
        Result r = run(args);
        EXPECT_EQ(r.exit_code, 1) << args;
        EXPECT_TRUE(r.err.starts_with("screenfile: " + message)) << args << ": " << r.err;
        // One line end means one message, with no usage text after it.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << args << ": " << r.err;
        EXPECT_EQ(files(), before) << args;
    }
    // The screen itself can be extracted, so the unknown extension is the one cause; it is a usage
    // error with exit code 2, not the 1 of the cases above.
    Result unknown = run("extract TEXT.EXE -o OUT.gif");
    EXPECT_EQ(unknown.exit_code, 2);
    EXPECT_TRUE(contains(unknown.err, "give --format")) << unknown.err;
    EXPECT_EQ(files(), before);
}

// Without -o, as make names its screen files: extract writes FILE's name
// with the format's extension beside it (XBin for text, PNG for graphics),
// rewrap puts FILE itself on the current viewer.
TEST_F(Commands, WithoutAnOutputTheNamesFollowTheFile) {
    // An input in a subfolder shows that the output goes beside it and not into the working
    // folder.
    fs::create_directory(path("sub"));
    ScreenSpec text = patterned_text_screen(80, 25);
    write("sub/MENU.EXE", build_screen_file(fake_stub(), text));
    write("CGA.EXE", build_screen_file(fake_stub(), two_bank_screen(200, 80, 0x55)));
    const std::pair<std::string, std::string> cases[] = {
        {"extract sub/MENU.EXE", "sub/MENU.xb"},
        {"extract sub/MENU.EXE --format ansi", "sub/MENU.ans"},
        {"extract CGA.EXE", "CGA.png"},
    };
    for (const auto& [args, out] : cases) {
        Result r = run(args);
        EXPECT_EQ(r.exit_code, 0) << args << ": " << r.err;
        EXPECT_TRUE(fs::exists(path(out))) << args << ": " << r.out;
    }
    Bytes older_viewer = fake_stub();
    older_viewer[layout::FILE_BANNER] = 'X';
    write("OLD.EXE", build_screen_file(older_viewer, text));
    Result r = run("rewrap OLD.EXE --stub stub.bin");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Rewrap has replaced its input here, and the result equals a file freshly built on stub.bin.
    EXPECT_TRUE(read("OLD.EXE") == build_screen_file(fake_stub(), text)) << "on the current viewer";
    // Standard input has no name to derive an output from.
    EXPECT_EQ(run("rewrap - < OLD.EXE").exit_code, 2) << "standard input needs -o";
}

TEST_F(Commands, ExtractedArtMakesTheScreenAgain) {
    write("FULL.EXE",
          build_screen_file(fake_stub(),
                            with_own_colours(patterned_text_screen(80, 50)).with_two_fonts(8)));
    write("PLAIN.EXE", build_screen_file(fake_stub(), patterned_text_screen(80, 25)));
    // The extensions are in upper case and must still select the format; .ART says nothing, so
    // that case needs --format.
    const std::pair<std::string, std::string> cases[] = {
        {"FULL.EXE", "-o F.XB"},
        {"PLAIN.EXE", "-o P.BIN"},
        {"PLAIN.EXE", "-o P.ANS"},
        {"PLAIN.EXE", "-o P.ART --format ansi"},
    };
    for (const auto& [screen, output] : cases) {
        SCOPED_TRACE(screen + " " + output);
        Result r = run("extract " + screen + " " + output);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        // Takes the name after "-o " up to the next space: in "-o P.ART --format ansi" the space
        // is at 8, so 8 - 3 = 5 characters. With no space, find gives npos, the count is far too
        // large and substr stops at the end of the string.
        std::string art = output.substr(3, output.find(' ', 3) - 3);
        EXPECT_EQ(r.out, art + ": " + std::to_string(fs::file_size(path(art))) + " bytes\n");
        Result made = run("make " + art + " -o AGAIN.EXE");
        ASSERT_EQ(made.exit_code, 0) << made.err;
        // The stored screens are compared and not the files, as the round trip is about the screen
        // alone.
        EXPECT_EQ(stored("AGAIN.EXE"), stored(screen));
    }
    // BIN keeps no palette or font, and says so.
    Result lossy = run("extract FULL.EXE -o F.BIN");
    // Losing palette and font is a warning, so the art is still written and the command succeeds.
    EXPECT_EQ(lossy.exit_code, 0);
    EXPECT_TRUE(contains(lossy.err, "warning: BIN art holds no palette or font")) << lossy.err;
}

// The printed command line, run as it stands, makes the same stored screen.
TEST_F(Commands, ExtractedRawMakesTheScreenAgainByThePrintedCommand) {
    ScreenSpec odd = patterned_text_screen(80, 25).with_font(14);
    // Sets the header fields one by one; a field the printed command left out would make the
    // stored screens differ at the end.
    odd.screen_mode = 0x55;
    odd.vesa_mode = 0x109;
    odd.mode_function = 0x4F02;
    odd.colour_select = 0xB8;
    odd.colour_flag = 0;
    ScreenSpec empty_extras = text_screen(40, 25);
    // Extras that are present but hold nothing differ from no extras at all, so extract writes
    // S.pal to make the command line bring them back.
    empty_extras.empty_extras = true;
    const std::tuple<const char*, ScreenSpec, std::set<std::string>> cases[] = {
        {"every header field, a font", odd, {"S.fnt"}},
        {"palette and two fonts",
         with_own_colours(patterned_text_screen(80, 50)).with_two_fonts(8),
         {"S.pal", "S.fnt", "S.fn2"}},
        {"extras holding nothing", empty_extras, {"S.pal"}},
        {"CGA graphics", two_bank_screen(200, 80, 0, true), {}},
        {"Hercules graphics", four_bank_screen(348, 90, 0, true), {}},
    };
    for (const auto& [name, spec, extras] : cases) {
        // files() returns a copy, so removing while looping is sound. Without this, an S.fnt from
        // an earlier case would count as written by this one.
        SCOPED_TRACE(name);
        for (const std::string& f : files())
            if (f != "stub.bin") fs::remove(path(f));
        write("SCREEN.EXE", build_screen_file(fake_stub(), spec));
        Result r = run("extract SCREEN.EXE -o 'S.raw'");
        ASSERT_EQ(r.exit_code, 0) << r.err;
        std::set<std::string> written = extras;
        written.insert({"S.raw", "SCREEN.EXE", "stub.bin"});
        // The whole folder is compared, so a missing side file and a needless one both fail.
        EXPECT_EQ(files(), written);
        ASSERT_TRUE(r.out.starts_with("screenfile make --raw S.raw ")) << r.out;
        EXPECT_TRUE(contains(r.out, " -o S.EXE\n")) << r.out;
        // Drops the final line end, then the leading "screenfile ", since run puts the path of the
        // tested program in its place.
        std::string line = r.out.substr(0, r.out.size() - 1);
        Result made = run(line.substr(std::string("screenfile ").size()));
        ASSERT_EQ(made.exit_code, 0) << line << "\n" << made.err;
        EXPECT_EQ(made.out, "S.EXE: " + std::to_string(fs::file_size(path("S.EXE"))) + " bytes\n");
        EXPECT_EQ(stored("S.EXE"), stored("SCREEN.EXE")) << r.out;
    }
}

// The picture the simulated PC shows, on the card the screen needs, whichever
// layout holds it: graphics pixel for pixel from the video-memory image.
TEST_F(Commands, ExtractedPngIsTheScreenAsShown) {
    ScreenSpec text = patterned_text_screen(80, 25);
    ScreenSpec cga = two_bank_screen(200, 80, 0, true);
    ScreenSpec herc = four_bank_screen(348, 90, 0, true);
    // The pointer is null for text, where size alone is checked: 80 columns of 9 by 25 rows of 16
    // give 720 x 400. For graphics the width is eight pixels a byte, 80 x 8 = 640 and 90 x 8 =
    // 720.
    const std::tuple<const char*, Bytes, const ScreenSpec*, unsigned, unsigned> cases[] = {
        {"text", build_screen_file(fake_stub(), text), nullptr, 720, 400},
        {"text, first layout", original_layout_file(text), nullptr, 720, 400},
        {"CGA mode 6", build_screen_file(fake_stub(), cga), &cga, 640, 200},
        {"Hercules", original_layout_file(herc), &herc, 720, 348},
    };
    for (const auto& [name, file, graphics, width, height] : cases) {
        SCOPED_TRACE(name);
        write("SCREEN.EXE", file);
        Result r = run("extract SCREEN.EXE -o S.PNG");
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.out, "S.PNG: " + std::to_string(fs::file_size(path("S.PNG"))) + " bytes\n");
        art::PictureArt png = art::read_png(read("S.PNG"));
        ASSERT_EQ(png.width, width);
        ASSERT_EQ(png.height, height);
        if (!graphics) continue;
        // Requires the indexed form with one entry a pixel, as the loops below index pixels
        // without a check of their own.
        ASSERT_EQ(png.pixels.size(), size_t(width) * height);
        // Both loops stop at the eighth mismatch, so a picture that is wrong throughout does not
        // flood the log.
        unsigned wrong = 0;
        for (unsigned y = 0; y < height && wrong < 8; ++y)
            for (unsigned x = 0; x < width && wrong < 8; ++x) {
                // line_offset finds where line y starts, as the lines of a screen are spread over
                // memory banks; x / 8 is then the byte within the line.
                uint8_t byte = graphics->picture[line_offset(graphics->layout_type, uint16_t(y),
                                                             graphics->bytes_per_line) +
                                                 x / 8];
                // The highest bit is the leftmost pixel: x = 10 is in byte 1, shifted right by 7 -
                // 2 = 5.
                bool set = byte >> (7 - x % 8) & 1;
                auto colour = png.colours[png.pixels[size_t(y) * width + x]];
                // Anything but black counts as lit, so the check does not depend on the foreground
                // colour.
                bool lit = colour != std::array<uint8_t, 3>{0, 0, 0};
                if (set != lit && ++wrong) ADD_FAILURE() << "pixel " << x << ", " << y;
            }
    }
}

}  // namespace
}  // namespace screenfile
