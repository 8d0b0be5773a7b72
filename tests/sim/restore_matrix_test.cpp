// The display restore as a matrix: every adapter in every start state the
// simulated PC gives, every layout with and without a palette and fonts,
// every way a run ends. After the run the user's display is as it was; with
// /F and /N it is as the screen was shown (the Ctrl-Break state and the
// cursor shape the user's); a run the adapter refuses leaves it as it was.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "lib/test_screens.h"
#include "sim/runner.h"
#include "viewer_stub.h"

namespace {

using namespace sim;
using screenfile::Bytes;
using screenfile::ScreenSpec;

constexpr uint8_t ESC = 0x1B;
constexpr uint8_t CTRL_C = 0x03;
// With the offsets font_difference uses, block 0 starts at 0, block 4 at 2000h, block 1 at 4000h
// and block 5 at 6000h, which ends at 7FFFh.
constexpr uint16_t FONT_BYTES = 0x8000;  // blocks 0-1 (and the VGA's 4-5) of plane 2

// ---- What the user sees of the display ------------------------------------------

struct Snapshot {
    // Kept apart from bios_mode, which is the byte at 40:49h: after a VESA mode set the two hold
    // different numbers for one display.
    uint16_t mode = 0;  // the card's mode (a VESA number after 4F02h)
    uint8_t bios_mode = 0, columns = 0, rows = 0, char_height = 0;
    uint8_t scan_lines = 0;  // misc output bits 6-7
    uint16_t cursor_type = 0;
    uint8_t char_map = 0;
    uint8_t mode_control = 0, colour_select = 0, hercules_config = 0;
    bool display_on = false;
    uint8_t break_state = 0;
    // Registers 0-0Fh are the palette, 10h is the mode control, 11h the overscan and 12h-14h the
    // rest; differences() reports them in those groups.
    std::array<uint8_t, 21> attributes{};
    std::array<Rgb, 256> dac{};
    // Stays empty on adapters other than the EGA and VGA, and font_difference then has nothing to
    // compare.
    Bytes font_plane;
};

// Reads the card's state and the BIOS data directly and raises no interrupt, so run_case can call
// it inside its interrupt hook without adding to the calls it counts there.
Snapshot snapshot(Machine& m, bool planar) {
    const Card& c = card_of(m.card());
    Snapshot s;
    s.mode = c.current_mode();
    s.bios_mode = m.memory.bda8(0x49);
    s.columns = m.memory.bda8(0x4A);
    // The BIOS keeps the number of the last row: 24 here means 25 rows.
    s.rows = uint8_t(m.memory.bda8(0x84) + 1);
    s.char_height = m.memory.bda8(0x85);
    s.scan_lines = c.misc_output() & 0xC0;
    s.cursor_type = m.memory.bda16(0x60);
    s.char_map = c.sequencer(3);
    s.mode_control = c.mode_control();
    s.colour_select = c.colour_select();
    s.hercules_config = c.hercules_config();
    s.display_on = c.display_on();
    s.break_state = m.dos.break_state();
    for (uint8_t i = 0; i < s.attributes.size(); ++i) s.attributes[i] = c.attribute(i);
    // The counter is wider than a byte because a uint8_t would wrap from 255 to 0 and the loop
    // would not end.
    for (unsigned i = 0; i < 256; ++i) s.dac[i] = c.dac(uint8_t(i));
    if (planar) {
        s.font_plane.resize(FONT_BYTES);
        for (uint16_t off = 0; off < FONT_BYTES; ++off) s.font_plane[off] = c.plane(2, off);
    }
    return s;
}

// The width is a minimum, padded with zeros: hex(7) is "07h" and hex(0x109, 3) is "109h".
std::string hex(unsigned v, int digits = 2) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*Xh", digits, v);
    return buf;
}

// The first difference in the glyphs of the blocks `want` shows (character
// map A and B), over its character height.
std::string font_difference(const Snapshot& want, const Snapshot& got) {
    if (want.font_plane.empty() || got.font_plane.empty()) return "";
    // The two low bits of the block number step by 4000h and bit 2 adds 2000h: block 5 lies at
    // 4000h + 2000h = 6000h.
    auto offset = [](unsigned block) {
        return (block & 3) * 0x4000u + ((block & 4) ? 0x2000u : 0);
    };
    // The character map register splits each block number: bits 0-1 with bit 4 give the first,
    // bits 2-3 with bit 5 the second. 04h gives blocks 0 and 1; 10h gives 4 and 0.
    unsigned a = (want.char_map & 3) | (want.char_map >> 2 & 4);
    unsigned b = (want.char_map >> 2 & 3) | (want.char_map >> 3 & 4);
    for (unsigned block : {a, b})
        for (unsigned ch = 0; ch < 256; ++ch)
            for (unsigned line = 0; line < want.char_height && line < 32; ++line) {
                unsigned at = offset(block) + ch * 32 + line;
                // Blocks 2, 3, 6 and 7 start at 8000h or above, past the bytes a snapshot keeps,
                // and are passed over here.
                if (at < FONT_BYTES && want.font_plane[at] != got.font_plane[at])
                    return "block " + std::to_string(block) + " character " + hex(ch) + " line " +
                           std::to_string(line) + ": " + hex(want.font_plane[at]) + ", got " +
                           hex(got.font_plane[at]);
            }
    return "";
}

struct Difference {
    // The field name is also what the exceptions match on, so renaming one in differences() means
    // renaming it in exceptions() too.
    std::string field, detail;
};

// Every field in which `got` differs from `want`, with both values.
std::vector<Difference> differences(const Snapshot& want, const Snapshot& got) {
    std::vector<Difference> out;
    // Compares the printed forms, so a value takes part in the comparison exactly as far as its
    // text shows it.
    auto field = [&out](const char* name, const std::string& w, const std::string& g) {
        if (w != g) out.push_back({name, w + ", got " + g});
    };
    auto bytes = [](auto begin, auto end) {
        std::string t;
        // Cuts the "h" off each byte, which gives "00 01 02" for a run of registers.
        for (auto i = begin; i != end; ++i) t += (t.empty() ? "" : " ") + hex(*i).substr(0, 2);
        return t;
    };
    // Describes the first entry in which the two tables differ, with the values of the first
    // argument. The call below swaps the arguments for the second text, so both sides name the
    // same entry; equal tables give two empty strings and no difference.
    auto dac = [](const std::array<Rgb, 256>& d, const std::array<Rgb, 256>& other) {
        for (unsigned i = 0; i < 256; ++i)
            if (!(d[i] == other[i]))
                return "entry " + hex(i) + " " + std::to_string(d[i].r) + "," +
                       std::to_string(d[i].g) + "," + std::to_string(d[i].b);
        return std::string();
    };
    field("mode", hex(want.bios_mode), hex(got.bios_mode));
    field("card mode", hex(want.mode, 3), hex(got.mode, 3));
    field("columns", std::to_string(want.columns), std::to_string(got.columns));
    field("rows", std::to_string(want.rows), std::to_string(got.rows));
    field("char height", std::to_string(want.char_height), std::to_string(got.char_height));
    field("scan lines", hex(want.scan_lines), hex(got.scan_lines));
    const auto &wa = want.attributes, &ga = got.attributes;
    field("palette registers", bytes(wa.begin(), wa.begin() + 16),
          bytes(ga.begin(), ga.begin() + 16));
    field("overscan", hex(wa[0x11]), hex(ga[0x11]));
    // Leaves out 11h, which has the overscan field to itself: an exception can then excuse the
    // overscan while the control registers must still match.
    field("attribute control", hex(wa[0x10]) + " " + bytes(wa.begin() + 0x12, wa.end()),
          hex(ga[0x10]) + " " + bytes(ga.begin() + 0x12, ga.end()));
    field("dac", dac(want.dac, got.dac), dac(got.dac, want.dac));
    // The text already holds both values, so it goes in directly and not through field().
    std::string font = font_difference(want, got);
    if (!font.empty()) out.push_back({"font", font});
    field("char map", hex(want.char_map), hex(got.char_map));
    field("cursor type", hex(want.cursor_type, 4), hex(got.cursor_type, 4));
    field("mode control", hex(want.mode_control), hex(got.mode_control));
    field("colour select", hex(want.colour_select), hex(got.colour_select));
    field("Hercules config", hex(want.hercules_config), hex(got.hercules_config));
    field("display on", std::to_string(want.display_on), std::to_string(got.display_on));
    field("Ctrl-Break", std::to_string(want.break_state), std::to_string(got.break_state));
    return out;
}

// ---- The dimensions ---------------------------------------------------------------

struct AdapterModel {
    // Also the key of the tallies, so two models must not share a name; the VGA appears twice,
    // with and without VESA.
    const char* name;
    Adapter adapter;
    bool vesa;
};
const AdapterModel ADAPTERS[] = {
    {"MDA", Adapter::mda, false}, {"Hercules", Adapter::hercules, false},
    {"CGA", Adapter::cga, false}, {"EGA", Adapter::ega, false},
    {"VGA", Adapter::vga, false}, {"VGA with VESA", Adapter::vga, true},
};

// A start state is offered where the card comes up in it: the mode asked
// for and, when rows are asked for, that many rows.
struct StartState {
    const char* name;
    uint16_t mode;
    // 0 asks for no particular number of rows and makes offered() skip that check.
    uint8_t rows;
    bool vesa = false;  // a mode set through the VESA BIOS
};
const StartState STARTS[] = {
    {"80 x 25", 0x03, 0},
    {"mode 7", 0x07, 0},
    {"40 x 25", 0x01, 0},
    {"80 x 28", 0x03, 28},
    {"80 x 43", 0x03, 43},
    {"80 x 50", 0x03, 50},
    {"132 x 25 (55h)", 0x55, 0},
    {"132 x 43 (54h)", 0x54, 0},
    {"132 x 25 (VESA 109h)", 0x109, 0, true},
    {"132 x 43 (VESA 10Ah)", 0x10A, 0, true},
};

struct Layout {
    const char* name;
    ScreenSpec screen;
    unsigned font_height;  // 0: a graphics screen, no fonts
};

// Writes the colour select byte too, also when the caller leaves it at 0; mode 4 passes 25h.
ScreenSpec in_mode(ScreenSpec s, uint8_t mode, uint8_t colour_select = 0) {
    s.screen_mode = mode;
    s.colour_select = colour_select;
    return s;
}

std::vector<Layout> layouts() {
    using namespace screenfile;
    return {
        {"text 80 x 25", text_screen(80, 25, 'A', 0x1F), 16},
        {"mono text 80 x 25", mono_text_screen(80, 25, 'M', 0x07), 14},
        {"text 80 x 43", text_screen(80, 43, 'B', 0x2E), 8},
        {"text 80 x 50", text_screen(80, 50, 'C', 0x4F), 8},
        {"text 132 x 25", in_mode(text_screen(132, 25, 'D', 0x1E), 0x55), 16},
        {"two-bank mode 4", in_mode(two_bank_screen(200, 80, 0, true), 4, 0x25), 0},
        {"two-bank mode 6", two_bank_screen(200, 80, 0, true), 0},
        {"four-bank", four_bank_screen(348, 90, 0, true), 0},
    };
}

struct Extras {
    const char* name;
    bool palette;
    int fonts;
};
// The names start with a comma because Case::name() puts them straight after the layout's name.
const Extras EXTRAS[] = {
    {"", false, 0},         {", one font", false, 1},         {", two fonts", false, 2},
    {", palette", true, 0}, {", palette, one font", true, 1}, {", palette, two fonts", true, 2},
};

struct Tail {
    const char* name;
    std::string tail;
    std::vector<Key> keys;
    // Picks the state the run is judged against: the screen as shown when true, the user's display
    // when false.
    bool leaves;  // the screen stays up
};
const Tail TAILS[] = {
    {"/T1", "/T1", {}, false},
    {"/F /T1", "/F /T1", {}, true},
    {"/N", "/N", {}, true},
    // Keys come well after the set-up, so that the key wait's flush keeps them.
    {"key wait", "", {key('x', seconds(3))}, false},
    {"Ctrl-C in /T5", "/T5", {key(CTRL_C, ms(2500))}, false},
    {"Esc in /T5", "/T5", {key(ESC, ms(2500))}, false},
};

// Points into the tables and into the test's vector of layouts, which must therefore outlive the
// cases and not grow once they are built.
struct Case {
    const AdapterModel* adapter;
    const StartState* start;
    uint8_t break_state;
    const Layout* layout;
    const Extras* extras;
    const Tail* tail;

    std::string name() const {
        return std::string(adapter->name) + ", " + start->name + ", Ctrl-Break " +
               (break_state ? "on" : "off") + " | " + layout->name + extras->name + " | " +
               tail->name;
    }
    // Says whether fonts live in plane 2 of this card, and so whether the snapshots copy it.
    bool planar() const {
        return adapter->adapter == Adapter::ega || adapter->adapter == Adapter::vga;
    }
    // Gives the same four settings offered() builds its trial card from, so the run starts in the
    // state that was checked there.
    CardConfig card() const {
        return {.adapter = adapter->adapter,
                .start_mode = start->mode,
                .start_rows = start->rows,
                .vesa = adapter->vesa};
    }
};

// Brings up a real card and looks at what came out, so no list of modes per adapter has to be kept
// in step with the simulation.
bool offered(const AdapterModel& a, const StartState& s) {
    if (s.vesa && !a.vesa) return false;
    Machine m(make_card(
        {.adapter = a.adapter, .start_mode = s.mode, .start_rows = s.rows, .vesa = a.vesa}));
    // The sum is an int and does not wrap: for "80 x 43" the byte must be 42.
    bool rows = !s.rows || m.memory.bda8(0x84) + 1 == s.rows;
    return card_of(m.card()).current_mode() == s.mode && rows;
}

struct Outcome {
    bool refused = false;    // exit 255 before the screen was shown
    unsigned mode_sets = 0;  // INT 10h AH = 00h and AX = 4F02h, the screen's and the restore's
    // Holds the excused differences as well; the test sorts them out afterwards, since the
    // exceptions need the finished outcome.
    std::vector<Difference> differences;
    std::string failure;  // the run did not end through DOS
};

// ---- What is meant ------------------------------------------------------------------

// A difference the viewer is meant to leave: the runs and the field it
// covers, and why.
struct Exception {
    const char* reason;
    std::function<bool(const Case&, const Outcome&, const std::string& field)> covers;
};

// The test counts by position in this table, and a field goes to the first entry that covers it,
// so the order matters if two entries ever overlap.
const std::vector<Exception>& exceptions() {
    static const std::vector<Exception> table = {
        {"EGA: the attribute registers are write-only, so no user palette is kept; a run that "
         "sets no mode leaves the screen's palette registers",
         [](const Case& k, const Outcome& o, const std::string& field) {
             // Once a mode has been set, by the screen or by the restore, the exception no longer
             // holds and wrong palette registers fail the run.
             return k.adapter->adapter == Adapter::ega && k.extras->palette && !o.mode_sets &&
                    (field == "palette registers" || field == "overscan");
         }},
        {"a user in a VESA text mode comes back in the BIOS mode the BIOS data names for it "
         "(55h for 109h, 54h for 10Ah): the same display under its BIOS number",
         [](const Case& k, const Outcome&, const std::string& field) {
             // Excuses the card's own number alone; the BIOS mode, geometry, fonts and colours
             // must still match.
             return k.start->vesa && field == "card mode";
         }},
        {"Hercules: the configuration switch (3BFh) is write-only, so the user's setting cannot "
         "be put back; a four-bank run leaves 03h (graphics allowed, both pages)",
         [](const Case& k, const Outcome&, const std::string& field) {
             return k.layout->screen.layout_type == layout::LAYOUT_FOUR_BANK &&
                    field == "Hercules config";
         }},
    };
    return table;
}

// ---- One run ------------------------------------------------------------------------

Outcome run_case(const Case& k) {
    // A copy, because the palette and fonts added below must not stay in the layout that other
    // cases share.
    ScreenSpec spec = k.layout->screen;
    if (k.extras->palette) spec.with_palette(785);
    if (k.extras->fonts == 1) spec.with_font(k.layout->font_height);
    if (k.extras->fonts == 2) spec.with_two_fonts(k.layout->font_height);
    Bytes file = screenfile::build_screen_file(viewer_stub(), spec);

    // Empty until the hook fills them, and the emptiness is used later: no user snapshot makes the
    // run a failure, no shown one means the screen never came up.
    std::optional<Snapshot> user, shown;
    bool planar = k.planar();
    RunConfig c;
    c.trace_ports = false;  // the matrix judges by its snapshots, not the trace
    c.card = card_of_kind(k.card());
    c.dos.break_state = k.break_state;
    c.keys = k.tail->keys;
    Outcome out;
    c.on_interrupt = [&](Machine& m, uint8_t vector, const Regs& in) {
        // The first interrupt of the run stands for the moment before the viewer changes the
        // display; whatever was changed before it would count as the user's.
        if (!user) user = snapshot(m, planar);
        // The first INT 1Ah is taken as the sign that the screen is up; later ones do not replace
        // the snapshot.
        if (vector == 0x1A && !shown) shown = snapshot(m, planar);
        if (vector == 0x10 && (in.ah == 0x00 || in.ax == 0x4F02)) ++out.mode_sets;
    };
    RunResult r = run(c, file, k.tail->tail);

    if (!r.ended_normally || !user) {
        out.failure = r.summary();
        return out;
    }
    // Exit code 255 is not enough by itself: a run that ends with it after the screen was shown is
    // not a refusal.
    out.refused = r.exit_code == 255 && !shown;
    Snapshot want = *user;
    // A refused run has no shown snapshot, so even with /F or /N it is held to the user's display.
    if (k.tail->leaves && shown) {
        want = *shown;
        // These two go back to the user's values even when the screen stays, so they are taken
        // from the first snapshot.
        want.cursor_type = user->cursor_type;
        want.break_state = user->break_state;
    }
    out.differences = differences(want, snapshot(*r.machine, planar));
    return out;
}

// ---- The matrix -----------------------------------------------------------------------

std::vector<uint8_t> crtc_of(const Card& c) {
    // A snapshot holds no CRTC registers, so the timing in registers 0-18h is compared separately
    // through this list.
    std::vector<uint8_t> out;
    for (uint8_t i = 0; i < 25; ++i) out.push_back(c.crtc(i));
    return out;
}

// The restore sets the BIOS mode the BIOS data names after a VESA text mode:
// on the card, that mode is the same display.
TEST(RestoreMatrix, AVesaTextModeIsTheBiosModeItsBiosDataNames) {
    for (uint16_t vesa : {0x109, 0x10A}) {
        Machine m(make_card({.adapter = Adapter::vga, .vesa = true}));
        Regs r{};
        r.ax = 0x4F02;
        r.bx = vesa;
        m.card().video_bios(r);
        // 004Fh is the VESA BIOS's answer for a call that is supported and succeeded; without it
        // the comparison below would be between two unrelated displays.
        ASSERT_EQ(r.ax, 0x004F) << hex(vesa, 3);
        Snapshot as_vesa = snapshot(m, true);
        std::vector<uint8_t> vesa_crtc = crtc_of(card_of(m.card()));
        // Clearing the registers leaves AH = 00h, the plain mode set, and AL takes the number the
        // VESA call left in the BIOS data: 55h after 109h, 54h after 10Ah.
        r = Regs{};
        r.al = m.memory.bda8(0x49);
        m.card().video_bios(r);
        std::string got;
        for (const Difference& d : differences(as_vesa, snapshot(m, true)))
            if (d.field != "card mode") got += "\n  " + d.field + ": " + d.detail;
        EXPECT_EQ(got, "") << hex(vesa, 3) << " then BIOS mode " << hex(r.al);
        EXPECT_EQ(crtc_of(card_of(m.card())), vesa_crtc) << hex(vesa, 3);
    }
}

TEST(RestoreMatrix, EveryRunGivesBackWhatItShould) {
    // Declared before the cases and left unchanged after, because each case keeps a pointer into
    // it.
    std::vector<Layout> all_layouts = layouts();
    std::vector<Case> cases;
    for (const AdapterModel& a : ADAPTERS)
        for (const StartState& s : STARTS) {
            if (!offered(a, s)) continue;
            for (uint8_t brk : {0, 1})
                for (const Layout& l : all_layouts)
                    for (const Extras& e : EXTRAS) {
                        // Graphics layouts keep two of the six extras, so a start state offered
                        // gives 5 x 6 + 3 x 2 = 36 screens; with six tails and two Ctrl-Break
                        // states that is 432 runs.
                        if (!l.font_height && e.fonts) continue;
                        for (const Tail& t : TAILS) cases.push_back({&a, &s, brk, &l, &e, &t});
                    }
        }

    struct Tally {
        // A run counts as held, meant or failing, never as two of them; refused is counted
        // besides, as a refused run is judged like the others.
        unsigned run = 0, held = 0, meant = 0, refused = 0;
    };
    std::map<std::string, Tally> by_adapter;
    std::vector<unsigned> meant_by_exception(exceptions().size());  // runs
    Tally total;
    std::vector<std::string> failures;
    // Thousands of runs can fail for one reason; grouping them by the fields that failed keeps one
    // full example of each kind.
    std::map<std::string, std::string> first_detail;  // per set of failing fields

    for (const Case& k : cases) {
        Outcome o = run_case(k);
        Tally& t = by_adapter[k.adapter->name];
        ++t.run, ++total.run;
        if (o.refused) ++t.refused, ++total.refused;
        // Such a run has no differences to judge; without the continue its empty list would count
        // as held.
        if (!o.failure.empty()) {
            failures.push_back(k.name() + ": run failed: " + o.failure);
            continue;
        }
        std::string fields, details;
        // One flag per exception, so a run whose palette registers and overscan are both excused
        // adds one to that exception and not two.
        std::vector<bool> applied(exceptions().size());
        for (const Difference& d : o.differences) {
            bool meant = false;
            for (size_t i = 0; i < exceptions().size() && !meant; ++i)
                if (exceptions()[i].covers(k, o, d.field)) applied[i] = meant = true;
            if (meant) continue;
            fields += (fields.empty() ? "" : ", ") + d.field;
            details += "\n      " + d.field + ": want " + d.detail;
        }
        if (!fields.empty()) {
            // A single difference that no exception covers fails the run; the excused ones beside
            // it are then not counted.
            failures.push_back(k.name() + ": " + fields);
            // emplace leaves an existing entry alone, so the first case with this set of fields
            // stays as the example.
            first_detail.emplace(fields, k.name() + details);
        } else if (!o.differences.empty()) {
            ++t.meant, ++total.meant;
            for (size_t i = 0; i < applied.size(); ++i) meant_by_exception[i] += applied[i];
        } else {
            ++t.held, ++total.held;
        }
    }

    // Printed whether the test passes or not, so a growing number of excused runs can be seen in a
    // passing test.
    std::printf("restore matrix: %u held / %u run (%u meant, %zu failing; %u refused runs)\n",
                total.held, total.run, total.meant, failures.size(), total.refused);
    for (const AdapterModel& a : ADAPTERS) {
        const Tally& t = by_adapter[a.name];
        std::printf("  %-14s %u held / %u run (%u meant, %u refused)\n", a.name, t.held, t.run,
                    t.meant, t.refused);
    }
    std::printf("known exceptions (runs they cover):\n");
    for (size_t i = 0; i < exceptions().size(); ++i)
        std::printf("  %5u  %s\n", meant_by_exception[i], exceptions()[i].reason);
    for (const std::string& f : failures) std::printf("FAILING %s\n", f.c_str());
    for (const auto& [fields, detail] : first_detail)
        std::printf("first case failing in %s:\n  %s\n", fields.c_str(), detail.c_str());
    // The one check comes after all the runs, so a failure does not hide the cases behind it.
    EXPECT_TRUE(failures.empty()) << failures.size() << " of " << total.run << " runs failing";
}

}  // namespace
