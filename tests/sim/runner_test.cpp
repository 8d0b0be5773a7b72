// Whole viewer runs through the runner: DOS loads a real screen file, the
// viewer finds its name through the environment and the file system, reads
// its tail, waits on the virtual clock and the key script, and exits.
#include <gtest/gtest.h>

#include <cstring>

#include "lib/test_screens.h"
#include "sim/runner.h"
#include "sim/video/monitor.h"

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

// A stand-in for a resident program: INT 10h hooked with host code that
// answers every call with AL = 0EEh, its memory kept through function 31h.
void stay_resident_with_a_hook() {
    constexpr uint16_t HOOK_SEG = 0x9000;
    current_machine->install_host_code(HOOK_SEG, 0, [](Machine&, Regs& r) { r.al = 0xEE; });
    Regs set{};
    set.ax = 0x2510;  // set the vector of INT 10h to DS:DX
    set.ds = HOOK_SEG;
    dos(set);
    poke8(HOOK_SEG, 0x100, 0x5A);
    Regs stay{};
    stay.ax = 0x3100;
    stay.dx = 0x100;  // paragraphs kept
    dos(stay);
    dos_exit(1);  // not reached
}

// One kept machine takes run after run, each as a new machine would: the
// same ending, output, trace, time, memory and picture, whatever the runs
// before it left (other adapters, modes, fonts, palettes, a resident hook,
// failures). The list is run forwards and then backwards, so every case
// follows others.
TEST(Runner, AKeptMachineRunsAsANewOne) {
    using namespace screenfile;
    auto file = [](const ScreenSpec& spec) { return build_screen_file(fake_stub(), spec); };
    ScreenSpec cga = two_bank_screen(200, 80, 0x5A, true);
    ScreenSpec vesa = patterned_text_screen(132, 25);
    vesa.screen_mode = 0x55;
    vesa.vesa_mode = 0x109;
    struct Case {
        const char* name;
        CardConfig card;
        Bytes file;
        const char* tail;
        std::vector<Key> keys;
        bool trace_ports = true;
        std::function<void()> program = nullptr;
    } cases[] = {
        {"VGA text, timed", {}, file(patterned_text_screen(80, 25)), "/T1", {}},
        {"VGA 80x50, font and palette", {}, file(patterned_text_screen(80, 50).with_font(8).with_palette(785)), "", {key('x')}},
        {"EGA 80x43, two fonts", {.adapter = Adapter::ega}, file(patterned_text_screen(80, 43).with_two_fonts(8)), "/T2", {}},
        {"CGA graphics", {.adapter = Adapter::cga}, file(cga), "", {key(0x1B)}, false},
        {"Hercules graphics", {.adapter = Adapter::hercules}, file(four_bank_screen(348, 90, 0x33, true)), "/T1", {}},
        {"VESA 132 columns", {.vesa = true}, file(vesa), "/KYN", {key('y')}},
        {"resident hook", {}, file(text_screen(80, 25)), "", {}, true, stay_resident_with_a_hook},
        {"errorlevel 255", {}, file(text_screen(80, 25, 'E')), "/T0", {}},
        {"fails: no key left", {.start_rows = 50}, file(text_screen(40, 25, 'F', 0x1E)), "", {}},
        {"refused by DOS", {}, Bytes(600, 0xA5), "", {}},
    };
    KeptMachine kept;
    std::vector<const Case*> order;
    for (const Case& k : cases) order.push_back(&k);
    for (size_t i = std::size(cases); i-- > 0;) order.push_back(&cases[i]);
    for (const Case* k : order) {
        RunConfig c;
        c.card = card_of_kind(k->card);
        c.keys = k->keys;
        c.trace_ports = k->trace_ports;
        c.program = k->program;
        RunResult fresh = run(c, k->file, k->tail);
        RunResult again = kept.run(c, k->file, k->tail);
        EXPECT_EQ(again.summary(), fresh.summary()) << k->name;
        EXPECT_EQ(again.ended_normally, fresh.ended_normally) << k->name;
        EXPECT_EQ(again.exit_code, fresh.exit_code) << k->name;
        ASSERT_EQ(again.trace.size(), fresh.trace.size()) << k->name;
        for (size_t n = 0; n < fresh.trace.size(); ++n)
            ASSERT_EQ(describe(again.trace[n]), describe(fresh.trace[n])) << k->name << ", record " << n;
        Machine &a = *again.machine, &f = *fresh.machine;
        EXPECT_EQ(a.clock.now(), f.clock.now()) << k->name;
        EXPECT_EQ(a.polls(), f.polls()) << k->name;
        EXPECT_EQ(a.dos.resident(), f.dos.resident()) << k->name;
        EXPECT_EQ(std::memcmp(a.memory.block(0), f.memory.block(0), Memory::SIZE), 0) << k->name;
        IndexedPicture pa = draw_display_indexed(a.card()), pf = draw_display_indexed(f.card());
        EXPECT_EQ(pa.width, pf.width) << k->name;
        EXPECT_EQ(pa.height, pf.height) << k->name;
        EXPECT_TRUE(pa.pixels == pf.pixels && pa.colours == pf.colours) << k->name;
        kept.take_back(again);
    }
}

}  // namespace
