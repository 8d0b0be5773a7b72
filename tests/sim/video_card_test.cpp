// The simulated display adapters and their BIOS, seen as a program sees them:
// INT 10h, ports, video memory and the BIOS data area.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "sim/clock.h"
#include "sim/memory.h"
#include "sim/video/cards.h"

namespace sim {
namespace {

// A card with its memory and clock, and one-line ways to poke it.
struct Pc {
    std::unique_ptr<Memory> memory = std::make_unique<Memory>();
    Clock clock;
    std::unique_ptr<VideoCard> card;

    explicit Pc(const CardConfig& config) : card(make_card(config)) { card->reset(*memory, clock); }
    static CardConfig of(Adapter a) {
        CardConfig c;
        c.adapter = a;
        return c;
    }
    explicit Pc(Adapter a) : Pc(of(a)) {}

    Card& view() { return card_of(*card); }

    Regs bios(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0, uint16_t es = 0,
              uint16_t di_bp = 0) {
        Regs r{};
        r.ax = ax, r.bx = bx, r.cx = cx, r.dx = dx, r.es = es, r.di = di_bp, r.bp = di_bp;
        card->video_bios(r);
        return r;
    }
    uint8_t in(uint16_t port) {
        uint8_t v = 0xFF;
        return card->read_port(port, v) ? v : 0xFF;
    }
    void out(uint16_t port, uint8_t v) { card->write_port(port, v); }
    void out_index(uint16_t port, uint8_t index, uint8_t v) { out(port, index), out(uint16_t(port + 1), v); }
    uint8_t peek(uint16_t seg, uint16_t off) {
        uint32_t a = linear(seg, off);
        return card->maps(a) ? card->read_memory(a) : memory->at(a);
    }
    void poke(uint16_t seg, uint16_t off, uint8_t v) {
        uint32_t a = linear(seg, off);
        if (card->maps(a))
            card->write_memory(a, v);
        else
            memory->at(a) = v;
    }
    uint8_t bda(uint16_t off) { return memory->bda8(off); }
};

std::string hex(unsigned v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02Xh", v);
    return buf;
}

// ---- Mode sets and the BIOS data area ---------------------------------------

struct ModeRow {
    Adapter adapter;
    uint8_t mode;
    uint8_t columns;
    uint16_t crtc_port;
    uint8_t mode_control, colour_select, rows_minus_1, char_height;
};

TEST(VideoModeSet, WritesTheBiosDataAsEachCardsBiosDoes) {
    const ModeRow rows[] = {
        {Adapter::vga, 0x03, 80, 0x3D4, 0x29, 0x30, 24, 16},
        {Adapter::vga, 0x01, 40, 0x3D4, 0x28, 0x30, 24, 16},
        {Adapter::vga, 0x07, 80, 0x3B4, 0x29, 0x30, 24, 16},
        {Adapter::vga, 0x04, 40, 0x3D4, 0x2A, 0x30, 24, 8},
        {Adapter::vga, 0x06, 80, 0x3D4, 0x1E, 0x3F, 24, 8},
        {Adapter::vga, 0x12, 80, 0x3D4, 0x29, 0x30, 29, 16},
        {Adapter::vga, 0x13, 40, 0x3D4, 0x29, 0x30, 24, 8},
        {Adapter::vga, 0x55, 132, 0x3D4, 0x29, 0x30, 24, 16},
        {Adapter::vga, 0x54, 132, 0x3D4, 0x29, 0x30, 42, 16},
        {Adapter::ega, 0x03, 80, 0x3D4, 0x29, 0x30, 24, 14},
        {Adapter::ega, 0x07, 80, 0x3B4, 0x29, 0x30, 24, 14},
        {Adapter::ega, 0x10, 80, 0x3D4, 0x29, 0x30, 24, 14},
        {Adapter::cga, 0x03, 80, 0x3D4, 0x29, 0x30, 24, 8},
        {Adapter::cga, 0x00, 40, 0x3D4, 0x2C, 0x30, 24, 8},
        {Adapter::cga, 0x04, 40, 0x3D4, 0x2A, 0x30, 24, 8},
        {Adapter::cga, 0x06, 80, 0x3D4, 0x1E, 0x3F, 24, 8},
        {Adapter::mda, 0x07, 80, 0x3B4, 0x29, 0x30, 24, 14},
        {Adapter::hercules, 0x07, 80, 0x3B4, 0x29, 0x30, 24, 14},
    };
    for (const ModeRow& row : rows) {
        Pc pc(row.adapter);
        pc.memory->set_bda16(0x50, 0x1234);  // a cursor position the mode set resets
        pc.bios(row.mode);
        std::string what = pc.card->name() + " mode " + hex(row.mode);
        EXPECT_EQ(pc.bda(0x49), row.mode) << what;
        EXPECT_EQ(pc.memory->bda16(0x4A), row.columns) << what;
        EXPECT_EQ(pc.memory->bda16(0x63), row.crtc_port) << what;
        EXPECT_EQ(pc.bda(0x65), row.mode_control) << what;
        EXPECT_EQ(pc.bda(0x66), row.colour_select) << what;
        EXPECT_EQ(pc.bda(0x84), row.rows_minus_1) << what;
        EXPECT_EQ(pc.memory->bda16(0x85), row.char_height) << what;
        EXPECT_EQ(pc.bda(0x87), 0x60) << what;
        EXPECT_EQ(pc.memory->bda16(0x50), 0) << what;
        EXPECT_EQ(pc.view().current_mode(), row.mode) << what;
    }
}

TEST(VideoModeSet, PowerOnStateOfEachCard) {
    struct Row {
        CardConfig config;
        uint8_t mode, rows;
    };
    auto cfg = [](Adapter a, uint16_t mode = 0xFF, uint8_t rows = 0) {
        CardConfig c;
        c.adapter = a, c.start_mode = mode, c.start_rows = rows;
        return c;
    };
    const Row rows[] = {
        {cfg(Adapter::vga), 3, 25},           {cfg(Adapter::ega), 3, 25},
        {cfg(Adapter::cga), 3, 25},           {cfg(Adapter::mda), 7, 25},
        {cfg(Adapter::hercules), 7, 25},      {cfg(Adapter::vga, 3, 50), 3, 50},
        {cfg(Adapter::vga, 3, 43), 3, 43},    {cfg(Adapter::vga, 3, 28), 3, 28},
        {cfg(Adapter::ega, 3, 43), 3, 43},    {cfg(Adapter::vga, 7), 7, 25},
        {cfg(Adapter::vga, 0x55), 0x55, 25},
    };
    for (const Row& row : rows) {
        Pc pc(row.config);
        std::string what = pc.card->name() + " start " + hex(row.config.start_mode) + "/" +
                           std::to_string(row.config.start_rows);
        EXPECT_EQ(pc.bda(0x49), row.mode) << what;
        EXPECT_EQ(pc.bda(0x84) + 1, row.rows) << what;
        EXPECT_EQ(pc.view().text_snapshot().rows, row.rows) << what;
    }
}

TEST(VideoModeSet, ClearsTextMemoryUnlessBit7AndShowsWhatIsWritten) {
    for (Adapter a : {Adapter::vga, Adapter::ega, Adapter::cga, Adapter::mda, Adapter::hercules}) {
        Pc pc(a);
        uint16_t seg = pc.memory->bda16(0x63) == 0x3B4 ? 0xB000 : 0xB800;
        pc.poke(seg, 0, 'H');
        pc.poke(seg, 1, 0x1E);
        pc.poke(seg, 160 * 2 + 2, 'i');
        TextSnapshot s = pc.view().text_snapshot();
        ASSERT_EQ(s.columns, 80) << pc.card->name();
        EXPECT_EQ(s.chars[0], 'H') << pc.card->name();
        EXPECT_EQ(s.attrs[0], 0x1E) << pc.card->name();
        EXPECT_EQ(s.row_text(2).substr(0, 2), " i") << pc.card->name();
        pc.bios(0x0080 | pc.bda(0x49));  // bit 7: keep memory
        EXPECT_EQ(pc.peek(seg, 0), 'H') << pc.card->name();
        EXPECT_EQ(pc.bda(0x87) & 0x80, 0x80) << pc.card->name();
        pc.bios(pc.bda(0x49) & 0x7F);
        EXPECT_EQ(pc.peek(seg, 0), ' ') << pc.card->name();
        EXPECT_EQ(pc.peek(seg, 1), 0x07) << pc.card->name();
    }
}

// ---- Attribute controller, DAC, misc output, status -------------------------

TEST(VideoAttributeController, FlipFlopIndexBit5AndReadBack) {
    Pc pc(Adapter::vga);
    pc.in(0x3DA);
    pc.out(0x3C0, 0x01);  // index 1, display off
    EXPECT_FALSE(pc.view().display_on());
    pc.out(0x3C0, 0x2A);  // data
    EXPECT_EQ(pc.view().attribute(1), 0x2A);
    pc.out(0x3C0, 0x22);  // the flip-flop is back at the index: index 2 with bit 5
    EXPECT_TRUE(pc.view().display_on());
    EXPECT_EQ(pc.in(0x3C0), 0x22);
    pc.in(0x3DA);  // a status read resets it to the index state
    pc.out(0x3C0, 0x03);
    pc.out(0x3C0, 0x15);
    EXPECT_EQ(pc.view().attribute(3), 0x15);
    EXPECT_EQ(pc.view().attribute(2), 0x02);
    EXPECT_EQ(pc.in(0x3C1), 0x15);  // reading the data port keeps the index
    EXPECT_FALSE(pc.view().display_on());
    pc.in(0x3DA);
    pc.out(0x3C0, 0x20);
    EXPECT_TRUE(pc.view().display_on());
}


TEST(VideoAttributeController, EgaRegistersAreWriteOnly) {
    Pc pc(Adapter::ega);
    pc.in(0x3DA);
    pc.out(0x3C0, 0x05);
    pc.out(0x3C0, 0x11);
    EXPECT_EQ(pc.view().attribute(5), 0x11);
    pc.in(0x3DA);
    pc.out(0x3C0, 0x05);
    EXPECT_EQ(pc.in(0x3C1), 0xFF);
    EXPECT_EQ(pc.in(0x3CC), 0xFF);  // misc output is write-only too
    uint8_t v = 0;
    EXPECT_FALSE(pc.card->read_port(0x3C9, v));  // no DAC
}

TEST(VideoDac, IndexesAutoIncrementAndValuesAreSixBits) {
    Pc pc(Adapter::vga);
    pc.out(0x3C8, 0x10);
    for (uint8_t v : {0x01, 0x02, 0xC3, 0x04, 0x05, 0x06}) pc.out(0x3C9, v);
    EXPECT_EQ(pc.view().dac(0x10), (Rgb{1, 2, 3}));
    EXPECT_EQ(pc.view().dac(0x11), (Rgb{4, 5, 6}));
    EXPECT_EQ(pc.in(0x3C8), 0x12);
    pc.out(0x3C7, 0x11);
    EXPECT_EQ(pc.in(0x3C9), 4);
    EXPECT_EQ(pc.in(0x3C9), 5);
    EXPECT_EQ(pc.in(0x3C9), 6);
    EXPECT_EQ(pc.in(0x3C9), pc.view().dac(0x12).r);  // on to the next entry
    // The BIOS block calls see the same entries.
    for (uint16_t i = 0; i < 6; ++i) pc.memory->at(0x5000 + i) = uint8_t(0x40 | i);
    pc.bios(0x1012, 0x00FE, 2, 0x0000, 0x0500);
    EXPECT_EQ(pc.view().dac(0xFF), (Rgb{3, 4, 5}));
    Regs r = pc.bios(0x1015, 0x00FE);
    EXPECT_EQ(r.dh, 0);
    EXPECT_EQ(r.ch, 1);
    EXPECT_EQ(r.cl, 2);
}

TEST(VideoDac, MiscOutputGivesTheScanLines) {
    struct Row {
        uint16_t lines_call;  // AX of 12h BL = 30h, 0 = none
        uint8_t mode;
        uint8_t misc_bits;
    };
    const Row rows[] = {{0, 0x03, 0x40}, {0x1201, 0x03, 0x80}, {0x1200, 0x03, 0x40},
                        {0, 0x12, 0xC0}, {0, 0x10, 0x80}, {0, 0x13, 0x40}, {0x1201, 0x07, 0x80}};
    for (const Row& row : rows) {
        Pc pc(Adapter::vga);
        if (row.lines_call) {
            EXPECT_EQ(pc.bios(row.lines_call, 0x30).al, 0x12);
        }
        pc.bios(row.mode);
        EXPECT_EQ(pc.in(0x3CC) & 0xC0, row.misc_bits) << hex(row.lines_call) << " mode " << hex(row.mode);
    }
}

// ---- Status ports follow the clock -------------------------------------------

TEST(VideoStatus, BitsToggleWithTheClock) {
    struct Row {
        CardConfig config;
        uint16_t port;
        uint8_t toggling;
    };
    auto cfg = [](Adapter a, bool frozen = false) {
        CardConfig c;
        c.adapter = a, c.hercules_sync_frozen = frozen;
        return c;
    };
    const Row rows[] = {
        {cfg(Adapter::vga), 0x3DA, 0x09},      {cfg(Adapter::ega), 0x3DA, 0x09},
        {cfg(Adapter::cga), 0x3DA, 0x09},      {cfg(Adapter::mda), 0x3BA, 0x09},
        {cfg(Adapter::hercules), 0x3BA, 0x89}, {cfg(Adapter::hercules, true), 0x3BA, 0x09},
    };
    for (const Row& row : rows) {
        Pc pc(row.config);
        uint8_t first = pc.in(row.port), changed = 0;
        unsigned polls = 0;
        while (pc.clock.now() < 100'000'000) {  // 100 ms, change to change
            changed |= uint8_t(pc.in(row.port) ^ first);
            pc.clock.advance_to(pc.view().next_status_change(pc.clock.now()));
            ++polls;
        }
        EXPECT_EQ(changed, row.toggling) << pc.card->name();
        EXPECT_EQ(pc.in(row.port == 0x3DA ? 0x3BA : 0x3DA), 0xFF) << pc.card->name();  // the other one is not decoded
        EXPECT_LT(polls, 20000u) << pc.card->name();
    }
}

TEST(VideoStatus, VgaRetraceIsATwentiethOfA70HzFrame) {
    Pc pc(Adapter::vga);
    uint64_t retrace_ns = 0, starts = 0;
    bool was = false;
    for (uint64_t t = 0; t < 1'000'000'000; t += 10'000) {
        pc.clock.advance_to(t);
        bool on = pc.in(0x3DA) & 0x08;
        if (on) retrace_ns += 10'000;
        if (on && !was) ++starts;
        was = on;
    }
    EXPECT_EQ(starts, 70u);
    EXPECT_NEAR(double(retrace_ns) / 1e9, 0.05, 0.005);
}

}  // namespace
}  // namespace sim
