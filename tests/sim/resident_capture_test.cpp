// The resident capture on the simulated PC: SNAP /R stays, a screen file
// (or a stand-in program) runs next on the same machine, Ctrl+Alt+S comes in
// through INT 9, and the file SNAP writes when DOS is free is read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "capture/snap.h"
#include "lib/reader.h"
#include "lib/test_screens.h"
#include "sim/runner.h"
#include "sim/video/cards.h"
#include "snap_exe.h"
#include "video/calls.h"
#include "viewer_stub.h"

namespace {

using namespace sim;
using screenfile::Bytes;

constexpr uint8_t SCAN_S = 0x1F;
constexpr uint8_t CTRL_ALT = 0x0C;
constexpr uint8_t HOOKED[] = {0x08, 0x09, 0x28, 0x2F};

RunConfig snap_config(const std::string& path = "C:\\SNAP.EXE") {
    RunConfig config;
    config.dos.program_path = path;
    config.max_time = seconds(120);
    config.program = [] {
        snap::snap_state = snap::SnapState{};
        snap::run_snap();
    };
    return config;
}

// SNAP /R on a fresh machine.
RunResult install(const CardConfig& card = {}, DosConfig dos = {}) {
    RunConfig config = snap_config();
    config.card = card_of_kind(card);
    config.dos = dos;
    config.dos.program_path = "C:\\SNAP.EXE";
    return run(config, snap_exe(), " /R");
}

// SNAP again on the machine `previous` left.
RunResult snap_again(RunResult& previous, const std::string& tail) {
    return run_next(previous, snap_config("C:\\SNAP2.EXE"), snap_exe(), tail);
}

Key hotkey(uint64_t after = ms(1500)) { return shifted_key(SCAN_S, CTRL_ALT, after); }

bool built_in(Machine& m, uint8_t vector) {
    return m.memory.word(vector * 4u) == BUILT_IN_OFFSET + vector &&
           m.memory.word(vector * 4u + 2) == BUILT_IN_SEGMENT;
}

// Times the speaker was switched on (port 61h written with bits 0 and 1 set).
size_t beeps(const Trace& trace) {
    size_t n = 0;
    for (uint16_t v : port_writes(trace, 0x61)) n += (v & 0x03) == 0x03;
    return n;
}

// A patterned 80 x 25 screen: every cell differs from its neighbours.
const screenfile::ScreenSpec& patterned_screen() {
    static const screenfile::ScreenSpec spec = screenfile::patterned_text_screen(80, 25);
    return spec;
}

// A stand-in program run next: `body` ends through dos_exit.
RunResult program_next(RunResult& previous, std::function<void()> body, std::vector<Key> keys) {
    RunConfig config;
    config.dos.program_path = "C:\\WAITS.EXE";
    config.keys = std::move(keys);
    config.program = std::move(body);
    return run_next(previous, config, snap_exe(), "");
}

// Polls the tick count until `until` of virtual time.
void poll_until(uint64_t until) {
    while (current_machine->clock.now() < until) peek16(0x40, 0x6C);
}

// The file system's paths, sorted.
std::vector<std::string> paths(const Machine& m) {
    std::vector<std::string> all;
    for (const DosFile& f : m.dos.files()) all.push_back(f.path);
    std::sort(all.begin(), all.end());
    return all;
}

RecordTest is_dos(uint16_t ax_or_ah, bool whole_ax = false) {
    return whole_ax ? is_int(0x21, ax_or_ah) : is_int_ah(0x21, uint8_t(ax_or_ah));
}

TEST(ResidentCapture, InstallsOnceAndLeavesWhenItsVectorsAreItsOwn) {
    RunResult installed = install();
    ASSERT_TRUE(installed.ended_normally) << installed.summary();
    EXPECT_EQ(installed.exit_code, 0);
    EXPECT_EQ(installed.output.rfind("SNAP is resident: Ctrl+Alt+S", 0), 0u) << installed.output;
    Machine* m = installed.machine.get();
    ASSERT_EQ(m->dos.resident().size(), 1u);
    uint16_t psp = m->dos.resident()[0];
    for (uint8_t v : HOOKED) EXPECT_FALSE(built_in(*m, v)) << "vector " << int(v);
    // What stays: the PSP block cut to the image and stack, and the buffer.
    size_t kept = 0;
    for (const MemoryBlock& b : m->dos.blocks()) {
        EXPECT_EQ(b.owner, psp);
        kept += b.paragraphs;
        if (b.segment == psp) {
            EXPECT_EQ(b.paragraphs, 0x10 + (m->dos.program().sp + 15) / 16);
        }
    }
    EXPECT_EQ(kept, 0x10 + (m->dos.program().sp + 15) / 16 + snap::BUFFER_PARAGRAPHS)
        << "the environment is given back";

    RunResult again = snap_again(installed, " /R");
    EXPECT_EQ(again.exit_code, 1);
    EXPECT_EQ(again.output, "SNAP: SNAP is already resident.\r\n");

    // A program that hooks INT 9 after SNAP keeps it from leaving.
    Machine& ma = *again.machine;
    const uint16_t entry_off = ma.memory.word(9 * 4), entry_seg = ma.memory.word(9 * 4 + 2);
    ma.memory.set_word(9 * 4, 0x1234);
    ma.memory.set_word(9 * 4 + 2, 0x5000);
    RunResult blocked = snap_again(again, " /U");
    EXPECT_EQ(blocked.exit_code, 1);
    EXPECT_EQ(blocked.output.rfind("SNAP: SNAP cannot leave", 0), 0u) << blocked.output;
    EXPECT_EQ(blocked.machine->dos.blocks().front().owner, psp) << "still resident";

    // With INT 9 back as SNAP left it, /U takes its vectors and memory back.
    blocked.machine->memory.set_word(9 * 4, entry_off);
    blocked.machine->memory.set_word(9 * 4 + 2, entry_seg);
    RunResult left = snap_again(blocked, " /U");
    EXPECT_EQ(left.exit_code, 0) << left.summary();
    EXPECT_EQ(left.output, "SNAP has left memory.\r\n");
    for (uint8_t v : HOOKED) EXPECT_TRUE(built_in(*left.machine, v)) << "vector " << int(v);
    for (const MemoryBlock& b : left.machine->dos.blocks()) EXPECT_NE(b.owner, psp);

    RunResult gone = snap_again(left, " /U");
    EXPECT_EQ(gone.exit_code, 1);
    EXPECT_EQ(gone.output, "SNAP: SNAP is not resident.\r\n");
}

// Ctrl+Alt+S while a screen file waits: the key is taken, the next free
// name gets the screen on display once DOS is free, one beep, and the
// screen file goes on to the key that ends it.
TEST(ResidentCapture, HotkeyStoresTheScreenOnDisplay) {
    struct HotkeyCase {
        const char* name;
        std::string tail;
        uint8_t indos_at_create;  // 1: inside DOS's key wait (INT 28h); 0: from the timer
    };
    const HotkeyCase cases[] = {
        {"waiting for any key: from DOS's idle call", "", 1},
        {"waiting with a time-out: from the timer", "/T20", 0},
    };
    const Bytes file = screenfile::build_screen_file(viewer_stub(), patterned_screen());
    for (const HotkeyCase& t : cases) {
        SCOPED_TRACE(t.name);
        DosConfig dos;
        dos.files.push_back({"C:\\SNAP0000.EXE", ATTR_ARCHIVE, 1, {0}});  // a name already taken
        RunResult installed = install({}, dos);
        ASSERT_EQ(installed.exit_code, 0) << installed.summary();
        uint16_t snap_psp = installed.machine->dos.resident()[0];

        RunConfig config;
        config.dos.program_path = "C:\\SHOWN.EXE";
        config.keys = {hotkey(), key('x', ms(1500))};
        int indos_at_create = -1;
        config.on_interrupt = [&](Machine& m, uint8_t vector, const Regs& in) {
            if (vector == 0x21 && in.ah == 0x5A)
                indos_at_create = m.memory.at(Dos::DOS_DATA_SEGMENT, Dos::INDOS_FLAG);
        };
        RunResult shown = run_next(installed, config, file, t.tail);
        ASSERT_TRUE(shown.ended_normally) << shown.summary();
        EXPECT_EQ(shown.exit_code, 0) << "the 'x' ended it; Ctrl+Alt+S never reached it";
        EXPECT_EQ(indos_at_create, t.indos_at_create);
        EXPECT_EQ(beeps(shown.trace), 1u);

        const DosFile* out = shown.machine->dos.file("C:\\SNAP0001.EXE");
        ASSERT_NE(out, nullptr);
        screenfile::ScreenFileInfo info = screenfile::read_screen_file(out->data);
        EXPECT_TRUE(info.decodes_exactly) << info.decode_problem;
        EXPECT_EQ(info.screen_mode, 3);
        EXPECT_EQ(info.line_count, 25);
        EXPECT_EQ(info.picture, patterned_screen().picture);
        EXPECT_EQ(paths(*shown.machine), (std::vector<std::string>{"C:\\SHOWN.EXE", "C:\\SNAP.EXE",
                                                                    "C:\\SNAP0000.EXE", "C:\\SNAP0001.EXE"}));
        EXPECT_EQ(shown.machine->dos.open_handles(), 0u);

        // The file's handle belongs to SNAP's PSP, DOS errors during the
        // write come to SNAP's handler, and both are put back after.
        uint16_t user_psp = shown.machine->dos.program().psp;
        EXPECT_TRUE(in_order(shown.trace,
                             {is_int(0x09), [&](const Record& r) { return r.vector == 0x21 && r.in.ah == 0x50 && r.in.bx == snap_psp; },
                              is_dos(0x2524, true), is_dos(0x2523, true), is_dos(0x5A), is_dos(0x56),
                              is_dos(0x2523, true), is_dos(0x2524, true),
                              [&](const Record& r) { return r.vector == 0x21 && r.in.ah == 0x50 && r.in.bx == user_psp; }}))
            << describe(shown.trace, 400);
        EXPECT_TRUE(built_in(*shown.machine, 0x24));
        EXPECT_TRUE(built_in(*shown.machine, 0x23));
        EXPECT_EQ(shown.machine->dos.current_psp(), user_psp);
    }
}

// While a DOS call is in progress (InDOS) or DOS handles a critical error,
// the timer leaves the capture pending; it runs once DOS is free.
TEST(ResidentCapture, WaitsWhileDosIsBusy) {
    for (uint16_t flag : {Dos::INDOS_FLAG, Dos::CRITICAL_ERROR_FLAG}) {
        SCOPED_TRACE(flag == Dos::INDOS_FLAG ? "InDOS" : "critical error");
        RunResult installed = install();
        ASSERT_EQ(installed.exit_code, 0) << installed.summary();
        size_t freed_at = 0;
        RunResult busy = program_next(
            installed,
            [flag, &freed_at] {
                Machine& m = *current_machine;
                uint64_t start = m.clock.now();
                m.memory.at(Dos::DOS_DATA_SEGMENT, flag) = 1;
                poll_until(start + seconds(3));
                freed_at = m.trace.size();
                m.memory.at(Dos::DOS_DATA_SEGMENT, flag) = 0;
                poll_until(start + seconds(4));
                dos_exit(7);
            },
            {hotkey(ms(500))});
        ASSERT_TRUE(busy.ended_normally) << busy.summary();
        EXPECT_EQ(busy.exit_code, 7);
        ASSERT_NE(busy.machine->dos.file("C:\\SNAP0000.EXE"), nullptr);
        EXPECT_GE(index_of(busy.trace, is_dos(0x5A)), freed_at);
        EXPECT_LT(index_of(busy.trace, is_dos(0x5A)), busy.trace.size());
        EXPECT_EQ(beeps(busy.trace), 1u);
    }
}

// A capture that cannot be written beeps twice, leaves no file, and the
// program it interrupted goes on.
TEST(ResidentCapture, FailuresBeepTwiceAndLeaveNoFile) {
    struct FailCase {
        const char* name;
        uint16_t mode;
        uint32_t disk_free;
    };
    const FailCase cases[] = {
        {"mode 13h on display", 0x13, 0x7FFFFFFF},
        {"a full disk", 0x03, 4000},
    };
    for (const FailCase& t : cases) {
        SCOPED_TRACE(t.name);
        DosConfig dos;
        dos.disk_free = t.disk_free;
        RunResult installed = install({}, dos);
        RunResult after = program_next(
            installed,
            [&t] {
                Regs& r = call_record(t.mode);
                video_bios(r);
                poll_until(current_machine->clock.now() + seconds(3));
                dos_exit(5);
            },
            {hotkey(ms(500))});
        ASSERT_TRUE(after.ended_normally) << after.summary();
        EXPECT_EQ(after.exit_code, 5);
        EXPECT_EQ(beeps(after.trace), 2u);
        EXPECT_EQ(after.machine->dos.file("C:\\SNAP0000.EXE"), nullptr);
        EXPECT_EQ(paths(*after.machine), (std::vector<std::string>{"C:\\SNAP.EXE", "C:\\WAITS.EXE"}));
        EXPECT_EQ(after.machine->dos.open_handles(), 0u);
    }
}

}  // namespace
