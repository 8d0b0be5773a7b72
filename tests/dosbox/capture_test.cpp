// SNAP.EXE on the PC: a screen file of ours is shown and left up, SNAP stores
// the display, and the file it wrote, shown again from a plain mode, gives
// the same display: on a VGA, and (in DOSBox) on the other machine types.
// Built for QEMU the VGA cases run on FreeDOS's kernel and QEMU's VGA.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <vector>

#include "lib/reader.h"
#include "lib/test_screens.h"
#include "dumps.h"
#include "probe_dump.h"
#include "programs.h"
#include "session.h"
#include "snap_exe.h"
#include "targets.h"
#include "viewer_stub.h"

namespace {

using screenfile::Bytes;
using screenfile::ScreenSpec;

// Files of the C: folder besides the session's own (its batch, the programs'
// outputs and codes, the probe's dumps and programs) and `expected`: a
// temporary file SNAP left.
std::vector<std::string> strays(const pc::Result& r, const std::vector<std::string>& expected) {
    std::vector<std::string> left;
    for (const auto& [name, bytes] : r.files) {
        std::string ext = name.size() > 4 ? name.substr(name.size() - 4) : "";
        if (ext == ".TXT" || ext == ".BAT" || ext == ".COM" || ext == ".BIN") continue;
        if (std::find(expected.begin(), expected.end(), name) == expected.end()) left.push_back(name);
    }
    return left;
}

struct RoundTrip {
    const char* name;
    ScreenSpec screen;
    unsigned font_height;  // 0: the ROM font, which the capture leaves out
};

TEST(Snap, ShownCapturedAndShownAgainOnVga) {
    SKIP_WITHOUT_PC();
    const RoundTrip cases[] = {
        {"80 x 25", screenfile::patterned_text_screen(80, 25), 0},
        {"80 x 50 with a screen palette and an 8-line font",
         screenfile::patterned_text_screen(80, 50).with_palette(785).with_font(8), 8},
    };
    pc::Session s = targets::session(targets::plain_vga());
    s.add_file("SNAP.EXE", snap_exe());
    std::vector<int> snaps, shows;
    for (size_t n = 0; n < std::size(cases); ++n) {
        const std::string in = "IN" + std::to_string(n) + ".EXE";
        const std::string out = "OUT" + std::to_string(n) + ".EXE";
        s.add_file(in, screenfile::build_screen_file(viewer_stub(), cases[n].screen));
        pc::set_start_state(s, pc::StartState::text_80x25);
        s.run_program(in + " /T1 /F");
        pc::probe_into(s, "SHOWN" + std::to_string(n) + ".BIN");
        snaps.push_back(s.run_program("SNAP " + out));
        pc::set_start_state(s, pc::StartState::text_80x25);
        shows.push_back(s.run_program(out + " /T1 /F"));
        pc::probe_into(s, "AGAIN" + std::to_string(n) + ".BIN");
    }
    // A file already there is replaced.
    const int first = s.run_program("SNAP TWICE.EXE");
    const int second = s.run_program("SNAP TWICE.EXE");
    // Failures: one line, errorlevel 1, no file.
    const int no_name = s.run_program("SNAP");
    const int bad_path = s.run_program("SNAP C:\\NOWHERE\\X.EXE");
    s.timeout = std::chrono::milliseconds(60000);
    auto r = pc::run(s);
    ASSERT_EQ(r.error, "");
    ASSERT_FALSE(r.timed_out) << r.log;

    for (int p : {no_name, bad_path}) {
        EXPECT_EQ(r.exit_codes[size_t(p)], 1) << r.output(p);
        EXPECT_EQ(r.output(p).rfind("SNAP: ", 0), 0u) << r.output(p);
    }
    EXPECT_EQ(strays(r, {"SNAP.EXE", "IN0.EXE", "IN1.EXE", "OUT0.EXE", "OUT1.EXE", "TWICE.EXE"}),
              std::vector<std::string>{});
    EXPECT_EQ(r.exit_codes[size_t(first)], 0) << r.output(first);
    EXPECT_EQ(r.exit_codes[size_t(second)], 0) << r.output(second);
    ASSERT_NE(r.file("TWICE.EXE"), nullptr);
    EXPECT_TRUE(screenfile::read_screen_file(*r.file("TWICE.EXE")).decodes_exactly);

    for (size_t n = 0; n < std::size(cases); ++n) {
        const RoundTrip& c = cases[n];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(r.exit_codes[size_t(snaps[n])], 0) << r.output(snaps[n]);
        EXPECT_EQ(r.output(snaps[n]), "");
        EXPECT_EQ(r.exit_codes[size_t(shows[n])], 0) << r.output(shows[n]);
        const auto* file = r.file("OUT" + std::to_string(n) + ".EXE");
        ASSERT_NE(file, nullptr);
        auto info = screenfile::read_screen_file(*file);
        EXPECT_TRUE(info.decodes_exactly) << info.decode_problem;
        EXPECT_EQ(info.line_count, c.screen.line_count);
        EXPECT_EQ(info.picture, c.screen.picture);
        EXPECT_EQ(info.font_blocks, c.font_height ? 1u : 0u);

        auto shown = dump_of(r, "SHOWN" + std::to_string(n) + ".BIN");
        auto again = dump_of(r, "AGAIN" + std::to_string(n) + ".BIN");
        // The palette as on display: the 16 palette registers, the overscan
        // register and the DAC; a stored palette's registers and DAC as loaded.
        ASSERT_EQ(info.palette.size(), 785u);
        for (uint8_t reg = 0; reg < 16; ++reg) EXPECT_EQ(info.palette[reg], shown.attribute[reg]) << "register " << +reg;
        EXPECT_EQ(info.palette[16], shown.attribute[0x11]) << "overscan";
        EXPECT_TRUE(std::equal(shown.dac.begin(), shown.dac.end(), info.palette.begin() + 17)) << "DAC";
        if (c.screen.palette) {
            EXPECT_TRUE(std::equal(c.screen.palette->begin(), c.screen.palette->begin() + 16, info.palette.begin()));
            EXPECT_TRUE(std::equal(c.screen.palette->begin() + 17, c.screen.palette->end(), info.palette.begin() + 17));
        }
        size_t bytes = c.screen.picture.size();
        ASSERT_GE(shown.video_b800.size(), bytes);
        ASSERT_GE(again.video_b800.size(), bytes);
        EXPECT_TRUE(std::equal(shown.video_b800.begin(), shown.video_b800.begin() + long(bytes),
                               again.video_b800.begin()))
            << "video memory";
        EXPECT_EQ(again.rows(), c.screen.line_count);
        EXPECT_EQ(shown.dac, again.dac);
        if (c.font_height) {
            for (unsigned ch = 0; ch < 256; ++ch)
                for (unsigned line = 0; line < c.font_height; ++line)
                    ASSERT_EQ(again.font_plane.at(ch * 32 + line), c.screen.font[ch * c.font_height + line])
                        << "character " << ch << " line " << line;
        }
    }
}

// One machine type each: the screen it shows, the plain mode it starts from,
// and what of the display the two showings must share.
struct MachineRoundTrip {
    const char* name;
    std::string machine;
    ScreenSpec screen;
    pc::StartState start;
    std::string snap_options;  // before the file name
    uint16_t segment;          // where the picture lies
    size_t bytes;              // compared from there
    std::vector<uint16_t> bios_bytes;  // BIOS data bytes compared (0040:xxxx)
    bool vga;                  // DAC and the font plane's first block compared
};

#ifndef TESTS_ON_QEMU
ScreenSpec with_mode(ScreenSpec s, uint8_t mode, uint16_t columns, uint8_t colour_select = 0) {
    s.screen_mode = mode;
    s.screen_columns = columns;  // in mode 4 the BIOS's 40, as the maker stores it too
    s.colour_select = colour_select;
    return s;
}

TEST(Snap, ShownCapturedAndShownAgainOnEachMachineType) {
    using pc::StartState;
    // 0040:0049h the mode, 004Ah the columns, 0065h the mode control, 0066h
    // the colour select.
    const MachineRoundTrip cases[] = {
        // DOSBox has BIOS mode 55h but no VESA text modes.
        {"132 x 25 through BIOS mode 55h", "svga_s3",
         with_mode(screenfile::patterned_text_screen(132, 25), 0x55, 132), StartState::text_80x25, "", 0xB800,
         132 * 25 * 2, {0x49, 0x4A}, true},
        // DOSBox's EGA answers 1130h with DL = 24 at 43 rows; the BIOS data
        // says 42.
        {"EGA 80 x 43", "ega", screenfile::patterned_text_screen(80, 43), StartState::text_80x25, "", 0xB800,
         80 * 43 * 2, {0x49, 0x4A, 0x84}, false},
        {"CGA mode 4 with a colour select", "cga",
         with_mode(screenfile::two_bank_screen(200, 80, 0, true), 4, 40, 0x25), StartState::text_80x25, "",
         0xB800, 0x4000, {0x49, 0x66}, false},
        {"Hercules graphics through /H", "hercules", screenfile::four_bank_screen(348, 90, 0, true),
         StartState::mode_7, "/H ", 0xB000, 0x8000, {0x49, 0x65}, false},
    };
    const Bytes snap = snap_exe();
    std::vector<std::future<pc::Result>> runs;
    for (const MachineRoundTrip& c : cases) {
        pc::Session s;
        s.machine = c.machine;
        s.add_file("SNAP.EXE", snap);
        s.add_file("IN.EXE", screenfile::build_screen_file(viewer_stub(), c.screen));
        pc::set_start_state(s, c.start);
        s.run_program("IN.EXE /T1 /F");
        pc::probe_into(s, "SHOWN.BIN");
        s.run_program("SNAP " + c.snap_options + "OUT.EXE");
        pc::set_start_state(s, c.start);
        s.run_program("OUT.EXE /T1 /F");
        pc::probe_into(s, "AGAIN.BIN");
        s.timeout = std::chrono::milliseconds(60000);
        runs.push_back(std::async(std::launch::async, [s = std::move(s)] { return pc::run(s); }));
    }
    for (size_t n = 0; n < std::size(cases); ++n) {
        const MachineRoundTrip& c = cases[n];
        SCOPED_TRACE(c.name);
        const pc::Result r = runs[n].get();
        ASSERT_EQ(r.error, "");
        ASSERT_FALSE(r.timed_out) << r.log;
        for (int p = 0; p < 3; ++p) EXPECT_EQ(r.exit_codes.at(size_t(p)), 0) << p << ": " << r.output(p);
        EXPECT_EQ(r.output(1), "") << "SNAP prints nothing";
        EXPECT_EQ(strays(r, {"SNAP.EXE", "IN.EXE", "OUT.EXE"}), std::vector<std::string>{});

        const auto* file = r.file("OUT.EXE");
        ASSERT_NE(file, nullptr);
        auto info = screenfile::read_screen_file(*file);
        EXPECT_TRUE(info.decodes_exactly) << info.decode_problem;
        EXPECT_TRUE(info.limits_broken.empty());
        EXPECT_EQ(info.layout_type, c.screen.layout_type);
        EXPECT_EQ(info.screen_mode, c.screen.screen_mode);
        EXPECT_EQ(info.colour_select, c.screen.colour_select);
        EXPECT_EQ(info.colour_flag, c.screen.colour_flag);
        EXPECT_EQ(info.screen_columns, c.screen.screen_columns);
        EXPECT_EQ(info.line_count, c.screen.line_count);
        EXPECT_EQ(info.bytes_per_line, c.screen.bytes_per_line);
        EXPECT_EQ(info.vesa_mode, 0);
        EXPECT_EQ(info.font_blocks, 0u) << "the ROM font is left out";
        EXPECT_EQ(info.picture, c.screen.picture);

        auto shown = dump_of(r, "SHOWN.BIN");
        auto again = dump_of(r, "AGAIN.BIN");
        const auto& shown_video = c.segment == 0xB000 ? shown.video_b000 : shown.video_b800;
        const auto& again_video = c.segment == 0xB000 ? again.video_b000 : again.video_b800;
        ASSERT_GE(shown_video.size(), c.bytes);
        ASSERT_GE(again_video.size(), c.bytes);
        EXPECT_TRUE(std::equal(shown_video.begin(), shown_video.begin() + long(c.bytes),
                               again_video.begin()))
            << "video memory";
        // The showing of our own file put the picture there in the first place.
        size_t picture_bytes = std::min(c.bytes, c.screen.picture.size());
        EXPECT_TRUE(std::equal(c.screen.picture.begin(), c.screen.picture.begin() + long(picture_bytes),
                               shown_video.begin()))
            << "the picture shown";
        ASSERT_EQ(shown.bios_data.size(), again.bios_data.size());
        if (shown.bios_data.empty()) continue;
        for (uint16_t at : c.bios_bytes) EXPECT_EQ(shown.bios8(at), again.bios8(at)) << "0040:" << at;
        EXPECT_EQ(again.bios8(0x49), c.screen.screen_mode);
        if (c.screen.layout_type == layout::LAYOUT_TEXT) {
            EXPECT_EQ(again.rows(), c.screen.line_count);
            EXPECT_EQ(again.bios16(0x4A), c.screen.screen_columns);
        }
        if (c.vga) {
            EXPECT_EQ(shown.dac, again.dac);
            ASSERT_GE(again.font_plane.size(), 0x2000u);
            EXPECT_TRUE(std::equal(shown.font_plane.begin(), shown.font_plane.begin() + 0x2000,
                                   again.font_plane.begin()))
                << "font plane";
        }
    }
}

#endif

// A VESA graphics mode cannot be held: one line, errorlevel 1, no file.
TEST(Snap, RefusesVesaGraphics) {
    SKIP_WITHOUT_PC();
    pc::Session s = targets::session(targets::ON_QEMU ? "std" : "svga_s3");
    s.add_file("SNAP.EXE", snap_exe());
    pc::set_start_state(s, pc::StartState::vesa_graphics);
    const int snap = s.run_program("SNAP OUT.EXE");
    pc::set_start_state(s, pc::StartState::text_80x25);
    const pc::Result r = pc::run(s);
    ASSERT_EQ(r.error, "");
    ASSERT_FALSE(r.timed_out) << r.log;
    EXPECT_EQ(r.exit_codes.at(size_t(snap)), 1);
    EXPECT_EQ(r.output(snap), "SNAP: The display is in a mode a screen file cannot hold.\r\n");
    EXPECT_EQ(r.file("OUT.EXE"), nullptr);
    EXPECT_EQ(strays(r, {"SNAP.EXE"}), std::vector<std::string>{});
}

// The resident path: SNAP /R, a screen file waiting for any key (DOS waits
// for it), Ctrl+Alt+S from the keyboard, then the key that ends it; then a
// screen file shown for a time (the viewer polls) and Ctrl+Alt+S again. The
// SNAP0000.EXE and SNAP0001.EXE written hold the two screens, and the first
// shows again. SNAP /U takes SNAP away, a second /U finds nothing.
TEST(Snap, ResidentHotkeyStoresTheScreenOnDisplay) {
    SKIP_WITHOUT_PC();
    const ScreenSpec screen = screenfile::patterned_text_screen(80, 25);
    const ScreenSpec timed = screenfile::text_screen(80, 25, 'Z', 0x4E);
    pc::Session s = targets::session(targets::plain_vga());
    s.add_file("SNAP.EXE", snap_exe());
    s.add_file("IN.EXE", screenfile::build_screen_file(viewer_stub(), screen));
    s.add_file("TIMED.EXE", screenfile::build_screen_file(viewer_stub(), timed));
    const int installed = s.run_program("SNAP /R");
    if (targets::ON_QEMU) s.mark("SHOWN");  // QEMU times the keys from here, not from its boot
    const int shown = s.run_program("IN.EXE");
    if (targets::ON_QEMU) s.mark("TIMED");
    const int shown_timed = s.run_program("TIMED.EXE /T5");
    pc::set_start_state(s, pc::StartState::text_80x25);
    const int again = s.run_program("SNAP0000.EXE /T1 /F");
    pc::probe_into(s, "AGAIN.BIN");
    const int removed = s.run_program("SNAP /U");
    const int gone = s.run_program("SNAP /U");
    // The hotkey once the first screen is up, the key that ends it once the
    // capture has had time, the hotkey again while the timed screen is up.
    s.keys.names = {"ctrl+alt+s", "x", "ctrl+alt+s"};
    s.keys.first_delay = std::chrono::milliseconds(2500);
    if (targets::ON_QEMU) {
        // Each screen's keys from the mark before it.
        s.keys.names = {"ctrl+alt+s", "x"};
        s.keys.after = "SHOWN";
        pc::Keys timed_keys;
        timed_keys.names = {"ctrl+alt+s"};
        timed_keys.after = "TIMED";
        timed_keys.first_delay = std::chrono::milliseconds(2500);
        timed_keys.resend_last = false;
        s.more_keys = {timed_keys};
    }
    s.keys.interval = std::chrono::milliseconds(2500);
    s.keys.resend_last = false;
    s.timeout = std::chrono::milliseconds(60000);
    const pc::Result r = pc::run(s);
    ASSERT_EQ(r.error, "");
    ASSERT_FALSE(r.timed_out) << r.log;

    EXPECT_EQ(r.exit_codes.at(size_t(installed)), 0) << r.output(installed);
    EXPECT_EQ(r.output(installed).rfind("SNAP is resident", 0), 0u) << r.output(installed);
    EXPECT_EQ(r.exit_codes.at(size_t(shown)), 0);
    EXPECT_EQ(r.exit_codes.at(size_t(shown_timed)), 0);
    const ScreenSpec* want[] = {&screen, &timed};
    for (int n = 0; n < 2; ++n) {
        const std::string name = "SNAP000" + std::to_string(n) + ".EXE";
        SCOPED_TRACE(name);
        const auto* file = r.file(name);
        ASSERT_NE(file, nullptr) << "no capture";
        auto info = screenfile::read_screen_file(*file);
        EXPECT_TRUE(info.decodes_exactly) << info.decode_problem;
        EXPECT_EQ(info.screen_mode, 3);
        EXPECT_EQ(info.line_count, 25);
        EXPECT_EQ(info.picture, want[n]->picture);
    }
    EXPECT_EQ(strays(r, {"SNAP.EXE", "IN.EXE", "TIMED.EXE", "SNAP0000.EXE", "SNAP0001.EXE"}),
              std::vector<std::string>{})
        << "two captures, no temporary file";
    EXPECT_EQ(r.exit_codes.at(size_t(again)), 0);
    auto dump = dump_of(r, "AGAIN.BIN");
    ASSERT_GE(dump.video_b800.size(), screen.picture.size());
    EXPECT_TRUE(std::equal(screen.picture.begin(), screen.picture.end(), dump.video_b800.begin()))
        << "the capture shown again";
    EXPECT_EQ(r.exit_codes.at(size_t(removed)), 0) << r.output(removed);
    EXPECT_EQ(r.exit_codes.at(size_t(gone)), 1) << r.output(gone);
}

// The cases below are DOSBox's own (its drive Z:, its DOS's answers); the
// QEMU build has its own of each kind (snap_test.cpp).
#ifndef TESTS_ON_QEMU
// A capture that meets a drive it cannot write: the screen file waits for a
// key with DOSBox's own drive Z: current, where SNAP's file would go. SNAP
// fails that capture (two beeps), the screen file goes on to the key that
// ends it, DOS goes on to the next program, and the next capture, from C:,
// is written. (DOSBox's DOS answers such errors with an error code and
// never raises INT 24h; the simulated PC shows SNAP's answers to it.)
TEST(SnapInDosbox, ResidentCaptureOnADriveThatCannotBeWritten) {
    const ScreenSpec screen = screenfile::patterned_text_screen(80, 25);
    const ScreenSpec timed = screenfile::text_screen(80, 25, 'Q', 0x1E);
    pc::Session s;
    s.add_file("SNAP.EXE", snap_exe());
    s.add_file("IN.EXE", screenfile::build_screen_file(viewer_stub(), screen));
    s.add_file("TIMED.EXE", screenfile::build_screen_file(viewer_stub(), timed));
    const int installed = s.run_program("SNAP /R");
    s.batch.push_back("Z:");
    s.batch.push_back("C:\\IN.EXE");
    s.batch.push_back("C:");
    const int shown_timed = s.run_program("TIMED.EXE /T5");
    const int removed = s.run_program("SNAP /U");
    s.keys.names = {"ctrl+alt+s", "x", "ctrl+alt+s"};
    s.keys.first_delay = std::chrono::milliseconds(2500);
    s.keys.interval = std::chrono::milliseconds(2500);
    s.keys.resend_last = false;
    s.timeout = std::chrono::milliseconds(60000);
    const pc::Result r = pc::run(s);
    ASSERT_EQ(r.error, "");
    ASSERT_FALSE(r.timed_out) << r.log;

    // No code at all: the batch never ran; DOSBox's log says why.
    EXPECT_EQ(r.exit_codes.at(size_t(installed)), 0) << r.output(installed) << r.log;
    EXPECT_EQ(r.exit_codes.at(size_t(shown_timed)), 0);
    EXPECT_EQ(r.file("SNAP0000.EXE"), nullptr) << "the first capture could not be written";
    const auto* file = r.file("SNAP0001.EXE");
    ASSERT_NE(file, nullptr) << "no second capture";
    auto info = screenfile::read_screen_file(*file);
    EXPECT_TRUE(info.decodes_exactly) << info.decode_problem;
    EXPECT_EQ(info.picture, timed.picture);
    EXPECT_EQ(r.exit_codes.at(size_t(removed)), 0) << r.output(removed);
    EXPECT_EQ(strays(r, {"SNAP.EXE", "IN.EXE", "TIMED.EXE", "SNAP0001.EXE"}), std::vector<std::string>{});
}

// A program that writes the palette through the ports, caught by a capture
// in the middle: it has set the overscan register (attribute 11h, the
// display on) as the next to take data and DAC entry 5 as the next to
// write, and written its red, when it waits six seconds (the capture comes
// then, from the timer); then it writes the DAC's other two bytes and the
// overscan's data. After the capture the writes still go to the overscan
// register and to DAC entry 5, and nothing else changes. (DOSBox's DAC
// shows no count of the components written: the entry's writes start again
// at its first.)
//     mov dx,3DAh / in al,dx / mov dx,3C0h / mov al,31h / out dx,al
//     mov dx,3C8h / mov al,5 / out dx,al / inc dx / mov al,11h / out dx,al
//     mov ax,40h / mov es,ax / mov bx,es:[6Ch] / add bx,110
//  1: mov ax,es:[6Ch] / cmp ax,bx / jne 1b
//     mov al,22h / out dx,al / mov al,33h / out dx,al
//     mov dx,3C0h / mov al,3Fh / out dx,al / mov ax,4C00h / int 21h
const Bytes PALETTE_WRITER = {
    0xba, 0xda, 0x03, 0xec, 0xba, 0xc0, 0x03, 0xb0, 0x31, 0xee, 0xba, 0xc8, 0x03, 0xb0, 0x05,
    0xee, 0x42, 0xb0, 0x11, 0xee, 0xb8, 0x40, 0x00, 0x8e, 0xc0, 0x26, 0x8b, 0x1e, 0x6c, 0x00,
    0x83, 0xc3, 0x6e, 0x26, 0xa1, 0x6c, 0x00, 0x39, 0xd8, 0x75, 0xf8, 0xb0, 0x22, 0xee, 0xb0,
    0x33, 0xee, 0xba, 0xc0, 0x03, 0xb0, 0x3f, 0xee, 0xb8, 0x00, 0x4c, 0xcd, 0x21};

TEST(SnapInDosbox, ResidentCaptureLeavesTheVgaAsThePaletteWriterHadIt) {
    pc::Session s;
    s.add_file("SNAP.EXE", snap_exe());
    s.add_file("PAL.COM", PALETTE_WRITER);
    const int installed = s.run_program("SNAP /R");
    pc::set_start_state(s, pc::StartState::text_80x25);
    pc::probe_into(s, "BEFORE.BIN");
    const int wrote = s.run_program("PAL.COM");
    pc::probe_into(s, "AFTER.BIN");
    s.keys.names = {"ctrl+alt+s"};
    s.keys.first_delay = std::chrono::milliseconds(4000);
    s.keys.resend_last = false;
    s.timeout = std::chrono::milliseconds(60000);
    const pc::Result r = pc::run(s);
    ASSERT_EQ(r.error, "");
    ASSERT_FALSE(r.timed_out) << r.log;
    EXPECT_EQ(r.exit_codes.at(size_t(installed)), 0) << r.output(installed);
    EXPECT_EQ(r.exit_codes.at(size_t(wrote)), 0);
    ASSERT_NE(r.file("SNAP0000.EXE"), nullptr) << "no capture while the palette was written";
    auto before = dump_of(r, "BEFORE.BIN");
    auto after = dump_of(r, "AFTER.BIN");
    ASSERT_EQ(before.dac.size(), 768u);
    ASSERT_EQ(after.dac.size(), 768u);
    for (size_t entry = 0; entry < 256; ++entry) {
        if (entry == 5) continue;
        EXPECT_TRUE(std::equal(before.dac.begin() + long(3 * entry), before.dac.begin() + long(3 * entry + 3),
                               after.dac.begin() + long(3 * entry)))
            << "DAC entry " << entry;
    }
    EXPECT_FALSE(std::equal(before.dac.begin() + 15, before.dac.begin() + 18, after.dac.begin() + 15))
        << "DAC entry 5 written";
    EXPECT_EQ(after.attribute[0x11], 0x3F) << "the data went to the overscan register";
    for (uint8_t reg = 0; reg < 16; ++reg) EXPECT_EQ(after.attribute[reg], before.attribute[reg]) << "register " << +reg;
}

// INT 25h returns with the flags word still on the stack, and through
// SNAP's counting entry it still does: a program that reads a sector, pops
// that word and finds its stack as it was gives 0, before SNAP /R and after.
//     mov [180h],sp / mov al,2 / mov cx,1 / xor dx,dx / mov bx,200h / int 25h
//     popf / mov al,0 / cmp sp,[180h] / je 1f / mov al,9 / 1: mov ah,4Ch / int 21h
const Bytes ABSOLUTE_READER = {0x89, 0x26, 0x80, 0x01, 0xb0, 0x02, 0xb9, 0x01, 0x00, 0x31, 0xd2,
                               0xbb, 0x00, 0x02, 0xcd, 0x25, 0x9d, 0xb0, 0x00, 0x3b, 0x26, 0x80,
                               0x01, 0x74, 0x02, 0xb0, 0x09, 0xb4, 0x4c, 0xcd, 0x21};

TEST(SnapInDosbox, AbsoluteReadsKeepTheirStackThroughTheResidentSnap) {
    pc::Session s;
    s.add_file("SNAP.EXE", snap_exe());
    s.add_file("A25.COM", ABSOLUTE_READER);
    const int without = s.run_program("A25.COM");
    const int installed = s.run_program("SNAP /R");
    const int with = s.run_program("A25.COM");
    const int removed = s.run_program("SNAP /U");
    const pc::Result r = pc::run(s);
    ASSERT_EQ(r.error, "");
    ASSERT_FALSE(r.timed_out) << r.log;
    EXPECT_EQ(r.exit_codes.at(size_t(without)), 0);
    EXPECT_EQ(r.exit_codes.at(size_t(installed)), 0) << r.output(installed);
    EXPECT_EQ(r.exit_codes.at(size_t(with)), 0);
    EXPECT_EQ(r.exit_codes.at(size_t(removed)), 0) << r.output(removed);
}

// A timer tick with no capture due goes on to the old handler without
// switching stacks, so it costs the interrupted program's stack only the
// entry's call of that handler: a program fills 256 bytes below its stack
// pointer, waits a second of ticks and finds how deep they were written,
// without SNAP and with it.
//     cli / mov di,sp / sub di,256 / mov cx,128 / mov ax,0AAAAh / push ds / pop es
//     cld / rep stosw / sti / mov ax,40h / mov es,ax / mov bx,es:[6Ch] / add bx,18
//  1: cmp bx,es:[6Ch] / jne 1b / push ds / pop es / mov di,sp / sub di,256
//     mov cx,256 / mov al,0AAh / repe scasb / mov ax,sp / sub ax,di / inc ax
//     shr ax,1 / mov ah,4Ch / int 21h         ; exit code: half the bytes used
const Bytes STACK_DEPTH = {
    0xfa, 0x89, 0xe7, 0x81, 0xef, 0x00, 0x01, 0xb9, 0x80, 0x00, 0xb8, 0xaa, 0xaa, 0x1e, 0x07, 0xfc, 0xf3,
    0xab, 0xfb, 0xb8, 0x40, 0x00, 0x8e, 0xc0, 0x26, 0x8b, 0x1e, 0x6c, 0x00, 0x83, 0xc3, 0x12, 0x26, 0x3b,
    0x1e, 0x6c, 0x00, 0x75, 0xf9, 0x1e, 0x07, 0x89, 0xe7, 0x81, 0xef, 0x00, 0x01, 0xb9, 0x00, 0x01, 0xb0,
    0xaa, 0xf3, 0xae, 0x89, 0xe0, 0x29, 0xf8, 0x40, 0xd1, 0xe8, 0xb4, 0x4c, 0xcd, 0x21};

TEST(SnapInDosbox, TimerTicksWithNothingDueCostTheInterruptedStackLittle) {
    pc::Session s;
    s.add_file("SNAP.EXE", snap_exe());
    s.add_file("DEPTH.COM", STACK_DEPTH);
    const int without = s.run_program("DEPTH.COM");
    const int installed = s.run_program("SNAP /R");
    const int with = s.run_program("DEPTH.COM");
    const pc::Result r = pc::run(s);
    ASSERT_EQ(r.error, "");
    ASSERT_FALSE(r.timed_out) << r.log;
    EXPECT_EQ(r.exit_codes.at(size_t(installed)), 0) << r.output(installed);
    ASSERT_TRUE(r.exit_codes.at(size_t(without)).has_value());
    ASSERT_TRUE(r.exit_codes.at(size_t(with)).has_value());
    const int bytes_without = 2 * *r.exit_codes.at(size_t(without));
    const int bytes_with = 2 * *r.exit_codes.at(size_t(with));
    EXPECT_GT(bytes_without, 6) << "the ticks came";
    // The entry's flags word and far call of the old handler: 6 bytes.
    EXPECT_LE(bytes_with, bytes_without + 6);
}

#endif

}  // namespace

