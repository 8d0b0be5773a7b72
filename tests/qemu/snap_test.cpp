// SNAP.EXE on FreeDOS's kernel in QEMU, where keys can be timed from marks
// the batch writes: the CGA modes on the VGA captured and shown again, and
// the resident hotkey from a key wait, from a timed wait and while a long
// COPY reads and writes the disk, then /U, and the hotkey on a drive whose
// disk is write-protected, where DOS raises a critical error; DOS's chain of
// memory blocks is walked after every step.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "dumps.h"
#include "lib/reader.h"
#include "lib/test_screens.h"
#include "probe_dump.h"
#include "programs.h"
#include "session.h"
#include "snap_exe.h"
#include "targets.h"
#include "test_programs.h"
#include "viewer_stub.h"

namespace {

using screenfile::Bytes;
using screenfile::ScreenSpec;

// MCBWALK's word on the chain: "" when it holds as it did at first.
std::string chain_fault(const pc::Result& r, int walk, const std::string& first) {
    if (r.exit_codes.at(size_t(walk)) != 0 || r.output(walk) != first)
        return "MCBWALK gave " + (r.exit_codes[size_t(walk)] ? std::to_string(*r.exit_codes[size_t(walk)]) : "none") +
               ", printed \"" + r.output(walk) + "\" after \"" + first + "\" at first";
    return "";
}

const ScreenSpec CGA_SCREENS[] = {screenfile::cga_screen(4, 0x25), screenfile::cga_screen(5, 0x12), screenfile::cga_screen(6, 0x0F)};

// On each VGA, modes 4, 5 and 6 each shown and left up, captured, shown
// again from 80 x 25, MCBWALK after each; the sessions side by side.
std::vector<pc::Result> cga_round_trips() {
    std::vector<std::future<pc::Result>> runs;
    for (const std::string& vga : targets::vgas_of_qemu()) {
        pc::Session s = targets::session(vga);
        s.timeout = std::chrono::seconds(85);
        s.add_file("SNAP.EXE", snap_exe());
        s.add_file("MCBWALK.COM", test_program("MCBWALK.COM"));
        s.run_program("MCBWALK");
        for (size_t n = 0; n < std::size(CGA_SCREENS); ++n) {
            const std::string i = std::to_string(n);
            s.add_file("IN" + i + ".EXE", screenfile::build_screen_file(viewer_stub(), CGA_SCREENS[n]));
            pc::set_start_state(s, pc::StartState::text_80x25);
            s.run_program("IN" + i + " /T1 /F");
            pc::probe_into(s, "SHOWN" + i + ".BIN");
            s.run_program("SNAP OUT" + i + ".EXE");
            pc::set_start_state(s, pc::StartState::text_80x25);
            s.run_program("OUT" + i + " /T1 /F");
            pc::probe_into(s, "AGAIN" + i + ".BIN");
            s.run_program("MCBWALK");
        }
        runs.push_back(std::async(std::launch::async, [s] { return pc::run(s); }));
    }
    std::vector<pc::Result> results;
    for (auto& run : runs) results.push_back(run.get());
    return results;
}

// Calls `check(screen, capture, shown, shown again)` for each mode on each VGA.
template <typename Check>
void for_each_round_trip(Check check) {
    const std::vector<pc::Result> results = cga_round_trips();
    for (size_t v = 0; v < results.size(); ++v) {
        SCOPED_TRACE(targets::vgas_of_qemu()[v]);
        const pc::Result& r = results[v];
        ASSERT_EQ(r.error, "") << r.log;
        ASSERT_FALSE(r.timed_out) << r.log;
        const std::string first = r.output(0);
        EXPECT_EQ(first.rfind("chain ok ", 0), 0u) << first;
        for (size_t n = 0; n < std::size(CGA_SCREENS); ++n) {
            const ScreenSpec& c = CGA_SCREENS[n];
            const std::string i = std::to_string(n);
            SCOPED_TRACE("mode " + std::to_string(c.screen_mode));
            const int shown = 1 + 4 * int(n), snap = shown + 1, again = shown + 2, walk = shown + 3;
            EXPECT_EQ(r.exit_codes[size_t(shown)], 0);
            EXPECT_EQ(r.exit_codes[size_t(snap)], 0) << r.output(snap);
            EXPECT_EQ(r.output(snap), "");
            EXPECT_EQ(r.exit_codes[size_t(again)], 0);
            EXPECT_EQ(chain_fault(r, walk, first), "");
            const auto* file = r.file("OUT" + i + ".EXE");
            ASSERT_NE(file, nullptr);
            auto info = screenfile::read_screen_file(*file);
            EXPECT_TRUE(info.decodes_exactly) << info.decode_problem;
            check(c, info, dump_of(r, "SHOWN" + i + ".BIN"), dump_of(r, "AGAIN" + i + ".BIN"));
        }
    }
}

// The capture holds the mode and the picture, and the second showing gives
// the same video memory and DAC.
TEST(SnapOnQemu, CgaModesOnTheVgaShownCapturedAndShownAgain) {
    SKIP_WITHOUT_PC();
    for_each_round_trip([](const ScreenSpec& c, const screenfile::ScreenFileInfo& info, const pc::ProbeDump& a,
                           const pc::ProbeDump& b) {
        EXPECT_EQ(info.screen_mode, c.screen_mode);
        EXPECT_EQ(info.picture, c.picture);
        EXPECT_EQ(std::vector<uint8_t>(a.video_b800.begin(), a.video_b800.begin() + 0x4000),
                  std::vector<uint8_t>(b.video_b800.begin(), b.video_b800.begin() + 0x4000))
            << "video memory";
        EXPECT_EQ(b.mode, c.screen_mode);
        EXPECT_EQ(a.dac, b.dac);
    });
}

// The colour select goes into the capture, so the second showing has the
// palette registers of the first: this BIOS keeps no copy of it at
// 0040:0066h, so SNAP reads mode 4's from the palette registers.
TEST(SnapOnQemu, CgaColourSelectSurvivesTheCapture) {
    SKIP_WITHOUT_PC();
    for_each_round_trip([](const ScreenSpec& c, const screenfile::ScreenFileInfo& info, const pc::ProbeDump& a,
                           const pc::ProbeDump& b) {
        EXPECT_EQ(info.colour_select, c.colour_select);
        EXPECT_EQ(a.attribute, b.attribute) << "palette registers";
    });
}

// SNAP /R, then Ctrl+Alt+S while a screen file waits for a key (DOS's idle
// call), while one waits out its time (the timer), and while COPY copies a
// large file (taken once DOS is free, at the latest in the key wait after
// it); SNAP /U; a second /U finds nothing.
// The chain of memory blocks holds after every step, SNAP resident or not.
TEST(SnapOnQemu, ResidentHotkeyFromAKeyWaitATimedWaitAndACopy) {
    SKIP_WITHOUT_PC();
    const ScreenSpec waiting = screenfile::patterned_text_screen(80, 25);
    const ScreenSpec timed = screenfile::text_screen(80, 25, 'Z', 0x4E);
    pc::Session s = targets::session("std");
    s.timeout = std::chrono::seconds(120);
    s.add_file("SNAP.EXE", snap_exe());
    s.add_file("MCBWALK.COM", test_program("MCBWALK.COM"));
    s.add_file("IN.EXE", screenfile::build_screen_file(viewer_stub(), waiting));
    s.add_file("TIMED.EXE", screenfile::build_screen_file(viewer_stub(), timed));
    s.add_file("BIG.DAT", Bytes(8 << 20, 0x5A));
    const int before = s.run_program("MCBWALK");
    const int installed = s.run_program("SNAP /R");
    const int resident = s.run_program("MCBWALK");
    s.mark("KEYWAIT");
    const int shown = s.run_program("IN");
    const int after_key_wait = s.run_program("MCBWALK");
    s.mark("TIMED");
    const int shown_timed = s.run_program("TIMED /T8");
    const int after_timed = s.run_program("MCBWALK");
    pc::set_start_state(s, pc::StartState::text_80x25);
    s.mark("COPY");
    const int copied = s.run_program("COPY BIG.DAT BIG2.DAT");
    // A key wait after it, so that the capture due since the COPY is taken
    // however soon the COPY ended.
    s.mark("COPIED");
    s.run_program("IN");
    const int after_copy = s.run_program("MCBWALK");
    const int removed = s.run_program("SNAP /U");
    const int after_removal = s.run_program("MCBWALK");
    const int gone = s.run_program("SNAP /U");
    auto keys = [](std::string mark, std::vector<std::string> names, int first_ms) {
        pc::Keys k;
        k.after = std::move(mark);
        k.names = std::move(names);
        k.first_delay = std::chrono::milliseconds(first_ms);
        k.interval = std::chrono::milliseconds(6000);
        k.resend_last = false;
        return k;
    };
    // The hotkey once the screen is up, then the key that ends its wait.
    // During the COPY it is pressed twice: on a busy host QEMU now and then
    // loses a key there, and the second press, taken at the latest in the
    // key wait after the COPY, may make a fourth capture.
    pc::Keys during_copy = keys("COPY", {"ctrl+alt+s", "ctrl+alt+s"}, 300);
    during_copy.interval = std::chrono::milliseconds(1500);
    s.more_keys = {keys("KEYWAIT", {"ctrl+alt+s", "x"}, 6000), keys("TIMED", {"ctrl+alt+s"}, 3000),
                   during_copy, keys("COPIED", {"x"}, 4500)};
    const pc::Result r = pc::run(s);
    ASSERT_EQ(r.error, "") << r.log;
    ASSERT_FALSE(r.timed_out) << r.log;

    const std::string chain = r.output(before);
    EXPECT_EQ(chain.rfind("chain ok ", 0), 0u) << chain;
    EXPECT_EQ(r.exit_codes.at(size_t(installed)), 0) << r.output(installed);
    EXPECT_EQ(r.output(installed).rfind("SNAP is resident", 0), 0u) << r.output(installed);
    for (int walk : {resident, after_key_wait, after_timed, after_copy, after_removal}) {
        EXPECT_EQ(r.exit_codes.at(size_t(walk)), 0) << r.output(walk);
        EXPECT_EQ(r.output(walk).rfind("chain ok ", 0), 0u) << r.output(walk);
    }
    EXPECT_EQ(r.output(after_removal), chain) << "SNAP /U gives back every block";
    EXPECT_EQ(r.exit_codes.at(size_t(shown)), 0);
    EXPECT_EQ(r.exit_codes.at(size_t(shown_timed)), 0);
    EXPECT_EQ(r.exit_codes.at(size_t(copied)), 0);
    ASSERT_NE(r.file("BIG2.DAT"), nullptr);
    EXPECT_EQ(*r.file("BIG2.DAT"), Bytes(8 << 20, 0x5A)) << "the copy the capture came into";
    const ScreenSpec* want[] = {&waiting, &timed, nullptr, nullptr};
    for (int n = 0; n < 4; ++n) {
        const std::string name = "SNAP000" + std::to_string(n) + ".EXE";
        SCOPED_TRACE(name);
        const auto* file = r.file(name);
        if (n == 3 && !file) continue;  // the COPY's second press came to the same capture
        ASSERT_NE(file, nullptr) << "no capture";
        auto info = screenfile::read_screen_file(*file);
        EXPECT_TRUE(info.decodes_exactly) << info.decode_problem;
        EXPECT_EQ(info.screen_mode, 3);
        EXPECT_EQ(info.line_count, 25);
        if (want[n]) {
            EXPECT_EQ(info.picture, want[n]->picture);
        }
    }
    EXPECT_EQ(r.file("SNAP0004.EXE"), nullptr) << "three captures, or four";
    EXPECT_EQ(r.file("SNAP$TMP.$$$"), nullptr);
    EXPECT_EQ(r.exit_codes.at(size_t(removed)), 0) << r.output(removed);
    EXPECT_EQ(r.exit_codes.at(size_t(gone)), 1) << r.output(gone);
}

// SNAP /R, then Ctrl+Alt+S while a screen file waits for a key of its list
// with B: current, a write-protected floppy. Making the capture's file there
// meets a write the disk refuses, so DOS raises a critical error (for this
// one FreeDOS allows Fail, Retry and Ignore), which SNAP answers itself
// without ending anything: no file, and the screen file goes on and ends
// with the key's place in its list, the batch goes on, the chain of memory
// blocks holds, a capture on C: afterwards is written and SNAP /U takes
// everything back. With many PCs side by side QEMU now and then loses a
// hotkey, so each wait gets two. An Abort would end SNAP, the current process during its
// capture, from inside the interrupt that made it: its memory freed with
// its hooks still pointing there.
TEST(SnapOnQemu, ResidentCaptureOnAWriteProtectedFloppyMeetsACriticalError) {
    SKIP_WITHOUT_PC();
    const ScreenSpec menu = screenfile::patterned_text_screen(80, 25);
    const ScreenSpec timed = screenfile::text_screen(80, 25, 'Q', 0x1E);
    pc::Session s = targets::session("std");
    s.timeout = std::chrono::seconds(60);
    const std::string note = "nothing can be written here\r\n";
    s.floppy_b = pc::Files{{"NOTE.TXT", Bytes(note.begin(), note.end())}};
    s.add_file("SNAP.EXE", snap_exe());
    s.add_file("MCBWALK.COM", test_program("MCBWALK.COM"));
    s.add_file("MENU.EXE", screenfile::build_screen_file(viewer_stub(), menu));
    s.add_file("TIMED.EXE", screenfile::build_screen_file(viewer_stub(), timed));
    const int before = s.run_program("MCBWALK");
    const int installed = s.run_program("SNAP /R");
    const int resident = s.run_program("MCBWALK");
    // Nothing of these lines may write to B: (a redirection there would meet
    // the shell's own critical error), so the menu's code goes to C:.
    s.mark("MENU");
    s.batch.push_back("B:");
    s.batch.push_back("C:\\MENU /K123Q");
    s.batch.push_back("echo %ERRORLEVEL% >C:\\MENUCODE.TXT");
    s.batch.push_back("C:");
    const int after_menu = s.run_program("MCBWALK");
    s.mark("TIMED");
    const int shown_timed = s.run_program("TIMED /T8");
    const int after_timed = s.run_program("MCBWALK");
    const int removed = s.run_program("SNAP /U");
    const int after_removal = s.run_program("MCBWALK");
    auto keys = [](std::string mark, std::vector<std::string> names) {
        pc::Keys k;
        k.after = std::move(mark);
        k.names = std::move(names);
        k.first_delay = std::chrono::milliseconds(2000);
        k.interval = std::chrono::milliseconds(3000);
        k.resend_last = false;
        return k;
    };
    // The hotkey twice once the menu is up, then its third key.
    s.more_keys = {keys("MENU", {"ctrl+alt+s", "ctrl+alt+s", "3"}), keys("TIMED", {"ctrl+alt+s", "ctrl+alt+s"})};
    const pc::Result r = pc::run(s);
    ASSERT_EQ(r.error, "") << r.log;
    // The disk comes back after a hang too: the checks below say how far it got.
    EXPECT_FALSE(r.timed_out) << r.log;

    const std::string chain = r.output(before);
    EXPECT_EQ(chain.rfind("chain ok ", 0), 0u) << chain;
    EXPECT_EQ(r.exit_codes.at(size_t(installed)), 0) << r.output(installed);
    EXPECT_EQ(r.output(installed).rfind("SNAP is resident", 0), 0u) << r.output(installed);
    const auto* menu_code = r.file("MENUCODE.TXT");
    ASSERT_NE(menu_code, nullptr) << "the batch did not go on after the menu";
    EXPECT_EQ(std::string(menu_code->begin(), menu_code->end()).substr(0, 2), "3 ") << "the menu's exit code";
    for (int walk : {resident, after_menu, after_timed, after_removal}) {
        EXPECT_EQ(r.exit_codes.at(size_t(walk)), 0) << r.output(walk);
        EXPECT_EQ(r.output(walk).rfind("chain ok ", 0), 0u) << r.output(walk);
    }
    EXPECT_EQ(r.output(after_menu), r.output(resident)) << "SNAP's blocks, and only they, stay";
    EXPECT_EQ(r.output(after_removal), chain) << "SNAP /U gives back every block";
    EXPECT_EQ(r.exit_codes.at(size_t(shown_timed)), 0);
    // The captures on B: took the first names, from SNAP0000.EXE on; those
    // on C: have the next ones, and hold the timed screen.
    EXPECT_EQ(r.file("SNAP0000.EXE"), nullptr) << "a capture meant for B: went to C:";
    int on_c = 0;
    for (const auto& [name, bytes] : r.files) {
        if (name.rfind("SNAP", 0) != 0 || name == "SNAP.EXE") continue;
        SCOPED_TRACE(name);
        EXPECT_TRUE(name == "SNAP0001.EXE" || name == "SNAP0002.EXE" || name == "SNAP0003.EXE");
        auto info = screenfile::read_screen_file(bytes);
        EXPECT_TRUE(info.decodes_exactly) << info.decode_problem;
        EXPECT_EQ(info.picture, timed.picture) << "a capture on C: is not the timed screen's";
        ++on_c;
    }
    EXPECT_GE(on_c, 1) << "no capture on C: after the one on B:";
    EXPECT_EQ(r.exit_codes.at(size_t(removed)), 0) << r.output(removed);
}

}  // namespace
