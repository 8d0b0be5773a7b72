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
constexpr uint8_t HOOKED[] = {0x08, 0x09, 0x10, 0x13, 0x25, 0x26, 0x28, 0x2F};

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
    EXPECT_EQ(m->dos.standard_handles(psp), 0) << "handles 0 to 4 closed before it stays";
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

    // A program that hooks INT 9 or INT 13h after SNAP keeps it from leaving;
    // with the vector back as SNAP left it, /U takes its vectors and memory
    // back.
    RunResult blocked = std::move(again);
    for (uint8_t vector : {uint8_t(0x09), uint8_t(0x13)}) {
        SCOPED_TRACE("vector " + std::to_string(vector));
        Machine& ma = *blocked.machine;
        const uint16_t entry_off = ma.memory.word(vector * 4u), entry_seg = ma.memory.word(vector * 4u + 2);
        ma.memory.set_word(vector * 4u, 0x1234);
        ma.memory.set_word(vector * 4u + 2, 0x5000);
        blocked = snap_again(blocked, " /U");
        EXPECT_EQ(blocked.exit_code, 1);
        EXPECT_EQ(blocked.output.rfind("SNAP: SNAP cannot leave", 0), 0u) << blocked.output;
        EXPECT_EQ(blocked.machine->dos.blocks().front().owner, psp) << "still resident";
        blocked.machine->memory.set_word(vector * 4u, entry_off);
        blocked.machine->memory.set_word(vector * 4u + 2, entry_seg);
    }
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
    struct BusyCase {
        const char* name;
        uint16_t flag;
        bool apart;  // the critical-error flag where only 5D06h shows it
    };
    const BusyCase cases[] = {
        {"InDOS", Dos::INDOS_FLAG, false},
        {"critical error", Dos::CRITICAL_ERROR_FLAG, false},
        {"critical error, its flag away from InDOS", Dos::CRITICAL_ERROR_FLAG_APART, true},
    };
    for (const BusyCase& t : cases) {
        SCOPED_TRACE(t.name);
        const uint16_t flag = t.flag;
        DosConfig dos;
        dos.critical_flag_apart = t.apart;
        RunResult installed = install({}, dos);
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


// A capture whose write meets a critical error (a drive that is not ready)
// answers INT 24h by what DOS allows: Fail, else Ignore, else Retry a few
// times, never Abort, which would end SNAP from inside an interrupt with
// its vectors still pointing into the freed memory. DOS, SNAP and the
// interrupted program go on. (With neither Fail nor Ignore allowed and a
// drive that stays not ready, no answer but Abort is left; that case is
// not here.)
TEST(ResidentCapture, CriticalErrorsAreAnsweredByTheActionsAllowed) {
    struct CriticalCase {
        const char* name;
        uint8_t allowed;         // AH bits 3 Fail, 4 Retry, 5 Ignore
        unsigned ready_after;    // retries until the drive is ready; 0: never
        std::vector<uint8_t> answers;
        size_t beeps;
        uint8_t dos_major = 5;
    };
    const CriticalCase cases[] = {
        {"all three allowed: Fail", 0x38, 0, {3}, 2},
        {"Fail and Ignore: Fail", 0x28, 0, {3}, 2},
        {"Fail and Retry: Fail", 0x18, 0, {3}, 2},
        {"Fail alone", 0x08, 0, {3}, 2},
        {"Ignore and Retry: Ignore", 0x30, 0, {0}, 1},
        {"Ignore alone", 0x20, 0, {0}, 1},
        {"Retry alone, ready after two", 0x10, 2, {1, 1}, 1},
        {"Retry alone, ready after the third", 0x10, CRITICAL_RETRIES, {1, 1, 1}, 1},
        {"DOS 3.0: no Fail, AH shows nothing: Ignore", 0x00, 0, {0}, 1, 3},
    };
    for (const CriticalCase& t : cases) {
        SCOPED_TRACE(t.name);
        DosConfig dos;
        dos.version_major = t.dos_major;
        dos.critical_write = 1;  // SNAP's first write
        dos.critical_allowed = t.allowed;
        dos.critical_retries_to_clear = t.ready_after;
        RunResult installed = install({}, dos);
        ASSERT_EQ(installed.exit_code, 0) << installed.summary();
        RunResult after = program_next(
            installed,
            [] {
                poll_until(current_machine->clock.now() + seconds(3));
                dos_exit(6);
            },
            {hotkey(ms(500))});
        ASSERT_TRUE(after.ended_normally) << after.summary();
        EXPECT_EQ(after.exit_code, 6);
        EXPECT_EQ(after.machine->dos.critical_answers(), t.answers);
        EXPECT_EQ(beeps(after.trace), t.beeps);
        EXPECT_EQ(after.machine->dos.current_psp(), after.machine->dos.program().psp);
        EXPECT_TRUE(built_in(*after.machine, 0x24));
        EXPECT_EQ(after.machine->dos.open_handles(), 0u);
        // SNAP is still there and meets the error again the same way.
        RunResult again = program_next(
            after,
            [] {
                poll_until(current_machine->clock.now() + seconds(3));
                dos_exit(7);
            },
            {hotkey(ms(500))});
        ASSERT_TRUE(again.ended_normally) << again.summary();
        EXPECT_EQ(again.exit_code, 7);
        EXPECT_EQ(beeps(again.trace), t.beeps);
        EXPECT_EQ(again.machine->dos.critical_answers().size(), 2 * t.answers.size());
    }
}

// A program that reads the disk through INT 13h (or 25h, 26h) or calls the
// video BIOS runs with InDOS 0; a capture pressed meanwhile waits until the
// call has returned, and the call returns what the handler gave. INT 13h is
// the simulated BIOS's own slow read; the others get a handler here that
// takes as long, with interrupts on.
TEST(ResidentCapture, WaitsForADiskOrVideoCallInProgress) {
    struct CallCase {
        const char* name;
        uint8_t vector;
        uint16_t ax;
    };
    const CallCase cases[] = {
        {"INT 13h, 36 sectors", 0x13, 0x0224},
        {"INT 25h", 0x25, 0x0002},
        {"INT 26h", 0x26, 0x0002},
        {"INT 10h", 0x10, 0x1104},
    };
    for (const CallCase& t : cases) {
        SCOPED_TRACE(t.name);
        RunResult installed = install();
        ASSERT_EQ(installed.exit_code, 0) << installed.summary();
        if (t.vector != 0x13)
            installed.machine->install_host_code(
                BUILT_IN_SEGMENT, uint16_t(BUILT_IN_OFFSET + t.vector), [&t](Machine& m, Regs& r) {
                    if (r.ax != t.ax) return m.card().video_bios(r);  // SNAP's own video calls
                    uint64_t until = m.clock.now() + ms(3600);
                    while (m.clock.now() < until) {
                        m.clock.advance_to(std::min(until, m.clock.next_tick_time()));
                        m.raise_hardware_interrupts();
                    }
                    r.ax = 0x0000;
                    r.carry = 0;
                });
        size_t call_done_at = 0;
        Regs call_out{};
        RunResult after = program_next(
            installed,
            [&] {
                Machine& m = *current_machine;
                poll_until(m.clock.now() + ms(300));
                Regs r = Regs::for_call();
                r.ax = t.ax;
                r.cx = 0x0001;
                m.interrupt(t.vector, r);
                call_out = r;
                call_done_at = m.trace.size();
                poll_until(m.clock.now() + seconds(2));
                dos_exit(4);
            },
            {hotkey(ms(500))});
        ASSERT_TRUE(after.ended_normally) << after.summary();
        EXPECT_EQ(after.exit_code, 4);
        EXPECT_EQ(call_out.ah, 0);
        EXPECT_EQ(call_out.carry, 0);
        size_t created = index_of(after.trace, is_dos(0x5A));
        ASSERT_LT(created, after.trace.size()) << "no capture";
        EXPECT_GE(created, call_done_at) << "written during the call";
        EXPECT_EQ(beeps(after.trace), 1u);
    }
}

// The program a capture interrupted finds DOS and the adapter as it left
// them: its extended error (59h), the DAC set for writes at the entry it was
// writing or for reads at the entry it was to read, the attribute
// controller's index with its palette-address-source bit and its flip-flop,
// and the speaker's bits of port 61h.
TEST(ResidentCapture, TheInterruptedProgramFindsItsStateAsItLeftIt) {
    RunResult installed = install();
    ASSERT_EQ(installed.exit_code, 0) << installed.summary();
    Regs error_before{}, error_after{};
    uint8_t read_back[2] = {};
    uint8_t speaker = 0;
    RunResult after = program_next(
        installed,
        [&] {
            Machine& m = *current_machine;
            dos_call(0x3E00, 0x0099);                // close a handle that is not open: error 6
            error_before = dos_call(0x5900);
            out8(0x61, 0x33);                         // a tone of its own on
            in8(0x3DA);
            out8(0x3C0, 0x31);                        // the overscan register, display on: data next
            out8(0x3C7, 0x07);                        // DAC entry 7 to be read
            poll_until(m.clock.now() + seconds(2));   // the capture comes here
            read_back[0] = in8(0x3C9);
            read_back[1] = in8(0x3C9);
            out8(0x3C0, 0x3F);                        // the data for the overscan register
            out8(0x3C8, 0x05);                        // DAC entry 5: red first...
            out8(0x3C9, 0x11);
            poll_until(m.clock.now() + seconds(2));   // ...a second capture here...
            out8(0x3C9, 0x22);                        // ...then the rest
            out8(0x3C9, 0x33);
            error_after = dos_call(0x5900);
            speaker = in8(0x61);
            dos_exit(3);
        },
        {hotkey(ms(500)), hotkey(ms(2000))});
    ASSERT_TRUE(after.ended_normally) << after.summary();
    EXPECT_EQ(after.exit_code, 3);
    EXPECT_NE(after.machine->dos.file("C:\\SNAP0001.EXE"), nullptr) << "two captures";
    EXPECT_EQ(error_before.ax, 0x0006);
    EXPECT_EQ(error_after.ax, error_before.ax);
    EXPECT_EQ(error_after.bx, error_before.bx);
    EXPECT_EQ(error_after.ch, error_before.ch);
    EXPECT_EQ(speaker, 0x33);
    const Card& card = card_of(after.machine->card());
    EXPECT_EQ(card.attribute(0x11), 0x3F);
    EXPECT_TRUE(card.display_on());
    const Rgb entry7 = card.dac(7);
    EXPECT_EQ(read_back[0], entry7.r);
    EXPECT_EQ(read_back[1], entry7.g);
    EXPECT_FALSE(card.dac(0) == entry7) << "entry 0 would read the same";
    // The three writes went to entry 5 and nowhere else (its writes start
    // again at the first component: the DAC shows no count of them).
    RunResult fresh = install();
    const Card& plain = card_of(fresh.machine->card());
    for (uint16_t i = 0; i < 256; ++i) {
        if (i == 5) continue;
        EXPECT_TRUE(card.dac(uint8_t(i)) == plain.dac(uint8_t(i))) << "DAC entry " << i;
    }
    EXPECT_FALSE(card.dac(5) == plain.dac(5)) << "entry 5 written";
}

}  // namespace
