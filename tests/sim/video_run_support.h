// Whole viewer runs for the video tests: screen files on the real viewer
// stub, runs on a chosen card, the interrupts of a run with their virtual
// times, the start state of a card and the parts of a card's state that a
// run must give back to the user.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "lib/test_screens.h"
#include "run/state.h"
#include "sim/runner.h"
#include "viewer_stub.h"

namespace video_test {

using screenfile::Bytes;
using screenfile::ScreenSpec;
using namespace sim;


inline Bytes screen_file(const ScreenSpec& spec) {
    return screenfile::build_screen_file(viewer_stub(), spec);
}

// What the user sees of a card's set-up, register by register. The cursor
// location (CRTC 0Eh/0Fh) is left out: the run ends with the cursor on the
// exit row. The cursor shape is the BIOS's cursor type (0040:0060h), not
// CRTC 0Ah/0Bh: the simulated BIOS's AH = 01h writes CX to the CRTC without
// the scaling its mode set applies to taller cells.
struct DisplayState {
    uint16_t mode = 0;
    uint8_t columns = 0, rows_less_one = 0, char_height = 0;
    uint16_t cursor_type = 0;
    std::vector<uint8_t> crtc, attributes, sequencer, graphics, dac;
    uint8_t misc = 0, mode_control = 0;
    bool display_on = false;
    bool operator==(const DisplayState&) const = default;
};

inline DisplayState display_state(Machine& m) {
    const Card& c = card_of(m.card());
    DisplayState s;
    s.mode = c.current_mode();
    s.columns = m.memory.bda8(0x4A);
    s.rows_less_one = m.memory.bda8(0x84);
    s.char_height = m.memory.bda8(0x85);
    s.cursor_type = m.memory.bda16(0x60);
    for (uint8_t i = 0; i < 25; ++i)
        if (i < 0x0A || i > 0x0F || i == 0x0C || i == 0x0D) s.crtc.push_back(c.crtc(i));
    for (uint8_t i = 0; i < 21; ++i) s.attributes.push_back(c.attribute(i));
    for (uint8_t i = 0; i < 5; ++i) s.sequencer.push_back(c.sequencer(i));
    for (uint8_t i = 0; i < 9; ++i) s.graphics.push_back(c.graphics(i));
    for (unsigned i = 0; i < 256; ++i) {
        Rgb e = c.dac(uint8_t(i));
        s.dac.insert(s.dac.end(), {e.r, e.g, e.b});
    }
    s.misc = c.misc_output();
    s.mode_control = c.mode_control();
    s.display_on = c.display_on();
    return s;
}

// Font blocks 0 and 1 as plane 2 holds them, 32 bytes a character.
inline Bytes font_slots(const Card& c) {
    Bytes b(0x8000);
    for (uint16_t off = 0; off < b.size(); ++off) b[off] = c.plane(2, off);
    return b;
}

// One block of 256 characters of h lines out of font slots, as a font image.
inline Bytes font_image(const Bytes& slots, int block, unsigned h) {
    Bytes out;
    for (unsigned ch = 0; ch < 256; ++ch)
        for (unsigned line = 0; line < h; ++line)
            out.push_back(slots[block * 0x4000 + ch * 32 + line]);
    return out;
}

// The card as the user had it before the program ran.
inline DisplayState start_state(const CardConfig& config) {
    Machine m(make_card(config));
    return display_state(m);
}

inline Bytes start_fonts(const CardConfig& config) {
    Machine m(make_card(config));
    return font_slots(card_of(m.card()));
}

// The fields in which two display states differ, with both values; empty
// when they are the same.
inline std::string differences(const DisplayState& a, const DisplayState& b) {
    std::string out;
    auto bytes = [](const std::vector<uint8_t>& v) {
        std::string t;
        char buf[4];
        for (uint8_t x : v) {
            std::snprintf(buf, sizeof buf, "%02X", x);
            t += t.empty() ? "" : " ";
            t += buf;
        }
        return t;
    };
    auto field = [&out](const char* name, const std::string& x, const std::string& y) {
        if (x != y)
            out += std::string("\n  ") + name + ": " + x + "\n  " + std::string(strlen(name), ' ') +
                   "  " + y;
    };
    field("mode", std::to_string(a.mode), std::to_string(b.mode));
    field("columns", std::to_string(a.columns), std::to_string(b.columns));
    field("rows - 1", std::to_string(a.rows_less_one), std::to_string(b.rows_less_one));
    field("char height", std::to_string(a.char_height), std::to_string(b.char_height));
    field("cursor type", std::to_string(a.cursor_type), std::to_string(b.cursor_type));
    field("crtc", bytes(a.crtc), bytes(b.crtc));
    field("attributes", bytes(a.attributes), bytes(b.attributes));
    field("sequencer", bytes(a.sequencer), bytes(b.sequencer));
    field("graphics", bytes(a.graphics), bytes(b.graphics));
    field("dac", bytes(a.dac), bytes(b.dac));
    field("misc", std::to_string(a.misc), std::to_string(b.misc));
    field("mode control", std::to_string(a.mode_control), std::to_string(b.mode_control));
    field("display on", std::to_string(a.display_on), std::to_string(b.display_on));
    return out;
}

// One interrupt as the program made it, with the virtual time it began.
struct Call {
    uint8_t vector;
    Regs in;
    uint64_t time;
};

struct VideoRun {
    RunResult result;
    std::vector<Call> calls;
    // The card when the timed wait began: the screen as it was shown, and
    // font blocks 0 and 1 of plane 2 (32 bytes a character).
    std::optional<DisplayState> shown;
    Bytes shown_fonts;

    const Card& card() const { return card_of(result.machine->card()); }
    uint8_t bda8(uint16_t off) const { return result.machine->memory.bda8(off); }
    // The INT 10h calls from the first one with this AX (and BL, when given).
    std::vector<Call> video_calls_from(uint16_t ax, int bl = -1) const;
    // The INT 10h calls from the last one with this AX: black_palette's 1002h
    // opens every restore.
    std::vector<Call> video_calls_from_last(uint16_t ax) const;
    // The calls after the waits: the restore and the exit.
    std::vector<Call> calls_after_wait() const;
    // AL of every BIOS mode set (INT 10h AH = 00h), in order.
    std::vector<uint8_t> mode_sets() const;
    // Virtual time from the first INT 10h call with this AX and BL to the
    // interrupt after it; 0 when there is none.
    uint64_t time_after(uint16_t ax, int bl = -1) const;
};

// Runs the screen on a card. `at_start` runs at the program's first
// interrupt, before the survey looks at the machine: a test's way to give the
// user a state no card configuration gives.
struct RunSetup {
    CardConfig card;
    std::string tail = "/T1";
    std::function<void(Machine&)> at_start = nullptr;
    std::optional<Companion> companion = std::nullopt;
    unsigned fail_allocation = 0;
    // Changes the made file's bytes before the run: a damaged file.
    std::function<void(Bytes&)> patch_file = nullptr;
};

inline VideoRun run_screen(const RunSetup& setup, const ScreenSpec& spec) {
    VideoRun v;
    RunConfig c;
    c.card = card_of_kind(setup.card);
    c.companion = setup.companion;
    c.dos.fail_allocation = setup.fail_allocation;
    bool first = true;
    c.on_interrupt = [&first, &v, &setup](Machine& m, uint8_t vector, const Regs& in) {
        if (first && setup.at_start) setup.at_start(m);
        first = false;
        if (vector == 0x1A && !v.shown) {
            v.shown = display_state(m);
            v.shown_fonts = font_slots(card_of(m.card()));
        }
        v.calls.push_back({vector, in, m.clock.now()});
    };
    Bytes file = screen_file(spec);
    if (setup.patch_file) setup.patch_file(file);
    v.result = run(c, file, setup.tail);
    return v;
}

inline bool matches(const Call& k, uint16_t ax, int bl) {
    return k.vector == 0x10 && k.in.ax == ax && (bl < 0 || k.in.bl == bl);
}

inline std::vector<Call> VideoRun::video_calls_from(uint16_t ax, int bl) const {
    std::vector<Call> out;
    for (const Call& k : calls) {
        if (out.empty() && !matches(k, ax, bl)) continue;
        if (k.vector == 0x10) out.push_back(k);
    }
    return out;
}

inline std::vector<Call> VideoRun::video_calls_from_last(uint16_t ax) const {
    size_t last = calls.size();
    for (size_t i = 0; i < calls.size(); ++i)
        if (matches(calls[i], ax, -1)) last = i;
    std::vector<Call> out;
    for (size_t i = last; i < calls.size(); ++i)
        if (calls[i].vector == 0x10) out.push_back(calls[i]);
    return out;
}

inline std::vector<Call> VideoRun::calls_after_wait() const {
    size_t last = 0;
    for (size_t i = 0; i < calls.size(); ++i)
        if (calls[i].vector == 0x1A) last = i + 1;
    return std::vector<Call>(calls.begin() + long(last), calls.end());
}

inline std::vector<uint8_t> VideoRun::mode_sets() const {
    std::vector<uint8_t> out;
    for (const Call& k : calls)
        if (k.vector == 0x10 && k.in.ah == 0x00) out.push_back(k.in.al);
    return out;
}

inline uint64_t VideoRun::time_after(uint16_t ax, int bl) const {
    for (size_t i = 0; i + 1 < calls.size(); ++i)
        if (matches(calls[i], ax, bl)) return calls[i + 1].time - calls[i].time;
    return 0;
}

// INT 10h AX (and BX, CX where a case names them) of a call, for comparing
// call lists.
struct VideoCall {
    uint16_t ax;
    uint16_t bx = 0;
    uint16_t cx = 0;
    bool operator==(const VideoCall&) const = default;
};

inline std::vector<VideoCall> shape(const std::vector<Call>& calls, size_t n, bool with_cx = true) {
    std::vector<VideoCall> out;
    for (size_t i = 0; i < calls.size() && i < n; ++i)
        out.push_back({calls[i].in.ax, calls[i].in.bx, with_cx ? calls[i].in.cx : uint16_t(0)});
    return out;
}

inline std::string describe(const std::vector<VideoCall>& calls) {
    std::string s;
    char buf[48];
    for (const VideoCall& k : calls) {
        std::snprintf(buf, sizeof buf, "[%04X %04X %04X] ", k.ax, k.bx, k.cx);
        s += buf;
    }
    return s;
}

// The adapters by name, for tables.
inline CardConfig card(Adapter adapter) {
    return CardConfig{.adapter = adapter};
}

}  // namespace video_test
