// The simulated display adapters and their BIOS, seen as a program sees them:
// INT 10h, ports, video memory and the BIOS data area.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "sim/clock.h"
#include "sim/memory.h"
#include "sim/video/bios_card.h"
#include "sim/video/cards.h"

namespace sim {
namespace {

// A card with its memory and clock, and one-line ways to poke it.
struct Pc {
    // Declared before card on purpose: members are destroyed in reverse order, so the card, which
    // is handed references to both in reset(), goes away before the memory and the clock do.
    std::unique_ptr<Memory> memory = std::make_unique<Memory>();
    Clock clock;
    std::unique_ptr<VideoCard> card;

    // reset() runs here, so a new Pc is already past power-on: the tests may read the BIOS data
    // area or the screen without setting a mode first.
    explicit Pc(const CardConfig& config) : card(make_card(config)) { card->reset(*memory, clock); }
    // Every field but the adapter keeps its CardConfig default, so tests that change one more
    // option start from this and set it themselves.
    static CardConfig of(Adapter a) {
        CardConfig c;
        c.adapter = a;
        return c;
    }
    explicit Pc(Adapter a) : Pc(of(a)) {}

    // Gives the inspection side of the same card. Tests use it to look at registers and planes
    // without port reads, which could move an index or reset the attribute flip-flop.
    Card& view() { return card_of(*card); }

    // Registers not given go in as zero, so a call the BIOS ignores comes back with zeros, which
    // several tests rely on. The last argument is put in both DI and BP, because the font calls
    // take their pointer in ES:BP and the VESA calls in ES:DI.
    Regs bios(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0, uint16_t es = 0,
              uint16_t di_bp = 0) {
        Regs r{};
        r.ax = ax, r.bx = bx, r.cx = cx, r.dx = dx, r.es = es, r.di = di_bp, r.bp = di_bp;
        card->video_bios(r);
        return r;
    }
    // A port the card does not decode reads as FFh, like an open bus. A register that really holds
    // FFh looks the same here, so a test that must tell them apart calls read_port() itself.
    uint8_t in(uint16_t port) {
        uint8_t v = 0xFF;
        return card->read_port(port, v) ? v : 0xFF;
    }
    void out(uint16_t port, uint8_t v) { card->write_port(port, v); }
    // Index at the port, data at the one after it, as the sequencer (3C4h/3C5h), graphics
    // controller and CRTC take them. The index stays selected afterwards. The attribute controller
    // can't be written this way, since it takes both at 3C0h.
    void out_index(uint16_t port, uint8_t index, uint8_t v) { out(port, index), out(uint16_t(port + 1), v); }
    // Goes where the processor's read would go: to the card if it decodes the address at this
    // moment, otherwise to ordinary memory. After a mode set or a register write moves the window,
    // the same address can therefore read something else.
    uint8_t peek(uint16_t seg, uint16_t off) {
        uint32_t a = linear(seg, off);
        return card->maps(a) ? card->read_memory(a) : memory->at(a);
    }
    // The same choice as in peek(): a write outside the card's current window lands in ordinary
    // memory and leaves the card alone.
    void poke(uint16_t seg, uint16_t off, uint8_t v) {
        uint32_t a = linear(seg, off);
        if (card->maps(a))
            card->write_memory(a, v);
        else
            memory->at(a) = v;
    }
    // The offset counts from segment 0040h, so 49h is the current mode and 84h the number of rows
    // less one.
    uint8_t bda(uint16_t off) { return memory->bda8(off); }
};

// Two digits are the minimum, not the limit: 3 gives 03h and 1201h is printed whole. The longest
// 32-bit value takes eight digits, the h and the terminator, which fits the 16 bytes.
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
    // 3D4h for the colour modes, 3B4h for the monochrome ones; programs read it to find the CRTC
    // and, from it, the status port.
    uint16_t crtc_port;
    // Bytes 65h, 66h and 84h and the word at 85h. Rows are held less one, as the BIOS keeps them:
    // 24 means 25 rows.
    uint8_t mode_control, colour_select, rows_minus_1, char_height;
};

TEST(VideoModeSet, WritesTheBiosDataAsEachCardsBiosDoes) {
    // Rows follow from scan lines and character height: VGA mode 12h has 480 lines of 16-line
    // characters, 480 / 16 = 30 rows, stored as 29; EGA mode 10h has 350 / 14 = 25, stored as 24.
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
        // A new card for each row, so no register or BIOS byte left by the mode before can make a
        // row pass.
        Pc pc(row.adapter);
        pc.memory->set_bda16(0x50, 0x1234);  // a cursor position the mode set resets
        pc.bios(row.mode);
        std::string what = pc.card->name() + " mode " + hex(row.mode);
        EXPECT_EQ(pc.bda(0x49), row.mode) << what;
        // Read as a word although the expected value fits a byte, so a stray high byte fails as
        // well.
        EXPECT_EQ(pc.memory->bda16(0x4A), row.columns) << what;
        EXPECT_EQ(pc.memory->bda16(0x63), row.crtc_port) << what;
        EXPECT_EQ(pc.bda(0x65), row.mode_control) << what;
        EXPECT_EQ(pc.bda(0x66), row.colour_select) << what;
        EXPECT_EQ(pc.bda(0x84), row.rows_minus_1) << what;
        EXPECT_EQ(pc.memory->bda16(0x85), row.char_height) << what;
        // The same 60h on each of these cards, the CGA and MDA included. Bit 7 repeats bit 7 of
        // the mode number, which is clear in all these calls.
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
    // Mode FFh and 0 rows mean no preference: the card then comes up in its own mode, 3 for the
    // colour cards and 7 for the MDA and Hercules, with 25 rows.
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
        // No BIOS call comes before these checks; what they see is the work of reset() in the Pc
        // constructor.
        EXPECT_EQ(pc.bda(0x49), row.mode) << what;
        EXPECT_EQ(pc.bda(0x84) + 1, row.rows) << what;
        // The BIOS data and the picture must agree: a 50-row start that wrote 49 to 84h but left
        // the tall font in place would fail here.
        EXPECT_EQ(pc.view().text_snapshot().rows, row.rows) << what;
    }
}

TEST(VideoModeSet, ClearsTextMemoryUnlessBit7AndShowsWhatIsWritten) {
    for (Adapter a : {Adapter::vga, Adapter::ega, Adapter::cga, Adapter::mda, Adapter::hercules}) {
        Pc pc(a);
        // The CRTC port in the BIOS data tells where the text is: 3B4h means a monochrome mode at
        // B000h, anything else colour at B800h.
        uint16_t seg = pc.memory->bda16(0x63) == 0x3B4 ? 0xB000 : 0xB800;
        pc.poke(seg, 0, 'H');
        pc.poke(seg, 1, 0x1E);
        // 160 bytes a row, two a cell: 160 * 2 + 2 is the character of row 2, column 1. Column 0
        // keeps the blank from the mode set, hence the space before the i below.
        pc.poke(seg, 160 * 2 + 2, 'i');
        TextSnapshot s = pc.view().text_snapshot();
        ASSERT_EQ(s.columns, 80) << pc.card->name();
        EXPECT_EQ(s.chars[0], 'H') << pc.card->name();
        EXPECT_EQ(s.attrs[0], 0x1E) << pc.card->name();
        EXPECT_EQ(s.row_text(2).substr(0, 2), " i") << pc.card->name();
        pc.bios(0x0080 | pc.bda(0x49));  // bit 7: keep memory
        EXPECT_EQ(pc.peek(seg, 0), 'H') << pc.card->name();
        EXPECT_EQ(pc.bda(0x87) & 0x80, 0x80) << pc.card->name();
        // Masked so that this set clears memory even if the BIOS data kept bit 7 from the set
        // before it.
        pc.bios(pc.bda(0x49) & 0x7F);
        EXPECT_EQ(pc.peek(seg, 0), ' ') << pc.card->name();
        // Cleared text memory is not zero: each cell is a space with attribute 07h, light grey on
        // black.
        EXPECT_EQ(pc.peek(seg, 1), 0x07) << pc.card->name();
    }
}

// ---- Attribute controller, DAC, misc output, status -------------------------

TEST(VideoAttributeController, FlipFlopIndexBit5AndReadBack) {
    Pc pc(Adapter::vga);
    // Index and data share port 3C0h and take turns. A read of the status port makes the next
    // write an index whatever came before, so each sequence here starts with one.
    pc.in(0x3DA);
    pc.out(0x3C0, 0x01);  // index 1, display off
    EXPECT_FALSE(pc.view().display_on());
    pc.out(0x3C0, 0x2A);  // data
    EXPECT_EQ(pc.view().attribute(1), 0x2A);
    pc.out(0x3C0, 0x22);  // the flip-flop is back at the index: index 2 with bit 5
    EXPECT_TRUE(pc.view().display_on());
    // Reading 3C0h gives back the index with its bit 5, not the contents of the register.
    EXPECT_EQ(pc.in(0x3C0), 0x22);
    pc.in(0x3DA);  // a status read resets it to the index state
    pc.out(0x3C0, 0x03);
    pc.out(0x3C0, 0x15);
    EXPECT_EQ(pc.view().attribute(3), 0x15);
    // Still its default 02h. Without the status read above, the 03h would have been taken as data
    // for register 2, and 15h as an index.
    EXPECT_EQ(pc.view().attribute(2), 0x02);
    EXPECT_EQ(pc.in(0x3C1), 0x15);  // reading the data port keeps the index
    // The index 03h was written with bit 5 clear, which turns the display off until an index with
    // bit 5 set follows. The 20h below is that closing write.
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
    // The write did arrive; it has to be checked through the view, because the port can't give it
    // back.
    EXPECT_EQ(pc.view().attribute(5), 0x11);
    pc.in(0x3DA);
    pc.out(0x3C0, 0x05);
    // Index 5 is selected again first, so the FFh comes from the register being unreadable and not
    // from another index.
    EXPECT_EQ(pc.in(0x3C1), 0xFF);
    EXPECT_EQ(pc.in(0x3CC), 0xFF);  // misc output is write-only too
    // Asked directly because in() would return FFh both for a DAC holding that value and for no
    // DAC at all.
    uint8_t v = 0;
    EXPECT_FALSE(pc.card->read_port(0x3C9, v));  // no DAC
}

TEST(VideoDac, IndexesAutoIncrementAndValuesAreSixBits) {
    Pc pc(Adapter::vga);
    pc.out(0x3C8, 0x10);
    // Three writes, red, green and blue, fill one entry and step to the next, so six fill 10h and
    // 11h. C3h keeps its low six bits: C3h & 3Fh = 3.
    for (uint8_t v : {0x01, 0x02, 0xC3, 0x04, 0x05, 0x06}) pc.out(0x3C9, v);
    EXPECT_EQ(pc.view().dac(0x10), (Rgb{1, 2, 3}));
    EXPECT_EQ(pc.view().dac(0x11), (Rgb{4, 5, 6}));
    // After two complete entries the write index has moved from 10h to 12h.
    EXPECT_EQ(pc.in(0x3C8), 0x12);
    // Reading has its own index port, 3C7h; three reads use up entry 11h and the fourth gives the
    // red of 12h.
    pc.out(0x3C7, 0x11);
    EXPECT_EQ(pc.in(0x3C9), 4);
    EXPECT_EQ(pc.in(0x3C9), 5);
    EXPECT_EQ(pc.in(0x3C9), 6);
    EXPECT_EQ(pc.in(0x3C9), pc.view().dac(0x12).r);  // on to the next entry
    // The BIOS block calls see the same entries.
    for (uint16_t i = 0; i < 6; ++i) pc.memory->at(0x5000 + i) = uint8_t(0x40 | i);
    // BX = FEh is the first entry, CX = 2 the count and ES:DX = 0500:0000 the table, linear 5000h.
    // The source bytes 40h to 45h lose bit 6, so FEh becomes 0, 1, 2 and FFh 3, 4, 5. The range
    // ends exactly at the last entry.
    pc.bios(0x1012, 0x00FE, 2, 0x0000, 0x0500);
    EXPECT_EQ(pc.view().dac(0xFF), (Rgb{3, 4, 5}));
    // The single-entry read answers in DH, CH and CL for red, green and blue, here the 0, 1, 2 the
    // block call stored in FEh.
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
    // Bits 7 and 6 of misc output are the sync polarities, by which a monitor knows the line
    // count: 40h for 400 lines, 80h for 350, C0h for 480. The 200-line choice of 1200h gives 40h
    // too, since the VGA scans each of those lines twice.
    const Row rows[] = {{0, 0x03, 0x40}, {0x1201, 0x03, 0x80}, {0x1200, 0x03, 0x40},
                        {0, 0x12, 0xC0}, {0, 0x10, 0x80}, {0, 0x13, 0x40}, {0x1201, 0x07, 0x80}};
    for (const Row& row : rows) {
        Pc pc(Adapter::vga);
        if (row.lines_call) {
            // AL comes back as 12h when the BIOS knows the call. The choice takes effect at the
            // next mode set, so the call must come before it.
            EXPECT_EQ(pc.bios(row.lines_call, 0x30).al, 0x12);
        }
        pc.bios(row.mode);
        EXPECT_EQ(pc.in(0x3CC) & 0xC0, row.misc_bits) << hex(row.lines_call) << " mode " << hex(row.mode);
    }
}

// The 64 DAC entries a VGA's mode set loads. The 200-line graphics modes
// get the CGA's 16 colours, red, green and blue in bits 2-0 and intensity in
// bit 4 (bits 3 and 5 make no difference), brown at 6; the 350- and 400-line
// modes get the 64 colours of the 6-bit values, each primary two thirds and
// each secondary (bits 5-3) one third.
TEST(VideoDac, ModeSetLoadsTheTableOfItsScanLines) {
    constexpr Rgb CGA_COLOURS[16] = {{0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},
                                     {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
                                     {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
                                     {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
    // Folds 64 entries onto 16: 14h has 4 in its low bits and bit 4 set, so it gives 4 + 8 = 12,
    // light red; 08h has only the ignored bit 3 and gives black.
    auto cga_table = [&](uint8_t i) { return CGA_COLOURS[(i & 0x07) | (i & 0x10 ? 8 : 0)]; };
    // Each channel adds 42 for its primary bit and 21 for its secondary one. 14h has bits 4 and 2
    // set: red 42, green 21, blue 0, which is brown.
    auto six_bit_table = [](uint8_t i) {
        auto level = [i](int primary, int secondary) {
            return uint8_t((i >> primary & 1) * 42 + (i >> secondary & 1) * 21);
        };
        return Rgb{level(2, 5), level(1, 4), level(0, 3)};
    };
    // Five 200-line graphics modes, then two text modes and two graphics modes with more lines.
    // The text modes belong to the second table because a VGA shows them with 400 lines by
    // default.
    for (uint8_t mode : {0x04, 0x05, 0x06, 0x0D, 0x0E, 0x00, 0x03, 0x10, 0x12}) {
        SCOPED_TRACE("mode " + hex(mode));
        Pc pc(Adapter::vga);
        pc.bios(mode);
        bool cga = mode == 0x04 || mode == 0x05 || mode == 0x06 || mode == 0x0D || mode == 0x0E;
        for (unsigned i = 0; i < 64; ++i)
            ASSERT_EQ(pc.view().dac(uint8_t(i)), cga ? cga_table(uint8_t(i)) : six_bit_table(uint8_t(i)))
                << "entry " << hex(i);
    }
    // What the pictures show: mode 6's foreground white, mode 4's palette 0
    // green, red and brown, its colour select 31h light cyan, light magenta
    // and white on blue.
    Pc pc(Adapter::vga);
    pc.bios(0x06);
    // A pixel value takes two steps to become a colour: through the palette register of that
    // number, then through the DAC entry the register names. Checking both together tests what is
    // seen, whichever values the registers hold.
    EXPECT_EQ(pc.view().dac(pc.view().attribute(1)), (Rgb{63, 63, 63}));
    pc.bios(0x04);
    // BH = 0 sets the background and intensity, BH = 1 chooses the palette. Both are called so
    // that the result doesn't depend on what the mode set left.
    pc.bios(0x0B00, 0x0000);
    pc.bios(0x0B00, 0x0100);
    std::vector<Rgb> shown;
    for (uint8_t v = 0; v < 4; ++v) shown.push_back(pc.view().dac(pc.view().attribute(v)));
    EXPECT_EQ(shown, (std::vector<Rgb>{{0, 0, 0}, {0, 42, 0}, {42, 0, 0}, {42, 21, 0}}));
    // 11h is background 1, blue, with intensity in bit 4; palette 1 then adds bit 5, which makes
    // the 31h: 11h + 20h.
    pc.bios(0x0B00, 0x0011);
    pc.bios(0x0B00, 0x0101);
    shown.clear();
    for (uint8_t v = 0; v < 4; ++v) shown.push_back(pc.view().dac(pc.view().attribute(v)));
    EXPECT_EQ(shown, (std::vector<Rgb>{{0, 0, 42}, {21, 63, 63}, {63, 21, 63}, {63, 63, 63}}));
}

// ---- Status ports follow the clock -------------------------------------------

TEST(VideoStatus, BitsToggleWithTheClock) {
    struct Row {
        CardConfig config;
        uint16_t port;
        // The status bits that must change at least once in the time watched; a bit outside the
        // mask must hold still throughout.
        uint8_t toggling;
    };
    auto cfg = [](Adapter a, bool frozen = false) {
        CardConfig c;
        c.adapter = a, c.hercules_sync_frozen = frozen;
        return c;
    };
    // Bits 0 and 3 move on every card here. The Hercules adds bit 7, its vertical sync, by which
    // programs tell it from an MDA; with the sync frozen it looks like an MDA.
    const Row rows[] = {
        {cfg(Adapter::vga), 0x3DA, 0x09},      {cfg(Adapter::ega), 0x3DA, 0x09},
        {cfg(Adapter::cga), 0x3DA, 0x09},      {cfg(Adapter::mda), 0x3BA, 0x09},
        {cfg(Adapter::hercules), 0x3BA, 0x89}, {cfg(Adapter::hercules, true), 0x3BA, 0x09},
    };
    for (const Row& row : rows) {
        Pc pc(row.config);
        uint8_t first = pc.in(row.port), changed = 0;
        unsigned polls = 0;
        // Time jumps from one announced change to the next, so no short pulse falls between two
        // samples. The loop ends only because next_status_change() returns a time later than the
        // one given.
        while (pc.clock.now() < 100'000'000) {  // 100 ms, change to change
            // XOR marks the bits that differ from the first reading and OR collects them, so a bit
            // counts even if it later goes back.
            changed |= uint8_t(pc.in(row.port) ^ first);
            pc.clock.advance_to(pc.view().next_status_change(pc.clock.now()));
            ++polls;
        }
        EXPECT_EQ(changed, row.toggling) << pc.card->name();
        EXPECT_EQ(pc.in(row.port == 0x3DA ? 0x3BA : 0x3DA), 0xFF) << pc.card->name();  // the other one is not decoded
        // Guards against change times that creep: 20000 polls in 100 ms would be one every 5
        // microseconds on average.
        EXPECT_LT(polls, 20000u) << pc.card->name();
    }
}

// The beam state the cards keep between changes is the one the timing gives
// at every moment, forwards, across frames and back again, and at each
// change itself, as a wait reads it.
TEST(VideoStatus, KeptBeamStateFollowsTheTiming) {
    for (const FrameTiming* t : {&VGA_TIMING, &EGA_TIMING, &CGA_TIMING, &MDA_TIMING}) {
        // One Beam for a whole timing, since it is the state kept from one query to the next that
        // is under test; a new one for the next timing, whose frames differ.
        Beam beam;
        std::vector<uint64_t> times;
        // The order of this list matters, not just its contents: small steps forwards come first,
        // then the jumps that make the kept state useless.
        for (uint64_t at = 0; at < 3 * t->frame_ns; at += 997) times.push_back(at);
        times.push_back(t->frame_ns + 5);  // back into an earlier frame
        times.push_back(100 * t->frame_ns + t->retrace_ns);  // far ahead
        // Starts again at 1 ns after the jump to frame 100, so it is also a long step back; from
        // there it lands exactly on each change through 103 frames.
        for (uint64_t at = 1; at < 103 * t->frame_ns; at = next_beam_change(*t, at))
            times.push_back(at);
        for (uint64_t at : times) {
            // beam_at() works the state out from the time alone and so serves as the reference;
            // beam.at() may reuse what the query before left behind.
            BeamState want = beam_at(*t, at), got = beam.at(*t, at);
            ASSERT_EQ(got.retrace, want.retrace) << at;
            ASSERT_EQ(got.blank, want.blank) << at;
            ASSERT_EQ(beam.next_change(*t, at), next_beam_change(*t, at)) << at;
        }
    }
}

TEST(VideoStatus, VgaRetraceIsATwentiethOfA70HzFrame) {
    Pc pc(Adapter::vga);
    uint64_t retrace_ns = 0, starts = 0;
    bool was = false;
    // One second in 10 microsecond steps, 100,000 samples. Each sample with bit 3 set counts as a
    // full step of retrace.
    for (uint64_t t = 0; t < 1'000'000'000; t += 10'000) {
        pc.clock.advance_to(t);
        bool on = pc.in(0x3DA) & 0x08;
        if (on) retrace_ns += 10'000;
        // Counts rising edges, so a retrace seen in many samples in a row is one start, and the
        // starts in a second are the frame rate.
        if (on && !was) ++starts;
        was = on;
    }
    EXPECT_EQ(starts, 70u);
    // 50 ms shared by 70 retraces is about 0.7 ms each. The tolerance of a tenth leaves room for
    // the sampling step.
    EXPECT_NEAR(double(retrace_ns) / 1e9, 0.05, 0.005);
}

// ---- Fonts and rows -------------------------------------------------------------

// Sequencer then graphics-controller pairs, as the viewer writes them.
constexpr uint8_t FONT_PLANE_ACCESS[5][2] = {{2, 0x04}, {4, 0x07}, {5, 0x00}, {6, 0x04}, {4, 0x02}};
// Puts text access back: writes to planes 0 and 1, odd/even addressing on, reads from plane 0, and
// 0Eh for the window at B8000h. The font table above has 04h there, for 64 KB at A0000h.
constexpr uint8_t COLOUR_TEXT_ACCESS[5][2] = {{2, 0x03}, {4, 0x03}, {5, 0x10}, {6, 0x0E}, {4, 0x00}};
// Differs from the colour table in one value: 0Ah puts the window at B0000h, where mode 7 has its
// text.
constexpr uint8_t MONO_TEXT_ACCESS[5][2] = {{2, 0x03}, {4, 0x03}, {5, 0x10}, {6, 0x0A}, {4, 0x00}};

// Taking the table by reference to an array of five pairs makes the compiler reject one of another
// length, so the loop bound can't drift from the data.
void set_plane_registers(Pc& pc, const uint8_t (&table)[5][2]) {
    // The first two pairs go to the sequencer and the other three to the graphics controller, so a
    // table must keep that order.
    for (int i = 0; i < 5; ++i) pc.out_index(i < 2 ? 0x3C4 : 0x3CE, table[i][0], table[i][1]);
}

uint8_t user_glyph(unsigned ch, unsigned line) { return uint8_t(ch ^ (line * 37 + 1)); }

// A 256-character font of `height` lines at 0600:0000.
void put_user_font(Pc& pc, uint8_t height) {
    // Glyphs are packed, `height` bytes apart, as the BIOS call expects them; in the font plane
    // they lie 32 bytes apart. A height of 0 writes nothing.
    for (unsigned ch = 0; ch < 256; ++ch)
        for (unsigned line = 0; line < height; ++line) pc.memory->at(0x6000 + ch * height + line) = user_glyph(ch, line);
}

TEST(VideoFonts, RowsFollowScanLinesAndFontHeight) {
    struct Row {
        Adapter adapter;
        uint16_t lines_call;  // 12h BL = 30h before the mode set, 0 = none
        bool mode_set;        // mode 3 set after the scan-line call
        uint16_t font_call;
        uint8_t user_height;  // BH for 1110h
        uint8_t rows, height;
    };
    // Rows are scan lines divided by height, rounded down: 400 / 8 = 50, 350 / 8 = 43, 400 / 14 =
    // 28, 400 / 10 = 40. Without a mode set after it, 1201h changes nothing yet, so the third row
    // still gets 50. 1102h loads its font without recomputing, so 25 rows of 16 lines stay.
    const Row rows[] = {
        {Adapter::vga, 0, true, 0x1112, 0, 50, 8},     {Adapter::vga, 0x1201, true, 0x1112, 0, 43, 8},
        {Adapter::vga, 0x1201, false, 0x1112, 0, 50, 8}, {Adapter::vga, 0, true, 0x1111, 0, 28, 14},
        {Adapter::vga, 0, true, 0x1114, 0, 25, 16},    {Adapter::vga, 0, true, 0x1110, 8, 50, 8},
        {Adapter::vga, 0x1201, true, 0x1110, 14, 25, 14}, {Adapter::vga, 0, true, 0x1110, 10, 40, 10},
        {Adapter::vga, 0, true, 0x1102, 0, 25, 16},    {Adapter::vga, 0x1200, true, 0, 0, 25, 8},
        {Adapter::ega, 0, true, 0x1112, 0, 43, 8},     {Adapter::ega, 0, true, 0x1111, 0, 25, 14},
        {Adapter::ega, 0, true, 0x1110, 8, 43, 8},     {Adapter::ega, 0x1202, true, 0, 0, 25, 14},
    };
    for (const Row& row : rows) {
        Pc pc(row.adapter);
        std::string what = pc.card->name() + " " + hex(row.lines_call) + " " + hex(row.font_call) + " h" +
                           std::to_string(row.user_height);
        if (row.lines_call) pc.bios(row.lines_call, 0x30);
        if (row.mode_set) pc.bios(0x0003);
        put_user_font(pc, row.user_height);
        // For 1110h, BH is the height and BL = 0 the block, CX the number of characters, DX the
        // first one and ES:BP = 0600:0000 the font, linear 6000h.
        pc.bios(row.font_call, uint16_t(row.user_height << 8), 256, 0, 0x0600, 0);
        EXPECT_EQ(pc.bda(0x84) + 1, row.rows) << what;
        EXPECT_EQ(pc.memory->bda16(0x85), row.height) << what;
        // The low five bits of CRTC register 9 hold the last scan line of a character, hence the
        // height less one; the upper bits have other uses and are masked off.
        EXPECT_EQ(pc.view().crtc(0x09) & 0x1F, row.height - 1) << what;
        EXPECT_EQ(pc.view().text_snapshot().rows, row.rows) << what;
        // 1130h reports rows less one in DL and the height in CX. With the BIOS data, the CRTC and
        // the snapshot, that makes four views of one setting that have to agree.
        Regs info = pc.bios(0x1130);
        EXPECT_EQ(info.dl + 1, row.rows) << what;
        EXPECT_EQ(info.cx, row.height) << what;
    }
}

TEST(VideoFonts, ModeSetLoadsTheRomFontOfItsHeight) {
    struct Row {
        Adapter adapter;
        uint16_t lines_call;
        uint8_t height;
    };
    const Row rows[] = {{Adapter::vga, 0, 16}, {Adapter::vga, 0x1201, 14}, {Adapter::vga, 0x1200, 8}, {Adapter::ega, 0, 14}};
    std::set<std::vector<uint8_t>> glyphs_of_A;
    for (const Row& row : rows) {
        Pc pc(row.adapter);
        pc.bios(row.lines_call, 0x30);
        pc.bios(0x0003);
        // All 32 lines of the glyph's slot are read: those past the font's height must be zero, or
        // remains of a taller font would show up when the height is raised.
        for (unsigned line = 0; line < 32; ++line)
            ASSERT_EQ(pc.view().font_byte(0, 'A', int(line)), line < row.height ? rom_glyph(row.height, 'A', uint8_t(line)) : 0)
                << pc.card->name() << " h" << int(row.height) << " line " << line;
        std::vector<uint8_t> a;
        for (uint8_t line = 0; line < row.height; ++line) a.push_back(rom_glyph(row.height, 'A', line));
        glyphs_of_A.insert(a);
        // 1130h points at the ROM copies of the same tables.
        for (auto [bh, height] : {std::pair{2, 14}, {3, 8}, {6, 16}}) {
            // BH picks the table (2 for 14 lines, 3 for 8, 6 for 16) and ES:BP returns its
            // address. The tables are packed, so A in the 14-line one starts 65 * 14 = 910 bytes
            // in.
            Regs r = pc.bios(0x1130, uint16_t(bh << 8), 0, 0);
            for (unsigned line = 0; line < unsigned(height); ++line)
                ASSERT_EQ(pc.memory->at(linear(r.es, uint16_t(r.bp + 'A' * height + line))),
                          rom_glyph(uint8_t(height), 'A', uint8_t(line)))
                    << "1130h BH=" << bh << " line " << line;
        }
    }
    // Four rows but three shapes, since the VGA at 350 lines and the EGA load the same 14-line
    // font. Fewer would mean that two heights share a table.
    EXPECT_EQ(glyphs_of_A.size(), 3u);  // 16, 14 and 8 lines
    // The 437 characters the 8x14 and 8x8 sets take from another font are
    // there: cent, yen, right guillemet are not blank and differ.
    for (uint8_t height : {uint8_t(8), uint8_t(14)}) {
        std::set<std::vector<uint8_t>> shapes;
        // A glyph missing from a table would come out blank, and a common filler would make two of
        // them equal; the two checks below catch one case each.
        for (uint8_t ch : {0x9B, 0x9D, 0xAF}) {
            std::vector<uint8_t> g;
            for (uint8_t line = 0; line < height; ++line) g.push_back(rom_glyph(height, ch, line));
            EXPECT_NE(g, std::vector<uint8_t>(height, 0)) << int(height) << " " << hex(ch);
            shapes.insert(g);
        }
        EXPECT_EQ(shapes.size(), 3u) << int(height);
    }
}

TEST(VideoFonts, FontPlaneReadableThroughPlaneAccessAndTextComesBack) {
    struct Row {
        Adapter adapter;
        uint8_t mode;
        uint16_t text_segment;
        // A reference rather than a pointer keeps the array's length in the type, as
        // set_plane_registers() demands.
        const uint8_t (&text_access)[5][2];
    };
    const Row rows[] = {{Adapter::vga, 0x03, 0xB800, COLOUR_TEXT_ACCESS}, {Adapter::vga, 0x07, 0xB000, MONO_TEXT_ACCESS},
                        {Adapter::ega, 0x03, 0xB800, COLOUR_TEXT_ACCESS}};
    for (const Row& row : rows) {
        Pc pc(row.adapter);
        pc.bios(row.mode);
        std::string what = pc.card->name() + " mode " + hex(row.mode);
        put_user_font(pc, 14);
        // Block 1 starts at 4000h in plane 2, which is where the reads below look. Block 0 is left
        // with the font of the mode set, so both can be checked.
        pc.bios(0x1110, 0x0E01, 256, 0, 0x0600, 0);  // block 1, 14 lines
        // Written before the registers change, to show further down that text outlives the font
        // access.
        pc.poke(row.text_segment, 0, 'Q');
        set_plane_registers(pc, FONT_PLANE_ACCESS);
        // The window has moved to A000h, so the text segment is no longer the card's, and a poke
        // there would reach ordinary memory.
        EXPECT_FALSE(pc.card->maps(linear(row.text_segment, 0))) << what;
        for (unsigned ch : {0u, 'A' + 0u, 255u})
            for (unsigned line = 0; line < 14; ++line)
                ASSERT_EQ(pc.peek(0xA000, uint16_t(0x4000 + 32 * ch + line)), user_glyph(ch, line)) << what;
        for (unsigned line = 0; line < 16; ++line)  // block 0: the ROM font of the mode
            ASSERT_EQ(pc.peek(0xA000, uint16_t(32 * 'A' + line)), pc.view().font_byte(0, 'A', int(line))) << what;
        // The loop above compares two views of the card, which could be wrong together; this ties
        // the byte to the ROM table itself.
        EXPECT_EQ(pc.peek(0xA000, 32 * 'A' + 5), rom_glyph(row.adapter == Adapter::ega ? 14 : 16, 'A', 5)) << what;
        pc.poke(0xA000, 0x7FFF, 0x5A);
        EXPECT_EQ(pc.view().plane(2, 0x7FFF), 0x5A) << what;
        // The map mask 04h let the write into plane 2 alone. Plane 0 at the same offset still has
        // the space from the mode set.
        EXPECT_EQ(pc.view().plane(0, 0x7FFF), 0x20) << what;
        set_plane_registers(pc, row.text_access);
        // The Q sat in plane 0 all along; restoring the registers is enough to see it again, with
        // no redraw.
        EXPECT_EQ(pc.peek(row.text_segment, 0), 'Q') << what;
        pc.poke(row.text_segment, 2, 'R');
        pc.poke(row.text_segment, 3, 0x4F);
        TextSnapshot s = pc.view().text_snapshot();
        EXPECT_EQ(s.row_text(0).substr(0, 2), "QR") << what;
        EXPECT_EQ(s.attrs[1], 0x4F) << what;
        EXPECT_EQ(pc.view().plane(2, 0), 0) << what;  // text writes leave the font alone
    }
}

TEST(VideoFonts, CharacterMapSelect) {
    Pc pc(Adapter::vga);
    pc.bios(0x1103, 0x0004);
    // BL of 1103h goes unchanged into sequencer register 3, which selects the font blocks for the
    // two character sets.
    EXPECT_EQ(pc.view().sequencer(3), 0x04);
    pc.out_index(0x3C4, 3, 0x3F);
    // Selects the index again before reading the data port, so the read doesn't lean on what
    // out_index() left.
    pc.out(0x3C4, 3);
    EXPECT_EQ(pc.in(0x3C5), 0x3F);
}

// ---- Which BIOS answers what -----------------------------------------------------

TEST(VideoBios, DisplayCombinationAndFontInfoPerCard) {
    struct Row {
        CardConfig config;
        uint8_t al_1a00, bl_1a00;
        uint8_t dl_1130;
        uint16_t cx_1130;
        uint8_t ega_info;
    };
    // The defaults describe an adapter on its own with a BIOS that knows 1A00h; the flags add an
    // EGA beside it, let that EGA's BIOS answer, or take the 1A00h call away.
    auto cfg = [](Adapter a, bool beside = false, bool answers = false, bool dcc = true) {
        CardConfig c;
        c.adapter = a, c.ega_beside = beside, c.ega_beside_answers = answers, c.display_combination = dcc;
        return c;
    };
    // A BIOS without a call leaves the registers as they came, so the zeros are the ones bios()
    // sent in. An EGA beside the card adds 08h to the 60h at 87h, and when it also answers, 1130h
    // gives its 25 rows of 14 lines.
    const Row rows[] = {
        {cfg(Adapter::vga), 0x1A, 0x08, 24, 16, 0x60},
        {cfg(Adapter::vga, false, false, false), 0x00, 0x00, 24, 16, 0x60},
        {cfg(Adapter::ega), 0x00, 0x00, 24, 14, 0x60},
        {cfg(Adapter::cga), 0x00, 0x00, 0, 0, 0x60},
        {cfg(Adapter::mda), 0x00, 0x00, 0, 0, 0x60},
        {cfg(Adapter::hercules), 0x00, 0x00, 0, 0, 0x60},
        {cfg(Adapter::cga, true), 0x00, 0x00, 0, 0, 0x68},
        {cfg(Adapter::mda, true, true), 0x00, 0x00, 24, 14, 0x68},
    };
    for (const Row& row : rows) {
        Pc pc(row.config);
        Regs dcc = pc.bios(0x1A00);
        EXPECT_EQ(dcc.al, row.al_1a00) << pc.card->name();
        EXPECT_EQ(dcc.bl, row.bl_1a00) << pc.card->name();
        Regs info = pc.bios(0x1130);
        EXPECT_EQ(info.dl, row.dl_1130) << pc.card->name();
        EXPECT_EQ(info.cx, row.cx_1130) << pc.card->name();
        EXPECT_EQ(pc.bda(0x87), row.ega_info) << pc.card->name();
        // Palette and DAC calls on cards without them change nothing visible.
        Regs r = pc.bios(0x1007, 0x0007);
        // 1007h reads palette register BL into BH. The VGA returns the 07h of register 7; the
        // others, the EGA among them, leave BH at the 0 it had.
        EXPECT_EQ(r.bh, row.config.adapter == Adapter::vga ? 0x07 : 0x00) << pc.card->name();
    }
}

TEST(VideoBios, DefaultPaletteLoadingOffKeepsPaletteAndDac) {
    Pc pc(Adapter::vga);
    pc.bios(0x1000, 0x2A01);            // palette register 1 := 2Ah
    // Red is in DH, green in CH and blue in CL. Three different values would show any two of them
    // swapped.
    pc.bios(0x1010, 0x0005, 0x0203, 0x0100);  // DAC 5 := 1, 2, 3
    EXPECT_EQ(pc.bios(0x1201, 0x31).al, 0x12);
    // The setting lives in bit 3 of 0040:0089h, which is how it outlasts the mode set that
    // follows.
    EXPECT_EQ(pc.bda(0x89) & 0x08, 0x08);
    pc.bios(0x0003);
    EXPECT_EQ(pc.view().attribute(1), 0x2A);
    EXPECT_EQ(pc.view().dac(5), (Rgb{1, 2, 3}));
    EXPECT_EQ(pc.view().attribute(0x10), 0x0C);  // mode registers are still programmed
    pc.bios(0x1200, 0x31);
    // Loading is on again, but the custom colours go only at this next mode set. DAC entry 5 has
    // bits 2 and 0, red and blue, so it returns to 42, 0, 42.
    pc.bios(0x0003);
    EXPECT_EQ(pc.view().attribute(1), 0x01);
    EXPECT_EQ(pc.view().dac(5), (Rgb{42, 0, 42}));
    EXPECT_EQ(pc.bda(0x89) & 0x08, 0x00);
}

TEST(VideoBios, PaletteCallsEndWithTheDisplayOn) {
    for (Adapter a : {Adapter::vga, Adapter::ega}) {
        Pc pc(a);
        // Sixteen palette values and then the border colour, each 10h more than its position, so a
        // shift by one register would be seen.
        for (int i = 0; i < 17; ++i) pc.memory->at(0x7000 + i) = uint8_t(i + 0x10);
        pc.in(0x3DA);
        // An index with bit 5 clear blanks the screen. The palette call has to set the bit again
        // itself, as the caller does nothing more.
        pc.out(0x3C0, 0x00);  // display off
        pc.bios(0x1002, 0, 0, 0x0000, 0x0700);
        EXPECT_TRUE(pc.view().display_on()) << pc.card->name();
        EXPECT_EQ(pc.view().attribute(0x0F), 0x1F) << pc.card->name();
        // The seventeenth byte, 10h + 10h, goes to register 11h, the border. Register 10h, the
        // mode control, is passed over.
        EXPECT_EQ(pc.view().attribute(0x11), 0x20) << pc.card->name();
    }
}

TEST(VideoBios, ColourSelectCallsPerCard) {
    struct Row {
        Adapter adapter;
        uint8_t mode;
        uint8_t select_after;  // 0040:0066h after BH 0 BL 15h, then BH 1 BL 0
    };
    const Row rows[] = {{Adapter::cga, 0x04, 0x15}, {Adapter::cga, 0x03, 0x15}, {Adapter::vga, 0x04, 0x15}, {Adapter::ega, 0x03, 0x15}};
    for (const Row& row : rows) {
        Pc pc(row.adapter);
        pc.bios(row.mode);
        pc.bios(0x0B00, 0x0015);
        // BL replaces bits 4-0 and bit 5 stays: the 30h from the mode set becomes 20h + 15h = 35h.
        EXPECT_EQ(pc.bda(0x66), 0x35) << pc.card->name();
        // BH = 1 with BL = 0 clears bit 5, the palette choice, and keeps the rest: 35h becomes
        // 15h.
        pc.bios(0x0B00, 0x0100);
        EXPECT_EQ(pc.bda(0x66), row.select_after) << pc.card->name();
        // The CGA has a real colour select register that must match the BIOS byte. The EGA and VGA
        // have none, so there the effect is looked for in the attribute controller.
        if (row.adapter == Adapter::cga) {
            EXPECT_EQ(pc.view().colour_select(), row.select_after);
        } else {
            EXPECT_EQ(pc.view().attribute(0x11), 0x05) << pc.card->name();  // magenta border
        }
        // The one VGA row is mode 4, where the palette is rebuilt as 02h for green plus 10h for
        // intensity.
        if (row.adapter == Adapter::vga) {
            EXPECT_EQ(pc.view().attribute(1), 0x12);  // palette 0 with intensity: green
        }
    }
}

// The two kinds of VGA BIOS for AH = 0Bh. In text the DOSBox-like one sets
// the border alone; the one that acts in every mode writes the colour into
// palette register 0 too, BL bit 4 into bit 4 of registers 1-3 (BH = 0) and
// BL bit 0 into their bit 0 (BH = 1). In mode 4 both give the CGA's palette.
TEST(VideoBios, ColourSelectOnEitherKindOfVgaBios) {
    struct Row {
        const char* name;
        bool every_mode;
        uint8_t mode;
        // Text on the every-mode BIOS, step by step: BL 15h puts 05h in register 0 and the border
        // and sets bit 4 in registers 1-3, giving 11h, 12h, 13h; BH 1 with BL 0 then clears their
        // bit 0, giving 10h, 12h, 12h.
        std::vector<uint8_t> after;  // palette registers 0-3 and the overscan after BL 15h, then BH 1 BL 0
    } rows[] = {
        {"DOSBox-like, text", false, 0x03, {0x00, 0x01, 0x02, 0x03, 0x05}},
        {"every mode, text", true, 0x03, {0x05, 0x10, 0x12, 0x12, 0x05}},
        {"DOSBox-like, mode 4", false, 0x04, {0x05, 0x12, 0x14, 0x16, 0x05}},
        {"every mode, mode 4", true, 0x04, {0x05, 0x12, 0x14, 0x16, 0x05}},
    };
    for (const Row& row : rows) {
        CardConfig config = Pc::of(Adapter::vga);
        config.colour_select_every_mode = row.every_mode;
        Pc pc(config);
        pc.bios(row.mode);
        pc.bios(0x0B00, 0x0015);
        pc.bios(0x0B00, 0x0100);
        std::vector<uint8_t> after;
        // Register 11h, the border, comes last, in the order of the expected lists.
        for (uint8_t i : {0, 1, 2, 3, 0x11}) after.push_back(pc.view().attribute(i));
        EXPECT_EQ(after, row.after) << row.name;
        // The BIOS data comes out the same for both kinds, so a program can't tell from 66h
        // whether the palette has changed.
        EXPECT_EQ(pc.bda(0x66), 0x15) << row.name;
    }
}

TEST(VideoBios, CursorAndScroll) {
    Pc pc(Adapter::vga);
    pc.bios(0x0100, 0, 0x0E0F);
    EXPECT_EQ(pc.bios(0x0300).cx, 0x0E0F);
    pc.bios(0x0200, 0, 0, 0x0105);  // row 1, column 5
    EXPECT_EQ(pc.bios(0x0300).dx, 0x0105);
    // CRTC register 0Fh is the low byte of the cursor address, counted in cells: 1 * 80 + 5 = 85.
    EXPECT_EQ(pc.view().crtc(0x0F), 85);
    pc.poke(0xB800, 160, 'x');
    // AL = 1 line, BH = the attribute for the line that opens, CX = the top left corner and DX =
    // the bottom right: 18h is row 24, 4Fh column 79. The x in row 1 moves to row 0.
    pc.bios(0x0601, 0x1E00, 0x0000, 0x184F);  // up one line
    TextSnapshot s = pc.view().text_snapshot();
    EXPECT_EQ(s.chars[0], 'x');
    // Cell 24 * 80 starts the bottom row, the one the scroll opened and filled with attribute 1Eh.
    EXPECT_EQ(s.attrs[24 * 80], 0x1E);
    // A count of 0 is not a scroll by nothing: it blanks the whole window, which is the usual way
    // to clear the screen.
    pc.bios(0x0600, 0x0700, 0x0000, 0x184F);
    EXPECT_EQ(pc.view().text_snapshot().chars[0], ' ');
    Regs mode = pc.bios(0x0F00);
    EXPECT_EQ(mode.al, 3);
    EXPECT_EQ(mode.ah, 80);
}

// ---- VESA ----------------------------------------------------------------------

CardConfig vesa_card(std::vector<VesaModeEntry> modes) {
    // Everything but the VESA fields keeps its default, so a default CardConfig differs from this
    // card in its VESA BIOS alone.
    CardConfig c;
    c.vesa = true;
    c.vesa_modes = std::move(modes);
    return c;
}

TEST(VideoVesa, ControllerBlockAndModeList) {
    // 10Ah is listed but marked unsupported, to show that the mode list and the mode information
    // are separate answers.
    Pc pc(vesa_card({{0x101}, {0x109}, {0x10A, false}}));
    // The block goes to ES:DI. The offset of 10h makes a BIOS that heeds only the segment write in
    // the wrong place.
    Regs r = pc.bios(0x4F00, 0, 0, 0, 0x0800, 0x0010);
    // AL = 4Fh means the function exists, AH = 0 that it succeeded.
    ASSERT_EQ(r.ax, 0x004F);
    uint32_t block = linear(0x0800, 0x0010);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&pc.memory->at(block)), 4), "VESA");
    EXPECT_EQ(pc.memory->word(block + 4), 0x0200);
    // The list is reached through a far pointer in the block, offset at 0Eh and segment at 10h, so
    // the word order in linear() is the reverse of that in memory.
    uint32_t list = linear(pc.memory->word(block + 0x10), pc.memory->word(block + 0x0E));
    std::vector<uint16_t> modes;
    // FFFFh ends the list and is not itself a mode.
    for (uint16_t m; (m = pc.memory->word(list)) != 0xFFFF; list += 2) modes.push_back(m);
    EXPECT_EQ(modes, (std::vector<uint16_t>{0x101, 0x109, 0x10A}));

    struct Row {
        uint16_t mode;
        uint16_t ax;
        uint16_t supported;
    };
    for (Row row : {Row{0x109, 0x004F, 1}, Row{0x10A, 0x004F, 0}, Row{0x101, 0x004F, 1}, Row{0x10B, 0x014F, 0}}) {
        // Bit 0 is set beforehand, so the 0 expected for 10Ah can come only from the call writing
        // the block.
        pc.memory->set_word(0x9000, 0xFFFF);
        Regs info = pc.bios(0x4F01, 0, row.mode, 0, 0x0900, 0);
        EXPECT_EQ(info.ax, row.ax) << hex(row.mode);
        if (row.ax == 0x004F) {
            EXPECT_EQ(pc.memory->word(0x9000) & 1, row.supported) << hex(row.mode);
        }
    }
}

TEST(VideoVesa, SetModeAnswers) {
    struct Row {
        CardConfig config;
        uint16_t mode;
        uint16_t ax;
        uint8_t columns, rows;
    };
    // AX tells three refusals apart from success: 014Fh is a known function that failed, while
    // 4F02h is AX returned untouched because no VESA BIOS took the call. After a refusal the 80 by
    // 25 screen must still be there.
    const Row rows[] = {
        {vesa_card({{0x109}}), 0x109, 0x004F, 132, 25},
        {vesa_card({{0x10A}}), 0x10A, 0x004F, 132, 43},
        {vesa_card({{0x10B}}), 0x10B, 0x004F, 132, 50},
        {vesa_card({{0x10C}}), 0x10C, 0x004F, 132, 60},
        {vesa_card({{0x109}}), 0x10A, 0x014F, 80, 25},          // not listed
        {vesa_card({{0x109, false}}), 0x109, 0x014F, 80, 25},   // listed, not supported
        {vesa_card({{0x109, true, false}}), 0x109, 0x004F, 80, 25},  // a set that does nothing
        {vesa_card({{0x101}}), 0x101, 0x014F, 80, 25},          // graphics: not modelled
        {CardConfig{}, 0x109, 0x4F02, 80, 25},                 // no VESA BIOS
    };
    for (const Row& row : rows) {
        Pc pc(row.config);
        Regs r = pc.bios(0x4F02, row.mode);
        std::string what = pc.card->name() + " " + hex(row.mode);
        EXPECT_EQ(r.ax, row.ax) << what;
        // The screen is checked as well as AX, because a BIOS can answer 004Fh and leave the mode
        // alone, as one row here does.
        EXPECT_EQ(pc.bda(0x4A), row.columns) << what;
        EXPECT_EQ(pc.bda(0x84) + 1, row.rows) << what;
        EXPECT_EQ(pc.view().text_snapshot().columns, row.columns) << what;
        if (row.columns == 132) {
            // Asked only where a VESA mode was really set, since 4F03h is then expected to name
            // it.
            EXPECT_EQ(pc.bios(0x4F03).bx, row.mode) << what;
        }
    }
}

// ---- Memory windows -------------------------------------------------------------

TEST(VideoMemory, WindowsFollowTheMode) {
    struct Row {
        Adapter adapter;
        uint8_t mode;
        uint32_t in, out;  // one address decoded, one not
    };
    // Most addresses sit right at a window's edge: B8000h to BFFFFh for colour text, B0000h to
    // B7FFFh for monochrome, so a window one byte too long or too short fails.
    const Row rows[] = {
        {Adapter::vga, 0x03, 0xBFFFF, 0xB7FFF}, {Adapter::vga, 0x07, 0xB7FFF, 0xB8000},
        {Adapter::vga, 0x13, 0xAFFFF, 0xB8000}, {Adapter::vga, 0x04, 0xB8000, 0xA0000},
        {Adapter::ega, 0x10, 0xA0000, 0xB0000}, {Adapter::cga, 0x03, 0xBFFFF, 0xB7FFF},
        {Adapter::mda, 0x07, 0xB7FFF, 0xB8000}, {Adapter::hercules, 0x07, 0xB7FFF, 0xB8000},
    };
    for (const Row& row : rows) {
        Pc pc(row.adapter);
        pc.bios(row.mode);
        EXPECT_TRUE(pc.card->maps(row.in)) << pc.card->name() << " mode " << hex(row.mode);
        EXPECT_FALSE(pc.card->maps(row.out)) << pc.card->name() << " mode " << hex(row.mode);
    }
}

// A block moved into video memory lands in the planes as the same bytes
// written one at a time would: odd/even, chain-4 and planar set-ups, a map
// mask, a block across the 64 KB wrap of the 128 KB window, a bit mask.
TEST(VideoMemory, BlockWritesLandAsByteWrites) {
    struct Row {
        const char* name;
        uint8_t mode;
        std::vector<std::pair<uint16_t, uint8_t>> gc, seq;  // index, value
        uint32_t address, count;
    };
    // The first two blocks start at odd places, so a fast path must cope with unaligned edges, and
    // run to the last byte of their window: B8001h + 7FFFh = C0000h. For the wrap, 01h in register
    // 6 opens the 128 KB window, and the block runs from AFF00h to B00FFh.
    const Row rows[] = {
        {"text", 0x03, {}, {}, 0xB8001, 0x7FFF},
        {"chain-4", 0x13, {}, {}, 0xA0003, 0xFFFD},
        {"planar", 0x12, {}, {}, 0xA0001, 0x9600},
        {"planar, planes 0 and 2", 0x12, {}, {{2, 0x05}}, 0xA0000, 0x1000},
        {"text, plane 1 only", 0x03, {}, {{2, 0x02}}, 0xB8000, 0x0FA0},
        {"across the wrap", 0x12, {{6, 0x01}}, {}, 0xAFF00, 0x0200},
        {"bit mask", 0x12, {{8, 0x0F}}, {}, 0xA0010, 0x0100},
    };
    for (const Row& row : rows) {
        Pc block(Adapter::vga), bytes(Adapter::vga);
        std::vector<uint8_t> data(row.count);
        // The factor 7 makes the values within any 256 aligned bytes differ, and i >> 8 shifts the
        // pattern in the next 256, so a block landing 256 bytes off is noticed.
        for (uint32_t i = 0; i < row.count; ++i) data[i] = uint8_t(i * 7 + (i >> 8));
        // Both cards get the same set-up. The mode comes first, because a mode set would overwrite
        // the registers changed after it.
        for (Pc* pc : {&block, &bytes}) {
            pc->bios(row.mode);
            for (auto [i, v] : row.gc) pc->out_index(0x3CE, uint8_t(i), v);
            for (auto [i, v] : row.seq) pc->out_index(0x3C4, uint8_t(i), v);
        }
        block.card->write_block(row.address, data.data(), row.count);
        for (uint32_t i = 0; i < row.count; ++i) bytes.card->write_memory(row.address + i, data[i]);
        // The whole of all four planes is compared, not just the target, so a byte written outside
        // the block fails too.
        for (int p = 0; p < 4; ++p)
            for (uint32_t off = 0; off < 0x10000; ++off)
                ASSERT_EQ(block.view().plane(p, uint16_t(off)), bytes.view().plane(p, uint16_t(off)))
                    << row.name << ": plane " << p << " offset " << hex(off);
    }
}

// The 6845 cards too, a block that runs past the end of their RAM
// wrapping to its start.
TEST(VideoMemory, BlockWritesLandAsByteWritesOnTheCrtcCards) {
    // Each block of 300h bytes starts shortly before the end of the RAM. On the CGA with its 16
    // KB, 100h bytes fit below BC000h and 200h wrap; on the MDA with 4 KB, 80h fit below B1000h.
    const std::pair<Adapter, uint32_t> rows[] = {
        {Adapter::cga, 0xBBF00}, {Adapter::mda, 0xB0F80}, {Adapter::hercules, 0xBFF00}};
    for (auto [adapter, address] : rows) {
        Pc block(adapter), bytes(adapter);
        std::vector<uint8_t> data(0x300);
        for (uint32_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7 + 1);
        // Goes straight to the card without asking maps(), as the Hercules address lies in the
        // upper page, which isn't mapped after reset.
        block.card->write_block(address, data.data(), uint32_t(data.size()));
        for (uint32_t i = 0; i < data.size(); ++i) bytes.card->write_memory(address + i, data[i]);
        for (uint32_t off = 0; off < 0x10000; ++off)
            ASSERT_EQ(block.view().video_ram(off), bytes.view().video_ram(off))
                << block.card->name() << " offset " << hex(off);
    }
}

// A row of video memory read at once gives what its bytes read one by one
// give: across stretches of a plane written and not, across the end of a
// plane or of a 6845 card's RAM.
TEST(VideoMemory, RowReadsGiveTheBytesOneByOne) {
    struct Row {
        Adapter adapter;
        uint16_t mode, window;  // the mode set first, the segment written
    } rows[] = {{Adapter::vga, 0x12, 0xA000}, {Adapter::ega, 0x03, 0xB800}, {Adapter::cga, 0x03, 0xB800},
                {Adapter::mda, 0x07, 0xB000}, {Adapter::hercules, 0x07, 0xB000}};
    // The count is wider than the offset because 10000h, a whole plane, doesn't fit 16 bits. FFF0h
    // runs over the end of a 64 KB plane, 3FF0h over that of the CGA's 16 KB and 0FFEh over that
    // of the MDA's 4 KB.
    const std::pair<uint16_t, unsigned> spans[] = {
        {0x0000, 0x10000}, {0x03FF, 2}, {0x07F0, 0x830}, {0xFFF0, 0x40}, {0x3FF0, 0x20}, {0x0FFE, 4}};
    for (const Row& row : rows) {
        Pc pc(row.adapter);
        pc.bios(row.mode);
        // 96 bytes 2A7h apart, the last at FBF9h, leave long gaps between them. No value is 0, so
        // a written byte can't pass for cleared memory. Where the offset leaves the card's window,
        // poke() writes ordinary memory.
        for (uint16_t i = 0; i < 0x60; ++i) pc.poke(row.window, uint16_t(i * 0x2A7), uint8_t(i + 1));
        bool planar = row.adapter == Adapter::vga || row.adapter == Adapter::ega;
        for (auto [off, count] : spans) {
            std::vector<uint8_t> at_once(count), one_by_one(count);
            for (int p = 0; p < (planar ? 4 : 1); ++p) {
                if (planar) {
                    pc.view().plane_bytes(p, off, count, at_once.data());
                    // The cast wraps the offset at 64 KB, so the reference reads go on at the
                    // start of the plane, as plane_bytes() is expected to.
                    for (unsigned i = 0; i < count; ++i) one_by_one[i] = pc.view().plane(p, uint16_t(off + i));
                } else {
                    pc.view().video_ram_bytes(off, count, at_once.data());
                    // Passed without a cast: here the wrap at the end of the RAM is left to the
                    // card in both ways of reading.
                    for (unsigned i = 0; i < count; ++i) one_by_one[i] = pc.view().video_ram(off + i);
                }
                ASSERT_EQ(at_once, one_by_one) << pc.card->name() << " plane " << p << " from " << hex(off);
            }
        }
    }
}

// A card built after another starts as a fresh card does, whatever the one
// before wrote into its planes.
TEST(VideoMemory, EachCardStartsWithItsOwnPlanes) {
    {
        // The inner scope matters: this card must be gone before the next is built, so that any
        // plane storage handed on from one to the other would show.
        Pc used(Adapter::vga);
        used.bios(0x12);
        // One byte in every 256, addressed by segment with offset 0: A0100h becomes A010:0000. The
        // check below looks at the same spacing.
        for (uint32_t a = 0xA0000; a < 0xB0000; a += 0x100) used.poke(uint16_t(a >> 4), 0, 0xFF);
    }
    Pc fresh(Adapter::vga);  // mode 3: blanks, attribute 07h, the ROM font in block 0 of plane 2
    const uint8_t want[4] = {0x20, 0x07, 0x00, 0x00};
    // Plane 2 is checked from 2000h on, since the 256 glyphs of 32 bytes in font block 0 fill
    // everything below that.
    for (int p = 0; p < 4; ++p)
        for (uint32_t off = p == 2 ? 0x2000 : 0; off < 0x10000; off += 0x100)
            ASSERT_EQ(fresh.view().plane(p, uint16_t(off)), want[p]) << "plane " << p << " offset " << hex(off);
}

TEST(VideoMemory, CgaAndMdaMirrorTheirRam) {
    Pc cga(Adapter::cga);
    cga.poke(0xB800, 0x0000, 0x41);
    // The 16 KB of the CGA appear twice in its 32 KB window, so 4000h is the same byte as 0.
    EXPECT_EQ(cga.peek(0xB800, 0x4000), 0x41);
    Pc mda(Adapter::mda);
    mda.poke(0xB000, 0x0000, 0x42);
    // The MDA's 4 KB repeat every 1000h; 7000h is the last of the eight copies in the window.
    EXPECT_EQ(mda.peek(0xB000, 0x1000), 0x42);
    EXPECT_EQ(mda.peek(0xB000, 0x7000), 0x42);
}

TEST(VideoMemory, HerculesConfigSwitchAndGraphics) {
    Pc pc(Adapter::hercules);
    EXPECT_FALSE(pc.card->maps(0xB8000));
    pc.poke(0xB000, 0x1000, 0x43);  // 64 KB, not mirrored
    // Still the space from the mode set: on a card that mirrored every 4 KB, the write at 1000h
    // would have changed it.
    EXPECT_EQ(pc.peek(0xB000, 0x0000), 0x20);
    pc.out(0x3BF, 0x03);            // graphics allowed, page 1 mapped
    EXPECT_EQ(pc.view().hercules_config(), 0x03);
    EXPECT_TRUE(pc.card->maps(0xBFFFF));
    pc.poke(0xB800, 0x0000, 0x44);
    // B800:0000 and B000:8000 are the same linear address, so with page 1 mapped the card has to
    // give one byte for both.
    EXPECT_EQ(pc.peek(0xB000, 0x8000), 0x44);
    pc.out(0x3B8, 0x02);            // graphics, display off
    EXPECT_FALSE(pc.view().display_on());
    // Zero columns is how the snapshot says that there is no text to read in a graphics mode.
    EXPECT_EQ(pc.view().text_snapshot().columns, 0);
    // Each register gets a different value, 30h to 3Fh, and reading starts after the last write,
    // so registers that share storage would be found out.
    for (uint8_t i = 0; i < 16; ++i) pc.out_index(0x3B4, i, uint8_t(0x30 + i));
    for (uint8_t i = 0; i < 16; ++i) EXPECT_EQ(pc.view().crtc(i), 0x30 + i);
    // The 02h for graphics with bit 3, display enable, added.
    pc.out(0x3B8, 0x0A);
    EXPECT_TRUE(pc.view().display_on());
    pc.bios(0x0007);                // the BIOS puts text back; the switch stays
    // 29h is the text mode's value, so graphics is off again even though the configuration switch
    // still allows it.
    EXPECT_EQ(pc.view().mode_control(), 0x29);
    EXPECT_EQ(pc.view().hercules_config(), 0x03);
    EXPECT_EQ(pc.view().text_snapshot().columns, 80);
}

}  // namespace
}  // namespace sim
