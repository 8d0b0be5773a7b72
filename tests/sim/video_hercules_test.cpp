// Graphics screens: the four-bank picture on a Hercules card (the register
// sequence, the display kept dark while it is built, the picture in page 0,
// the user's mode 7 afterwards), the adapters that refuse it, and the
// two-bank CGA modes.
#include "video_run_support.h"

namespace {

using namespace video_test;
using screenfile::four_bank_screen;
using screenfile::two_bank_screen;

constexpr uint64_t TICK = Clock::NS_PER_TICK;

// A card that notes, for every port write and video-memory write, whether
// interrupts were enabled, whether the display was on and the virtual time.
struct Access {
    // Tells the two kinds of entry apart. Reads are forwarded without being noted, so the log
    // holds no trace of status polling.
    bool memory;  // a video-memory write; else a port write
    // Stays 0 for a video-memory write, since note() is given no address there. A search by port
    // must therefore look for a non-zero port, as the 3BFh search below does.
    uint16_t port;
    uint8_t value;
    bool interrupts;
    // State just before the write takes effect, because note() runs before the call is forwarded.
    // The write that darkens the display can itself still be logged with the display on.
    bool display_on;
    // Virtual time in the unit of TICK, so differences between entries compare directly with
    // multiples of it.
    uint64_t time;
};

// Wraps a real card and passes each call on unchanged, so the program under test sees the inner
// card's behaviour. The two write paths additionally append to the log, in the order the writes
// arrive.
class RecordingCard : public Card {
public:
    // The card is reached through *owner_, not through the parameter, which is null once it has
    // been moved from. This relies on owner_ being declared before inner_, as members are
    // initialised in declaration order.
    RecordingCard(std::unique_ptr<VideoCard> inner, std::vector<Access>* log)
        : owner_(std::move(inner)), inner_(card_of(*owner_)), log_(log) {}

    std::string name() const override { return inner_.name(); }
    void reset(Memory& memory, Clock& clock) override { inner_.reset(memory, clock); }
    bool read_port(uint16_t port, uint8_t& value) override { return inner_.read_port(port, value); }
    bool write_port(uint16_t port, uint8_t value) override {
        // Noting comes before forwarding: swapped round, display_on would show the result of this
        // write rather than the state it met, and the checks that start two entries after the
        // configuration switch would be off by one.
        note(false, port, value);
        return inner_.write_port(port, value);
    }
    bool maps(uint32_t address) const override { return inner_.maps(address); }
    uint8_t read_memory(uint32_t address) override { return inner_.read_memory(address); }
    void write_memory(uint32_t address, uint8_t value) override {
        note(true, 0, value);
        inner_.write_memory(address, value);
    }
    void video_bios(Regs& r) override { inner_.video_bios(r); }

    uint16_t current_mode() const override { return inner_.current_mode(); }
    TextSnapshot text_snapshot() const override { return inner_.text_snapshot(); }
    bool is_status_port(uint16_t port) const override { return inner_.is_status_port(port); }
    uint64_t next_status_change(uint64_t now) const override {
        return inner_.next_status_change(now);
    }
    bool display_on() const override { return inner_.display_on(); }
    uint8_t crtc(uint8_t i) const override { return inner_.crtc(i); }
    uint8_t mode_control() const override { return inner_.mode_control(); }
    uint8_t colour_select() const override { return inner_.colour_select(); }
    uint8_t hercules_config() const override { return inner_.hercules_config(); }

private:
    void note(bool memory, uint16_t port, uint8_t value) {
        // Only the program's own accesses: the BIOS works on the card directly.
        if (!current_machine) return;
        log_->push_back({memory, port, value, current_machine->interrupts_enabled,
                         inner_.display_on(), current_machine->clock.now()});
    }

    std::unique_ptr<VideoCard> owner_;
    Card& inner_;
    // Not owned. The vector has to stay in place for as long as the program can write to the card.
    std::vector<Access>* log_;
};

// Indexed by CRTC register number, 0 to 15. The test uses it twice: as the data bytes expected in
// the port trace, and as the card's register contents when the wait begins.
constexpr uint8_t HERCULES_CRTC[16] = {0x35, 0x2D, 0x2E, 0x07, 0x5B, 0x02, 0x57, 0x57,
                                       0x02, 0x03, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF};

struct HerculesRun {
    VideoRun v;
    // Filled by the RecordingCard during the run, in write order. BIOS data writes are not in it,
    // so its positions differ from those in the run's trace.
    std::vector<Access> log;
    std::vector<uint8_t> shown_crtc;  // CRTC 0-15 when the wait began
};

// Drives run() directly because the card must be wrapped in a RecordingCard. The display snapshot
// and the list of calls are therefore filled in by the interrupt hook here.
HerculesRun run_hercules(const ScreenSpec& screen, const std::string& tail) {
    HerculesRun h;
    RunConfig c;
    // The factory lambda captures this pointer by value, so the card it builds writes straight
    // into h.log.
    std::vector<Access>* log = &h.log;
    c.card = [log] {
        return std::unique_ptr<VideoCard>(
            new RecordingCard(make_card(card(Adapter::hercules)), log));
    };
    c.on_interrupt = [&h](Machine& m, uint8_t vector, const Regs& in) {
        // The first INT 1Ah marks the start of the wait. Once the snapshot is set, later timer
        // calls no longer match, so shown_crtc gets exactly 16 entries.
        if (vector == 0x1A && !h.v.shown) {
            h.v.shown = display_state(m);
            for (uint8_t i = 0; i < 16; ++i) h.shown_crtc.push_back(card_of(m.card()).crtc(i));
        }
        // Recorded for each vector, whether or not a snapshot was just taken, with the registers
        // as they were on entry.
        h.v.calls.push_back({vector, in, m.clock.now()});
    };
    h.v.result = run(c, screen_file(screen), tail);
    return h;
}

TEST(Hercules, SwitchesToGraphicsBuildsThePictureDarkThenShowsIt) {
    ScreenSpec screen = four_bank_screen(348, 90, 0, true);
    HerculesRun h = run_hercules(screen, "/T1 /F");
    const RunResult& r = h.v.result;
    ASSERT_TRUE(r.ended_normally) << r.summary();
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.output, "");

    // The register writes from the BIOS's mode 7 to the display coming on.
    size_t mode_7 = index_of(r.trace, is_int(0x10, 0x0007));
    // index_of gives the trace's size when nothing matches, so this stops the test before a
    // missing mode set turns the scan below into an empty one.
    ASSERT_LT(mode_7, r.trace.size());
    std::vector<std::pair<uint16_t, uint16_t>> got;  // port (or 0 for BDA 0065h), value
    // Collects port writes to any port, so a stray write in this stretch fails the comparison as
    // surely as a missing one. The break comes after the push, which makes the write of 0Ah to
    // 3B8h the last entry.
    for (size_t i = mode_7; i < r.trace.size(); ++i) {
        const Record& k = r.trace[i];
        if (k.event == Event::port_write) got.push_back({k.port, k.value});
        if (k.event == Event::bios_data && k.off == 0x65) got.push_back({0, k.value});
        if (k.event == Event::port_write && k.port == 0x3B8 && k.value == 0x0A) break;
    }
    // Port 0 stands for the BIOS data byte at 65h. Both times the copy in memory is updated before
    // port 3B8h: first 02h, later 0Ah.
    std::vector<std::pair<uint16_t, uint16_t>> expected = {{0x3BF, 0x03}, {0, 0x02}, {0x3B8, 0x02}};
    for (uint8_t i = 0; i < 16; ++i)
        expected.insert(expected.end(), {{0x3B4, i}, {0x3B5, HERCULES_CRTC[i]}});
    // The full list has 3 + 16 * 2 + 2 = 37 entries, the last pair turning the display on.
    expected.insert(expected.end(), {{0, 0x0A}, {0x3B8, 0x0A}});
    EXPECT_EQ(got, expected);

    // Interrupts off from the configuration switch to the last CRTC value,
    // the display dark from 02h until 0Ah, 18 ticks before the picture.
    size_t config = 0;
    while (config < h.log.size() && h.log[config].port != 0x3BF) ++config;
    // The log has no BIOS data entries, so the sequence is 3BFh, 3B8h and 16 index/value pairs: 2
    // + 32 = 34 writes, from config to config + 33. One more access must follow, the start of what
    // the dark-display loop examines.
    ASSERT_LT(config + 34, h.log.size());
    for (size_t i = config; i <= config + 33; ++i) EXPECT_FALSE(h.log[i].interrupts) << i;
    const Access& last_crtc = h.log[config + 33];
    EXPECT_EQ(last_crtc.port, 0x3B5);
    bool seen_memory = false;
    // Starts at config + 2, the first CRTC index write. Entry config + 1 is the write of 02h
    // itself, which is logged with the display state from before it took effect.
    for (size_t i = config + 2; i < h.log.size(); ++i) {
        const Access& a = h.log[i];
        if (!a.memory && a.port == 0x3B8 && a.value == 0x0A) break;
        EXPECT_FALSE(a.display_on) << i;
        // The first video-memory write is the one timed. It must come with interrupts enabled
        // again, and the range of 17 up to 19 ticks leaves one tick either side of the 18-tick
        // wait.
        if (a.memory && !seen_memory) {
            seen_memory = true;
            EXPECT_TRUE(a.interrupts);
            EXPECT_GE(a.time - last_crtc.time, 17 * TICK);
            EXPECT_LT(a.time - last_crtc.time, 19 * TICK);
        }
    }
    // Without this the timing checks could be skipped unnoticed, as they run only when a memory
    // write is found before the display comes on.
    EXPECT_TRUE(seen_memory);

    // The display comes on at the end of a retrace: bit 7 of 3BAh seen low
    // after the copy, then high.
    size_t copy = index_of(r.trace, is_event(Event::copy), mode_7);
    size_t on = index_of(r.trace, is_port_write(0x3B8, 0x0A));
    ASSERT_LT(copy, on);
    // Keeps bit 7 alone from the 3BAh reads between the copy and the display coming on, so each
    // entry is either 00h or 80h.
    std::vector<uint16_t> status;
    for (size_t i = copy; i < on; ++i)
        if (r.trace[i].event == Event::port_read && r.trace[i].port == 0x3BA)
            status.push_back(r.trace[i].value & 0x80);
    // The last two reads are inspected, so there must be two. A low followed directly by a high
    // shows that the program waited for the bit to change and did not just find it high.
    ASSERT_GE(status.size(), 2u);
    EXPECT_EQ(status.back(), 0x80);
    EXPECT_EQ(status[status.size() - 2], 0x00);

    // Shown, and left showing: graphics page 0 with the picture, BIOS mode
    // still 7. (The exit then places the cursor and its shape.)
    EXPECT_EQ(h.shown_crtc,
              std::vector<uint8_t>(std::begin(HERCULES_CRTC), std::end(HERCULES_CRTC)));
    Machine& m = *r.machine;
    const Card& c = card_of(m.card());
    EXPECT_EQ(c.mode_control(), 0x0A);
    EXPECT_EQ(c.hercules_config(), 0x03);
    EXPECT_EQ(m.memory.bda8(0x65), 0x0A);
    // Graphics were reached by programming the registers after the BIOS set mode 7, so the BIOS's
    // own mode byte never learns of them.
    EXPECT_EQ(m.memory.bda8(0x49), 7);
    // Global program state, not part of the run's result: it has to be read before another run
    // replaces it.
    EXPECT_EQ(state.video.mode_changed, 1);
    // Page 0 is four banks of 2000h bytes, 8000h in total. A longer picture is compared up to that
    // limit, a shorter one to its own end.
    size_t n = std::min<size_t>(screen.picture.size(), 0x8000);
    Bytes shown(n);
    for (size_t i = 0; i < n; ++i) shown[i] = m.read8(0xB000, uint16_t(i));
    EXPECT_EQ(shown, Bytes(screen.picture.begin(), screen.picture.begin() + long(n)));
}

TEST(Hercules, TheUsersModeSevenComesBack) {
    HerculesRun h = run_hercules(four_bank_screen(), "/T1");
    ASSERT_EQ(h.v.result.exit_code, 0) << h.v.result.summary();
    ASSERT_TRUE(h.v.shown);
    EXPECT_EQ(h.v.shown->mode_control, 0x0A);  // graphics during the wait
    std::vector<uint8_t> sets = h.v.mode_sets();
    // The first 7 precedes the register programming for the picture, the second brings the user's
    // text screen back.
    EXPECT_EQ(sets, (std::vector<uint8_t>{7, 7}));
    const Card& c = h.v.card();
    EXPECT_EQ(c.mode_control(), 0x29);  // text, display on
    // Register 9 was given 03h for graphics, so finding the start value here shows that the text
    // set-up really replaced the graphics one.
    EXPECT_EQ(c.crtc(9), start_state(card(Adapter::hercules)).crtc[9]);
    EXPECT_EQ(c.text_snapshot().columns, 80);
}

TEST(Hercules, FourBankScreensNeedAHerculesCard) {
    // A Hercules card with its sync frozen must be turned away just like an MDA, with the same
    // message and exit code.
    CardConfig frozen = {.adapter = Adapter::hercules, .hercules_sync_frozen = true};
    for (CardConfig c :
         {card(Adapter::cga), card(Adapter::ega), card(Adapter::vga), card(Adapter::mda), frozen}) {
        VideoRun v = run_screen({.card = c}, four_bank_screen());
        const std::string name = v.result.machine->card().name();
        ASSERT_TRUE(v.result.ended_normally) << name;
        EXPECT_EQ(v.result.exit_code, 255) << name;
        EXPECT_TRUE(v.result.output.ends_with("Screen requires a Monochrome Graphics Adapter."))
            << name << ": " << v.result.output;
        EXPECT_TRUE(v.mode_sets().empty()) << name;
        EXPECT_EQ(count(v.result.trace, is_int_ah(0x10, 0x02)), 0u) << name;  // cursor not moved
        // Refusal comes before the configuration switch is touched, so the card is left exactly in
        // the user's set-up.
        EXPECT_EQ(count(v.result.trace, is_port_write(0x3BF)), 0u) << name;
    }
}

// ---- Two-bank (CGA) graphics ---------------------------------------------------

TEST(TwoBank, SetsTheScreensModeAndItsColourSelect) {
    // The geometry stays the same in all cases; just the stored mode and colour select vary.
    auto screen = [](uint8_t mode, uint8_t colour_select) {
        ScreenSpec s = two_bank_screen(200, 80, 0, true);
        s.screen_mode = mode;
        s.colour_select = colour_select;
        return s;
    };
    CardConfig cga_6 = {.adapter = Adapter::cga, .start_mode = 6};
    CardConfig vga_4 = {.adapter = Adapter::vga, .start_mode = 4};
    struct Case {
        const char* name;
        CardConfig card;
        ScreenSpec screen;
        std::vector<uint8_t> mode_sets;  // the screen's and the user's
        // The stored byte is split over two calls: BH = 0 takes bits 0-4, BH = 1 takes bit 5 as
        // the palette. 25h gives BX 0005h and 0101h; 12h gives 0012h and 0100h. Mode 6 expects no
        // call at all.
        std::vector<VideoCall> colour;   // AH = 0Bh calls while shown
    } cases[] = {
        {"CGA mode 4",
         card(Adapter::cga),
         screen(4, 0x25),
         {4, 3},
         {{0x0B00, 0x0005}, {0x0B00, 0x0101}}},
        {"CGA mode 4, palette 0",
         card(Adapter::cga),
         screen(4, 0x12),
         {4, 3},
         {{0x0B00, 0x0012}, {0x0B00, 0x0100}}},
        {"CGA mode 6: no colour select", card(Adapter::cga), screen(6, 0x0F), {6, 3}, {}},
        {"EGA mode 4",
         card(Adapter::ega),
         screen(4, 0x25),
         {4, 3},
         {{0x0B00, 0x0005}, {0x0B00, 0x0101}}},
        {"VGA mode 6", card(Adapter::vga), screen(6, 0x0F), {6, 3}, {}},
        // The user's mode already: no mode set, before or after.
        {"CGA in mode 6", cga_6, screen(6, 0x0F), {}, {}},
        {"VGA in mode 4", vga_4, screen(4, 0x25), {}, {{0x0B00, 0x0005}, {0x0B00, 0x0101}}},
    };
    for (const Case& k : cases) {
        VideoRun v = run_screen({.card = k.card}, k.screen);
        ASSERT_TRUE(v.result.ended_normally) << k.name << ": " << v.result.summary();
        EXPECT_EQ(v.result.exit_code, 0) << k.name;
        EXPECT_EQ(v.mode_sets(), k.mode_sets) << k.name;
        EXPECT_EQ(state.video.mode_changed, k.mode_sets.empty() ? 0 : 1) << k.name;
        // The colour select follows the copy to video memory.
        size_t copy = index_of(v.result.trace, [](const Record& r) {
            // Segment B800h and source offset 0 pick out the copy of the picture, so other copies
            // in the trace are not taken for it.
            return r.event == Event::copy && r.seg == 0xB800 && r.src_off == 0;
        });
        size_t wait = index_of(v.result.trace, is_int(0x1A));
        std::vector<VideoCall> colour;
        // Looks only between the copy and the first timer call. A colour call made too early is
        // left out, and the comparison then fails for want of it.
        for (size_t i = copy; i < wait; ++i)
            if (is_int_ah(0x10, 0x0B)(v.result.trace[i]))
                colour.push_back({v.result.trace[i].in.ax, v.result.trace[i].in.bx});
        EXPECT_EQ(colour, k.colour) << k.name << ": " << describe(colour);
        ASSERT_TRUE(v.shown) << k.name;
        EXPECT_EQ(v.shown->mode, k.screen.screen_mode) << k.name;
    }
}

// Runs with /F so that the picture is still in video memory once the program has ended; the bytes
// are then read back through the machine at segment B800h.
TEST(TwoBank, ThePictureReachesVideoMemory) {
    ScreenSpec s = two_bank_screen(200, 80, 0, true);
    for (Adapter a : {Adapter::cga, Adapter::ega, Adapter::vga}) {
        VideoRun v = run_screen({.card = card(a), .tail = "/T1 /F"}, s);
        const std::string name = v.result.machine->card().name();
        ASSERT_EQ(v.result.exit_code, 0) << name << ": " << v.result.summary();
        Machine& m = *v.result.machine;
        // CGA graphics memory is 4000h bytes, two banks of 2000h, so the comparison stops there
        // even if the stored picture is longer.
        size_t n = std::min<size_t>(s.picture.size(), 0x4000);
        Bytes shown(n);
        for (size_t i = 0; i < n; ++i) shown[i] = m.read8(0xB800, uint16_t(i));
        EXPECT_EQ(shown, Bytes(s.picture.begin(), s.picture.begin() + long(n))) << name;
    }
}

}  // namespace
