// Mode selection on every adapter: when no mode is set, which mode is set,
// the row set-ups for 28, 43, 44 and 50 rows, the VESA text modes, the
// geometries that cannot be reached, and the user's mode at the end.
#include "video_run_support.h"

namespace {

using namespace video_test;
using screenfile::mono_text_screen;
using screenfile::text_screen;

constexpr uint64_t TICK = Clock::NS_PER_TICK;

// Works on its own copy and changes the mode number alone. A case can so pair a geometry with a
// mode that does not match it, such as 80 x 25 with mode 10h.
ScreenSpec with_mode(ScreenSpec s, uint8_t mode) {
    s.screen_mode = mode;
    return s;
}

// The mode is 16 bits wide to leave room for VESA numbers such as 10Ah. Rows stay 0 where a case
// does not ask for a particular count.
CardConfig start(Adapter adapter, uint16_t mode, uint8_t rows = 0) {
    return {.adapter = adapter, .start_mode = mode, .start_rows = rows};
}

// The length test must come first: with a shorter s the unsigned subtraction would wrap round. An
// empty end matches any string, which is why callers treat an expected empty output separately.
bool ends_with(const std::string& s, const std::string& end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// ---- Whether a mode is set --------------------------------------------------

TEST(ModeSelection, SetsAModeOnlyWhenTheCurrentOneCannotShowTheScreen) {
    struct Case {
        const char* name;
        CardConfig card;
        ScreenSpec screen;
        std::vector<uint8_t> mode_sets;  // the run's BIOS mode sets, the restore's included
    } cases[] = {
        {"VGA mode 3", start(Adapter::vga, 3), text_screen(80, 25), {}},
        {"VGA mode 2", start(Adapter::vga, 2), text_screen(80, 25), {}},
        {"VGA mode 7", start(Adapter::vga, 7), mono_text_screen(80, 25), {}},
        {"EGA mode 3", start(Adapter::ega, 3), text_screen(80, 25), {}},
        {"CGA mode 2", start(Adapter::cga, 2), text_screen(80, 25), {}},
        {"MDA, stored mode 3", card(Adapter::mda), text_screen(80, 25), {}},
        {"Hercules", card(Adapter::hercules), text_screen(80, 25), {}},
        // 80 columns and 25 rows, but graphics: the screen's mode, then the user's.
        {"EGA mode 10h", start(Adapter::ega, 0x10), text_screen(80, 25), {3, 0x10}},
        {"VGA mode 10h", start(Adapter::vga, 0x10), text_screen(80, 25), {3, 0x10}},
        // The user's 50 rows come back through a row set-up and its mode set.
        {"VGA 80 x 50", start(Adapter::vga, 3, 50), text_screen(80, 25), {3, 3, 3}},
        {"CGA, 40 columns", start(Adapter::cga, 3), with_mode(text_screen(40, 25), 1), {1, 3}},
    };
    // Each case gets a fresh machine, and the list of mode sets must agree in number and order.
    // For the 50-row user, {3, 3, 3} is the screen's set, the user's set, and the one inside the
    // row set-up that restores 50 rows.
    for (const Case& k : cases) {
        VideoRun v = run_screen({.card = k.card}, k.screen);
        ASSERT_TRUE(v.result.ended_normally) << k.name << ": " << v.result.summary();
        EXPECT_EQ(v.result.exit_code, 0) << k.name << ": " << v.result.summary();
        EXPECT_EQ(v.mode_sets(), k.mode_sets) << k.name;
        // The flag has to agree with the list: 0 when no mode set is expected, 1 as soon as there
        // is one.
        EXPECT_EQ(state.video.mode_changed, k.mode_sets.empty() ? 0 : 1) << k.name;
        ASSERT_TRUE(v.shown) << k.name;
        EXPECT_EQ(v.shown->columns, k.screen.screen_columns) << k.name;
        // The BIOS stores the row count less one, so 25 rows appear as 24.
        EXPECT_EQ(v.shown->rows_less_one + 1, k.screen.line_count) << k.name;
    }
}

// An 80-column screen's stored mode follows the adapter: 7 becomes 2 on a
// colour adapter, 2 or 3 become 7 on a mono one. The report still names the
// stored mode.
TEST(ModeSelection, EightyColumnModesFollowTheAdapter) {
    // Covers both outcomes. On a VGA the rows can be reached and nothing is printed; on the other
    // adapters the mode set is still tried, then reported as a failure. Stored mode 7 on a CGA
    // sets mode 2, yet the message says 07h and monochrome.
    struct Case {
        const char* name;
        CardConfig card;
        ScreenSpec screen;
        uint8_t mode_set;    // the screen's mode set
        std::string report;  // the end of the output; empty: none
    } cases[] = {
        {"7 on a VGA", start(Adapter::vga, 3), mono_text_screen(80, 50), 2, ""},
        {"7 on a CGA", start(Adapter::cga, 3), mono_text_screen(80, 50), 2,
         "Screen requires 80x50 monochrome resolution (BIOS mode 07h)\r\n"},
        {"3 on an MDA", card(Adapter::mda), text_screen(80, 43), 7,
         "Screen requires 80x43 color resolution (BIOS mode 03h)\r\n"},
        {"2 on a Hercules card", card(Adapter::hercules), with_mode(text_screen(80, 28), 2), 7,
         "Screen requires 80x28 color resolution (BIOS mode 02h)\r\n"},
        {"3 on a VGA in mode 7", start(Adapter::vga, 7), text_screen(80, 43), 7, ""},
    };
    for (const Case& k : cases) {
        VideoRun v = run_screen({.card = k.card}, k.screen);
        ASSERT_TRUE(v.result.ended_normally) << k.name << ": " << v.result.summary();
        // Fatal, because the next check reads the first element.
        ASSERT_FALSE(v.mode_sets().empty()) << k.name;
        // Looks at the first set alone; those after it belong to the row set-up or to the restore
        // and are covered by other tests.
        EXPECT_EQ(v.mode_sets()[0], k.mode_set) << k.name;
        if (k.report.empty()) {
            EXPECT_EQ(v.result.output, "") << k.name;
            EXPECT_EQ(v.result.exit_code, 0) << k.name;
        } else {
            EXPECT_TRUE(ends_with(v.result.output, k.report)) << k.name << ": " << v.result.output;
            EXPECT_EQ(v.result.exit_code, 255) << k.name;
        }
    }
}

TEST(ModeSelection, FortyColumnsOnAMonoAdapterAreRefusedUntouched) {
    // The VGA is here because it starts in mode 7: what counts is that it is running as a mono
    // display, not that the hardware could show colour.
    for (CardConfig c : {card(Adapter::mda), card(Adapter::hercules), start(Adapter::vga, 7)}) {
        VideoRun v = run_screen({.card = c}, with_mode(text_screen(40, 25), 1));
        const std::string name = v.result.machine->card().name();
        ASSERT_TRUE(v.result.ended_normally) << name;
        EXPECT_EQ(v.result.exit_code, 255) << name;
        EXPECT_TRUE(ends_with(v.result.output, "Screen requires a Color Graphics Adapter."))
            << name << ": " << v.result.output;
        EXPECT_EQ(v.mode_sets(), std::vector<uint8_t>{}) << name;
        // The palette is normally blackened before a mode set, so the absence of this call shows
        // that the refusal comes earlier still.
        EXPECT_EQ(count_int(v.result.trace, 0x10, 0x1002), 0u) << name;  // palette untouched
        EXPECT_EQ(state.video.mode_changed, 0) << name;
    }
}

// ---- The row set-ups ---------------------------------------------------------

// One INT 10h record test with AX and BL.
RecordTest int10(uint16_t ax, int bl = -1) {
    // Captures by value, since the returned test outlives the arguments. BL is passed as an int so
    // that -1, which no byte can equal, can mean that BL is not compared.
    return [ax, bl](const Record& r) {
        return r.event == Event::interrupt && r.vector == 0x10 && r.in.ax == ax &&
               (bl < 0 || r.in.bl == bl);
    };
}

TEST(ModeSelection, RowSetUpsForTwentyEightFortyThreeAndFiftyRows) {
    struct Case {
        const char* name;
        CardConfig card;
        ScreenSpec screen;
        uint16_t scan_lines, mode, font, cursor;
        // Compares with the user's scan lines, not with a fixed value: 50 rows need no wait from a
        // 400-line start, but do from the 350 lines of a 43-row one. The EGA cases are false
        // throughout.
        bool settle_wait;  // 3CCh bits 7-6 moved away from the user's
    } cases[] = {
        {"VGA 43", start(Adapter::vga, 3), text_screen(80, 43), 0x1201, 0x0003, 0x1112, 0x0607,
         true},
        {"VGA 44", start(Adapter::vga, 3), text_screen(80, 44), 0x1201, 0x0003, 0x1112, 0x0607,
         true},
        {"VGA 50", start(Adapter::vga, 3), text_screen(80, 50), 0x1202, 0x0003, 0x1112, 0x0607,
         false},
        {"VGA 28", start(Adapter::vga, 3), text_screen(80, 28), 0x1202, 0x0003, 0x1111, 0x0C0D,
         false},
        {"VGA 50 from 43", start(Adapter::vga, 3, 43), text_screen(80, 50), 0x1202, 0x0003, 0x1112,
         0x0607, true},
        {"VGA mono 43", start(Adapter::vga, 7), mono_text_screen(80, 43), 0x1201, 0x0007, 0x1112,
         0x0607, true},
        {"EGA 43", start(Adapter::ega, 3), text_screen(80, 43), 0x1201, 0x0003, 0x1112, 0x0607,
         false},
        {"EGA 28", start(Adapter::ega, 3), text_screen(80, 28), 0x1202, 0x0003, 0x1111, 0x0C0D,
         false},
    };
    for (const Case& k : cases) {
        VideoRun v = run_screen({.card = k.card}, k.screen);
        ASSERT_TRUE(v.result.ended_normally) << k.name << ": " << v.result.summary();
        EXPECT_EQ(v.result.exit_code, 0) << k.name;
        // 44 rows cannot come out of 350 lines with an 8-line font, which gives 43, but the screen
        // is still shown without a message.
        EXPECT_EQ(v.result.output, "") << k.name;  // shown whatever rows it gave
        // Palette loading is switched off (1201h, BL = 31h) before the mode set and on again right
        // after it, so the set does not bring back the default colours. Font and cursor shape have
        // to follow the mode set, which would undo them.
        std::vector<VideoCall> expected = {
            {k.scan_lines, 0x30}, {0x1201, 0x31},        {k.mode, 0},    {0x1200, 0x31},
            {k.font, 0},          {0x0100, 0, k.cursor}, {0x1200, 0x20},
        };
        std::vector<VideoCall> got = shape(v.video_calls_from(k.scan_lines, 0x30), 7);
        EXPECT_EQ(got, expected) << k.name << ": " << describe(got);

        // Blanking and the cursor between the calls.
        uint16_t crtc = k.mode == 7 ? 0x3B4 : 0x3D4;
        // Writing 0 to 3C0h blanks the screen. It is expected after the mode set, after the font
        // load and after the cursor call. The CRTC base depends on the mode, 3B4h for mode 7 and
        // 3D4h otherwise, and index 0Eh is the cursor position's high byte.
        EXPECT_TRUE(in_order(
            v.result.trace,
            {int10(k.scan_lines, 0x30), int10(0x1201, 0x31), int10(k.mode), is_port_write(0x3C0, 0),
             int10(0x1200, 0x31), int10(k.font), is_port_write(0x3C0, 0), int10(0x0100),
             is_port_write(0x3C0, 0), is_port_write(crtc, 0x0E), int10(0x1200, 0x20)}))
            << k.name;

        // No 8-tick wait inside; settle_scan_lines' 5 ticks only when the
        // scan lines moved on a VGA.
        std::vector<Call> rows = v.video_calls_from(k.scan_lines, 0x30);
        // Spans the first to the seventh call. An 8-tick wait anywhere between them would push the
        // difference far over two ticks.
        EXPECT_LT(rows[6].time - rows[0].time, 2 * TICK) << k.name;
        uint64_t after = v.time_after(0x1200, 0x20);
        // The time after the last call shows whether the 5-tick wait took place: 4 up to 6 ticks
        // with it, less than 2 without.
        if (k.settle_wait) {
            EXPECT_GE(after, 4 * TICK) << k.name;
            EXPECT_LT(after, 6 * TICK) << k.name;
        } else {
            EXPECT_LT(after, 2 * TICK) << k.name;
        }
        bool vga = k.card.adapter == Adapter::vga;
        size_t last = index_of(v.result.trace, int10(0x1200, 0x20));
        // Port 3CCh must be read after the final call on a VGA and must not be on an EGA, hence
        // the comparison of "found" with vga.
        EXPECT_EQ(index_of(v.result.trace, is_port_read(0x3CC), last) < v.result.trace.size(), vga)
            << k.name;
        EXPECT_EQ(count_int(v.result.trace, 0x10, 0x4F02), 0u) << k.name;  // no further test

        ASSERT_TRUE(v.shown) << k.name;
        // Mode and columns are checked, but not the rows, since a request for 44 does not yield
        // 44.
        EXPECT_EQ(v.shown->mode, k.mode) << k.name;
        EXPECT_EQ(v.shown->columns, 80) << k.name;
    }
}

// ---- Geometries that cannot be reached, and the VESA text modes -------------

TEST(ModeSelection, ResolutionFailures) {
    // Mode 109h is offered, but setting it changes nothing. The program must notice this from the
    // resulting geometry and not from the mode being listed.
    CardConfig vesa_broken_109 = {.adapter = Adapter::vga,
                                  .vesa = true,
                                  .vesa_modes = {{.number = 0x109, .set_works = false}}};
    // Offers 109h alone, so a screen of 132 x 43, which calls for 10Ah, finds no match.
    CardConfig vesa_without_10a = {.adapter = Adapter::vga, .vesa = true, .vesa_modes = {{0x109}}};
    struct Case {
        const char* name;
        CardConfig card;
        ScreenSpec screen;
        // Follows from the geometry: 132 x 43 leads to 10Ah and 132 x 25 to 109h, while the
        // 80-column cases lead to no VESA call. The call is expected even on a card without a VESA
        // BIOS, where it is simply the attempt that fails.
        uint16_t vesa_tried;  // BX of the one 4F02h call; 0: none
        std::string report;
    } cases[] = {
        {"CGA 43", card(Adapter::cga), text_screen(80, 43), 0,
         "Screen requires 80x43 color resolution (BIOS mode 03h)\r\n"},
        {"CGA 50", card(Adapter::cga), text_screen(80, 50), 0,
         "Screen requires 80x50 color resolution (BIOS mode 03h)\r\n"},
        {"CGA 28", card(Adapter::cga), text_screen(80, 28), 0,
         "Screen requires 80x28 color resolution (BIOS mode 03h)\r\n"},
        {"MDA 44", card(Adapter::mda), mono_text_screen(80, 44), 0,
         "Screen requires 80x44 monochrome resolution (BIOS mode 07h)\r\n"},
        {"VGA 80 x 60", card(Adapter::vga), text_screen(80, 60), 0,
         "Screen requires 80x60 color resolution (BIOS mode 03h)\r\n"},
        {"132 x 43, no VESA BIOS", card(Adapter::vga), with_mode(text_screen(132, 43), 0x33), 0x10A,
         "Screen requires 132x43 color resolution (BIOS mode 33h)\r\n"},
        {"132 x 43, 10Ah not offered", vesa_without_10a, with_mode(text_screen(132, 43), 0x33),
         0x10A, "Screen requires 132x43 color resolution (BIOS mode 33h)\r\n"},
        {"132 x 25, VESA set does nothing", vesa_broken_109, with_mode(text_screen(132, 25), 0x33),
         0x109, "Screen requires 132x25 color resolution (BIOS mode 33h)\r\n"},
        // 80 x 25 after the set, but graphics: the VESA table has no 80 x 25.
        {"VGA graphics after the set", start(Adapter::vga, 3, 50),
         with_mode(text_screen(80, 25), 0x10), 0,
         "Screen requires 80x25 color resolution (BIOS mode 10h)\r\n"},
    };
    for (const Case& k : cases) {
        VideoRun v = run_screen({.card = k.card, .tail = "/F"}, k.screen);
        ASSERT_TRUE(v.result.ended_normally) << k.name << ": " << v.result.summary();
        EXPECT_EQ(v.result.exit_code, 255) << k.name;
        EXPECT_TRUE(ends_with(v.result.output, k.report)) << k.name << ": " << v.result.output;
        std::vector<Record> vesa = filter(v.result.trace, int10(0x4F02));
        // One attempt at most: a failed VESA set is neither repeated nor followed by another mode
        // number.
        EXPECT_EQ(vesa.size(), k.vesa_tried ? 1u : 0u) << k.name;
        // The count above is checked with a non-fatal EXPECT, so the list may still be empty here
        // and must not be indexed.
        if (k.vesa_tried && !vesa.empty()) {
            EXPECT_EQ(vesa[0].in.bx, k.vesa_tried) << k.name;
        }
        // The user's mode is back before the report, /F or not.
        EXPECT_EQ(v.card().current_mode(), start_state(k.card).mode) << k.name;
        // The mode number alone would not show that the rows are back: 80 x 25 and 80 x 50 are
        // both mode 3. The byte at 84h holds the rows less one and tells them apart.
        EXPECT_EQ(v.result.machine->memory.bda8(0x84), start_state(k.card).rows_less_one) << k.name;
    }
}

TEST(ModeSelection, ReachesTheGeometryThroughTheStoredCalls) {
    CardConfig vesa = {.adapter = Adapter::vga, .vesa = true};
    // Carries a VESA mode and a mode function at once to settle which takes precedence: the VESA
    // call is expected and the function must not be called.
    ScreenSpec both = with_mode(text_screen(132, 25), 0x33);
    both.vesa_mode = 0x109;
    both.mode_function = 0x6F05;
    // With a function but no VESA mode, AX carries the function and the stored mode goes into BL,
    // giving 6F05h with 03h.
    ScreenSpec function_only = text_screen(80, 50);
    function_only.mode_function = 0x6F05;
    struct Case {
        const char* name;
        CardConfig card;
        ScreenSpec screen;
        VideoCall mode_set;  // AX and BX of the screen's mode-set call
        // Can differ from the number in mode_set. Mode 33h is asked for first, and when that does
        // not give 132 x 43, VESA mode 10Ah does.
        uint16_t shown_mode;
    } cases[] = {
        {"VESA mode and function: the VESA call", vesa, both, {0x4F02, 0x109}, 0x109},
        // The BIOS knows no such function; the row set-up gives the 50 rows.
        {"function: AX = function, BL = mode",
         card(Adapter::vga),
         function_only,
         {0x6F05, 0x03},
         3},
        {"132 x 43 through VESA 10Ah",
         vesa,
         with_mode(text_screen(132, 43), 0x33),
         {0x0033},
         0x10A},
        {"132 x 43 through BIOS mode 54h",
         card(Adapter::vga),
         with_mode(text_screen(132, 43), 0x54),
         {0x0054},
         0x54},
        // An EGA does not report graphics: a matching geometry is taken.
        {"EGA mode 10h",
         start(Adapter::ega, 3, 43),
         with_mode(text_screen(80, 25), 0x10),
         {0x0010},
         0x10},
    };
    for (const Case& k : cases) {
        VideoRun v = run_screen({.card = k.card}, k.screen);
        ASSERT_TRUE(v.result.ended_normally) << k.name << ": " << v.result.summary();
        EXPECT_EQ(v.result.exit_code, 0) << k.name << ": " << v.result.summary();
        // The screen's set is the first call after the border goes black
        // (through the overscan register: the user's text mode is in force).
        std::vector<Call> calls = v.video_calls_from(0x1001);
        // calls[0] is the border call that the list starts from, calls[1] the screen's mode set,
        // so two are needed.
        ASSERT_GE(calls.size(), 2u) << k.name;
        EXPECT_EQ(shape({calls[1]}, 1, false)[0], k.mode_set) << k.name;
        // Adding to 0u turns the comparison into an unsigned count: 1 where the function is the
        // expected call, otherwise 0. For the screen that has both, this proves that the function
        // was not tried as well.
        EXPECT_EQ(count_int(v.result.trace, 0x10, k.screen.mode_function),
                  0u + (k.mode_set.ax == 0x6F05))
            << k.name;
        ASSERT_TRUE(v.shown) << k.name;
        EXPECT_EQ(v.shown->mode, k.shown_mode) << k.name;
        EXPECT_EQ(v.shown->columns, k.screen.screen_columns) << k.name;
    }
}

TEST(ModeSelection, WaitsEightTicksAfterEveryModeSetButNotInARowSetUp) {
    // A 50-row user with a 25-row screen is chosen because a single run then contains both
    // ordinary mode sets and one inside a row set-up, all of them mode 3.
    VideoRun v = run_screen({.card = start(Adapter::vga, 3, 50)}, text_screen(80, 25));
    ASSERT_EQ(v.result.exit_code, 0) << v.result.summary();
    // Every mode set is followed by palette loading on, then the wait: the
    // screen's set, the user's, and the mode set of the row set-up that
    // brings the user's 50 rows back.
    std::vector<uint64_t> waits;
    // Looks at three neighbouring calls: mode set, palette loading on, and whatever comes next.
    // The gap between the last two is the wait. Stopping at i + 2 keeps the third index inside the
    // list.
    for (size_t i = 0; i + 2 < v.calls.size(); ++i)
        if (matches(v.calls[i], 0x0003, -1) && matches(v.calls[i + 1], 0x1200, 0x31))
            waits.push_back(v.calls[i + 2].time - v.calls[i + 1].time);
    ASSERT_EQ(waits.size(), 3u);
    // The first two gaps are the screen's set and the user's, each held to 8 ticks with one tick
    // of leeway either way.
    for (int i : {0, 1}) {
        EXPECT_GE(waits[i], 7 * TICK) << i;
        EXPECT_LT(waits[i], 9 * TICK) << i;
    }
    // In the row set-up the font load follows at once, so its gap stays below a single tick.
    EXPECT_LT(waits[2], TICK);
}

// ---- The user's mode at the end ----------------------------------------------

TEST(ModeRestore, CallsUpToTheUsersModeSet) {
    // The screen's text mode is in force: the border goes black through the
    // overscan register.
    std::vector<VideoCall> darken = {{0x1002}, {0x1012, 0, 0x100}, {0x1001}};
    // Builds a new vector each time, leaving the shared opening calls untouched for the next case.
    auto then = [&darken](std::vector<VideoCall> rest) {
        std::vector<VideoCall> all = darken;
        all.insert(all.end(), rest.begin(), rest.end());
        return all;
    };
    // The three companions separate mode from function. With no function, mode 2 goes through the
    // plain set (0002h). With one, AX is 6F05h and BL the mode 02h. Version 0620h is too old for
    // that and falls back to 0002h, though it names the same function.
    Companion mode_2 = {.mode = 2, .version = 0x0630, .function = 0};
    Companion function = {.mode = 2, .version = 0x0630, .function = 0x6F05};
    Companion old_function = {.mode = 2, .version = 0x0620, .function = 0x6F05};
    struct Case {
        const char* name;
        CardConfig card;
        ScreenSpec screen;
        std::optional<Companion> companion;
        std::vector<VideoCall> calls;  // from black_palette to the mode set
    } cases[] = {
        // 400 lines at start: loading off for the saved palette, 400 lines again.
        {"VGA 80 x 25",
         card(Adapter::vga),
         text_screen(80, 50),
         {},
         then({{0x1201, 0x31}, {0x1202, 0x30}, {0x0003}})},
        {"VGA 80 x 43: 350 lines",
         start(Adapter::vga, 3, 43),
         text_screen(80, 25),
         {},
         then({{0x1201, 0x31}, {0x1201, 0x30}, {0x0003}})},
        {"VGA mode 12h: 480 lines, no call",
         start(Adapter::vga, 0x12),
         text_screen(80, 25),
         {},
         then({{0x1201, 0x31}, {0x0012}})},
        {"EGA: nothing saved, no call",
         start(Adapter::ega, 3, 43),
         text_screen(80, 25),
         {},
         then({{0x0003}})},
        {"companion mode", card(Adapter::vga), text_screen(80, 50), mode_2,
         then({{0x1201, 0x31}, {0x1202, 0x30}, {0x0002}})},
        {"companion function", card(Adapter::vga), text_screen(80, 50), function,
         then({{0x1201, 0x31}, {0x1202, 0x30}, {0x6F05, 0x02}})},
        {"companion too old for a function", card(Adapter::vga), text_screen(80, 50), old_function,
         then({{0x1201, 0x31}, {0x1202, 0x30}, {0x0002}})},
    };
    for (const Case& k : cases) {
        VideoRun v = run_screen({.card = k.card, .companion = k.companion}, k.screen);
        ASSERT_TRUE(v.result.ended_normally) << k.name << ": " << v.result.summary();
        // Starts from the last 1002h, which belongs to the restore; an earlier one darkens the
        // palette ahead of the screen's own mode set. As many calls are taken as the case lists,
        // so what follows the user's mode set is not compared.
        std::vector<VideoCall> got = shape(v.video_calls_from_last(0x1002), k.calls.size());
        EXPECT_EQ(got, k.calls) << k.name << ": " << describe(got);
    }
}

TEST(ModeRestore, FixesUpTheUsersGeometry) {
    // A 132 x 43 user whose companion names mode 3, on a VESA BIOS whose set
    // of 10Ah does nothing: 43 rows through the row set-up.
    CardConfig vesa_132x43 = {.adapter = Adapter::vga,
                              .start_mode = 0x10A,
                              .vesa = true,
                              .vesa_modes = {{.number = 0x10A, .set_works = false}}};
    // Names a mode but no function, so the user's display is first set to mode 3, which has
    // neither the 132 columns nor the 43 rows of the start.
    Companion mode_3 = {.mode = 3};
    struct Case {
        const char* name;
        CardConfig card;
        ScreenSpec screen;
        std::optional<Companion> companion;
        std::vector<VideoCall> after;  // the calls after the user's mode set, up to clear_screen
        // Actual rows, not rows less one. The 132 x 43 user ends with 43 rows, reached with 350
        // scan lines and the 8-line font after the VESA set has failed.
        uint8_t rows;                  // at the end
    } cases[] = {
        {"132 x 43 comes back as 80 x 43",
         vesa_132x43,
         text_screen(80, 25),
         mode_3,
         {{0x1201, 0x31},
          {0x4F02, 0x10A},
          {0x1200, 0x31},
          {0x1201, 0x30},
          {0x1201, 0x31},
          {0x0003},
          {0x1200, 0x31},
          {0x1112},
          {0x0100, 0, 0x0607},
          {0x1200, 0x20}},
         43},
        {"80 x 50",
         start(Adapter::vga, 3, 50),
         text_screen(80, 25),
         {},
         {{0x1202, 0x30},
          {0x1201, 0x31},
          {0x0003},
          {0x1200, 0x31},
          {0x1112},
          {0x0100, 0, 0x0607},
          {0x1200, 0x20}},
         50},
        {"80 x 28",
         start(Adapter::vga, 3, 28),
         text_screen(80, 25),
         {},
         {{0x1202, 0x30},
          {0x1201, 0x31},
          {0x0003},
          {0x1200, 0x31},
          {0x1111},
          {0x0100, 0, 0x0C0D},
          {0x1200, 0x20}},
         28},
        {"EGA 80 x 43",
         start(Adapter::ega, 3, 43),
         text_screen(80, 25),
         {},
         {{0x1201, 0x30},
          {0x1201, 0x31},
          {0x0003},
          {0x1200, 0x31},
          {0x1112},
          {0x0100, 0, 0x0607},
          {0x1200, 0x20}},
         43},
        // original_rows 0: the sums differ, but nothing to fix.
        {"CGA", card(Adapter::cga), with_mode(text_screen(40, 25), 1), {}, {}, 25},
        {"MDA after a failure", card(Adapter::mda), mono_text_screen(80, 43), {}, {}, 25},
    };
    // The cases without expected calls matter as much as the others: there clear_screen has to
    // follow the restore directly, with no row set-up in between.
    for (const Case& k : cases) {
        VideoRun v = run_screen({.card = k.card, .companion = k.companion}, k.screen);
        ASSERT_TRUE(v.result.ended_normally) << k.name << ": " << v.result.summary();
        std::vector<Call> restore = v.video_calls_from_last(0x1002);
        // Skip the darkening, the loading off and scan lines, the set and loading on.
        size_t set = 0;
        while (set < restore.size() && restore[set].in.ah != 0x00) ++set;
        // Guarantees that set + 2 is at most the end of the list, so the range built next is valid
        // even when nothing follows.
        ASSERT_LT(set + 1, restore.size()) << k.name;
        // Two calls are dropped: the mode set itself, found by AH = 00h, and the one that turns
        // palette loading on.
        std::vector<Call> after(restore.begin() + long(set) + 2, restore.end());
        // Takes one call more than the case lists. That extra one must be clear_screen, so an
        // unexpected call before it would show up in its place.
        std::vector<VideoCall> got = shape(after, k.after.size() + 1);
        std::vector<VideoCall> expected = k.after;
        expected.push_back({0x0600, 0x0700, 0});    // clear_screen
        // BH holds the attribute for the cleared window, while BL is no input to this function and
        // may hold anything left over.
        if (!got.empty()) got.back().bx &= 0xFF00;  // clear_screen's attribute only
        EXPECT_EQ(got, expected) << k.name << ": " << describe(got);
        EXPECT_EQ(v.result.machine->memory.bda8(0x84) + 1, k.rows) << k.name;
    }
}

// Looks at the outcome rather than the calls: whatever path the restore took, the final display
// must equal the start.
TEST(ModeRestore, TheUsersDisplayIsAsItWasAtStart) {
    // In each case the screen differs from the user's start in mode or rows, so the restore really
    // has something to undo. Going from 43 rows to 28 and back needs a row set-up in both
    // directions.
    struct Case {
        const char* name;
        CardConfig card;
        ScreenSpec screen;
    } cases[] = {
        {"VGA 80 x 25", card(Adapter::vga), text_screen(80, 50)},
        {"VGA 80 x 50", start(Adapter::vga, 3, 50), text_screen(80, 25)},
        {"VGA 80 x 28", start(Adapter::vga, 3, 28), text_screen(80, 43)},
        {"VGA 80 x 43", start(Adapter::vga, 3, 43), text_screen(80, 28)},
        {"VGA mode 7", start(Adapter::vga, 7), mono_text_screen(80, 50)},
        {"EGA 80 x 43", start(Adapter::ega, 3, 43), text_screen(80, 25)},
        {"CGA mode 3", card(Adapter::cga), screenfile::two_bank_screen()},
        {"Hercules mode 7", card(Adapter::hercules), screenfile::four_bank_screen()},
    };
    for (const Case& k : cases) {
        VideoRun v = run_screen({.card = k.card}, k.screen);
        ASSERT_TRUE(v.result.ended_normally) << k.name << ": " << v.result.summary();
        EXPECT_EQ(v.result.exit_code, 0) << k.name;
        // Guards the comparison below, which would pass without effort if the display had never
        // been changed.
        EXPECT_EQ(state.video.mode_changed, 1) << k.name;
        DisplayState end = display_state(*v.result.machine);
        // Worked out from the card's configuration alone, so nothing the run did can affect the
        // reference.
        DisplayState begin = start_state(k.card);
        // Compares text instead of a flag: an empty string means equal, and on failure the message
        // itself lists what differs, end value first.
        EXPECT_EQ(differences(end, begin), "") << k.name << " (end, then start)";
    }
}

}  // namespace
