// The adapter survey on every simulated adapter: the VideoState it fills,
// which registers it reads where, the VESA mode test, the resident companion
// and refresh_video_state.
#include <gtest/gtest.h>

#include "screen/layout.h"
#include "video/primitives.h"
#include "video/survey.h"
#include "viewer_probe.h"

namespace {

using namespace viewer_probe;
// Named here: compiled as one unit with files that have a hex() of their own.
using viewer_probe::hex;

// A card made by make_card, seen through: every port access is kept with the
// interrupt flag at that moment, and a hook may change what the BIOS answers.
class WatchedCard : public Card {
public:
    // One port access as the program made it. The interrupt flag is copied at that moment because
    // the program may switch interrupts back on right after, so a look at the end of the run would
    // not show it.
    struct Access {
        uint16_t port;
        bool write;
        bool interrupts_enabled;
    };

    // card_ refers into the object owned_ holds, so owned_ has to be initialised first; that
    // follows from the order of the members below, not from the order written here. An empty
    // after_bios is allowed and leaves the BIOS answers alone.
    WatchedCard(const CardConfig& config, std::function<void(Regs& in, Regs& out)> after_bios)
        : owned_(make_card(config)), card_(card_of(*owned_)), after_bios_(std::move(after_bios)) {}

    // Grows over the card's whole life, in the order of the accesses. A test remembers its size at
    // some point and later takes the entries from that index on.
    std::vector<Access> accesses;

    std::string name() const override { return card_.name(); }
    // Resets the wrapped card only. Accesses already kept stay in the list, so indexes into it
    // never shift.
    void reset(Memory& memory, Clock& clock) override { card_.reset(memory, clock); }
    // The access is kept before it is passed on, so it is listed even when the wrapped card
    // returns false for the port.
    bool read_port(uint16_t port, uint8_t& value) override {
        keep(port, false);
        return card_.read_port(port, value);
    }
    bool write_port(uint16_t port, uint8_t value) override {
        keep(port, true);
        return card_.write_port(port, value);
    }
    bool maps(uint32_t address) const override { return card_.maps(address); }
    uint8_t read_memory(uint32_t address) override { return card_.read_memory(address); }
    void write_memory(uint32_t address, uint8_t value) override {
        card_.write_memory(address, value);
    }
    void write_block(uint32_t address, const uint8_t* bytes, uint32_t count) override {
        card_.write_block(address, bytes, count);
    }
    void video_bios(Regs& r) override {
        // The card's BIOS puts its answers into r, so the request has to be copied first. After a
        // call with AX = 4F00h, for example, the hook can still recognise it by in.ax although
        // r.ax already holds the status.
        Regs in = r;
        card_.video_bios(r);
        if (after_bios_) after_bios_(in, r);
    }

    // The queries from here on answer for the wrapped card, so checks that look at registers
    // through the wrapper get the real card's values.
    uint16_t current_mode() const override { return card_.current_mode(); }
    TextSnapshot text_snapshot() const override { return card_.text_snapshot(); }
    bool is_status_port(uint16_t port) const override { return card_.is_status_port(port); }
    uint64_t next_status_change(uint64_t now) const override {
        return card_.next_status_change(now);
    }
    bool display_on() const override { return card_.display_on(); }
    uint8_t crtc(uint8_t i) const override { return card_.crtc(i); }
    uint8_t sequencer(uint8_t i) const override { return card_.sequencer(i); }
    uint8_t graphics(uint8_t i) const override { return card_.graphics(i); }
    uint8_t attribute(uint8_t i) const override { return card_.attribute(i); }
    uint8_t misc_output() const override { return card_.misc_output(); }
    uint8_t mode_control() const override { return card_.mode_control(); }

private:
    void keep(uint16_t port, bool write) {
        // Without a running machine there is no interrupt flag to copy, so such an access is
        // passed on but not listed.
        if (current_machine) accesses.push_back({port, write, current_machine->interrupts_enabled});
    }

    // Must stay above card_: members are initialised in this order, and card_ is bound to what
    // owned_ points at.
    std::unique_ptr<VideoCard> owned_;
    Card& card_;
    std::function<void(Regs&, Regs&)> after_bios_;
};

// The survey alone on a card, with `before` run first inside the program.
RunResult survey_on(const Probe& p, const std::function<void()>& before = {}) {
    return run_probe(p, [&] {
        // Calling an empty std::function throws, hence the test; with no `before` the survey is
        // the first thing the body does.
        if (before) before();
        survey_adapter();
    });
}

// A caller may replace p.card afterwards and keep the file, as the VESA test does to put a
// WatchedCard in.
Probe probe_of(const CardConfig& config, const ScreenSpec& screen = viewer_test::plain_screen()) {
    Probe p;
    p.card = card_of_kind(config);
    p.file = viewer_test::screen_file(screen);
    return p;
}

// ---- adapter facts ------------------------------------------------------------

// How often the survey reads 3BAh for the Hercules test.
enum class HerculesTest { none, every_read, stops_early };

// One adapter and what the survey must make of it. ega_present is a row count and not a plain
// flag: 43 on an EGA started with 43 rows, 0 where the active adapter is no EGA or VGA.
// vga_present is likewise a value, 1Ah or 0.
struct FactsRow {
    const char* name;
    CardConfig card;
    uint8_t rows, ega_present, vga_present, text_mode, palette7, char_map;
    bool misc_read;  // original_misc_output holds port 3CCh
    uint16_t video_segment, status_port;
    // The status port bit that marks the retrace: 80h when bit 7 was seen to change during the
    // Hercules test, else 08h.
    uint8_t retrace_mask;
    bool display_combination_asked;  // AX = 1A00h called
    HerculesTest hercules;
};

// The BIOS data and cursor shape a survey copies, read before it runs.
struct StartBios {
    // The initialiser in read_start_bios fills these by position, so a member moved or added here
    // needs the same change there.
    uint8_t mode, columns, mode_control, colour_select, char_height, ega_info;
    uint16_t crtc_port, cursor_shape;
};

StartBios read_start_bios() {
    // Six bytes first, then two words, in member order: the seventh value, the word at 40:63h,
    // lands in crtc_port and the eighth, at 40:60h, in cursor_shape.
    return {peek8(0x40, 0x49), peek8(0x40, 0x4A), peek8(0x40, 0x65),  peek8(0x40, 0x66),
            peek8(0x40, 0x85), peek8(0x40, 0x87), peek16(0x40, 0x63), peek16(0x40, 0x60)};
}

// Sets palette register 7 to 15h and the character map select to C5h, so
// that values the survey reads differ from the defaults it must keep when it
// does not read them.
void mark_palette7_and_char_map() {
    // BL = 07h is the palette register and BH = 15h its new value.
    video_call(0x1000, 0x1507);
    // The index goes to 3C4h before the data goes to 3C5h; the other way round the value would
    // land in whichever register was selected last. The VGA rows expect 05h back from C5h, so the
    // survey drops bits 6 and 7.
    out8(0x3C4, 0x03);
    out8(0x3C5, 0xC5);
}

uint32_t reads_of(const Trace& t, size_t from, uint16_t port) {
    uint32_t n = 0;
    // One trace record can stand for several equal accesses, so the repeats are added up. Counting
    // records would fall short of the 65,536 reads some rows expect.
    for (const Record& r : between(t, from, t.size(), is_port_read(port))) n += r.repeat;
    return n;
}

// Each row runs the survey once on a fresh machine and compares three things: the values copied
// from the BIOS data, the values derived for that adapter, and the ports and BIOS functions the
// trace shows it used.
TEST(Survey, RecordsTheActiveAdapterAndReadsOnlyItsRegisters) {
    // Here an EGA's BIOS answers while the CGA is the active card. The row still expects
    // ega_present 0, 25 rows and no 1A00h call, so an answering EGA BIOS alone must not count.
    CardConfig cga_beside{.adapter = Adapter::cga, .ega_beside = true, .ega_beside_answers = true};
    CardConfig mda_beside{.adapter = Adapter::mda, .ega_beside = true, .ega_beside_answers = true};
    // Bit 7 never changes on this card, so the test runs through all its reads and the card is
    // treated like an MDA, with mask 08h.
    CardConfig frozen{.adapter = Adapter::hercules, .hercules_sync_frozen = true};
    using enum HerculesTest;
    // clang-format off
    const FactsRow rows[] = {
        // name                  card                       rows ega vga  txt pal7 map  misc  segment status mask  1A00h  Hercules
        {"CGA",                  card(Adapter::cga),        25, 0,  0,    0, 0x07, 0,    false, 0xB800, 0x3DA, 0x08, false, none},
        {"MDA",                  card(Adapter::mda),        25, 0,  0,    0, 0x07, 0,    false, 0xB000, 0x3BA, 0x08, false, every_read},
        {"CGA beside an EGA",    cga_beside,                25, 0,  0,    0, 0x07, 0,    false, 0xB800, 0x3DA, 0x08, false, none},
        {"MDA beside an EGA",    mda_beside,                25, 0,  0,    0, 0x07, 0,    false, 0xB000, 0x3BA, 0x08, false, every_read},
        {"Hercules",             card(Adapter::hercules),   25, 0,  0,    0, 0x07, 0,    false, 0xB000, 0x3BA, 0x80, false, stops_early},
        {"Hercules, bit 7 still", frozen,                   25, 0,  0,    0, 0x07, 0,    false, 0xB000, 0x3BA, 0x08, false, every_read},
        {"EGA",                  card(Adapter::ega),        25, 25, 0,    0, 0x07, 0,    false, 0xB800, 0x3DA, 0x08, true,  none},
        {"EGA 43 rows",          {.adapter = Adapter::ega, .start_rows = 43},
                                                            43, 43, 0,    0, 0x07, 0,    false, 0xB800, 0x3DA, 0x08, true,  none},
        // An EGA's registers are write-only: register 7 is taken as mode 7's own 08h.
        {"EGA in mode 7",        {.adapter = Adapter::ega, .start_mode = 7},
                                                            25, 25, 0,    0, 0x08, 0,    false, 0xB000, 0x3BA, 0x08, true,  none},
        {"VGA",                  card(Adapter::vga),        25, 25, 0x1A, 1, 0x15, 0x05, true,  0xB800, 0x3DA, 0x08, true,  none},
        {"VGA 50 rows",          {.adapter = Adapter::vga, .start_rows = 50},
                                                            50, 50, 0x1A, 1, 0x15, 0x05, true,  0xB800, 0x3DA, 0x08, true,  none},
        {"VGA in mode 7",        {.adapter = Adapter::vga, .start_mode = 7},
                                                            25, 25, 0x1A, 1, 0x15, 0x05, true,  0xB000, 0x3BA, 0x08, true,  none},
        {"VGA in mode 13h",      {.adapter = Adapter::vga, .start_mode = 0x13},
                                                            25, 25, 0x1A, 0, 0x15, 0x05, true,  0xB800, 0x3DA, 0x08, true,  none},
        {"VGA without 1A00h",    {.adapter = Adapter::vga, .display_combination = false},
                                                            25, 25, 0,    0, 0x07, 0,    false, 0xB800, 0x3DA, 0x08, true,  none},
    };
    // clang-format on
    for (const FactsRow& row : rows) {
        SCOPED_TRACE(row.name);
        // These live outside the body because they are filled while the program runs and compared
        // only after it has ended.
        StartBios start{};
        size_t from = 0;
        uint64_t took = 0;
        auto r = run_probe(probe_of(row.card), [&] {
            mark_palette7_and_char_map();
            start = read_start_bios();
            from = mark();
            uint64_t t0 = current_machine->clock.now();
            survey_adapter();
            took = current_machine->clock.now() - t0;
        });
        // Stops the whole test and not just this row, since `state` and the trace of a broken run
        // would only give misleading failures below.
        ASSERT_TRUE(r.ended_normally) << r.summary();
        // `state` is global and the next row's run overwrites it, so the row has to be checked
        // before the loop goes on.
        const VideoState& v = state.video;
        const Trace& t = r.trace;

        EXPECT_EQ(v.original_mode, start.mode);
        EXPECT_EQ(v.columns, start.columns);
        EXPECT_EQ(v.original_columns, start.columns);
        EXPECT_EQ(v.crtc_port, start.crtc_port);
        EXPECT_EQ(v.mode_control, start.mode_control);
        EXPECT_EQ(v.original_colour_select, start.colour_select);
        EXPECT_EQ(v.char_height, start.char_height);
        EXPECT_EQ(v.original_char_height, start.char_height);
        EXPECT_EQ(v.ega_info, start.ega_info);
        EXPECT_EQ(v.cursor_shape, start.cursor_shape);
        // The same in every row, also those started in mode 7 or 13h, so it must not follow the
        // mode found on the adapter.
        EXPECT_EQ(v.required_mode, 3);

        EXPECT_EQ(v.rows, row.rows);
        // Differs from rows where there is no EGA or VGA: a CGA gives rows 25 but original_rows 0.
        EXPECT_EQ(v.original_rows, row.ega_present);
        EXPECT_EQ(v.ega_present, row.ega_present);
        EXPECT_EQ(v.vga_present, row.vga_present);
        EXPECT_EQ(v.text_mode, row.text_mode);
        EXPECT_EQ(v.original_palette7, row.palette7);
        EXPECT_EQ(v.original_char_map, row.char_map);
        // Compared with the card's own register instead of a number in the table; where the port
        // is not read the field has to stay 0.
        EXPECT_EQ(v.original_misc_output,
                  row.misc_read ? card_of(r.machine->card()).misc_output() : 0);
        EXPECT_EQ(v.video_segment, row.video_segment) << hex(v.video_segment);
        EXPECT_EQ(v.status_port, row.status_port) << hex(v.status_port);
        EXPECT_EQ(v.retrace_mask, row.retrace_mask);
        EXPECT_EQ(v.mode_changed, 0);

        EXPECT_EQ(find_int(t, 0x10, 0x1A00) != nullptr, row.display_combination_asked);
        // An EGA is asked 1A00h too but ends with vga_present 0, and from then on none of the
        // registers below may be read.
        bool vga_regs = row.vga_present != 0;
        EXPECT_EQ(reads_of(t, from, 0x3C5) > 0, vga_regs) << "sequencer";
        EXPECT_EQ(reads_of(t, from, 0x3CF) > 0, vga_regs) << "graphics controller";
        EXPECT_EQ(reads_of(t, from, 0x3CC) > 0, vga_regs) << "misc output";
        // Counted over the whole trace, which is fine here: the preparation calls 1000h, not
        // 1007h.
        EXPECT_EQ(count_int(t, 0x10, 0x1007) > 0, vga_regs) << "palette register read";

        uint32_t herc = reads_of(t, from, 0x3BA);
        switch (row.hercules) {
            case none:
                EXPECT_EQ(herc, 0u);
                break;
            case every_read:
                EXPECT_EQ(herc, 65536u) << "the first read and 65,535 more";
                // Each read and I/O delay takes its own time, no more: with a
                // delay between them the reads are no wait to move on.
                EXPECT_GE(took, 65536 * PORT_READ_NS + 65535 * IO_DELAY_NS);
                // The millisecond of slack covers the rest of the survey. Anything that let
                // virtual time jump ahead during the polling would break this limit.
                EXPECT_LT(took, 65536 * PORT_READ_NS + 65535 * IO_DELAY_NS + ms(1));
                break;
            case stops_early:
                // A change needs at least two reads to be seen, and once it is seen the remaining
                // reads are left out.
                EXPECT_GT(herc, 1u);
                EXPECT_LT(herc, 65536u);
                break;
        }
    }
}

// An indexed register takes two accesses, index then data. An interrupt handler that selected
// another index in between would make the data read return the wrong register, so both must run
// with interrupts off.
TEST(Survey, IndexedRegisterReadsRunWithInterruptsOff) {
    WatchedCard* watched = nullptr;
    Probe p;
    // The factory runs when the machine is built, so `watched` is set before the body uses it. The
    // card belongs to the machine, and the pointer is good only while `r` keeps that machine.
    p.card = [&watched] {
        auto c = std::make_unique<WatchedCard>(card(Adapter::vga), nullptr);
        watched = c.get();
        return c;
    };
    size_t survey_from = 0, refresh_from = 0;
    auto r = run_probe(p, [&] {
        survey_from = watched->accesses.size();
        survey_adapter();
        // Ends the survey's range and begins the refresh's.
        refresh_from = watched->accesses.size();
        refresh_video_state();
    });
    ASSERT_TRUE(r.ended_normally) << r.summary();
    ASSERT_NE(watched, nullptr);
    const auto& a = watched->accesses;
    // From each index write to its data read: interrupts off.
    auto check_pair = [&](size_t from, uint16_t index_port, const char* what) {
        SCOPED_TRACE(what);
        size_t i = from;
        while (i < a.size() && !(a[i].port == index_port && a[i].write)) ++i;
        // Guards the a[i + 1] reads below. Inside the lambda a failed ASSERT leaves only the
        // lambda, so the other pairs are still checked.
        ASSERT_LT(i + 1, a.size()) << "no index write";
        EXPECT_FALSE(a[i].interrupts_enabled) << "at the index write";
        // The very next access must be the data port, 3CFh after 3CEh or 3C5h after 3C4h, with no
        // other port touched between them.
        EXPECT_EQ(a[i + 1].port, index_port + 1);
        EXPECT_FALSE(a[i + 1].write);
        EXPECT_FALSE(a[i + 1].interrupts_enabled) << "at the data read";
    };
    check_pair(survey_from, 0x3CE, "graphics controller 6 in the survey");
    check_pair(survey_from, 0x3C4, "sequencer 3 in the survey");
    check_pair(refresh_from, 0x3CE, "graphics controller 6 in the refresh");
    // On again between the groups: the misc output read comes after the
    // sequencer's, and at the end.
    bool misc_read = false;
    for (size_t i = survey_from; i < refresh_from; ++i) {
        if (a[i].port != 0x3CC) continue;
        misc_read = true;
        EXPECT_TRUE(a[i].interrupts_enabled) << "at the misc output read";
    }
    // Without this the loop would pass unnoticed if the port were never read.
    EXPECT_TRUE(misc_read);
    EXPECT_TRUE(r.machine->interrupts_enabled);
}

// ---- the VESA mode test ----------------------------------------------------

struct VesaRow {
    // One VESA mode in the screen header and how far the survey gets with it: 4F00h for the mode
    // list, 4F01h for the mode's attributes, then the mode kept or replaced by 0.
    const char* name;
    CardConfig card;
    uint16_t vesa_mode;
    std::function<void(Regs& in, Regs& out)> after_bios;
    bool info_asked, mode_asked;  // 4F00h, 4F01h called
    uint16_t kept;                // vesa_mode in memory afterwards
};

// The VGA with a VESA BIOS and its default mode list (109h to 10Ch).
CardConfig vesa_card() {
    return CardConfig{.adapter = Adapter::vga, .vesa = true};
}

TEST(Survey, VesaModeIsKeptOnlyWhenListedAndSupported) {
    CardConfig unsupported = vesa_card();
    // 10Ah is in the list but marked unsupported, so it passes the list test and is turned down
    // only after 4F01h.
    unsupported.vesa_modes = {{0x109}, {0x10A, false}};
    CardConfig unended = vesa_card();
    unended.vesa_list_unended = true;
    auto unsigned_block = [](Regs& in, Regs&) {
        // The hook runs after the BIOS has filled the block at ES:DI, so this overwrites the first
        // letter of a finished signature while the call itself still reports success.
        if (in.ax == 0x4F00) current_machine->write8(in.es, in.di, 'v');  // "vESA"
    };
    auto refusing_info = [](Regs& in, Regs& out) {
        // AL = 4Fh says the function exists, AH = 01h that it failed, so a check of AL alone would
        // not be enough.
        if (in.ax == 0x4F00) out.ax = 0x014F;
    };
    const VesaRow rows[] = {
        {"no VESA mode", vesa_card(), 0, nullptr, false, false, 0},
        {"all tests pass", vesa_card(), 0x10A, nullptr, true, true, 0x10A},
        {"last mode of the list", vesa_card(), 0x10C, nullptr, true, true, 0x10C},
        {"no VESA BIOS", card(Adapter::vga), 0x10A, nullptr, true, false, 0},
        {"4F00h fails", vesa_card(), 0x10A, refusing_info, true, false, 0},
        {"block without VESA", vesa_card(), 0x10A, unsigned_block, true, false, 0},
        {"mode not listed", vesa_card(), 0x10D, nullptr, true, false, 0},
        {"attribute bit 0 clear", unsupported, 0x10A, nullptr, true, true, 0},
        // The list's end mark is first compared as a mode.
        {"mode FFFFh", vesa_card(), 0xFFFF, nullptr, true, true, 0},
        // A list without its end mark is walked a bounded way, not for ever.
        {"unended list, mode listed", unended, 0x10A, nullptr, true, true, 0x10A},
        {"unended list, mode not listed", unended, 0x10D, nullptr, true, false, 0},
    };
    for (const VesaRow& row : rows) {
        SCOPED_TRACE(row.name);
        ScreenSpec screen = screenfile::text_screen(132, 25);
        screen.vesa_mode = row.vesa_mode;
        Probe p = probe_of(row.card, screen);
        CardConfig config = row.card;
        auto hook = row.after_bios;
        // Replaces the plain card from probe_of so that the hook is in the path. Config and hook
        // are captured by value, so the factory does not depend on the loop's variables.
        p.card = [config, hook] { return std::make_unique<WatchedCard>(config, hook); };
        auto r = survey_on(p);
        ASSERT_TRUE(r.ended_normally) << r.summary();
        const Record* info = find_int(r.trace, 0x10, 0x4F00);
        const Record* mode = find_int(r.trace, 0x10, 0x4F01);
        EXPECT_EQ(info != nullptr, row.info_asked);
        EXPECT_EQ(mode != nullptr, row.mode_asked);
        if (info) {
            // Both calls get the same buffer, the start of the work segment. The second overwrites
            // the first one's block, so whatever is needed from that block must be used before
            // 4F01h.
            EXPECT_EQ(info->in.es, WORK_SEGMENT);
            EXPECT_EQ(info->in.di, 0);
        }
        if (mode) {
            EXPECT_EQ(mode->in.cx, row.vesa_mode);
            EXPECT_EQ(mode->in.es, WORK_SEGMENT);
            EXPECT_EQ(mode->in.di, 0);
        }
        uint16_t cs = r.machine->dos.program().cs;
        // Read from the program's header in simulated memory, not from the file, since the survey
        // clears a rejected mode in place.
        EXPECT_EQ(r.machine->read16(cs, layout::SCREEN_HEADER + layout::HDR_VESA_MODE), row.kept);
    }
}

// ---- the resident companion --------------------------------------------------

struct CompanionRow {
    const char* name;
    std::optional<Companion> companion;
    uint8_t mode;
    uint16_t function;
};

// 062Fh and 0630h sit on both sides of the version limit, and FFFFh shows that the comparison is
// unsigned: taken as signed it would be below 0630h and lose its function.
TEST(Survey, CompanionGivesItsModeAndFromVersion0630hItsFunction) {
    const CompanionRow rows[] = {
        {"none", std::nullopt, 0xFF, 0},
        {"0630h", Companion{.mode = 0x03, .version = 0x0630, .function = 0x1234}, 0x03, 0x1234},
        {"FFFFh", Companion{.mode = 0x07, .version = 0xFFFF, .function = 0x00AB}, 0x07, 0x00AB},
        {"062Fh", Companion{.mode = 0x12, .version = 0x062F, .function = 0x1234}, 0x12, 0},
        {"0001h", Companion{.mode = 0x00, .version = 0x0001, .function = 0x4321}, 0x00, 0},
    };
    for (const CompanionRow& row : rows) {
        SCOPED_TRACE(row.name);
        Probe p = probe_of(card(Adapter::vga));
        p.companion = row.companion;
        auto r = survey_on(p);
        ASSERT_TRUE(r.ended_normally) << r.summary();
        std::vector<Record> queries = filter(r.trace, is_int(0x16));
        // Exactly one INT 16h in the whole run, so the survey may neither repeat the query nor
        // touch the keyboard by that interrupt.
        ASSERT_EQ(queries.size(), 1u);
        EXPECT_EQ(queries[0].in.ah, 'V');
        EXPECT_EQ(queries[0].in.al, 'Q');
        EXPECT_EQ(queries[0].in.bx, 0);
        EXPECT_EQ(queries[0].in.dl, 0xFF);
        // The mode is taken whatever the version. FFh stands for no companion, which keeps it
        // apart from a companion that reports mode 0.
        EXPECT_EQ(state.video.companion_mode, row.mode);
        EXPECT_EQ(state.video.companion_mode_function, row.function)
            << hex(state.video.companion_mode_function);
    }
}

// ---- refresh_video_state and odd CRTC ports ------------------------------------

TEST(RefreshVideoState, RowsFromTheBiosOnlyOnEgaAndVga) {
    CardConfig cga_beside{.adapter = Adapter::cga, .ega_beside = true, .ega_beside_answers = true};
    const std::pair<const char*, CardConfig> rows[] = {
        {"CGA", card(Adapter::cga)},           {"MDA", card(Adapter::mda)},
        {"Hercules", card(Adapter::hercules)}, {"CGA beside an EGA", cga_beside},
        {"EGA", card(Adapter::ega)},           {"VGA", card(Adapter::vga)},
    };
    for (const auto& [name, config] : rows) {
        SCOPED_TRACE(name);
        auto r = run_probe(config, [] {
            survey_adapter();
            // The byte holds the number of the last row, one less than the count. It is changed
            // only after the survey, so a result of 43 can come from the refresh alone.
            poke8(0x40, 0x84, 42);  // 43 rows, as the BIOS data would say
            refresh_video_state();
        });
        ASSERT_TRUE(r.ended_normally) << r.summary();
        EXPECT_EQ(state.video.rows, state.video.ega_present ? 43 : 25);
        EXPECT_EQ(state.video.original_rows, state.video.ega_present);
    }
}

struct OddPortRow {
    uint16_t crtc_port;
    // For 3B6h: AND 0FFF0h gives 3B0h, OR 000Ah gives 3BAh.
    uint16_t survey_status;  // (port AND 0FFF0h) OR 000Ah
};

TEST(RefreshVideoState, CrtcPortNeitherColourNorMono) {
    // The survey derives the status port from the port and keeps B800h; the
    // refresh takes every port but 3D4h for a monochrome one.
    const OddPortRow rows[] = {{0x2D4, 0x2DA}, {0x3B6, 0x3BA}, {0x3D0, 0x3DA}};
    for (const OddPortRow& row : rows) {
        SCOPED_TRACE(hex(row.crtc_port));
        VideoState surveyed;
        auto r = run_probe(card(Adapter::cga), [&] {
            // Has to come before the survey, which takes the port from the BIOS data.
            poke16(0x40, 0x63, row.crtc_port);
            survey_adapter();
            // A copy, because the refresh writes the same fields and the survey's results would be
            // gone by the time of the checks.
            surveyed = state.video;
            refresh_video_state();
        });
        ASSERT_TRUE(r.ended_normally) << r.summary();
        EXPECT_EQ(surveyed.crtc_port, row.crtc_port);
        EXPECT_EQ(surveyed.status_port, row.survey_status) << hex(surveyed.status_port);
        EXPECT_EQ(surveyed.video_segment, 0xB800) << hex(surveyed.video_segment);
        EXPECT_EQ(surveyed.retrace_mask, 0x08);
        // The 3B6h row makes this matter: its status port is 3BAh, yet the port must not be
        // polled, because the Hercules test belongs to CRTC port 3B4h.
        EXPECT_EQ(count(r.trace, is_port_read(0x3BA)), 0u) << "no Hercules test off 3B4h";
        EXPECT_EQ(state.video.crtc_port, row.crtc_port);
        // For 3D0h the refresh thus turns the survey's 3DAh and B800h into 3BAh and B000h,
        // although the CRTC port itself is unchanged.
        EXPECT_EQ(state.video.status_port, 0x3BA) << hex(state.video.status_port);
        EXPECT_EQ(state.video.video_segment, 0xB000) << hex(state.video.video_segment);
    }
}

}  // namespace
