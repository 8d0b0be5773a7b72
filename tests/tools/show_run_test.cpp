// screenfile show and run as a user runs them: the demo menu printed from the
// simulated PC with scripted keys, colours through the loaded palette, the
// note for a graphics screen, refusals, and the demo run in DOSBox.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "lib/files.h"
#include "lib/test_screens.h"
#include "command_support.h"

namespace screenfile {
namespace {

namespace fs = std::filesystem;

using test::contains;
using test::Result;

std::string last_line(std::string text) {
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text.substr(text.rfind('\n') + 1);  // npos + 1 is 0
}

class ShowRun : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = test::fresh_test_folder("show");
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string make(const std::string& name, const ScreenSpec& spec) {
        std::string path = (dir_ / name).string();
        write_file_atomic(path, build_screen_file(read_file(VIEWER_STUB_FILE), spec));
        return path;
    }

    // Runs screenfile with the given arguments.
    Result run(const std::string& args) const {
        return test::run_shell("'" SCREENFILE_BIN "' " + args, dir_);
    }

    fs::path dir_;
};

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
    for (const Case& c : cases) {
        Result r = run("show " + DEMO + "--plain --keys " + c.keys);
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
    Result r = run("show " + DEMO + "--keys 2");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The title is yellow on blue (1Eh) in the VGA's default palette.
    EXPECT_TRUE(contains(r.out, "\x1b[38;2;255;255;85;48;2;0;0;170mScreen file demo")) << r.out;
    size_t lines = 0;
    for (size_t at = r.out.find('\n'); at != std::string::npos;
         at = r.out.find('\n', at + 1), ++lines)
        if (lines < 25) {
            EXPECT_EQ(r.out.compare(at - 4, 4, "\x1b[0m"), 0) << "line " << lines;
        }
    EXPECT_EQ(lines, 26u);
}

TEST_F(ShowRun, VgaColoursComeFromTheScreensPaletteAndDac) {
    ScreenSpec spec = text_screen(80, 25, 'R', 0x01);
    Bytes palette(785, 0);
    for (uint8_t i = 0; i < 16; ++i)
        palette[i] = uint8_t(15 - i);  // attribute 1 -> DAC 14, 0 -> 15
    const size_t dac = 17;
    palette[dac + 14 * 3] = 0x3F, palette[dac + 14 * 3 + 1] = 0x20;  // orange
    palette[dac + 15 * 3 + 2] = 0x3F;                                // full blue
    spec.palette = palette;
    std::string file = make("PAL.EXE", spec);

    Result vga = run("show " + file + " --tail /T1");
    ASSERT_EQ(vga.exit_code, 0) << vga.err;
    EXPECT_TRUE(contains(vga.out, "\x1b[38;2;255;129;0;48;2;0;0;255mRRRR"))
        << vga.out.substr(0, 200);
    // Other cards show the standard colours: blue on black.
    Result ega = run("show " + file + " --tail /T1 --card ega");
    ASSERT_EQ(ega.exit_code, 0) << ega.err;
    EXPECT_TRUE(contains(ega.out, "\x1b[38;2;0;0;170;48;2;0;0;0mRRRR")) << ega.out.substr(0, 200);
}

TEST_F(ShowRun, GraphicsScreenGetsANoteInsteadOfItsPicture) {
    std::string file = make("CGA6.EXE", two_bank_screen(200, 80, 0x55));
    Result r = run("show " + file + " --tail /T1 --card cga");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "graphics screen 640x200: not shown in the terminal\nexit code 0\n");
}

TEST_F(ShowRun, PrintsWhatTheViewerPrinted) {
    Result r = run(std::string("show '") + DEMO_EXE + "' --tail /T0");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "DEMO.EXE: Timer value out of range (1-3600).\nexit code 255\n");
}

TEST_F(ShowRun, RefusesWithOneLineAndNoScreen) {
    std::string missing = (dir_ / "NONE.EXE").string();
    struct Case {
        std::string args;
        int exit_code;
        const char* message;
    } cases[] = {
        {"show " + DEMO, 1, "waits for a key, and the key script has none left"},
        {"show " + DEMO + "--keys 2,,3", 1, "--keys: empty key name"},
        {"show " + DEMO + "--keys Shift", 1, "--keys: unknown key 'Shift'"},
        {"show " + DEMO + "--keys 2 --card vga256", 1, "--card: unknown card 'vga256'"},
        {"show " + missing, 1, "NONE.EXE: cannot read"},
        {"show", 2, "show takes one FILE"},
        {"run " + DEMO + "--machine vga", 1, "--machine: unknown machine 'vga'"},
        {"run " + DEMO + "--keys 2 --window", 2, "--keys and --window exclude each other"},
        {"run '" + std::string(DEMO_EXE) + "' --tail '/T1 >NUL'", 1, "cannot hold <, >, |"},
    };
    for (const Case& c : cases) {
        Result r = run(c.args);
        EXPECT_EQ(r.exit_code, c.exit_code) << c.args << ": " << r.err;
        EXPECT_EQ(r.out, "") << c.args;
        EXPECT_TRUE(r.err.starts_with("screenfile: ")) << c.args << ": " << r.err;
        EXPECT_TRUE(contains(r.err.substr(0, r.err.find('\n')), c.message))
            << c.args << ": " << r.err;
    }
}

// These start DOSBox (label dosbox): headless for the timed run, under Xvfb
// with xdotool for the key.
using DosboxRun = ShowRun;

TEST_F(DosboxRun, DemoRunsInDosBox) {
    Result timed = run("run '" + std::string(DEMO_EXE) + "' --tail /T1");
    ASSERT_EQ(timed.exit_code, 0) << timed.err;
    EXPECT_EQ(timed.out, "exit code 0\n");

    Result keyed = run("run " + DEMO + "--keys 3");
    ASSERT_EQ(keyed.exit_code, 0) << keyed.err;
    EXPECT_EQ(keyed.out, "exit code 3\n");
}

}  // namespace
}  // namespace screenfile
