// The small display operations on every simulated adapter: blanking, the
// retrace and tick waits, the cursor, the black palette, the colour select
// and the screen clear. Most rows call one operation after the survey; the
// colour select and the CGA blanking are also followed through whole runs.
#include <gtest/gtest.h>

#include "video/primitives.h"
#include "video/survey.h"
#include "viewer_probe.h"

namespace {

using namespace viewer_probe;
// Named here: compiled as one unit with files that have a hex() of their own.
using viewer_probe::hex;
using viewer_test::run_viewer_with;
using viewer_test::ViewerSetup;

// ---- apply_colour_select through whole runs --------------------------------

// A whole run of one second on the card.
ViewerSetup timed_run(const CardConfig& card) {
    ViewerSetup s;
    s.tail = "/T1";
    s.card = card;
    return s;
}

// A colour-select call as the trace shows it: AH = 0Bh with its BX, or
// AX = 1001h (the overscan register) with its BX.
struct ColourCall {
    uint16_t ax, bx;
    bool operator==(const ColourCall&) const = default;
};
constexpr ColourCall border(uint8_t bl) { return {0x0B00, bl}; }                  // AH = 0Bh BH = 0
constexpr ColourCall palette(uint8_t bl) { return {0x0B00, uint16_t(0x100 | bl)}; }  // AH = 0Bh BH = 1
constexpr ColourCall overscan(uint8_t bh) { return {0x1001, uint16_t(bh << 8)}; }

std::vector<ColourCall> colour_calls(const Trace& t) {
    std::vector<ColourCall> out;
    for (const Record& r : t)
        if (is_int_ah(0x10, 0x0B)(r) || is_int(0x10, 0x1001)(r)) out.push_back({r.in.ax, r.in.bx});
    return out;
}

std::string describe_calls(const std::vector<ColourCall>& calls) {
    std::string s;
    for (const ColourCall& c : calls) s += hex(c.ax) + "/" + hex(c.bx) + " ";
    return s.empty() ? "none" : s;
}

ScreenSpec with_colour_select(ScreenSpec s, uint8_t value) {
    s.colour_select = value;
    return s;
}

ScreenSpec text(uint8_t value) { return with_colour_select(screenfile::text_screen(80, 25), value); }
ScreenSpec mono(uint8_t value) { return with_colour_select(screenfile::mono_text_screen(80, 25), value); }
ScreenSpec graphics(uint8_t mode, uint8_t value) {
    ScreenSpec s = with_colour_select(screenfile::two_bank_screen(), value);
    s.screen_mode = mode;
    return s;
}

std::vector<ColourCall> then(std::initializer_list<std::vector<ColourCall>> parts) {
    std::vector<ColourCall> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

struct ColourSelectRow {
    const char* name;
    CardConfig card;
    ScreenSpec screen;
    std::vector<ColourCall> calls;  // of the whole run, in order
};

TEST(ColourSelect, TwoPaletteCallsOnCgaAndInModes4And5ElseTheOverscanRegister) {
    // Every run starts in the card's own text mode, whose colour select is
    // 30h (colour 0, palette 1): the value the run's end writes back.
    // Around a mode set the border goes black first, in the mode then in
    // force. A text mode of an EGA or VGA gets its border colour as the
    // text palette gives it: brown 14h, the bright colours 38h-3Fh.
    const std::vector<ColourCall> cga_user = {border(0x10), palette(1)};
    const std::vector<ColourCall> black_in_mode_4 = {border(0), palette(0)};
    CardConfig vga_in_mode_4 = {.adapter = Adapter::vga, .start_mode = 4};
    const ColourSelectRow rows[] = {
        {"CGA text", card(Adapter::cga), text(0x25), then({{border(0x05), palette(1)}, cga_user})},
        {"EGA text", card(Adapter::ega), text(0x25), {overscan(0x05), overscan(0)}},
        {"VGA text", card(Adapter::vga), text(0x25), {overscan(0x05), overscan(0)}},
        {"VGA text, brown", card(Adapter::vga), text(0x06), {overscan(0x14), overscan(0)}},
        {"EGA text, yellow", card(Adapter::ega), text(0x1E), {overscan(0x3E), overscan(0)}},
        {"VGA text, light blue", card(Adapter::vga), text(0x39), {overscan(0x39), overscan(0)}},
        {"CGA mode 4",
         card(Adapter::cga),
         graphics(4, 0x25),
         then({{border(0), palette(0)}, {border(0x05), palette(1)}, black_in_mode_4, cga_user})},
        {"EGA mode 4",
         card(Adapter::ega),
         graphics(4, 0x25),
         then({{overscan(0)}, {border(0x05), palette(1)}, black_in_mode_4, {overscan(0)}})},
        {"VGA mode 4",
         card(Adapter::vga),
         graphics(4, 0x1E),
         then({{overscan(0)}, {border(0x1E), palette(0)}, black_in_mode_4, {overscan(0)}})},
        {"VGA mode 5",
         card(Adapter::vga),
         graphics(5, 0x25),
         then({{overscan(0)}, {border(0x05), palette(1)}, black_in_mode_4, {overscan(0)}})},
        // The user's mode 4 comes back with the two calls of its colour select.
        {"VGA text, user in mode 4",
         vga_in_mode_4,
         text(0x25),
         then({black_in_mode_4, {overscan(0x05)}, {overscan(0)}, {border(0x10), palette(1)}})},
        {"CGA mode 6", card(Adapter::cga), graphics(6, 0x25), {}},
        {"EGA mode 6", card(Adapter::ega), graphics(6, 0x25), {}},
        {"VGA mode 6", card(Adapter::vga), graphics(6, 0x25), {}},
        {"MDA", card(Adapter::mda), mono(0x25), {}},
        {"Hercules", card(Adapter::hercules), mono(0x25), {}},
        {"VGA in mode 7", CardConfig{.adapter = Adapter::vga, .start_mode = 7}, mono(0x25), {}},
    };
    for (const ColourSelectRow& row : rows) {
        SCOPED_TRACE(row.name);
        auto v = run_viewer_with(timed_run(row.card), viewer_test::screen_file(row.screen));
        ASSERT_TRUE(v.result.ended_normally) << v.result.summary();
        std::vector<ColourCall> calls = colour_calls(v.result.trace);
        EXPECT_EQ(calls, row.calls) << describe_calls(calls);
    }
}

// A text screen left on display: the border in the overscan register, the
// BIOS data byte as the two AH = 0Bh calls would leave it (so that a capture
// of the display stores the screen's value), the palette registers as the
// mode set gave them, on either kind of VGA BIOS. The AH = 0Bh calls
// themselves would darken colours 1 and 3 on the BIOS that applies them in
// text modes, as the old sequence's row shows.
TEST(ColourSelect, TextScreenLeftOnDisplayKeepsItsPaletteOnEitherVgaBios) {
    const std::vector<uint8_t> text_palette = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                               0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};
    struct Row {
        const char* name;
        bool every_mode;     // the BIOS applies AH = 0Bh in text modes too
        uint8_t value;       // the screen's colour select
        bool old_sequence;   // AH = 0Bh BH = 0, then BH = 1, issued after the run
        std::vector<uint8_t> registers;  // palette registers 00h-0Fh
        uint8_t overscan;
    } rows[] = {
        {"DOSBox-like BIOS", false, 0x00, false, text_palette, 0x00},
        {"every-mode BIOS", true, 0x00, false, text_palette, 0x00},
        {"every-mode BIOS, magenta border", true, 0x25, false, text_palette, 0x05},
        {"DOSBox-like BIOS, old sequence", false, 0x00, true, text_palette, 0x00},
        {"every-mode BIOS, old sequence: blue shows black, cyan green", true, 0x00, true,
         {0x00, 0x00, 0x02, 0x02, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F},
         0x00},
        {"every-mode BIOS, old sequence: the border repaints the background", true, 0x25, true,
         {0x05, 0x01, 0x03, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F},
         0x05},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ViewerSetup setup;
        setup.tail = "/T1 /F";
        setup.card = {.adapter = Adapter::vga, .colour_select_every_mode = row.every_mode};
        auto v = run_viewer_with(setup, viewer_test::screen_file(text(row.value)));
        ASSERT_TRUE(v.result.ended_normally) << v.result.summary();
        EXPECT_EQ(v.count_ah(0x10, 0x0B), 0u);
        EXPECT_EQ(hex(v.machine().memory.bda8(0x66)), hex(row.value)) << "colour select";
        if (row.old_sequence)
            for (uint16_t bx : {uint16_t(row.value & 0x1F), uint16_t(0x100 | (row.value >> 5 & 1))}) {
                Regs r{};
                r.ax = 0x0B00;
                r.bx = bx;
                v.machine().card().video_bios(r);
            }
        std::vector<uint8_t> registers;
        for (uint8_t i = 0; i < 16; ++i) registers.push_back(v.card().attribute(i));
        EXPECT_EQ(registers, row.registers);
        EXPECT_EQ(hex(v.card().attribute(0x11)), hex(row.overscan)) << "overscan";
    }
}

// ---- video_off and video_on -----------------------------------------------

TEST(VideoOffOn, CgaRunClearsAndSetsTheEnableBitInPortAndBiosData) {
    auto v = run_viewer_with(timed_run(card(Adapter::cga)));
    ASSERT_TRUE(v.result.ended_normally) << v.result.summary();
    std::vector<uint16_t> port = port_writes(v.result.trace, 0x3D8);
    std::vector<uint16_t> bios;
    for (const Record& r : filter(v.result.trace, is_bios_data(0x65))) bios.push_back(r.value);
    ASSERT_GE(port.size(), 2u);
    ASSERT_GE(bios.size(), 2u);
    EXPECT_EQ(std::vector<uint16_t>(port.begin(), port.begin() + 2),
              (std::vector<uint16_t>{0x21, 0x29}));
    EXPECT_EQ(std::vector<uint16_t>(bios.begin(), bios.begin() + 2),
              (std::vector<uint16_t>{0x21, 0x29}));
}

struct BlankingRow {
    const char* name;
    CardConfig card;
    std::vector<PortValue> off, on;  // the port writes of one call
    bool bios_shadow;                // the mode-control value also goes to 0040:0065h
};

TEST(VideoOffOn, EachFormWritesItsRegisterAndASecondOffChangesNothing) {
    const BlankingRow rows[] = {
        {"CGA", card(Adapter::cga), {{0x3D8, 0x21}}, {{0x3D8, 0x29}}, true},
        {"MDA", card(Adapter::mda), {{0x3B8, 0x21}}, {{0x3B8, 0x29}}, true},
        {"Hercules", card(Adapter::hercules), {{0x3B8, 0x21}}, {{0x3B8, 0x29}}, true},
        {"EGA", card(Adapter::ega), {{0x3C0, 0x00}}, {{0x3C0, 0x20}}, false},
        {"VGA", card(Adapter::vga), {{0x3C0, 0x00}}, {{0x3C0, 0x20}}, false},
        {"VGA in mode 7",
         CardConfig{.adapter = Adapter::vga, .start_mode = 7},
         {{0x3C0, 0x00}},
         {{0x3C0, 0x20}},
         false},
    };
    for (const BlankingRow& row : rows) {
        SCOPED_TRACE(row.name);
        size_t m[4] = {};
        bool shown[3] = {};
        auto r = run_probe(row.card, [&] {
            survey_adapter();
            const Card& c = card_of(current_machine->card());
            m[0] = mark();
            video_off();
            shown[0] = c.display_on();
            m[1] = mark();
            video_off();
            shown[1] = c.display_on();
            m[2] = mark();
            video_on();
            shown[2] = c.display_on();
            m[3] = mark();
        });
        ASSERT_TRUE(r.ended_normally) << r.summary();
        const Trace& t = r.trace;
        const std::vector<PortValue>* expected[3] = {&row.off, &row.off, &row.on};
        for (int call = 0; call < 3; ++call) {
            SCOPED_TRACE(call == 2   ? "video_on"
                         : call == 0 ? "first video_off"
                                     : "second video_off");
            std::vector<PortValue> writes = writes_between(t, m[call], m[call + 1]);
            EXPECT_EQ(writes, *expected[call]) << describe(writes);
            std::vector<Record> bios = between(t, m[call], m[call + 1], is_bios_data(0x65));
            if (row.bios_shadow) {
                ASSERT_EQ(bios.size(), 1u);
                EXPECT_EQ(bios[0].value, expected[call]->front().second);
            } else {
                EXPECT_TRUE(bios.empty());
                // The status read that puts the attribute flip-flop in the
                // index state comes right after the retrace wait's last read
                // (same value, so counted as a repeat), then the write.
                size_t write = index_of(t, is_event(Event::port_write), m[call]);
                ASSERT_GT(write, m[call]);
                const Record& before = t[write - 1];
                EXPECT_EQ(before.event, Event::port_read) << describe(before);
                EXPECT_EQ(before.port, state.video.status_port) << describe(before);
                EXPECT_EQ(before.repeat, 2u) << describe(before);
            }
        }
        EXPECT_FALSE(shown[0]);
        EXPECT_FALSE(shown[1]);
        EXPECT_TRUE(shown[2]);
    }
}

// ---- wait_retrace and wait_ticks -------------------------------------------

// Whether the polled bit is set in each run of equal reads of the status
// port, runs of the same state merged, with the reads of the last run.
struct PollShape {
    std::vector<bool> states;
    uint32_t last_reads = 0;
};

PollShape poll_shape(const std::vector<Record>& reads, uint8_t mask) {
    PollShape s;
    for (const Record& r : reads) {
        bool set = r.value & mask;
        if (s.states.empty() || s.states.back() != set) {
            s.states.push_back(set);
            s.last_reads = 0;
        }
        s.last_reads += r.repeat;
    }
    return s;
}

TEST(WaitRetrace, EnteredWhileTheBitIsSetReturnsAtTheNextClearToSetEdge) {
    const std::pair<const char*, CardConfig> rows[] = {
        {"CGA", card(Adapter::cga)},           {"EGA", card(Adapter::ega)},
        {"VGA", card(Adapter::vga)},           {"MDA", card(Adapter::mda)},
        {"Hercules", card(Adapter::hercules)},  // polls bit 7 of 3BAh
    };
    for (const auto& [name, config] : rows) {
        SCOPED_TRACE(name);
        size_t from = 0, to = 0;
        uint64_t entered = 0, left = 0;
        auto r = run_probe(config, [&] {
            survey_adapter();
            uint16_t port = state.video.status_port;
            uint8_t mask = state.video.retrace_mask;
            // Wait until the bit has just become set, then a little into it.
            while (in8(port) & mask) {
            }
            while (!(in8(port) & mask)) {
            }
            in8(port);
            in8(0x80);  // another port, so that the wait's reads start records of their own
            from = mark();
            entered = current_machine->clock.now();
            wait_retrace();
            left = current_machine->clock.now();
            to = mark();
        });
        ASSERT_TRUE(r.ended_normally) << r.summary();
        std::vector<Record> reads = between(r.trace, from, to, is_event(Event::port_read));
        ASSERT_EQ(reads.size(),
                  between(r.trace, from, to, [](const Record&) { return true; }).size())
            << "only status reads expected";
        for (const Record& rec : reads)
            EXPECT_EQ(rec.port, state.video.status_port) << describe(rec);
        PollShape shape = poll_shape(reads, state.video.retrace_mask);
        EXPECT_EQ(shape.states, (std::vector<bool>{true, false, true})) << describe(reads);
        EXPECT_EQ(shape.last_reads, 1u) << "returns at the first read that sees the bit set";
        // A whole blank or display phase lies between: far more than the
        // few microseconds of a return at once.
        EXPECT_GT(left - entered, us(100));
    }
}

TEST(WaitTicks, CountsTickChangesWithZeroCountingAsOne) {
    const std::pair<uint16_t, uint16_t> rows[] = {{0, 1}, {1, 1}, {2, 2}, {18, 18}};
    for (const auto& row : rows) {
        // Named copies: a lambda takes no structured binding under clang 14.
        const uint16_t count = row.first, changes = row.second;
        SCOPED_TRACE("count " + std::to_string(count));
        uint16_t before = 0, after = 0;
        auto r = run_probe(card(Adapter::vga), [&] {
            before = peek16(0x40, 0x6C);
            wait_ticks(count);
            after = peek16(0x40, 0x6C);
        });
        ASSERT_TRUE(r.ended_normally) << r.summary();
        EXPECT_EQ(uint16_t(after - before), changes);
    }
}

// ---- the cursor -------------------------------------------------------------

TEST(HideCursor, PutsTheLocationAtFFFFhThroughTheActiveCrtc) {
    const std::pair<const char*, CardConfig> rows[] = {
        {"CGA", card(Adapter::cga)},
        {"VGA", card(Adapter::vga)},
        {"MDA", card(Adapter::mda)},
        {"Hercules", card(Adapter::hercules)},
        {"VGA in mode 7", CardConfig{.adapter = Adapter::vga, .start_mode = 7}},
    };
    for (const auto& [name, config] : rows) {
        SCOPED_TRACE(name);
        size_t from = 0, to = 0;
        auto r = run_probe(config, [&] {
            survey_adapter();
            from = mark();
            hide_cursor();
            to = mark();
        });
        ASSERT_TRUE(r.ended_normally) << r.summary();
        uint16_t index = state.video.crtc_port, data = uint16_t(index + 1);
        EXPECT_EQ(to - from, 4u) << "four port writes and nothing else";
        std::vector<PortValue> writes = writes_between(r.trace, from, to);
        EXPECT_EQ(writes, (std::vector<PortValue>{
                              {index, 0x0E}, {data, 0xFF}, {index, 0x0F}, {data, 0xFF}}))
            << describe(writes);
        const Card& c = card_of(r.machine->card());
        EXPECT_EQ(c.crtc(0x0E), 0xFF);
        EXPECT_EQ(c.crtc(0x0F), 0xFF);
    }
}

struct ExitRowRow {
    const char* name;
    CardConfig card;
    uint8_t row;
};

TEST(CursorToExitRow, TwoRowsAboveTheBottomInColumnZeroOfPageZero) {
    const ExitRowRow rows[] = {
        {"CGA", card(Adapter::cga), 23},
        {"MDA", card(Adapter::mda), 23},
        {"VGA 25 rows", card(Adapter::vga), 23},
        {"VGA 43 rows", CardConfig{.adapter = Adapter::vga, .start_rows = 43}, 41},
        {"VGA 50 rows", CardConfig{.adapter = Adapter::vga, .start_rows = 50}, 48},
    };
    for (const ExitRowRow& row : rows) {
        SCOPED_TRACE(row.name);
        size_t from = 0;
        auto r = run_probe(row.card, [&] {
            survey_adapter();
            from = mark();
            cursor_to_exit_row();
        });
        ASSERT_TRUE(r.ended_normally) << r.summary();
        const Record* call = find(r.trace, is_int_ah(0x10, 0x02), from);
        ASSERT_NE(call, nullptr);
        EXPECT_EQ(call->in.bh, 0);
        EXPECT_EQ(call->in.dx, uint16_t(row.row << 8));
        EXPECT_EQ(r.machine->memory.bda8(0x51), row.row);
        EXPECT_EQ(r.machine->memory.bda8(0x50), 0);
    }
}

TEST(RestoreCursorShape, PutsBackTheShapeTheSurveyRead) {
    for (Adapter a : {Adapter::cga, Adapter::mda, Adapter::hercules, Adapter::ega, Adapter::vga}) {
        SCOPED_TRACE(make_card(card(a))->name());
        uint16_t start = 0;
        size_t from = 0;
        auto r = run_probe(card(a), [&] {
            start = peek16(0x40, 0x60);
            survey_adapter();
            video_call(0x0100, 0, 0x2000);  // cursor off
            from = mark();
            restore_cursor_shape();
        });
        ASSERT_TRUE(r.ended_normally) << r.summary();
        const Record* call = find(r.trace, is_int_ah(0x10, 0x01), from);
        ASSERT_NE(call, nullptr);
        EXPECT_EQ(call->in.cx, start) << hex(call->in.cx);
        EXPECT_EQ(r.machine->memory.bda16(0x60), start);
    }
}

// ---- black_palette ----------------------------------------------------------

TEST(BlackPalette, ZeroesTheTableAndHandsItToBothPaletteCallsOnEveryAdapter) {
    for (Adapter a : {Adapter::cga, Adapter::mda, Adapter::hercules, Adapter::ega, Adapter::vga}) {
        SCOPED_TRACE(make_card(card(a))->name());
        size_t from = 0, to = 0;
        auto r = run_probe(card(a), [&] {
            survey_adapter();
            far_fill16(WORK_SEGMENT, 0, 0xAAAA, 512);
            from = mark();
            black_palette();
            to = mark();
        });
        ASSERT_TRUE(r.ended_normally) << r.summary();
        Machine& m = *r.machine;
        size_t dirty = 0;
        for (uint16_t off = 0; off < 768; ++off) dirty += m.read8(WORK_SEGMENT, off) != 0;
        EXPECT_EQ(dirty, 0u) << "nonzero bytes among the first 768";
        EXPECT_EQ(m.read8(WORK_SEGMENT, 768), 0xAA) << "no more than 768 bytes cleared";

        std::vector<Record> calls = between(r.trace, from, to, is_event(Event::interrupt));
        ASSERT_EQ(calls.size(), 2u) << describe(calls);
        EXPECT_EQ(calls[0].in.ax, 0x1002);
        EXPECT_EQ(calls[1].in.ax, 0x1012);
        EXPECT_EQ(calls[1].in.bx, 0x0000);
        EXPECT_EQ(calls[1].in.cx, 256);
        for (const Record& c : calls) {
            EXPECT_EQ(c.in.es, WORK_SEGMENT) << describe(c);
            EXPECT_EQ(c.in.dx, 0) << describe(c);
        }
        if (a == Adapter::vga) {
            const Card& c = card_of(m.card());
            for (unsigned i = 0; i < 256; ++i) EXPECT_EQ(c.dac(uint8_t(i)), Rgb{}) << "DAC " << i;
            for (uint8_t i = 0; i < 16; ++i) EXPECT_EQ(c.attribute(i), 0) << "palette " << int(i);
        }
    }
}

// ---- clear_screen -----------------------------------------------------------

struct ClearRow {
    const char* name;
    CardConfig card;
    uint16_t dx;  // bottom-right corner: rows - 1, columns - 1
};

TEST(ClearScreen, BlanksTheWholeWindowAfterARetrace) {
    CardConfig vesa132x43{.adapter = Adapter::vga, .start_mode = 0x10A, .vesa = true};
    const ClearRow rows[] = {
        {"VGA 80 x 25", card(Adapter::vga), 0x184F},
        {"VGA 132 x 43", vesa132x43, 0x2A83},
        {"VGA 80 x 50", CardConfig{.adapter = Adapter::vga, .start_rows = 50}, 0x314F},
        {"CGA 40 x 25", CardConfig{.adapter = Adapter::cga, .start_mode = 1}, 0x1827},
        {"MDA 80 x 25", card(Adapter::mda), 0x184F},
    };
    for (const ClearRow& row : rows) {
        SCOPED_TRACE(row.name);
        size_t from = 0;
        auto r = run_probe(row.card, [&] {
            survey_adapter();
            const VideoState& v = state.video;
            far_fill16(v.video_segment, 0, 0x1F58, uint16_t(v.columns * v.rows));  // 'X' on blue
            from = mark();
            clear_screen();
        });
        ASSERT_TRUE(r.ended_normally) << r.summary();
        size_t call = index_of(r.trace, is_int(0x10, 0x0600), from);
        ASSERT_LT(call, r.trace.size());
        const Record& c = r.trace[call];
        EXPECT_EQ(c.in.bh, 0x07);
        EXPECT_EQ(c.in.cx, 0x0000);
        EXPECT_EQ(c.in.dx, row.dx) << hex(c.in.dx);
        EXPECT_LT(index_of(r.trace, is_port_read(state.video.status_port), from), call)
            << "the retrace wait comes first";

        TextSnapshot s = card_of(r.machine->card()).text_snapshot();
        ASSERT_EQ(s.rows, (row.dx >> 8) + 1);
        ASSERT_EQ(s.columns, (row.dx & 0xFF) + 1);
        size_t left = 0;
        for (size_t i = 0; i < s.chars.size(); ++i) left += s.chars[i] != ' ' || s.attrs[i] != 0x07;
        EXPECT_EQ(left, 0u) << "cells not blanked; last row: " << s.row_text(uint16_t(s.rows - 1));
    }
}

}  // namespace
