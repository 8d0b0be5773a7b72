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
    EXPECT_EQ(r.file("SNAP$TMP.$$$"), nullptr);
    EXPECT_EQ(r.exit_codes[size_t(first)], 0) << r.output(first);
    EXPECT_EQ(r.exit_codes[size_t(second)], 0) << r.output(second);
    ASSERT_NE(r.file("TWICE.EXE"), nullptr);
    EXPECT_TRUE(screenfile::read_screen_file(*r.file("TWICE.EXE")).decodes_exactly);
    EXPECT_EQ(r.file("SNAP$OLD.$$$"), nullptr);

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
        EXPECT_EQ(r.file("SNAP$TMP.$$$"), nullptr);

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
    EXPECT_EQ(r.file("SNAP$TMP.$$$"), nullptr);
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
    EXPECT_EQ(r.file("SNAP0002.EXE"), nullptr) << "two captures";
    EXPECT_EQ(r.file("SNAP$TMP.$$$"), nullptr);
    EXPECT_EQ(r.exit_codes.at(size_t(again)), 0);
    auto dump = dump_of(r, "AGAIN.BIN");
    ASSERT_GE(dump.video_b800.size(), screen.picture.size());
    EXPECT_TRUE(std::equal(screen.picture.begin(), screen.picture.end(), dump.video_b800.begin()))
        << "the capture shown again";
    EXPECT_EQ(r.exit_codes.at(size_t(removed)), 0) << r.output(removed);
    EXPECT_EQ(r.exit_codes.at(size_t(gone)), 1) << r.output(gone);
}

}  // namespace
