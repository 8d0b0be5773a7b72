// Whole viewer runs for the run-control and keyboard tests: screen files on
// the real viewer stub, one run per table row, and the few things a row asks
// about afterwards (the command tail left in the PSP, the cursor, the polls
// of the waits with their virtual times).
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "lib/test_screens.h"
#include "run/state.h"
#include "sim/runner.h"
#include "viewer_stub.h"

namespace viewer_test {

using namespace sim;
using screenfile::Bytes;
using screenfile::ScreenSpec;

constexpr uint8_t ESC = 0x1B;
constexpr uint8_t CTRL_C = 0x03;
constexpr uint8_t SCAN_F1 = 0x3B, SCAN_F2 = 0x3C, SCAN_HOME = 0x47, SCAN_UP = 0x48;
constexpr uint8_t SCAN_INSERT = 0x52, SCAN_ALT_X = 0x2D;


// An 80 x 25 colour screen of 'A' on blue, the screen most rows need.
inline ScreenSpec plain_screen() {
    return screenfile::text_screen(80, 25, 'A', 0x1F);
}
inline Bytes screen_file(const ScreenSpec& spec = plain_screen()) {
    return screenfile::build_screen_file(viewer_stub(), spec);
}

// One interrupt as the program made it, with the virtual time it began.
struct Call {
    uint8_t vector;
    Regs in;
    uint64_t time;
};

struct ViewerSetup {
    std::string tail;
    std::vector<Key> keys;
    CardConfig card;
    DosConfig dos;
    // Called on every interrupt before it is served, after the call is kept.
    std::function<void(Machine&, uint8_t vector, const Regs& in)> on_interrupt;
};

struct ViewerRun {
    RunResult result;
    std::vector<Call> calls;

    Machine& machine() const { return *result.machine; }
    const Card& card() const { return card_of(result.machine->card()); }
    // The command tail as the run left it in the PSP, up to its CR.
    std::string tail() const {
        std::string s;
        uint16_t psp = machine().dos.program().psp;
        for (uint16_t off = 0x81; off < 0x100; ++off) {
            uint8_t b = machine().read8(psp, off);
            if (b == 0x0D) break;
            s.push_back(char(b));
        }
        return s;
    }
    uint8_t cursor_row() const { return machine().memory.bda8(0x51); }  // page 0
    uint8_t cursor_column() const { return machine().memory.bda8(0x50); }
    // The INT 21h calls with this AX, as made.
    std::vector<Call> dos_calls(uint16_t ax) const {
        std::vector<Call> out;
        for (const Call& k : calls)
            if (k.vector == 0x21 && k.in.ax == ax) out.push_back(k);
        return out;
    }
    // The polls of the timed wait (direct console input, DL = 0FFh).
    std::vector<Call> polls() const { return dos_calls(0x0600); }
    size_t key_waits() const { return dos_calls(0x0C07).size(); }
    size_t count(uint8_t vector, uint16_t ax) const { return count_int(result.trace, vector, ax); }
    size_t count_ah(uint8_t vector, uint8_t ah) const {
        return sim::count(result.trace, is_int_ah(vector, ah));
    }
};

inline ViewerRun run_viewer_with(const ViewerSetup& s, const Bytes& file = screen_file()) {
    ViewerRun v;
    RunConfig c;
    c.card = card_of_kind(s.card);
    c.dos = s.dos;
    c.keys = s.keys;
    std::vector<Call>* calls = &v.calls;
    auto hook = s.on_interrupt;
    c.on_interrupt = [calls, hook](Machine& m, uint8_t vector, const Regs& in) {
        calls->push_back({vector, in, m.clock.now()});
        if (hook) hook(m, vector, in);
    };
    v.result = run(c, file, s.tail);
    return v;
}

// The name prefix of every report for the default program C:\DIZE.EXE.
inline const std::string PREFIX = "\rDIZE.EXE: ";

}  // namespace viewer_test
