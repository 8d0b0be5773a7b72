// Screen files on every DOSBox machine type and on QEMU's VGAs: the table of
// cases that the machine tests judge and the agreement tests replay on the
// simulated PC, and the sessions that run them. Each case is run twice on
// the PC, each run from its start state with a probe before and after it:
//   - the leave run (/F /T1): the screen stays up, the probe sees it;
//   - the restore run (/T1): the probe after must see the user's state again.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "lib/test_screens.h"
#include "dumps.h"
#include "probe_dump.h"
#include "programs.h"
#include "session.h"
#include "targets.h"
#include "viewer_stub.h"

namespace machines {

using pc::ProbeDump;
using pc::StartState;
using screenfile::Bytes;
using screenfile::ScreenSpec;

constexpr const char* LEAVE_TAIL = "/F /T1";
constexpr const char* RESTORE_TAIL = "/T1";

struct MachineCase {
    std::string name{};     // at most 8 letters: the program is NAME.EXE
    std::string machine{};  // DOSBox machine type, or QEMU VGA
    std::vector<StartState> start{};  // the user's state, set before each run
    ScreenSpec screen{};
    bool leave_run = true;  // false: only the restore run (a start-state case)

    // What the leave run shows.
    uint8_t exit_code = 0;
    uint8_t mode = 3, columns = 80, rows = 25;
    uint16_t picture_segment = 0xB800;  // where the picture is; 0: refused, not shown
    bool font_loaded = false;           // the screen's font is in plane 2 after the run
    // Why DOSBox is no faithful reference for this case, if it is not.
    const char* dosbox_differs = nullptr;
    // What QEMU's BIOS does differently from other VGAs here, which the
    // expectations above already say.
    const char* qemu_bios = nullptr;
    // A difference of the attribute registers after the restore run that is
    // seen on this PC and not yet settled: printed each run instead of failing,
    // and a failure once it is gone.
    const char* open_fault = nullptr;
    // Where the simulated PC is known to differ from this PC and is not yet
    // mended: the agreement test prints it, and fails once it agrees.
    const char* sim_differs = nullptr;
    // Further checks of the leave run: the dumps before and after it.
    std::function<void(const ProbeDump& before, const ProbeDump& after)> check = nullptr;
};


inline Bytes screen_file(const MachineCase& c) {
    return screenfile::build_screen_file(viewer_stub(), c.screen);
}

inline std::string program_name(const MachineCase& c) { return c.name + ".EXE"; }

// The resolution message as the viewer prints it for this screen.
inline std::string resolution_message(const MachineCase& c) {
    char text[96];
    std::snprintf(text, sizeof text, "\r%s: Screen requires %ux%u %sresolution (BIOS mode %02Xh)\r\n",
                  program_name(c).c_str(), c.screen.screen_columns & 0xFF, c.screen.line_count & 0xFF,
                  c.screen.colour_flag ? "color " : "monochrome ", c.screen.screen_mode);
    return text;
}

// ---- Screens ------------------------------------------------------------

inline ScreenSpec patterned(uint16_t columns, uint16_t rows, uint8_t mode = 3) {
    ScreenSpec s = screenfile::patterned_text_screen(columns, rows);
    s.screen_mode = mode;
    if (mode == 7) s.colour_flag = 0;
    return s;
}

inline ScreenSpec two_bank(uint8_t mode, uint8_t colour_select) {
    ScreenSpec s = screenfile::two_bank_screen(200, 80, 0, true);
    s.screen_mode = mode;
    s.colour_select = colour_select;
    return s;
}

// A palette of its own, and a border colour in the colour select.
inline ScreenSpec palette_screen() {
    ScreenSpec s = patterned(80, 25).with_palette(785);
    s.colour_select = 0x05;
    return s;
}

// ---- Checks shared by cases --------------------------------------------

inline std::vector<uint8_t> dac_of(const ScreenSpec& s) {
    return {s.palette->begin() + 17, s.palette->begin() + 785};
}

// Font block `block` of the screen as plane 2 holds it: character i at
// block offset + 32 * i, h lines of it.
inline bool plane_holds_font(const std::vector<uint8_t>& plane, size_t block_offset, const Bytes& font,
                             std::string* where = nullptr) {
    size_t h = font.size() / 256;
    for (size_t ch = 0; ch < 256; ++ch)
        for (size_t line = 0; line < h; ++line)
            if (plane.at(block_offset + 32 * ch + line) != font[ch * h + line]) {
                if (where) *where = "character " + std::to_string(ch) + " line " + std::to_string(line);
                return false;
            }
    return true;
}

// ---- The table ----------------------------------------------------------

inline std::vector<MachineCase> all_cases() {
    std::vector<MachineCase> cases;
    auto add = [&](MachineCase c) { cases.push_back(std::move(c)); };

    // Hercules: graphics in page 0, display on (mode control 0Ah); text in mode 7.
    add({.name = "HERC4B", .machine = "hercules", .start = {StartState::mode_7}, .screen = screenfile::four_bank_screen(348, 90, 0, true),
         .mode = 7, .picture_segment = 0xB000,
         .check = [](const ProbeDump&, const ProbeDump& d) {
             EXPECT_EQ(d.bios8(0x65), 0x0A) << "mode control: graphics, display on, page 0";
         }});
    add({.name = "HERCTEXT", .machine = "hercules", .start = {StartState::mode_7}, .screen = patterned(80, 25, 7), .mode = 7,
         .picture_segment = 0xB000});

    // CGA: two-bank screens with their colour-select values, and text.
    add({.name = "CGA4", .machine = "cga", .start = {StartState::text_80x25}, .screen = two_bank(4, 0x25), .mode = 4, .columns = 40,
         .check = [](const ProbeDump&, const ProbeDump& d) {
             EXPECT_EQ(d.bios8(0x66), 0x25) << "colour select: palette 1, colour 5";
         }});
    add({.name = "CGA6", .machine = "cga", .start = {StartState::text_80x25}, .screen = two_bank(6, 0x0F), .mode = 6,
         .check = [](const ProbeDump&, const ProbeDump& d) {
             // Mode 6 keeps the colour select its mode set gave it.
             EXPECT_EQ(d.bios8(0x66), 0x3F);
         }});
    add({.name = "CGATEXT", .machine = "cga", .start = {StartState::text_80x25}, .screen = patterned(80, 25)});

    // EGA: 43 rows, a 14-line font, and a 16-line font in 25 rows (400 lines) dropped.
    add({.name = "EGA43", .machine = "ega", .start = {StartState::text_80x25}, .screen = patterned(80, 43),
         .rows = 43,
         .check = [](const ProbeDump&, const ProbeDump& d) { EXPECT_EQ(d.bios8(0x85), 8); }});
    add({.name = "EGAF14", .machine = "ega", .start = {StartState::text_80x25},
         .screen = patterned(80, 25).with_font(14), .font_loaded = true,
         .check = [](const ProbeDump&, const ProbeDump& d) {
             ScreenSpec s = patterned(80, 25).with_font(14);
             std::string where;
             EXPECT_TRUE(plane_holds_font(d.font_plane, 0, s.font, &where)) << "block 0 at " << where;
         }});
    add({.name = "EGAF16", .machine = "ega", .start = {StartState::text_80x25},
         .screen = patterned(80, 25).with_font(16),
         .check = [](const ProbeDump& before, const ProbeDump& d) {
             EXPECT_EQ(d.font_plane, before.font_plane) << "the 16-line font was loaded at 350 lines";
         }});

    // VGA: row set-ups, a palette, two font blocks, geometries no mode gives.
    for (uint8_t rows : {28, 43, 50})
        add({.name = "VGA" + std::to_string(rows), .machine = "vgaonly", .start = {StartState::text_80x25},
             .screen = patterned(80, rows), .rows = rows});
    add({.name = "VGAFONT2", .machine = "vgaonly", .start = {StartState::text_80x25},
         .screen = patterned(80, 25).with_two_fonts(16), .font_loaded = true,
         .check = [](const ProbeDump&, const ProbeDump& d) {
             ScreenSpec s = patterned(80, 25).with_two_fonts(16);
             std::string where;
             EXPECT_TRUE(plane_holds_font(d.font_plane, 0x0000, s.font, &where)) << "block 0 at " << where;
             EXPECT_TRUE(plane_holds_font(d.font_plane, 0x4000, s.font2, &where)) << "block 1 at " << where;
             EXPECT_EQ(d.sequencer[3] & 0x3F, 0x04) << "char map select: attribute bit 3 picks block 1";
             EXPECT_EQ(d.attribute[0x12], 0x07) << "colour plane enable";
         }});
    auto refused = [](std::string name, ScreenSpec screen) {
        return MachineCase{.name = std::move(name), .machine = "vgaonly", .start = {StartState::text_80x25},
                           .screen = std::move(screen), .exit_code = 255, .picture_segment = 0};
    };
    add(refused("VGA80X60", patterned(80, 60)));
    add(refused("VGA132M3", patterned(132, 25, 3)));
    // CGA graphics on the VGA: the 200-line modes load the CGA's colours into
    // the DAC (bit 4 intensity), which the agreement test holds against DOSBox's.
    add({.name = "VGA4", .machine = "vgaonly", .start = {StartState::text_80x25}, .screen = two_bank(4, 0x31),
         .mode = 4, .columns = 40});
    add({.name = "VGA6", .machine = "vgaonly", .start = {StartState::text_80x25}, .screen = two_bank(6, 0x0F),
         .mode = 6});
    // Last of its session: a mode set reloads only DAC entries 0-63, so the
    // palette's entries 64-255 would stay for the cases after it.
    add({.name = "VGAPAL", .machine = "vgaonly", .start = {StartState::text_80x25},
         .screen = palette_screen(),
         .check = [](const ProbeDump&, const ProbeDump& d) {
             ScreenSpec s = palette_screen();
             EXPECT_EQ(d.dac, dac_of(s));
             for (uint8_t r = 0; r < 16; ++r) EXPECT_EQ(d.attribute[r], (*s.palette)[r] & 0x3F) << "palette " << +r;
             // The colour select applied after the palette sets the border.
             EXPECT_EQ(d.attribute[0x11], s.colour_select) << "overscan";
         }});

    // S3: 132 columns through BIOS modes 55h and 54h; a VESA mode it lacks.
    add({.name = "S3W25", .machine = "svga_s3", .start = {StartState::text_80x25},
         .screen = patterned(132, 25, 0x55), .mode = 0x55, .columns = 132});
    add({.name = "S3W43", .machine = "svga_s3", .start = {StartState::text_80x25},
         .screen = patterned(132, 43, 0x54), .mode = 0x54, .columns = 132, .rows = 43});
    ScreenSpec vesa = patterned(132, 25, 0x55);
    vesa.vesa_mode = 0x109;
    add({.name = "S3VESA", .machine = "svga_s3", .start = {StartState::text_80x25}, .screen = vesa,
         .mode = 0x55, .columns = 132});

    // Start states a normal run must give back.
    auto restore_only = [](std::string name, std::string machine, std::vector<StartState> start,
                           ScreenSpec screen) {
        return MachineCase{.name = std::move(name), .machine = std::move(machine), .start = std::move(start),
                           .screen = std::move(screen), .leave_run = false};
    };
    add(restore_only("U25BRK", "vgaonly", {StartState::text_80x25, StartState::break_on}, patterned(80, 43)));
    add(restore_only("U50", "vgaonly", {StartState::text_80x50}, patterned(80, 25)));
    add(restore_only("U28", "vgaonly", {StartState::text_80x28}, patterned(80, 25)));
    add(restore_only("U43", "vgaonly", {StartState::text_80x43}, patterned(80, 25).with_font(16)));
    add(restore_only("UM7", "vgaonly", {StartState::mode_7}, patterned(80, 50)));
    add(restore_only("UW25", "svga_s3", {StartState::text_132x25}, patterned(80, 25)));
    add(restore_only("UW43", "svga_s3", {StartState::text_132x43}, patterned(80, 25).with_two_fonts(14)));
    add(restore_only("UHERC7", "hercules", {StartState::mode_7, StartState::break_on}, screenfile::four_bank_screen(348, 90, 0, true)));
    MachineCase ega43 = restore_only("UEGA43", "ega", {StartState::text_80x43}, patterned(80, 25).with_font(14));
    ega43.dosbox_differs =
        "DOSBox's EGA answers AX=1130h with DL=24 and CX=14 whatever the rows (here 43, 8x8 font), so the "
        "viewer sees 25 rows, sets no mode and ends with the cursor on row 23";
    add(std::move(ega43));
    return cases;
}

// QEMU's VGAs, each with its own VGA BIOS of one family: the VGA cases of
// the table, the CGA modes on the VGA, and one font of its own; with what
// this BIOS does differently from DOSBox's stated in the expectations.
inline std::vector<MachineCase> qemu_cases() {
    std::vector<MachineCase> vga;
    for (MachineCase& c : all_cases())
        if (c.machine == "vgaonly" || c.machine == "svga_s3") vga.push_back(std::move(c));
    auto add = [&](MachineCase c) { vga.push_back(std::move(c)); };
    // This BIOS applies the colour select of modes 4 and 5 to the palette
    // registers alone: the background colour goes into palette register 0
    // (AH=0Bh BH=00h leaves the border at 0), and 0040:0066h keeps nothing.
    auto palette_is = [](const ProbeDump& d, std::vector<uint8_t> want) {
        EXPECT_EQ(std::vector<uint8_t>(d.attribute.begin(), d.attribute.begin() + long(want.size())), want)
            << "palette registers";
        EXPECT_EQ(d.attribute[0x11], 0x00) << "border";
        EXPECT_EQ(d.bios8(0x66), 0x00) << "colour select byte";
    };
    // The DAC entry `entry` as the mode set loaded it: for the 200-line
    // graphics modes the CGA-style table, in which bit 4 is intensity.
    auto dac_entry_is = [](const ProbeDump& d, size_t entry, std::vector<uint8_t> want) {
        EXPECT_EQ(std::vector<uint8_t>(d.dac.begin() + long(3 * entry), d.dac.begin() + long(3 * entry + 3)), want)
            << "DAC entry " << entry;
    };
    add({.name = "VGACGA4", .start = {StartState::text_80x25}, .screen = two_bank(4, 0x25), .mode = 4,
         .columns = 40, .check = [=](const ProbeDump&, const ProbeDump& d) {
             palette_is(d, {0x05, 0x03, 0x05, 0x07});  // background 5; cyan, magenta, white
             dac_entry_is(d, 0x06, {0x2A, 0x15, 0x00});  // brown
         }});
    add({.name = "VGACGA5", .start = {StartState::text_80x25}, .screen = two_bank(5, 0x12), .mode = 5,
         .columns = 40, .check = [=](const ProbeDump&, const ProbeDump& d) {
             palette_is(d, {0x02, 0x12, 0x14, 0x16});  // background 2; palette 0, intensified
             dac_entry_is(d, 0x16, {0x3F, 0x3F, 0x15});  // yellow
         }});
    add({.name = "VGACGA6", .start = {StartState::text_80x25}, .screen = two_bank(6, 0x0F), .mode = 6,
         .check = [=](const ProbeDump&, const ProbeDump& d) {
             EXPECT_EQ(d.attribute[0], 0x00);
             EXPECT_EQ(d.attribute[1], 0x17) << "the foreground";
             dac_entry_is(d, 0x17, {0x3F, 0x3F, 0x3F});  // white
         }});
    add({.name = "VGAF16", .start = {StartState::text_80x25}, .screen = patterned(80, 25).with_font(16),
         .font_loaded = true, .check = [](const ProbeDump&, const ProbeDump& d) {
             ScreenSpec s = patterned(80, 25).with_font(16);
             std::string where;
             EXPECT_TRUE(plane_holds_font(d.font_plane, 0, s.font, &where)) << "block 0 at " << where;
             EXPECT_EQ(d.font_height, 16u);
         }});
    for (MachineCase& c : vga) {
        if (c.name == "VGA43") {
            c.rows = 50;
            c.qemu_bios = "no 350-line text (AX=1201h is not honoured): the 8x8 font at 400 lines gives 50 rows, "
                          "the 43 stored rows at the top";
        }
        if (c.name == "S3W25" || c.name == "S3W43" || c.name == "S3VESA") {
            c.exit_code = 255;
            c.picture_segment = 0;
            c.mode = 3, c.columns = 80, c.rows = 25;
            c.qemu_bios = "no BIOS modes 54h/55h and no VESA text modes: the 132-column screen is refused "
                          "with its one line and the display left as it was";
        }
        if (c.name == "U43")
            c.qemu_bios = "the user's 80x43 start (350 lines, 8x8 font) comes up as 80x50 on this BIOS";
        if (c.name == "UM7")
            c.open_fault =
                "the user's mode 7 comes back with attribute registers 00h and 10h not as its mode set left "
                "them (07h/0Ah for 20h/0Eh): the viewer sets mode 7 with default palette loading off "
                "(AX=1201h BL=31h), and a mode set after it still leaves registers 10h-14h as they were";
        if (c.name == "UM7")
            c.sim_differs = "the simulated VGA's mode 7 leaves DAC entry 10h (normal video) at 0 where this BIOS "
                            "loads 2Ah, as the monochrome table of a VGA has it";
        if (c.name == "UW25" || c.name == "UW43") {
            // 80 x 25 first, so that the mode set that fails leaves a known state.
            c.start.insert(c.start.begin(), StartState::text_80x25);
            c.qemu_bios = "the user's 132-column start is no mode on this BIOS: the user stays at 80x25";
        }
    }
    // Last of its session, as the registers it leaves reach the cases after it.
    std::stable_partition(vga.begin(), vga.end(), [](const MachineCase& c) { return c.name != "UM7"; });
    // The standard VGA runs them all. The other two cards' BIOSes are of
    // the same family and have given the same results on every case: they
    // run the cases that reach the mode table, the row set-ups, the fonts,
    // the palette calls and the refusals, which a BIOS of its own could do
    // otherwise.
    const std::vector<std::string> other_cards = {"VGA28",   "VGA43",   "VGA50", "VGAFONT2", "VGAPAL", "S3W25",
                                                  "VGACGA4", "VGACGA6", "U50",   "U43",      "UM7"};
    std::vector<MachineCase> cases;
    for (const std::string& card : targets::vgas_of_qemu())
        for (MachineCase c : vga) {
            if (card != "std" && std::find(other_cards.begin(), other_cards.end(), c.name) == other_cards.end())
                continue;
            c.machine = card;
            cases.push_back(std::move(c));
        }
    return cases;
}

inline std::vector<std::string> machine_types() {
    if (targets::ON_QEMU) return targets::vgas();
    return {"hercules", "cga", "ega", "vgaonly", "svga_s3"};
}

// The table of this program's PC.
inline std::vector<MachineCase> pc_cases() { return targets::ON_QEMU ? qemu_cases() : all_cases(); }

// ---- Sessions -------------------------------------------------------------

enum class Kind { leave, restore };

inline const char* tail_of(Kind kind) { return kind == Kind::leave ? LEAVE_TAIL : RESTORE_TAIL; }
inline std::string before_dump(const MachineCase& c, Kind kind) { return c.name + (kind == Kind::leave ? ".BL" : ".BR"); }
inline std::string after_dump(const MachineCase& c, Kind kind) { return c.name + (kind == Kind::leave ? ".L" : ".R"); }

inline bool runs(const MachineCase& c, Kind kind) { return kind == Kind::restore || c.leave_run; }

struct MachineRun {
    std::vector<const MachineCase*> cases;
    std::vector<int> programs;  // per case: the run_program index
    pc::Result result;
};

// One session for every case of one machine type and one kind of run.
inline MachineRun run_machine(const std::vector<MachineCase>& table, const std::string& machine, Kind kind) {
    MachineRun run;
    pc::Session s = targets::session(machine);
    // Room for a loaded machine (QEMU boots once for all the cases of a
    // machine): the limit only ends a session that hangs.
    s.timeout = std::chrono::seconds(160);
    for (const auto& c : table) {
        if (c.machine != machine || !runs(c, kind)) continue;
        s.add_file(program_name(c), screen_file(c));
        // Ctrl-Break off unless the case asks for it on: a known start for every run.
        pc::set_start_state(s, StartState::break_off);
        for (StartState state : c.start) pc::set_start_state(s, state);
        pc::probe_into(s, before_dump(c, kind));
        run.programs.push_back(s.run_program(c.name + " " + tail_of(kind)));
        pc::probe_into(s, after_dump(c, kind));
        run.cases.push_back(&c);
    }
    run.result = pc::run(s);
    return run;
}

// The table of this program's PC, made once.
inline const std::vector<MachineCase>& pc_table() {
    static const std::vector<MachineCase> cases = pc_cases();
    return cases;
}

// The session of one machine and kind of run over pc_table(), run once in
// the process: the first call starts every machine's sessions side by side,
// so that the machine tests and the agreement test of one process share them.
inline const MachineRun& machine_run(const std::string& machine, Kind kind) {
    static std::map<std::pair<std::string, Kind>, std::shared_future<MachineRun>> runs = [] {
        std::map<std::pair<std::string, Kind>, std::shared_future<MachineRun>> all;
        for (const std::string& m : machine_types())
            for (Kind k : {Kind::leave, Kind::restore})
                all[{m, k}] = std::async(std::launch::async, [m, k] { return run_machine(pc_table(), m, k); }).share();
        return all;
    }();
    return runs.at({machine, kind}).get();
}

}  // namespace machines
