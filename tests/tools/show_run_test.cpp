// screenfile show and run as a user runs them: the demo menu printed from the
// simulated PC with scripted keys, colours through the loaded palette, the
// note for a graphics screen, refusals, the demo run in DOSBox, and files that
// SNAP wrote.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "capture/snap.h"
#include "command_support.h"
#include "lib/art/picture.h"
#include "lib/files.h"
#include "lib/reader.h"
#include "lib/test_screens.h"
#include "sim/runner.h"
#include "sim/video/cards.h"
#include "snap_exe.h"
#include "video/calls.h"

namespace screenfile {
namespace {

namespace fs = std::filesystem;

using test::contains;
using test::Result;

// The final newline goes first, or the search from the end would find that one and return an empty
// text. "a\nexit code 2\n" gives "exit code 2"; an empty text stays empty.
std::string last_line(std::string text) {
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text.substr(text.rfind('\n') + 1);  // npos + 1 is 0
}

// Each test gets a folder of its own for the files it makes and the output of its commands.
// GoogleTest calls TearDown after a failed ASSERT as well, so the folder goes away in that case
// too.
class ShowRun : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = test::fresh_test_folder("show");
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Uses the real viewer stub rather than a fake one, since these files are executed and not
    // just read. The path comes back without quotes; the caller adds them when it builds a shell
    // command.
    std::string make(const std::string& name, const ScreenSpec& spec) {
        std::string path = (dir_ / name).string();
        write_file_atomic(path, build_screen_file(read_file(VIEWER_STUB_FILE), spec));
        return path;
    }

    // Runs screenfile with the given arguments.
    Result run(const std::string& args) const {
        // The arguments reach the shell as they stand, so a caller must quote paths and anything
        // with spaces or shell signs in it.
        return test::run_shell("'" SCREENFILE_BIN "' " + args, dir_);
    }

    // For a line in which screenfile is not the first program, such as one wrapped in script.
    Result run_shell_quoted(const std::string& line) const { return test::run_shell(line, dir_); }

    fs::path dir_;
};

// Ends in a space so that options can be added directly. The exit code of a key is its place in
// the list /K123Q, counted from 1: key 2 gives 2 and Q gives 4.
const std::string DEMO = std::string("'") + DEMO_EXE + "' --tail /K123Q ";

TEST_F(ShowRun, ShowsTheDemoMenuAndTheExitCodeOfTheKeys) {
    struct Case {
        const char* keys;
        const char* exit_line;
    } cases[] = {
        {"2", "exit code 2"},
        {"x,Q", "exit code 4"},  // a key not in the list is passed over
        {"F1,Esc,1", "exit code 1"},
    };
    // F1 and Esc are not in the list 123Q either, so in the last case only the 1 ends the wait.
    for (const Case& c : cases) {
        Result r = run("show " + DEMO + "--plain --keys " + c.keys);
        // The exit code of screenfile itself is 0 whatever the viewer returned; the viewer's code
        // is only printed, as the last line.
        ASSERT_EQ(r.exit_code, 0) << c.keys << ": " << r.err;
        EXPECT_TRUE(contains(r.out, "║           Screen file demo           ║")) << c.keys << "\n"
                                                                                 << r.out;
        EXPECT_TRUE(contains(r.out, "╔══════")) << c.keys;
        EXPECT_FALSE(contains(r.out, "\x1b[")) << c.keys << ": --plain prints no colours";
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 26)
            << c.keys << ": 25 rows, then the code";
        EXPECT_EQ(last_line(r.out), c.exit_line) << c.keys;
    }
}

TEST_F(ShowRun, ColoursEachCellAndResetsAtEachLineEnd) {
    Result r = run("show " + DEMO + "--keys 2 --colour always");
    // In 1Eh the high digit 1 is the background and the low digit Eh the foreground. The escape
    // gives the foreground after 38;2 and the background after 48;2.
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The title is yellow on blue (1Eh) in the VGA's default palette.
    EXPECT_TRUE(contains(r.out, "\x1b[38;2;255;255;85;48;2;0;0;170mScreen file demo")) << r.out;
    size_t lines = 0;
    // Walks from newline to newline, with lines as the number of the row that ends there. Rows 0
    // to 24 are the screen; the newline of the exit code line is counted but needs no reset.
    for (size_t at = r.out.find('\n'); at != std::string::npos;
         at = r.out.find('\n', at + 1), ++lines)
        if (lines < 25) {
            // The four bytes before the newline must be the reset, or a terminal could carry the
            // background colour on past the row.
            EXPECT_EQ(r.out.compare(at - 4, 4, "\x1b[0m"), 0) << "line " << lines;
        }
    EXPECT_EQ(lines, 26u);
}

// Colours only where a person looks at them: on a terminal (script gives
// the run one), not with NO_COLOR or TERM=dumb, unless asked outright.
TEST_F(ShowRun, ColoursOnlyToATerminalUnlessAsked) {
    // The options of script matter: -c runs the command on a pseudo-terminal, -e passes its exit
    // code on and -q leaves out script's own messages. The typescript goes to /dev/null, while the
    // same text still reaches standard output, where the test reads it. The command stands in
    // double quotes because it holds single-quoted paths.
    auto on_terminal = [&](const std::string& env, const std::string& args) {
        std::string command = "env " + env + " '" SCREENFILE_BIN "' show " + DEMO + "--keys 2 " + args;
        return run_shell_quoted("script -qec \"" + command + "\" /dev/null");
    };
    const struct {
        const char* name;
        std::string env, args;
        bool colour;
    } cases[] = {
        {"a terminal", "TERM=xterm", "", true},
        {"NO_COLOR", "TERM=xterm NO_COLOR=1", "", false},
        {"TERM=dumb", "TERM=dumb", "", false},
        {"--colour never", "TERM=xterm", "--colour never", false},
        {"--colour always over NO_COLOR", "TERM=xterm NO_COLOR=1", "--colour always", true},
    };
    for (const auto& c : cases) {
        Result r = on_terminal(c.env, c.args);
        EXPECT_EQ(r.exit_code, 0) << c.name << ": " << r.err;
        // Finding the title first proves that the screen was printed, so that missing escapes mean
        // no colour rather than no output.
        EXPECT_TRUE(contains(r.out, "Screen file demo")) << c.name << ": " << r.out;
        EXPECT_EQ(contains(r.out, "\x1b[38;2;"), c.colour) << c.name;
    }
    // The same command without script around it, and with no option or variable that speaks of
    // colour.
    Result redirected = run("show " + DEMO + "--keys 2");
    EXPECT_FALSE(contains(redirected.out, "\x1b[")) << "standard output is a file";
}

TEST_F(ShowRun, VgaColoursComeFromTheScreensPaletteAndDac) {
    // Attribute 01h is foreground 1 on background 0, so just the palette entries 1 and 0 decide
    // the two colours seen.
    ScreenSpec spec = text_screen(80, 25, 'R', 0x01);
    // 785 bytes are 17 of palette registers followed by 256 DAC entries of three levels: 17 + 768.
    Bytes palette(785, 0);
    for (uint8_t i = 0; i < 16; ++i)
        palette[i] = uint8_t(15 - i);  // attribute 1 -> DAC 14, 0 -> 15
    // DAC entry n starts at 17 + 3 * n with red, green and blue in that order. Entry 14 is at 59,
    // and the blue of entry 15 is at 17 + 45 + 2 = 64.
    const size_t dac = 17;
    palette[dac + 14 * 3] = 0x3F, palette[dac + 14 * 3 + 1] = 0x20;  // orange
    palette[dac + 15 * 3 + 2] = 0x3F;                                // full blue
    spec.palette = palette;
    std::string file = make("PAL.EXE", spec);

    // /T1 lets the viewer end by its timer, so no keys are scripted. Colours have to be forced
    // because the output is not a terminal.
    Result vga = run("show " + file + " --tail /T1 --colour always");
    ASSERT_EQ(vga.exit_code, 0) << vga.err;
    // DAC levels widened as (v << 2) | (v >> 4): 20h is 130.
    EXPECT_TRUE(contains(vga.out, "\x1b[38;2;255;130;0;48;2;0;0;255mRRRR"))
        << vga.out.substr(0, 200);
    // The EGA shows the palette registers' rgbRGB values: 0Eh and 0Fh.
    Result ega = run("show " + file + " --tail /T1 --adapter ega --colour always");
    ASSERT_EQ(ega.exit_code, 0) << ega.err;
    // 0Eh is 001110 in rgbRGB: a capital bit adds 170 and a small one 85. R and G are set and b
    // alone of the small ones, which gives 170, 170, 85. 0Fh sets B as well, so blue becomes 170 +
    // 85 = 255.
    EXPECT_TRUE(contains(ega.out, "\x1b[38;2;170;170;85;48;2;170;170;255mRRRR"))
        << ega.out.substr(0, 200);
    // The CGA has no palette: blue on black.
    Result cga = run("show " + file + " --tail /T1 --card cga --colour always");
    ASSERT_EQ(cga.exit_code, 0) << cga.err;
    EXPECT_TRUE(contains(cga.out, "\x1b[38;2;0;0;170;48;2;0;0;0mRRRR")) << cga.out.substr(0, 200);
}

TEST_F(ShowRun, GraphicsScreenGetsANoteInsteadOfItsPicture) {
    // 80 bytes of eight dots make the width of 640 that the note names.
    std::string file = make("CGA6.EXE", two_bank_screen(200, 80, 0x55));
    Result r = run("show " + file + " --tail /T1 --card cga");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The whole output is compared, so neither a blank screen nor stray escapes may come with the
    // note.
    EXPECT_EQ(r.out, "graphics screen 640x200: not shown in the terminal\nexit code 0\n");
}

TEST_F(ShowRun, PrintsWhatTheViewerPrinted) {
    // 0 is below the timer's range, so the viewer stops before it shows a screen. For show this is
    // still a run that went well, and its own exit code is 0; only a wanted picture turns it into
    // a failure, as the table of refusals below has it.
    Result r = run(std::string("show '") + DEMO_EXE + "' --tail /T0");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "DEMO.EXE: Timer value out of range (1-3600).\nexit code 255\n");
}

// A value no option takes is wrong use (exit 2, with the hint to --help);
// a file that cannot be had is bad input (exit 1).
TEST_F(ShowRun, RefusesWithOneLineAndNoScreen) {
    // This path is never created. It stands for a missing screen file, DOS image and companion
    // file alike.
    std::string missing = (dir_ / "NONE.EXE").string();
    // The message is the part that must be in the first line of the error output. --card is taken
    // as another spelling of --adapter, so a bad value for it is reported under --adapter.
    struct Case {
        std::string args;
        int exit_code;
        const char* message;
    } cases[] = {
        {"show " + DEMO + "--keys 2,,3", 2, "--keys: empty key name"},
        {"show " + DEMO + "--keys Shift", 2, "--keys: unknown key 'Shift'"},
        {"show " + DEMO + "--keys 2 --card vga256", 2, "--adapter: unknown adapter 'vga256'"},
        {"show " + missing, 1, "NONE.EXE: cannot read"},
        {"show " + DEMO + "--keys 2 --png X.PNG --dots 7", 2, "--dots: a character cell is 8 or 9"},
        {"show " + DEMO + "--keys 2 --start-rows 30", 2, "--start-rows: rows must be 25, 28, 43 or 50"},
        {"show " + DEMO + "--keys 2 --adapter cga --start-rows 50", 2, "--start-rows: only an EGA or VGA"},
        {"show '" + std::string(DEMO_EXE) + "' --tail /T0 --png X.PNG", 1,
         "DEMO.EXE: the viewer showed no screen: DEMO.EXE: Timer value out of range (1-3600)."},
        {"show " + DEMO + "--keys 2 --png /nonexistent/X.PNG", 1, "/nonexistent/X.PNG: "},
        {"show", 2, "show takes a FILE"},
        {"run " + DEMO + "--machine vga", 2, "--machine: unknown machine 'vga'"},
        {"run " + DEMO + "--keys 2 --window", 2, "--keys and --window exclude each other"},
        {"run '" + std::string(DEMO_EXE) + "' --tail '/T1 >NUL'", 2, "cannot hold <, >, |"},
        {"run " + DEMO + "--keys 2 --before 'SNAP /R >NUL'", 2, "--before: a command line for DOS cannot hold"},
        {"run " + DEMO + "--pc bochs", 2, "--pc: unknown PC 'bochs'"},
        {"run " + DEMO + "--vga cirrus", 2, "--vga needs --pc qemu"},
        {"run " + DEMO + "--pc qemu --machine ega", 2, "--machine names a DOSBox machine; QEMU takes --vga"},
        {"run " + DEMO + "--pc qemu --vga ega", 2, "--vga: unknown VGA 'ega' (std, cirrus or isa)"},
        {"run " + DEMO + "--pc qemu --dos-image " + missing, 1, "NONE.EXE: the DOS image is not there"},
        {"run " + DEMO + "--keys 2 --after ' '", 2, "--after: an empty command"},
        {"run " + DEMO + "--keys 2 --with " + missing, 1, "NONE.EXE: cannot read"},
    };
    for (const Case& c : cases) {
        Result r = run(c.args);
        EXPECT_EQ(r.exit_code, c.exit_code) << c.args << ": " << r.err;
        EXPECT_EQ(r.out, "") << c.args;
        EXPECT_TRUE(r.err.starts_with("screenfile: ")) << c.args << ": " << r.err;
        // Only the first line is searched, since wrong use adds its hint after it. Without a
        // newline, find gives npos and substr takes the whole text.
        EXPECT_TRUE(contains(r.err.substr(0, r.err.find('\n')), c.message))
            << c.args << ": " << r.err;
        // Some cases ask for X.PNG and are refused; none of them may leave a file behind.
        EXPECT_FALSE(fs::exists(dir_ / "X.PNG")) << c.args << ": no picture";
    }
}

using Colour = std::array<uint8_t, 3>;

// A picture is held in one of two ways: as one palette index a pixel in pixels, or, when that is
// empty, as three bytes a pixel in rgb. Both run row by row from the top left, so a test can
// compare pictures without knowing which way was used.
Colour pixel(const art::PictureArt& p, unsigned x, unsigned y) {
    size_t i = size_t(y) * p.width + x;
    if (p.pixels.empty()) return {p.rgb[i * 3], p.rgb[i * 3 + 1], p.rgb[i * 3 + 2]};
    return p.colours[p.pixels[i]];
}

// The cells of the terminal view: each cell's foreground and background as
// its 24-bit escapes say.
struct TermCell {
    Colour fg, bg;
};
// Reads the printed screen back into rows of cells. An escape sets the colours of the cells after
// it, until the next one. Each newline opens a row, so the exit code line and an empty row after
// the last newline are in the result too; callers look only at the first 25.
std::vector<std::vector<TermCell>> terminal_cells(const std::string& out) {
    std::vector<std::vector<TermCell>> rows(1);
    TermCell now{};
    for (size_t i = 0; i < out.size();) {
        if (out[i] == '\n') {
            rows.emplace_back();
            ++i;
        } else if (out[i] == '\x1b') {
            // The whole escape is passed over up to its m, whether it matched or not. A reset does
            // not fit the pattern and leaves the current colours as they were, which does no harm
            // since the newline follows it.
            size_t end = out.find('m', i);
            unsigned v[8] = {};
            if (std::sscanf(out.c_str() + i, "\x1b[38;2;%u;%u;%u;48;2;%u;%u;%um", &v[0], &v[1], &v[2], &v[3],
                            &v[4], &v[5]) == 6)
                now = {{uint8_t(v[0]), uint8_t(v[1]), uint8_t(v[2])}, {uint8_t(v[3]), uint8_t(v[4]), uint8_t(v[5])}};
            i = end + 1;
        } else {
            // UTF-8 bytes of the form 10xxxxxx continue a character. The box sign E2h 95h 91h
            // therefore adds one cell, at its first byte.
            if ((uint8_t(out[i]) & 0xC0) != 0x80) rows.back().push_back(now);  // one a code point
            ++i;
        }
    }
    return rows;
}

TEST_F(ShowRun, PngOfTheDemoOnEachAdapterAgreesWithTheTerminalView) {
    // The picture is 80 cells wide and 25 high: 720 x 400 is 9 x 16 a cell, 640 x 350 is 8 x 14. A
    // cell width of 0 has only the size checked, as for --aspect, where 400 lines are stretched to
    // 540 and a cell no longer has a whole number of them.
    struct Case {
        const char* args;
        unsigned width, height, cell_width, cell_height;
    } cases[] = {
        {"", 720, 400, 9, 16},
        {"--adapter svga", 720, 400, 9, 16},
        {"--dots 8", 640, 400, 8, 16},
        {"--adapter ega", 640, 350, 8, 14},
        {"--adapter ega --dots 9", 720, 350, 9, 14},
        {"--card cga", 640, 200, 8, 8},
        {"--adapter hercules", 720, 350, 9, 14},
        {"--aspect", 720, 540, 0, 0},
    };
    for (const Case& c : cases) {
        std::string png = (dir_ / "DEMO.PNG").string();
        // Every case writes the same name, so an old picture must not be there to be read in place
        // of a new one.
        fs::remove(png);
        Result r = run("show " + DEMO + "--keys 2 --png '" + png + "' " + c.args);
        ASSERT_EQ(r.exit_code, 0) << c.args << ": " << r.err;
        EXPECT_EQ(r.out, "exit code 2\n") << c.args << ": the picture goes to the file";
        art::PictureArt p = art::read_png(read_file(png));
        ASSERT_EQ(p.width, c.width) << c.args;
        ASSERT_EQ(p.height, c.height) << c.args;
        if (!c.cell_width) continue;
        // A second run with the same options prints the screen, because --png keeps it off
        // standard output.
        Result view = run("show " + DEMO + "--keys 2 --colour always " + c.args);
        auto cells = terminal_cells(view.out);
        ASSERT_GE(cells.size(), 25u) << c.args;
        // Every pixel of a cell is the cell's foreground or background, and
        // a blank (the title bar's spaces, the shadow) shows its background.
        for (unsigned row = 0; row < 25; ++row) {
            // Fatal, since a short row would send the index below past its end.
            ASSERT_EQ(cells[row].size(), 80u) << c.args << " row " << row;
            for (unsigned col = 0; col < 80; ++col) {
                const TermCell& t = cells[row][col];
                for (unsigned y = 0; y < c.cell_height; ++y)
                    for (unsigned x = 0; x < c.cell_width; ++x) {
                        Colour got = pixel(p, col * c.cell_width + x, row * c.cell_height + y);
                        // Compares the colours of two separate outputs of show, the picture and
                        // the escapes. A wrong cell size would also fail here, as pixels would
                        // then fall into a neighbouring cell of other colours.
                        ASSERT_TRUE(got == t.fg || got == t.bg) << c.args << " cell " << row << "," << col;
                    }
            }
        }
    }
}

TEST_F(ShowRun, PngOfAGraphicsScreenHoldsItsBits) {
    std::string file = make("CGA6.EXE", two_bank_screen(200, 80, 0, true));
    std::string png = (dir_ / "CGA6.PNG").string();
    Result r = run("show " + file + " --tail /T1 --card cga --png " + png);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    art::PictureArt p = art::read_png(read_file(png));
    ASSERT_EQ(p.width, 640u);
    ASSERT_EQ(p.height, 200u);
    // Collects the colours of the set bits without naming the one expected: there must be a single
    // one, and it must not be black.
    std::set<Colour> lit;
    for (unsigned y = 0; y < 200; ++y)
        for (unsigned x = 0; x < 640; ++x) {
            // The byte at column x / 8 of line y holds y * 3 + x / 8, cut to eight bits, with its
            // top bit leftmost. At x = 13, y = 1 the byte is 3 + 1 = 4 and the bit wanted is 7 - 5
            // = 2, so the dot is lit; at x = 14 it is dark.
            bool bit = (uint8_t(y * 3 + x / 8) >> (7 - x % 8)) & 1;  // the screen's pattern
            Colour got = pixel(p, x, y);
            if (bit)
                lit.insert(got);
            else
                ASSERT_EQ(got, (Colour{0, 0, 0})) << x << "," << y;
        }
    EXPECT_EQ(lit.size(), 1u);
    EXPECT_NE(*lit.begin(), (Colour{0, 0, 0}));
}

// A picture made into a screen file comes back from show --png pixel for
// pixel on each adapter that shows its mode: the black-and-white 640 x 200
// one in mode 6's own two colours (on a VGA the DAC its mode set loads gives
// palette value 17h as white), the four-colour 320 x 200 one in the colours
// its colour select and palette give.
TEST_F(ShowRun, PictureMadeIntoAScreenFileShowsAsItWas) {
    const Colour black{0x00, 0x00, 0x00}, white{0xFF, 0xFF, 0xFF};
    const Colour light_cyan{0x55, 0xFF, 0xFF}, light_magenta{0xFF, 0x55, 0xFF};
    const Colour green{0x00, 0xAA, 0x00}, red{0xAA, 0x00, 0x00}, brown{0xAA, 0x55, 0x00};
    // The number of colours goes with the width: two for 640 dots, four for 320. Their order is
    // that of the picture's palette, which the pixels index.
    struct Case {
        const char* name;
        unsigned width;
        std::vector<Colour> colours;
        const char* adapter;
    } cases[] = {
        {"640 x 200, black and white", 640, {black, white}, "vga"},
        {"640 x 200, black and white", 640, {black, white}, "ega"},
        {"640 x 200, black and white", 640, {black, white}, "cga"},
        {"320 x 200, palette 1 bright", 320, {black, light_cyan, light_magenta, white}, "vga"},
        {"320 x 200, palette 1 bright", 320, {black, light_cyan, light_magenta, white}, "cga"},
        {"320 x 200, palette 0", 320, {black, green, red, brown}, "vga"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " on " + c.adapter);
        // The picture is made with indices and colours, and its last member, the rgb bytes, is
        // left empty.
        art::PictureArt picture{c.width, 200, std::vector<uint8_t>(c.width * 200), c.colours, {}};
        // The product x * y makes neighbouring lines differ by more than a shift, so exchanged
        // banks or lines show up as wrong pixels. With four colours, x = 10 and y = 4 give 70 + 52
        // + 8 = 130, which is index 2.
        for (unsigned y = 0; y < 200; ++y)
            for (unsigned x = 0; x < c.width; ++x)
                picture.pixels[y * c.width + x] = uint8_t((x * 7 + y * 13 + x * y / 5) % c.colours.size());
        const std::string png = (dir_ / "PIC.PNG").string(), exe = (dir_ / "PIC.EXE").string(),
                          back = (dir_ / "SHOWN.PNG").string();
        write_file_atomic(png, art::write_png(picture));
        // make is given no output name and writes PIC.EXE next to PIC.PNG. Removing the old one
        // ensures that show reads the file of this case.
        fs::remove(exe);
        Result made = run("make '" + png + "'");
        ASSERT_EQ(made.exit_code, 0) << made.err;
        Result shown = run("show '" + exe + "' --tail /T1 --adapter " + c.adapter + " --png '" + back + "'");
        ASSERT_EQ(shown.exit_code, 0) << shown.err;
        art::PictureArt p = art::read_png(read_file(back));
        ASSERT_EQ(p.width, c.width);
        ASSERT_EQ(p.height, 200u);
        // Both loops stop at four wrong pixels, so a picture that is wrong all over does not fill
        // the log with 128000 failures.
        unsigned wrong = 0;
        for (unsigned y = 0; y < 200 && wrong < 4; ++y)
            for (unsigned x = 0; x < c.width && wrong < 4; ++x) {
                Colour want = pixel(picture, x, y), got = pixel(p, x, y);
                if (got == want) continue;
                ++wrong;
                // The unary plus turns a uint8_t into an int; without it the stream would print a
                // character instead of the number.
                ADD_FAILURE() << x << "," << y << ": shown " << +got[0] << "," << +got[1] << "," << +got[2]
                              << " for " << +want[0] << "," << +want[1] << "," << +want[2];
            }
    }
}

// Without keys show does what a person does: looks at the screen as it
// stands at the key wait, then presses Esc; when Esc is not in the key list,
// Ctrl-C. The same once the scripted keys are used up.
TEST_F(ShowRun, WithoutKeysShowsTheScreenAndPressesEsc) {
    // Has no --tail, unlike DEMO, so that a case can run the viewer with or without a key list.
    const std::string demo = std::string("'") + DEMO_EXE + "' ";
    // An empty err demands an empty error output; any other text must be its end, so that the
    // second Ctrl-C case can leave out the start of the warning.
    struct Case {
        std::string args;
        const char* exit_line;
        const char* err;
    } cases[] = {
        {"show " + demo, "exit code 0", ""},
        {"show " + demo + "--keys x", "exit code 0", ""},  // any key ends a wait without a list
        {"show " + demo + "--tail /K123Q", "exit code 255",
         "DEMO.EXE: warning: Esc does not end the wait for its key list: Ctrl-C ended it\n"},
        {"show " + demo + "--tail /K123Q --keys x", "exit code 255", "Ctrl-C ended it\n"},
        {"show " + demo + "--tail /K123Q --keys x,3", "exit code 3", ""},
    };
    // With /K123Q the x is passed over. If a 3 follows, it ends the wait with code 3; if nothing
    // follows, Esc is tried, does not end the wait, and Ctrl-C gives 255. In all of these
    // screenfile itself exits with 0.
    for (const Case& c : cases) {
        Result r = run(c.args + " --plain");
        ASSERT_EQ(r.exit_code, 0) << c.args << ": " << r.err;
        EXPECT_TRUE(contains(r.out, "║           Screen file demo           ║")) << c.args << "\n"
                                                                                 << r.out;
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 26) << c.args;
        EXPECT_EQ(last_line(r.out), c.exit_line) << c.args;
        EXPECT_TRUE(std::string(c.err).empty() ? r.err.empty() : r.err.ends_with(c.err))
            << c.args << ": " << r.err;
    }
    // The picture alike, one file or many.
    Result png = run("show " + demo + "--png '" + (dir_ / "D.png").string() + "'");
    ASSERT_EQ(png.exit_code, 0) << png.err;
    EXPECT_EQ(png.out, "exit code 0\n");
    // 80 cells of 9 dots: without an adapter named, the demo is drawn as on the VGA.
    EXPECT_EQ(art::read_png(read_file((dir_ / "D.png").string())).width, 720u);
    std::string other = make("OTHER.EXE", text_screen(80, 25, 'O', 0x1E));
    // Here the pictures get their names from the screen files, with .png in place of .EXE, and the
    // folder need not exist beforehand.
    Result many = run("show --out-dir '" + (dir_ / "pictures").string() + "' " + demo + " '" + other + "'");
    ASSERT_EQ(many.exit_code, 0) << many.err;
    EXPECT_TRUE(fs::exists(dir_ / "pictures" / "DEMO.png"));
    EXPECT_TRUE(fs::exists(dir_ / "pictures" / "OTHER.png"));
}

// Without --adapter the run is on the card the stored screen needs; on one
// that cannot show it, the picture's refusal quotes the viewer and names the
// adapter to take.
TEST_F(ShowRun, TakesTheAdapterTheScreenNeeds) {
    // 132 columns of 8 dots and 25 rows of 16 lines make the 1056 x 400 expected below. The mode
    // and the bytes per line are set to match that width.
    ScreenSpec wide = text_screen(132, 25, 'W', 0x1F);
    wide.screen_mode = 0x55;
    wide.bytes_per_line = 132;
    // 90 bytes of eight dots by 348 lines: the 720 x 348 graphics of a Hercules card.
    const std::string hercules = make("HERC.EXE", four_bank_screen(348, 90, 0, true));
    const std::string vesa = make("WIDE.EXE", wide);
    struct Case {
        std::string file;
        unsigned width, height;
        const char* other_adapter;
        const char* refusal;
    } cases[] = {
        {hercules, 720, 348, "vga",
         "the viewer showed no screen: HERC.EXE: Screen requires a Monochrome Graphics Adapter. "
         "(try --adapter hercules)\n"},
        {vesa, 1056, 400, "cga", "(try --adapter svga)\n"},
    };
    const std::string png = (dir_ / "P.png").string();
    for (const Case& c : cases) {
        Result r = run("show '" + c.file + "' --tail /T1 --png " + png);
        ASSERT_EQ(r.exit_code, 0) << c.file << ": " << r.err;
        art::PictureArt p = art::read_png(read_file(png));
        EXPECT_EQ(p.width, c.width) << c.file;
        EXPECT_EQ(p.height, c.height) << c.file;
        // The picture of the first run has to go, or the last check could not tell whether the
        // refused run wrote one.
        fs::remove(dir_ / "P.png");
        Result refused =
            run("show '" + c.file + "' --tail /T1 --png " + png + " --adapter " + c.other_adapter);
        EXPECT_EQ(refused.exit_code, 1) << c.file;
        EXPECT_TRUE(refused.err.ends_with(c.refusal)) << c.file << ": " << refused.err;
        // One newline means that the viewer's words and the advice share a single line.
        EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
        EXPECT_FALSE(fs::exists(dir_ / "P.png")) << c.file;
    }
}

TEST_F(ShowRun, TraceListsTheCallsAndPortsOfTheRun) {
    Result r = run(std::string("show '") + DEMO_EXE + "' --tail /T1 --plain --trace");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The trace comes before the screen, so the output opens with a call and not with the top row.
    EXPECT_TRUE(r.out.starts_with("INT ")) << r.out.substr(0, 200);
    EXPECT_TRUE(contains(r.out, "\nINT 10h AX=")) << "video calls";
    EXPECT_TRUE(contains(r.out, "\nin  3DAh = ")) << "status reads";
    // AH = 4Ch ends a DOS program and AL is its exit code; 4C00 therefore agrees with the exit
    // code 0 in the last line.
    EXPECT_TRUE(contains(r.out, "\nINT 21h AX=4C00")) << "the exit";
    EXPECT_TRUE(contains(r.out, "║           Screen file demo           ║")) << "then the screen";
    EXPECT_EQ(last_line(r.out), "exit code 0");
}

TEST_F(ShowRun, StartModeAndRowsSetTheMachineUp) {
    // The machine starts in a state other than plain 80 x 25 text: more rows, 40 columns, or a
    // wide SVGA mode. The viewer has to set its own mode from there, or the demo's box would not
    // come out as usual.
    for (const char* args : {"--start-rows 50", "--start-mode 1", "--adapter ega --start-rows 43",
                             "--adapter svga --start-mode 109h"}) {
        Result r = run(std::string("show '") + DEMO_EXE + "' --tail /T1 --plain --trace " + args);
        ASSERT_EQ(r.exit_code, 0) << args << ": " << r.err;
        // Searched for anywhere in the output, because the trace stands before the screen.
        EXPECT_TRUE(contains(r.out, "║           Screen file demo           ║")) << args;
        EXPECT_EQ(last_line(r.out), "exit code 0") << args;
    }
}

// These start DOSBox (label dosbox): headless for the timed run, under Xvfb
// with xdotool for the key.
using DosboxRun = ShowRun;

// TEST_F names the suite after the alias, so these tests share the fixture but are listed as
// DosboxRun and can be picked out by that name.
TEST_F(DosboxRun, DemoRunsInDosBox) {
    // The timer ends this run without a key; the second one needs its key to reach DOSBox and be
    // the third in the list.
    Result timed = run("run '" + std::string(DEMO_EXE) + "' --tail /T1");
    ASSERT_EQ(timed.exit_code, 0) << timed.err;
    EXPECT_EQ(timed.out, "exit code 0\n");

    Result keyed = run("run " + DEMO + "--keys 3");
    ASSERT_EQ(keyed.exit_code, 0) << keyed.err;
    EXPECT_EQ(keyed.out, "exit code 3\n");
}

// Headless without keys, run prints the screen DOSBox shows at the key wait
// as show prints the simulated PC's, then Esc ends the wait; a key list that
// Esc does not end needs --keys.
TEST_F(DosboxRun, WithoutKeysPrintsTheScreenAtTheKeyWaitAndPressesEsc) {
    const std::string demo = std::string("'") + DEMO_EXE + "'";
    // Mode 7 with a colour flag of 0 makes a screen for a monochrome card, which is what the
    // hercules case runs on.
    ScreenSpec mono = patterned_text_screen(80, 25);
    mono.screen_mode = 7;
    mono.colour_flag = 0;
    ScreenSpec own_colours = text_screen(80, 25, 'R', 0x01);
    // 17 bytes hold the registers alone, with no DAC entries after them. Filled in reverse, they
    // differ from the default palette.
    own_colours.palette = Bytes(17, 0);
    for (uint8_t i = 0; i < 16; ++i) (*own_colours.palette)[i] = uint8_t(15 - i);
    // machine is DOSBox's name for the hardware and adapter the simulated PC's; the two must mean
    // the same card for the outputs to be equal.
    const struct {
        std::string file, machine, adapter;
    } cases[] = {
        {demo, "vgaonly", "vga"},
        {"'" + make("PAL.EXE", own_colours) + "'", "ega", "ega"},  // registers not readable
        {"'" + make("MONO.EXE", mono) + "'", "hercules", "hercules"},
    };
    for (const auto& c : cases) {
        Result r = run("run " + c.file + " --machine " + c.machine);
        ASSERT_EQ(r.exit_code, 0) << c.machine << ": " << r.err;
        Result shown = run("show " + c.file + " --adapter " + c.adapter);
        ASSERT_EQ(shown.exit_code, 0) << shown.err;
        // Compares the characters and the exit code line of two separate machines. Standard output
        // is not a terminal here, so show prints no colours to compare.
        EXPECT_EQ(r.out, shown.out) << c.machine;
        EXPECT_TRUE(r.err.ends_with(": no keys given: shown as it stood at the key wait, which "
                                    "Esc ended\n"))
            << c.machine << ": " << r.err;
    }

    // Where show would go on to Ctrl-C, run gives up: exit 1, with no part of the screen printed.
    Result listed = run("run " + demo + " --tail /K123Q");
    EXPECT_EQ(listed.exit_code, 1);
    EXPECT_EQ(listed.out, "");
    EXPECT_TRUE(listed.err.ends_with(": Esc does not end the wait for its key list: give --keys\n"))
        << listed.err;
}

// The whole cycle on DOS: SNAP stays resident, the demo menu comes up,
// Ctrl+Alt+S captures it, a key ends it, the capture is shown, SNAP leaves;
// the capture comes back into a folder and holds the menu's screen.
TEST_F(DosboxRun, CaptureCycleWithTheResidentSnap) {
    // Order is what makes this work: SNAP must be resident before the demo starts, the capture key
    // must come before the 2 that ends the menu, and SNAP0000.EXE exists only once that capture is
    // made. --keep then brings the new file out of the DOS side.
    Result r = run("run " + DEMO + "--with '" SNAP_EXE_PATH "' --before 'SNAP /R' --keys Ctrl-Alt-S,2 " +
                   "--after 'SNAP0000.EXE /T1' --after 'SNAP /U' --keep '" + (dir_ / "caps").string() + "'");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Standard output holds the result of the demo alone; the commands run before and after it
    // report on standard error.
    EXPECT_EQ(r.out, "exit code 2\n");
    EXPECT_TRUE(contains(r.err, "screenfile: SNAP /R: exit code 0: SNAP is resident")) << r.err;
    EXPECT_TRUE(contains(r.err, "screenfile: SNAP0000.EXE /T1: exit code 0\n")) << r.err;
    EXPECT_TRUE(contains(r.err, "screenfile: SNAP /U: exit code 0: SNAP has left memory.")) << r.err;
    // Building the list from the whole folder shows that one file was kept and that neither the
    // demo nor SNAP.EXE came back with it.
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(dir_ / "caps"), fs::directory_iterator()),
              std::vector<fs::path>{dir_ / "caps" / "SNAP0000.EXE"});
    ScreenFileInfo demo = read_screen_file(read_file(DEMO_EXE));
    ScreenFileInfo captured = read_screen_file(read_file((dir_ / "caps" / "SNAP0000.EXE").string()));
    EXPECT_TRUE(captured.decodes_exactly) << captured.decode_problem;
    // The pictures are compared and not the files, which may differ in other fields even though
    // they show the same screen.
    EXPECT_EQ(captured.picture, demo.picture);
}

// Many files at once: each picture into the folder, each failure named, the
// rest still drawn, exit 1.
TEST_F(ShowRun, ManyFilesDrawIntoAFolder) {
    std::string a = make("A.EXE", text_screen(80, 25, 'A', 0x1E));
    std::string b = make("B.EXE", two_bank_screen());
    // 600 bytes that do not start with MZ. The file is named between the two good ones, so B.png
    // proves that the work goes on after a failure.
    write_file_atomic((dir_ / "BAD.EXE").string(), Bytes(600, 'x'));
    std::string pictures = (dir_ / "pictures").string();
    Result r = run("show --tail /T1 -j 2 --out-dir '" + pictures + "' '" + a + "' '" +
                   (dir_ / "BAD.EXE").string() + "' '" + b + "'");
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_TRUE(fs::exists(dir_ / "pictures" / "A.png"));
    EXPECT_TRUE(fs::exists(dir_ / "pictures" / "B.png"));
    EXPECT_FALSE(fs::exists(dir_ / "pictures" / "BAD.png"));
    EXPECT_TRUE(contains(r.err, "BAD.EXE: not an MZ executable")) << r.err;
    EXPECT_TRUE(r.err.ends_with("screenfile: 3 files: 2 done, 1 failed\n")) << r.err;

    // XBin holds text screens, so the same two files now part ways: A is written, while B, which
    // show could draw, is refused with a hint at the formats that take it. One failure makes the
    // exit code 1.
    Result extract = run("extract --format xbin --out-dir '" + pictures + "' '" + a + "' '" + b + "'");
    EXPECT_EQ(extract.exit_code, 1) << extract.err;
    EXPECT_TRUE(fs::exists(dir_ / "pictures" / "A.xb"));
    EXPECT_TRUE(contains(extract.err, "a graphics screen: extract it as png or raw")) << extract.err;
}

// ---- Screen files that SNAP wrote ----

// SNAP run in the simulated PC on the display a scene sets up: the file it
// wrote as OUT.EXE, empty when it wrote none.
Bytes snap_in_sim(const sim::CardConfig& card, const std::function<void()>& scene,
                  const std::string& options) {
    // SNAP's code is linked into the test and runs as the simulated machine's program, while the
    // bytes of SNAP.EXE are handed over as the program file. The scene runs first on the same
    // machine, so SNAP finds its display as another program would have left it.
    sim::RunConfig config;
    config.card = sim::card_of_kind(card);
    config.dos.program_path = "C:\\SNAP.EXE";
    // A limit on the run, so that a SNAP that never ends fails the test instead of holding it up.
    config.max_time = sim::seconds(60);
    // The scene is captured by reference. That is enough because sim::run calls the program and
    // returns before this function does.
    config.program = [&scene] {
        scene();
        // The state is global and outlives a run, so without this a second case would start with
        // what the first one left.
        snap::snap_state = snap::SnapState{};
        snap::run_snap();
    };
    sim::RunResult r = sim::run(config, snap_exe(), options + " C:\\OUT.EXE");
    EXPECT_EQ(r.exit_code, 0) << r.summary();
    const sim::DosFile* out = r.machine->dos.file("C:\\OUT.EXE");
    // The file belongs to the machine inside r, which ends with this function, so its bytes are
    // returned as a copy.
    return out ? out->data : Bytes{};
}

// Text rows written over a blank visible page, as a program leaves them.
struct ShownRow {
    // Used in both directions: as text to write to video memory and as the start of a row that
    // show must print.
    unsigned row;
    const char* text;
};
void write_rows(uint16_t seg, unsigned columns, unsigned rows, std::initializer_list<ShownRow> shown) {
    // The BIOS keeps the offset of the visible page at 40:4E; starting there keeps the text on the
    // page that is being shown.
    uint16_t start = peek16(0x40, 0x4E);
    // Video memory holds the character first and its attribute after it, so the word 1F20h is a
    // space (20h) with attribute 1Fh. The text below replaces only the character bytes and keeps
    // that attribute. Row 24 of 80 columns starts at 2 * 24 * 80 = 3840.
    for (unsigned k = 0; k < columns * rows; ++k) poke16(seg, uint16_t(start + 2 * k), 0x1F20);
    for (const ShownRow& s : shown)
        for (unsigned k = 0; s.text[k]; ++k)
            poke8(seg, uint16_t(start + 2 * (s.row * columns + k)), uint8_t(s.text[k]));
}

void load_own_font(uint8_t height) {
    constexpr uint16_t FONT_SEG = 0x7000;
    // A computed pattern stands in for letter shapes, since the test needs a font unlike the
    // card's own and not a readable one.
    for (uint16_t k = 0; k < 256 * height; ++k) poke8(FONT_SEG, k, uint8_t(k * 13 + 5));
    // The font's height goes in BH, hence the shift; 256 is the number of characters and 0 the
    // first one. ES:BP must point at the font before the call is made.
    Regs& r = call_record(0x1110, uint16_t(height << 8), 256, 0);  // user font, rows recalculated
    r.es = FONT_SEG;
    r.bp = 0;
    video_bios(r);
}

TEST_F(ShowRun, InfoAndShowReadWhatSnapWrote) {
    struct Case {
        const char* name;
        sim::CardConfig card;
        std::function<void()> scene;
        std::string options;         // SNAP's, before the file name
        std::string adapter;         // show's
        std::vector<std::string> info;  // lines info prints
        std::vector<ShownRow> rows;  // rows show --plain prints, from the start of the line
    };
    const Case cases[] = {
        {"VGA 80 x 25", {.adapter = sim::Adapter::vga},
         [] { write_rows(0xB800, 80, 25, {{0, "Captured on a VGA"}, {24, "bottom row"}}); }, "", "vga",
         {"layout_type: 33h (text)", "screen_mode: 03h", "line_count: 25", "palette_length: 785",
          "font_blocks: 0"},
         {{0, "Captured on a VGA"}, {24, "bottom row"}}},
        {"VGA 80 x 28 in a font of its own", {.adapter = sim::Adapter::vga},
         [] {
             // 14-line characters on the 400 lines of VGA text leave room for 28 whole rows, hence
             // the line count. The stored font is 256 * 14 = 3584 bytes. The text is written after
             // the font is loaded, when the rows are already set.
             load_own_font(14);
             write_rows(0xB800, 80, 28, {{3, "own font"}, {27, "row 28"}});
         },
         "", "vga", {"line_count: 28", "font_length: 3584", "font_blocks: 1"},
         {{3, "own font"}, {27, "row 28"}}},
        {"MDA mode 7", {.adapter = sim::Adapter::mda},
         [] { write_rows(0xB000, 80, 25, {{12, "monochrome"}}); }, "", "mda",
         {"screen_mode: 07h", "colour_flag: 0", "extras: no"}, {{12, "monochrome"}}},
        {"Hercules graphics through /H", {.adapter = sim::Adapter::hercules},
         [] {
             // On a Hercules card port 3BFh has to permit graphics before the mode port 3B8h can
             // select them. The fill of 8000h bytes between the two covers all four banks of
             // 2000h.
             out8(0x3BF, 0x03);
             for (uint16_t k = 0; k < 0x8000; ++k) poke8(0xB000, k, uint8_t(k * 3));
             out8(0x3B8, 0x0A);
         },
         "/H", "hercules",
         {"layout_type: 22h (four-bank)", "screen_mode: 07h", "bytes_per_line: 90", "line_count: 348"},
         {{0, "graphics screen 720x348: not shown in the terminal"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = snap_in_sim(c.card, c.scene, c.options);
        // An empty result means that SNAP wrote no file, and there is nothing for info and show to
        // read.
        ASSERT_FALSE(file.empty());
        const std::string path = (dir_ / "OUT.EXE").string();
        write_file_atomic(path, file);

        Result info = run("info '" + path + "'");
        ASSERT_EQ(info.exit_code, 0) << info.err;
        std::vector<std::string> lines = c.info;
        // Added for every scene: whatever SNAP captured, the reader must find the stream exact and
        // no limit broken.
        lines.insert(lines.end(), {"decodes_exactly: yes", "limits_broken: 0"});
        for (const std::string& line : lines)
            EXPECT_TRUE(contains(info.out, line + "\n")) << line << "\n" << info.out;

        Result show = run("show '" + path + "' --tail /T1 --plain --adapter " + c.adapter);
        ASSERT_EQ(show.exit_code, 0) << show.err;
        // Splits the output into lines so that a row number serves as an index. A final newline
        // adds no empty entry, and a last line without one is still taken.
        std::vector<std::string> printed;
        for (size_t at = 0; at < show.out.size();) {
            size_t end = show.out.find('\n', at);
            if (end == std::string::npos) end = show.out.size();
            printed.push_back(show.out.substr(at, end - at));
            at = end + 1;
        }
        for (const ShownRow& r : c.rows) {
            // Fatal, because the next check indexes with this row. The Hercules case has only the
            // note in row 0 and the exit code after it.
            ASSERT_LT(r.row, printed.size()) << show.out;
            EXPECT_TRUE(printed[r.row].starts_with(r.text)) << "row " << r.row << ": " << printed[r.row];
        }
        EXPECT_EQ(last_line(show.out), "exit code 0");
    }
}

}  // namespace
}  // namespace screenfile
