// STATE.COM and PROBE.COM together on vgaonly: each start state, dumped, reads
// back as the BIOS and the registers set it up.
#include <gtest/gtest.h>

#include "dumps.h"
#include "probe_dump.h"
#include "programs.h"

namespace {

using pc::StartState;

struct StateCase {
    StartState state;
    const char* dump;
    uint8_t mode, columns, rows, char_height;
    uint16_t crtc_port;
    uint8_t scan_lines_bits;  // misc output bits 7-6: 40h 400 lines, 80h 350 lines
};

const StateCase STATE_CASES[] = {
    {StartState::text_80x25, "T25.BIN", 0x03, 80, 25, 16, 0x3D4, 0x40},
    {StartState::text_80x50, "T50.BIN", 0x03, 80, 50, 8, 0x3D4, 0x40},
    {StartState::text_80x28, "T28.BIN", 0x03, 80, 28, 14, 0x3D4, 0x40},
    {StartState::text_80x43, "T43.BIN", 0x03, 80, 43, 8, 0x3D4, 0x80},
    {StartState::mode_7, "M7.BIN", 0x07, 80, 25, 16, 0x3B4, 0x40},
    {StartState::text_132x25, "W25.BIN", 0x55, 132, 25, 16, 0x3D4, 0x40},
    {StartState::text_132x43, "W43.BIN", 0x54, 132, 43, 16, 0x3D4, 0x40},  // sync polarity of 400 lines
};

// A cleared text screen: blanks on light grey over black.
bool is_blank_text(const std::vector<uint8_t>& video, size_t cells) {
    for (size_t i = 0; i < cells; ++i)
        if (video[2 * i] != 0x20 || video[2 * i + 1] != 0x07) return false;
    return true;
}

std::vector<uint8_t> dac_entry(const pc::ProbeDump& d, size_t entry) {
    return {d.dac.begin() + static_cast<std::ptrdiff_t>(3 * entry), d.dac.begin() + static_cast<std::ptrdiff_t>(3 * entry + 3)};
}

TEST(Probe, StartStatesReadBackOnVga) {
    pc::Session s;
    for (const auto& c : STATE_CASES) {
        pc::set_start_state(s, c.state);
        pc::probe_into(s, c.dump);
    }
    auto r = pc::run(s);
    ASSERT_EQ(r.error, "");
    ASSERT_FALSE(r.timed_out);

    for (const auto& c : STATE_CASES) {
        auto d = dump_of(r, c.dump);
        SCOPED_TRACE(c.dump);
        EXPECT_EQ(d.mode, c.mode);
        EXPECT_EQ(d.bios8(0x49), c.mode);
        EXPECT_EQ(d.columns, c.columns);
        EXPECT_EQ(d.rows(), c.rows);
        EXPECT_EQ(d.bios8(0x85), c.char_height);
        EXPECT_EQ(d.bios16(0x63), c.crtc_port);
        EXPECT_TRUE(d.ega_present);
        EXPECT_TRUE(d.vga_present);
        EXPECT_EQ(d.misc_output & 0xC0, c.scan_lines_bits);
        EXPECT_EQ(d.crtc[0x09] & 0x1F, c.char_height - 1) << "maximum scan line";
        EXPECT_EQ(d.crtc[0x01] + 1, c.columns) << "horizontal display end";
        // Text mode as the BIOS set it; the probe put these back after reading plane 2.
        EXPECT_EQ(d.graphics[6], c.crtc_port == 0x3B4 ? 0x0A : 0x0E);
        EXPECT_EQ(d.sequencer[2], 0x03) << "map mask: planes 0 and 1";
        EXPECT_EQ(d.graphics[4], 0x00) << "read map 0";
        EXPECT_EQ(d.graphics[5], 0x10) << "odd/even";
        const auto& video = c.crtc_port == 0x3B4 ? d.video_b000 : d.video_b800;
        EXPECT_TRUE(is_blank_text(video, size_t{c.columns} * c.rows));
        // Plane 2 holds the font: "A" is not blank, the space is.
        auto glyph = [&](int ch) { return std::vector<uint8_t>(d.font_plane.begin() + ch * 32, d.font_plane.begin() + ch * 32 + c.char_height); };
        EXPECT_NE(glyph('A'), std::vector<uint8_t>(c.char_height, 0));
        EXPECT_EQ(glyph(' '), std::vector<uint8_t>(c.char_height, 0));
    }
    auto text = dump_of(r, "T25.BIN");
    EXPECT_EQ(text.attribute[0x01], 0x01);
    EXPECT_EQ(dac_entry(text, 1), (std::vector<uint8_t>{0, 0, 0x2A})) << "DAC entry 1 is blue";
}

TEST(Probe, BreakStateIsSetAndRead) {
    pc::Session s;
    pc::set_start_state(s, StartState::break_on);
    pc::probe_into(s, "ON.BIN");
    pc::set_start_state(s, StartState::break_off);
    pc::probe_into(s, "OFF.BIN");
    auto r = pc::run(s);
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(dump_of(r, "ON.BIN").break_state, 1);
    EXPECT_EQ(dump_of(r, "OFF.BIN").break_state, 0);
}

// The viewer tests tell a mode set by this mark: it stays until the BIOS sets a mode.
TEST(Probe, DacMarkLastsUntilAModeSet) {
    pc::Session s;
    pc::set_start_state(s, StartState::dac_marked);
    pc::probe_into(s, "MARKED.BIN");
    pc::set_start_state(s, StartState::text_80x25);
    pc::probe_into(s, "WIPED.BIN");
    auto r = pc::run(s);
    ASSERT_EQ(r.error, "");
    const std::vector<uint8_t> mark(std::begin(pc::MARKED_DAC_ENTRY), std::end(pc::MARKED_DAC_ENTRY));
    EXPECT_EQ(dac_entry(dump_of(r, "MARKED.BIN"), 1), mark);
    EXPECT_EQ(dac_entry(dump_of(r, "WIPED.BIN"), 1), (std::vector<uint8_t>{0, 0, 0x2A}));
}

// Packed dumps read back whole, or not at all with the reason: zero words
// in runs of 129 (the longest) and one of 64 make exactly a whole dump.
TEST(Probe, PackedDumpsUnpackWholeOrAreRefused) {
    using Bytes = std::vector<uint8_t>;
    auto marked = [](std::initializer_list<Bytes> parts) {
        Bytes b(pc::probe::MARK.begin(), pc::probe::MARK.end());
        for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
        return b;
    };
    Bytes runs;
    for (int i = 0; i < 512; ++i) runs.insert(runs.end(), {255, 0, 0});
    const Bytes last_run = {64 + 126, 0, 0};
    struct Case {
        const char* what;
        Bytes file;
        const char* error;  // "" when it reads
    };
    const Case cases[] = {
        {"whole", marked({runs, last_run}), ""},
        {"unpacked, as once written", Bytes(pc::probe::TOTAL_BYTES), "not a probe dump (no PRB1 mark)"},
        {"short of a whole dump", marked({runs}), "probe dump unpacks to 132096 bytes, not 132224"},
        {"past a whole dump", marked({runs, last_run, {0, 1, 2}}), "probe dump unpacks to more than 132224 bytes"},
        {"a packet cut short", marked({{5, 1, 2}}), "probe dump cut short in a packet at byte 4"},
        {"a run without its word", marked({{200, 7}}), "probe dump cut short in a packet at byte 4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        auto dump = pc::parse_probe_dump(c.file, &error);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(dump.has_value(), *c.error == 0);
        if (dump) {
            EXPECT_EQ(dump->font_plane, Bytes(pc::probe::FONT_PLANE_BYTES, 0));
        }
    }
}

}  // namespace
