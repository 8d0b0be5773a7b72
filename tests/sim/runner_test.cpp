// Whole viewer runs through the runner: DOS loads a real screen file, the
// viewer finds its name through the environment and the file system, reads
// its tail, waits on the virtual clock and the key script, and exits.
#include <gtest/gtest.h>

#include <cstring>

#include "lib/test_screens.h"
#include "sim/runner.h"

namespace {

using namespace sim;

std::vector<uint8_t> text_file(uint8_t character = 'A') {
    return screenfile::build_screen_file(screenfile::fake_stub(),
                                         screenfile::text_screen(80, 25, character, 0x1F));
}

TEST(Runner, ShowsTheScreenAndExits) {
    RunConfig c;
    c.dos.break_state = 1;
    c.keys = {key('x')};
    RunResult r = run(c, text_file(), "/F");
    ASSERT_TRUE(r.ended_normally) << r.summary();
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(r.break_state(), 1);  // put back at the exit
    TextSnapshot screen = card_of(r.machine->card()).text_snapshot();
    EXPECT_EQ(screen.row_text(0), std::string(80, 'A'));
    EXPECT_EQ(r.machine->keyboard.left(), 0u);
    auto to_video = [](const Record& k) {
        return k.event == Event::copy && k.seg == 0xB800 && k.count == 0x4000;
    };
    EXPECT_EQ(count(r.trace, to_video), 1u);  // one block copy of 32 KB to video memory
}

// The reports name the program as DOS found it; the runner's DOS decides
// whether there is a name to print.
TEST(Runner, ReportsCarryTheProgramName) {
    struct Case {
        const char* name;
        uint8_t dos_major;
        uint8_t attributes;
        unsigned fail_allocation;
        const char* tail;
        std::string output;
    } cases[] = {
        {"memory", 5, ATTR_ARCHIVE, 1, "", "\rDIZE.EXE: \rNot enough memory."},
        {"timer", 5, ATTR_ARCHIVE, 0, "/T0", "\rDIZE.EXE: \rTimer value out of range (1-3600)."},
        {"DOS 2", 2, ATTR_ARCHIVE, 1, "", "\rNot enough memory."},
        {"hidden file", 5, ATTR_HIDDEN, 1, "", "\rNot enough memory."},
    };
    for (const Case& k : cases) {
        RunConfig c;
        c.dos.version_major = k.dos_major;
        c.dos.program_attributes = k.attributes;
        c.dos.fail_allocation = k.fail_allocation;
        RunResult r = run(c, text_file(), k.tail);
        ASSERT_TRUE(r.ended_normally) << k.name << ": " << r.summary();
        EXPECT_EQ(r.exit_code, 255) << k.name;
        EXPECT_EQ(r.output, k.output) << k.name;
    }
}

TEST(Runner, KeyListAndTimedWait) {
    struct Case {
        const char* tail;
        std::vector<Key> keys;
        uint8_t exit_code;
        uint64_t min_time, max_time;  // virtual time at the end
    } cases[] = {
        {"/KYN", {key('a'), key('n')}, 2, seconds(1), seconds(2)},
        {"/T10", {}, 0, ms(9900), ms(10500)},  // the restore waits a few ticks too
        {"/T10", {key(0x1B, seconds(3))}, 0, seconds(3), ms(3060)},  // Esc ends it early
        {"", {key(0x03)}, 255, ms(500), ms(600)},  // Ctrl-C in the key wait
    };
    for (const Case& k : cases) {
        RunConfig c;
        c.keys = k.keys;
        RunResult r = run(c, text_file(), k.tail);
        ASSERT_TRUE(r.ended_normally) << k.tail << ": " << r.summary();
        EXPECT_EQ(r.exit_code, k.exit_code) << k.tail;
        EXPECT_GE(r.machine->clock.now(), k.min_time) << k.tail;
        EXPECT_LE(r.machine->clock.now(), k.max_time) << k.tail;
    }
}

// Without the port accesses the trace still has the calls and the copy, and
// the run is the same run.
TEST(Runner, TraceWithoutPortsKeepsTheCallsAndTheCopy) {
    RunConfig full, lean;
    full.keys = lean.keys = {key('x')};
    lean.trace_ports = false;
    RunResult a = run(full, text_file()), b = run(lean, text_file());
    ASSERT_TRUE(a.ended_normally && b.ended_normally) << a.summary() << " / " << b.summary();
    EXPECT_EQ(a.machine->clock.now(), b.machine->clock.now());
    EXPECT_EQ(a.machine->polls(), b.machine->polls());
    EXPECT_EQ(a.exit_code, b.exit_code);
    EXPECT_EQ(std::memcmp(a.machine->memory.block(0), b.machine->memory.block(0), Memory::SIZE), 0)
        << "the memory the two runs leave";
    EXPECT_GT(count(a.trace, is_event(Event::port_read)), 0u);
    for (Event e : {Event::port_read, Event::port_write, Event::bios_data})
        EXPECT_EQ(count(b.trace, is_event(e)), 0u) << int(e);
    for (Event e : {Event::interrupt, Event::copy, Event::fill, Event::print})
        EXPECT_EQ(count(b.trace, is_event(e)), count(a.trace, is_event(e))) << int(e);
    EXPECT_EQ(card_of(b.machine->card()).text_snapshot().chars,
              card_of(a.machine->card()).text_snapshot().chars);
}

TEST(Runner, AKeyWaitWithNoKeysFails) {
    RunResult r = run(text_file());
    EXPECT_TRUE(r.failed());
    EXPECT_NE(r.failure.find("key script has none left"), std::string::npos) << r.failure;
}

}  // namespace
