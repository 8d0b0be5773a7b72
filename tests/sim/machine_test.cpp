// The simulated PC itself: its DOS loader and services, the clock and the
// scripted keyboard, the bus, the poll bound. Each case runs a small C++
// program in place of the viewer through the same door the viewer uses.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "sim/runner.h"
#include "video/services.h"

namespace {

using namespace sim;

// A card with 32 KB at B800:0000, one status port whose bit 3 is set for
// the first millisecond of each 14.3 ms frame, and INT 10h AH = 0Fh.
class FakeCard : public VideoCard {
public:
    static constexpr uint64_t FRAME = us(14286);
    static constexpr uint64_t RETRACE = us(1000);

    std::string name() const override { return "fake"; }
    void reset(Memory& memory, Clock& clock) override {
        clock_ = &clock;
        memory.set_bda8(0x49, 3);
    }
    bool read_port(uint16_t port, uint8_t& value) override {
        if (port != 0x3DA) return false;
        value = clock_->now() % FRAME < RETRACE ? 0x08 : 0x00;
        return true;
    }
    bool is_status_port(uint16_t port) const override { return port == 0x3DA; }
    uint64_t next_status_change(uint64_t now) const override {
        uint64_t frame = now - now % FRAME;
        return now % FRAME < RETRACE ? frame + RETRACE : frame + FRAME;
    }
    bool write_port(uint16_t port, uint8_t value) override {
        if (port != 0x3D8) return false;
        mode_control = value;
        return true;
    }
    bool maps(uint32_t address) const override { return address >= 0xB8000 && address < 0xC0000; }
    uint8_t read_memory(uint32_t address) override { return vram[address - 0xB8000]; }
    void write_memory(uint32_t address, uint8_t value) override { vram[address - 0xB8000] = value; }
    void video_bios(Regs& r) override {
        if (r.ah == 0x0F) r.al = 3;
    }

    uint8_t vram[0x8000] = {};
    uint8_t mode_control = 0;

private:
    Clock* clock_ = nullptr;
};

FakeCard& fake_card(const RunResult& r) { return static_cast<FakeCard&>(r.machine->card()); }

// The same card telling, with a status read, how long the value holds.
class StretchCard : public FakeCard {
public:
    bool read_status(uint16_t port, uint64_t now, StatusReading& reading) override {
        if (!is_status_port(port)) return false;
        read_port(port, reading.value);
        reading.until = next_status_change(now);
        return true;
    }
};

// An MZ file of `size` bytes whose image bytes are 1..251 over and over (so
// a byte not loaded reads 0). `last` is the bytes-in-last-page word.
std::vector<uint8_t> mz_file(size_t size, uint16_t last = 511, uint16_t header_paragraphs = 3) {
    std::vector<uint8_t> f(size);
    size_t header = header_paragraphs * 16u;
    for (size_t i = header; i < size; ++i) f[i] = uint8_t(1 + (i - header) % 251);
    auto put = [&](size_t at, uint16_t v) {
        f[at] = uint8_t(v);
        f[at + 1] = uint8_t(v >> 8);
    };
    std::fill(f.begin(), f.begin() + long(std::min(header, size)), 0);
    f[0] = 'M';
    f[1] = 'Z';
    put(0x02, last);
    put(0x04, uint16_t((size + 511) / 512));
    put(0x08, header_paragraphs);
    put(0x0C, 0xFFFF);  // the largest block
    put(0x10, 0x0080);  // SP
    put(0x16, 0x0008);  // CS, 80h bytes into the image
    put(0x18, 0x001E);
    return f;
}

RunConfig with_program(std::function<void()> program) {
    RunConfig c;
    c.card = [] { return std::make_unique<FakeCard>(); };
    c.program = std::move(program);
    return c;
}

RunResult run_program(std::function<void()> program, RunConfig config = {},
                      const std::string& tail = "") {
    RunConfig c = with_program(std::move(program));
    c.dos = config.dos;
    c.keys = config.keys;
    c.companion = config.companion;
    c.max_polls = config.max_polls;
    c.max_time = config.max_time;
    c.trace_ports = config.trace_ports;
    return run(c, mz_file(0x600), tail);
}

Regs dos_call(uint16_t ax, uint16_t bx = 0, uint16_t es = 0) {
    Regs r = Regs::for_call();
    r.ax = ax;
    r.bx = bx;
    r.es = es;
    dos(r);
    return r;
}

// INT 21h AH = 06h, DL = 0FFh: a key if one has come.
Regs key_poll() {
    Regs r = Regs::for_call();
    r.ah = 0x06;
    r.dl = 0xFF;
    dos(r);
    return r;
}

// ---- the loader ----

TEST(Loader, PspEnvironmentAndRegisters) {
    RunResult r = run(with_program([] { dos_exit(7); }), mz_file(0x600), "/T5 /KYN");
    ASSERT_TRUE(r.ended_normally) << r.summary();
    EXPECT_EQ(r.exit_code, 7);
    Memory& mem = r.machine->memory;
    const Program& p = r.machine->dos.program();

    EXPECT_EQ(mem.at(p.psp, 0), 0xCD);
    EXPECT_EQ(mem.at(p.psp, 1), 0x20);
    EXPECT_EQ(mem.word(linear(p.psp, 0x02)), p.psp + p.block_paragraphs);
    EXPECT_EQ(mem.word(linear(p.psp, 0x02)), Dos::MEMORY_TOP);  // max extra FFFFh: all of it
    EXPECT_EQ(mem.at(p.psp, 0x80), 8);
    EXPECT_EQ(0, std::memcmp(&mem.at(p.psp, 0x81), "/T5 /KYN\r", 9));
    EXPECT_EQ(r.machine->dos.dta_segment(), p.psp);
    EXPECT_EQ(r.machine->dos.dta_offset(), 0x80);

    uint16_t env = mem.word(linear(p.psp, 0x2C));
    const char expected[] = "PATH=C:\\\0COMSPEC=C:\\COMMAND.COM\0\0\x01\0C:\\DIZE.EXE";
    EXPECT_EQ(0, std::memcmp(&mem.at(env, 0), expected, sizeof expected));  // with the final 0

    EXPECT_EQ(p.load_segment, p.psp + 0x10);
    EXPECT_EQ(p.cs, p.load_segment + 8);
    EXPECT_EQ(p.ip, 0);
    EXPECT_EQ(p.ss, p.load_segment);
    EXPECT_EQ(p.sp, 0x80);
    EXPECT_EQ(mem.at(p.load_segment, 0), 1);  // the first image byte
}

TEST(Loader, ProgramSeesItsImageThroughTheCodeSegment) {
    uint8_t first = 0, at_100 = 0;
    uint16_t psp = 0;
    RunResult r = run(with_program([&] {
                          first = code8(0);
                          at_100 = code8(0x100);
                          psp = entry_psp_segment();
                          dos_exit(0);
                      }),
                      mz_file(0x600), "");
    ASSERT_TRUE(r.ended_normally) << r.summary();
    EXPECT_EQ(first, 1 + 0x80 % 251);  // CS is 80h bytes into the image
    EXPECT_EQ(at_100, 1 + 0x180 % 251);
    EXPECT_EQ(psp, r.machine->dos.program().psp);
}

// DOS sizes the image by the header's last-page word, not by the file.
TEST(Loader, LoadSizeFollowsTheLastPageWord) {
    struct Case {
        size_t size;
        uint16_t last;
        uint32_t loaded;  // image bytes
    } cases[] = {
        {1024, 511, 1024 - 48 - 1},  // an exact multiple of 512 with 511: the last byte is lost
        {1025, 511, 1024 + 511 - 48},  // one padding byte: everything, read up to the file's end
        {1000, 488, 1000 - 48},
        {1024, 0, 1024 - 48},  // 0: whole pages
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> file = mz_file(c.size, c.last);
        RunResult r = run(with_program([] { dos_exit(0); }), file, "");
        ASSERT_TRUE(r.ended_normally) << c.size << ": " << r.summary();
        const Program& p = r.machine->dos.program();
        EXPECT_EQ(p.load_bytes, c.loaded) << c.size << "/" << c.last;
        uint32_t present = std::min<uint32_t>(c.loaded, uint32_t(c.size - 48));
        uint32_t image = linear(p.load_segment, 0);
        EXPECT_EQ(r.machine->memory.at(image + present - 1), file[48 + present - 1]) << c.size;
        EXPECT_EQ(r.machine->memory.at(image + present), 0) << c.size;
    }
}

TEST(Loader, RefusesBadFilesWithAReason) {
    std::vector<uint8_t> no_signature = mz_file(0x600);
    no_signature[0] = 'X';
    std::vector<uint8_t> no_pages = mz_file(0x600);
    no_pages[4] = no_pages[5] = 0;
    std::vector<uint8_t> long_header = mz_file(0x600);
    long_header[8] = 0x70;  // 700h bytes of header in a 600h-byte file
    struct Case {
        std::vector<uint8_t> file;
        std::string tail;
        const char* reason;
    } cases[] = {
        {{'M', 'Z', 0}, "", "shorter than its header"},
        {no_signature, "", "no MZ signature"},
        {no_pages, "", "page count is 0"},
        {long_header, "", "header runs past the end"},
        {mz_file(0x600), std::string(127, 'A'), "longer than 126"},
    };
    for (const Case& c : cases) {
        bool ran = false;
        RunResult r = run(with_program([&] {
                              ran = true;
                              dos_exit(0);
                          }),
                          c.file, c.tail);
        EXPECT_TRUE(r.failed()) << c.reason;
        EXPECT_FALSE(ran) << c.reason;
        EXPECT_NE(r.failure.find(c.reason), std::string::npos) << r.failure;
    }
}

TEST(Loader, TooLittleMemoryToLoad) {
    RunConfig c;
    c.dos.free_paragraphs = 0x20;  // below the PSP and the 5B0h-byte image
    RunResult r = run_program([] { dos_exit(0); }, c);
    EXPECT_TRUE(r.failed());
    EXPECT_NE(r.failure.find("not enough memory to load"), std::string::npos) << r.failure;
}

// ---- memory blocks ----

TEST(DosMemory, ShrinkThenAllocate) {
    struct Case {
        const char* name;
        uint16_t free;
        unsigned fail_nth;
        bool first_ok, second_ok;
    } cases[] = {
        {"plenty", 0xFFFF, 0, true, true},
        {"room for one block", 0x100 + 0x940 + 0x10, 0, true, false},
        {"the first allocation refused", 0xFFFF, 1, false, true},
        {"the second allocation refused", 0xFFFF, 2, true, false},
    };
    for (const Case& c : cases) {
        Regs shrink{}, first{}, second{};
        uint16_t psp = 0;
        RunConfig config;
        config.dos.free_paragraphs = c.free;
        config.dos.fail_allocation = c.fail_nth;
        RunResult r = run_program(
            [&] {
                psp = entry_psp_segment();
                shrink = dos_call(0x4A00, 0x100, psp);
                first = dos_call(0x4800, 0x940);
                second = dos_call(0x4800, 0x940);
                dos_exit(0);
            },
            config);
        ASSERT_TRUE(r.ended_normally) << c.name << ": " << r.summary();
        EXPECT_EQ(shrink.carry, 0) << c.name;
        EXPECT_EQ(first.carry, c.first_ok ? 0 : 1) << c.name;
        EXPECT_EQ(second.carry, c.second_ok ? 0 : 1) << c.name;
        if (c.first_ok) {
            EXPECT_EQ(first.ax, psp + 0x100) << c.name;  // right after the shrunk block
        }
        for (const Regs* refused : {&first, &second}) {
            if (!refused->carry) continue;
            EXPECT_EQ(refused->ax, 8) << c.name;
            uint16_t largest = uint16_t(std::min<uint32_t>(c.free, Dos::MEMORY_TOP - psp) - 0x100 -
                                        (first.carry ? 0 : 0x940));
            EXPECT_EQ(refused->bx, largest) << c.name;
        }
    }
}

TEST(DosMemory, ResizeCannotGrowIntoABlock) {
    Regs grow{}, bad{};
    uint16_t psp = 0;
    RunResult r = run_program([&] {
        psp = entry_psp_segment();
        dos_call(0x4A00, 0x100, psp);
        dos_call(0x4800, 0x10);  // right after the program's block
        grow = dos_call(0x4A00, 0x200, psp);
        bad = dos_call(0x4A00, 0x10, 0x1234);
        dos_exit(0);
    });
    ASSERT_TRUE(r.ended_normally) << r.summary();
    EXPECT_EQ(grow.carry, 1);
    EXPECT_EQ(grow.ax, 8);
    EXPECT_EQ(grow.bx, 0x100);  // the most it can have
    EXPECT_EQ(bad.carry, 1);
    EXPECT_EQ(bad.ax, 9);  // not a block
}

// ---- other DOS services ----

TEST(DosServices, VersionBreakStateAndOutput) {
    Regs version{}, got{};
    RunConfig c;
    c.dos.version_major = 3;
    c.dos.version_minor = 30;
    c.dos.break_state = 1;
    RunResult r = run_program(
        [&] {
            version = dos_call(0x3000);
            got = dos_call(0x3300);
            Regs set = Regs::for_call();
            set.ax = 0x3301;
            set.dl = 0;
            dos(set);
            print_own("own text$ not this");
            poke8(entry_psp_segment(), 0x90, 'F');
            poke8(entry_psp_segment(), 0x91, '$');
            print_far(entry_psp_segment(), 0x90);
            dos_exit(0);
        },
        c);
    ASSERT_TRUE(r.ended_normally) << r.summary();
    EXPECT_EQ(version.al, 3);
    EXPECT_EQ(version.ah, 30);
    EXPECT_EQ(got.dl, 1);
    EXPECT_EQ(r.break_state(), 0);
    EXPECT_EQ(r.output, "own textF");
    EXPECT_EQ(count(r.trace, is_int_ah(0x21, 0x09)), 2u);
    EXPECT_EQ(count(r.trace, is_event(Event::print)), 2u);
}

TEST(DosServices, FindFirstHonoursAttributes) {
    struct Case {
        uint8_t attributes;
        uint16_t cx;
        bool found;
    } cases[] = {
        {ATTR_ARCHIVE, 0, true},
        {ATTR_READ_ONLY, 0, true},
        {ATTR_HIDDEN, 0, false},
        {ATTR_SYSTEM, 0, false},
        {ATTR_HIDDEN, ATTR_HIDDEN, true},
        {ATTR_HIDDEN | ATTR_SYSTEM, ATTR_HIDDEN, false},
    };
    for (const Case& c : cases) {
        Regs found{};
        char name[13] = {};
        RunConfig config;
        config.dos.program_path = "C:\\Games\\intro.exe";
        config.dos.program_attributes = c.attributes;
        RunResult r = run_program(
            [&] {
                uint16_t psp = entry_psp_segment();
                const char path[] = "c:\\games\\INTRO.EXE";
                for (uint16_t i = 0; i < sizeof path; ++i) poke8(psp, uint16_t(0xC0 + i), uint8_t(path[i]));
                Regs dta = Regs::for_call();
                dta.ah = 0x1A;
                dta.ds = psp;
                dta.dx = 0x80;
                dos(dta);
                Regs find = Regs::for_call();
                find.ah = 0x4E;
                find.cx = c.cx;
                find.ds = psp;
                find.dx = 0xC0;
                dos(find);
                found = find;
                for (uint16_t i = 0; i < 13; ++i) name[i] = char(peek8(psp, uint16_t(0x9E + i)));
                dos_exit(0);
            },
            config);
        ASSERT_TRUE(r.ended_normally) << r.summary();
        EXPECT_EQ(found.carry, c.found ? 0 : 1) << int(c.attributes) << "/" << c.cx;
        if (c.found) {
            EXPECT_EQ(std::memcmp(name, "INTRO.EXE\0\0\0\0", 13), 0) << name;
        }
    }
}

// ---- keyboard and time ----

// Waits for one tick change, as a display wait does.
void wait_one_tick() {
    uint16_t start = peek16(0x40, 0x6C);
    while (peek16(0x40, 0x6C) == start) {}
}

// Reads the keyboard once per tick and notes when each byte came: at the
// first tick at or after its arrival.
TEST(Keyboard, KeysArriveAtTheirTimes) {
    struct Seen {
        uint8_t byte;
        uint64_t time;
    };
    std::vector<Seen> seen;
    RunConfig c;
    c.keys = {key('a', seconds(1)), ext_key(0x3B, seconds(1)), key_at('z', seconds(10))};
    RunResult r = run_program(
        [&] {
            while (seen.size() < 4) {
                wait_one_tick();
                Regs k = key_poll();
                if (!k.zero) seen.push_back({k.al, current_machine->clock.now()});
            }
            dos_exit(0);
        },
        c);
    ASSERT_TRUE(r.ended_normally) << r.summary();
    struct Want {
        uint8_t byte;
        uint64_t arrival;
        unsigned tick;  // the poll that takes it
    } want[] = {{'a', seconds(1), 0}, {0x00, seconds(2), 0}, {0x3B, seconds(2), 1}, {'z', seconds(10), 0}};
    ASSERT_EQ(seen.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(seen[i].byte, want[i].byte) << i;
        uint64_t first_tick = (want[i].arrival / Clock::NS_PER_TICK + 1) * Clock::NS_PER_TICK;
        EXPECT_EQ(seen[i].time, first_tick + want[i].tick * Clock::NS_PER_TICK) << i;
    }
}

TEST(Keyboard, WaitingMovesTimeAndFlushDiscards) {
    uint8_t first = 0, second = 0;
    uint64_t waited_until = 0;
    RunConfig c;
    c.keys = {key_at('a', ms(100)), key_at('b', ms(200)), key_at('c', seconds(5))};
    RunResult r = run_program(
        [&] {
            first = dos_call(0x0700).al;  // waits until 100 ms
            for (int i = 0; i < 8; ++i) peek16(0x40, 0x6C);  // about 400 ms pass: 'b' arrives
            second = dos_call(0x0C07).al;  // flushes 'b', waits for 'c'
            waited_until = current_machine->clock.now();
            dos_call(0x0700);  // no key left
            dos_exit(0);
        },
        c);
    EXPECT_EQ(first, 'a');
    EXPECT_EQ(second, 'c');
    EXPECT_EQ(waited_until, seconds(5));
    EXPECT_TRUE(r.failed());
    EXPECT_NE(r.failure.find("key script has none left"), std::string::npos) << r.failure;
}

// A read that repeats the count moves time to the next tick; INT 1Ah and the
// BIOS data area read the same count.
TEST(Clock, TickPollsMoveToTheNextTick) {
    uint16_t reads[4] = {};
    uint64_t times[4] = {};
    RunResult r = run_program([&] {
        for (int i = 0; i < 3; ++i) {
            reads[i] = peek16(0x40, 0x6C);
            times[i] = current_machine->clock.now();
        }
        Regs t = Regs::for_call();
        clock_bios(t);
        reads[3] = t.dx;
        times[3] = current_machine->clock.now();
        dos_exit(0);
    });
    ASSERT_TRUE(r.ended_normally) << r.summary();
    const uint16_t want_reads[4] = {0, 0, 1, 1};  // start ticks 000F0000h
    const uint64_t T = Clock::NS_PER_TICK;
    const uint64_t want_times[4] = {0, T, T, 2 * T};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(reads[i], want_reads[i]) << i;
        EXPECT_EQ(times[i], want_times[i]) << i;
    }
    EXPECT_EQ(r.machine->memory.bda16(0x6E), 0x000F);
}

TEST(Clock, AnHourOfTicksIsCheap) {
    RunResult r = run_program([] {
        uint16_t last = peek16(0x40, 0x6C);
        for (uint32_t n = 0; n < 65520;) {
            uint16_t now = peek16(0x40, 0x6C);
            if (now != last) ++n, last = now;
        }
        dos_exit(0);
    });
    ASSERT_TRUE(r.ended_normally) << r.summary();
    EXPECT_LT(r.machine->polls(), 2 * 65521u);
}

TEST(PollBound, AWaitThatNeverEndsFails) {
    struct Case {
        const char* name;
        std::function<void()> program;
        const char* reason;
    } cases[] = {
        {"status port", [] { for (;;) in8(0x3BA); }, "polled"},
        {"tick count", [] { for (;;) peek16(0x40, 0x6C); }, "polled"},
        {"keyboard", [] { for (;;) key_poll(); }, "polled"},
    };
    for (const Case& c : cases) {
        RunConfig config;
        config.max_polls = 100000;
        auto t0 = std::chrono::steady_clock::now();
        RunResult r = run_program(c.program, config);
        auto host = std::chrono::steady_clock::now() - t0;
        EXPECT_TRUE(r.failed()) << c.name;
        EXPECT_NE(r.failure.find(c.reason), std::string::npos) << c.name << ": " << r.failure;
        EXPECT_LT(host, std::chrono::seconds(2)) << c.name;
    }
    RunConfig config;
    config.max_time = seconds(60);
    RunResult r = run_program([] { for (;;) peek16(0x40, 0x6C); }, config);
    EXPECT_NE(r.failure.find("virtual time passed 60 s"), std::string::npos) << r.failure;
}

// ---- the bus and the BIOS ----

TEST(Bus, CardMemoryPortsAndTrace) {
    uint8_t unknown = 0, mode = 0;
    std::vector<uint64_t> retrace_at;
    RunResult r = run_program([&] {
        poke16(0xB800, 0x0000, 0x0741);
        far_fill16(0xB800, 0x0002, 0x1F20, 4);
        far_copy16(0xB800, 0x1000, 0xB800, 0x0000, 5);
        poke16(0x0040, 0x0060, 0x0607);
        out8(0x3D8, 0x29);
        unknown = in8(0x2F8);
        // Two retrace starts: status bit 3 going from clear to set.
        for (int n = 0; n < 2; ++n) {
            while (in8(0x3DA) & 0x08) {}
            while (!(in8(0x3DA) & 0x08)) {}
            retrace_at.push_back(current_machine->clock.now());
        }
        Regs v = Regs::for_call();
        v.ah = 0x0F;
        video_bios(v);
        mode = v.al;
        dos_exit(0);
    });
    ASSERT_TRUE(r.ended_normally) << r.summary();
    FakeCard& card = fake_card(r);
    EXPECT_EQ(card.vram[0], 0x41);
    EXPECT_EQ(card.vram[8], 0x20);
    EXPECT_EQ(card.vram[9], 0x1F);
    EXPECT_EQ(card.vram[0x1000], 0x41);
    EXPECT_EQ(card.vram[0x1009], 0x1F);
    EXPECT_EQ(r.machine->memory.at(0xB8000), 0);  // not RAM
    EXPECT_EQ(card.mode_control, 0x29);
    EXPECT_EQ(unknown, 0xFF);
    EXPECT_EQ(mode, 3);
    // Each retrace is caught at its start, a frame apart, in a few reads: a
    // repeated status read moves time on to just before the next change.
    ASSERT_EQ(retrace_at.size(), 2u);
    EXPECT_EQ(retrace_at[0], FakeCard::FRAME);
    EXPECT_EQ(retrace_at[1], 2 * FakeCard::FRAME);

    EXPECT_TRUE(in_order(r.trace, {is_bios_data(0x60), is_port_write(0x3D8, 0x29),
                                   is_port_read(0x2F8), is_int(0x10, 0x0F00)}));
    const Record* fill = find(r.trace, is_event(Event::fill));
    ASSERT_NE(fill, nullptr);
    EXPECT_EQ(fill->count, 4);
    const Record* copy = find(r.trace, is_event(Event::copy));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->off, 0x1000);
    EXPECT_EQ(count(r.trace, is_bios_data(0x60)), 1u);  // video memory writes are not BIOS data
    EXPECT_EQ(find_int(r.trace, 0x10, 0x0F00)->out.al, 3);
}

// The write hook sees each write of the program's door as linear stretches
// split where the offset or the megabyte wraps, and none of DOS's own,
// whether the trace keeps port accesses or not.
TEST(Bus, WriteHookSeesTheProgramsWritesOnly) {
  for (bool trace : {true, false}) {
    using Write = std::pair<uint32_t, uint32_t>;
    std::vector<Write> writes;
    size_t before_dos = 0, after_dos = 0;
    RunConfig c = with_program([&] {
        poke8(0x1234, 0x0005, 1);
        poke16(0xFFFF, 0x000F, 2);            // FFFFFh, then 00000h
        far_fill16(0x2000, 0xFFFE, 0, 2);     // 2FFFEh, then 20000h
        far_copy16(0xB800, 0x0010, 0x3000, 0, 3);
        set_code16(0x0100, 0xABCD);
        // Find first: DOS writes the find data into the DTA itself.
        const char* name = "C:\\DIZE.EXE";
        uint16_t seg = 0x3000;
        for (uint16_t i = 0; i <= std::strlen(name); ++i) poke8(seg, uint16_t(0x100 + i), name[i]);
        before_dos = writes.size();
        Regs r = Regs::for_call();
        r.ah = 0x4E;
        r.ds = seg;
        r.dx = 0x100;
        dos(r);
        after_dos = writes.size();
        dos_exit(r.carry);
    });
    c.on_write = [&](Machine&, uint32_t address, uint32_t bytes) {
        writes.push_back({address, bytes});
    };
    c.trace_ports = trace;
    RunResult r = run(c, mz_file(0x600));
    ASSERT_TRUE(r.ended_normally) << r.summary();
    EXPECT_EQ(r.exit_code, 0) << "find first found the program";
    uint32_t code = linear(r.machine->dos.program().cs, 0x0100);
    std::vector<Write> want = {{0x12345, 1}, {0xFFFFF, 1}, {0x00000, 1}, {0x2FFFE, 2},
                               {0x20000, 2}, {0xB8010, 6}, {code, 2}};
    ASSERT_GE(writes.size(), want.size()) << "trace " << trace;
    EXPECT_EQ(std::vector<Write>(writes.begin(), writes.begin() + long(want.size())), want)
        << "trace " << trace;
    EXPECT_EQ(after_dos, before_dos) << "trace " << trace;
    EXPECT_EQ(before_dos, want.size() + 12) << "trace " << trace << ": the name, a byte at a time";
  }
}

// Only the status port's reads are a program waiting: other ports, and status
// reads with an I/O delay between them, take their own time and no more.
TEST(Bus, OnlyTightStatusReadsWait) {
    struct Case {
        const char* name;
        std::function<void()> reads;
        uint64_t time;  // virtual time the reads took
        uint64_t polls;
    } cases[] = {
        {"the same value of another port", [] { for (int i = 0; i < 768; ++i) in8(0x61); }, us(768), 0},
        {"status reads with a delay between",
         [] {
             for (int i = 0; i < 1000; ++i) {
                 in8(0x3DA);
                 io_delay();
             }
         },
         us(2000), 0},
        {"a port nobody decodes, twice", [] { in8(0x2F8), in8(0x2F8); }, us(2), 1},
        {"the status port, from the retrace to the next one",
         [] {
             while (in8(0x3DA) & 0x08) {}
             while (!(in8(0x3DA) & 0x08)) {}
         },
         FakeCard::FRAME, 2},
    };
    for (const Case& k : cases) {
        uint64_t took = 0, polls = 0;
        RunResult r = run_program([&] {
            uint64_t t0 = current_machine->clock.now(), p0 = current_machine->polls();
            k.reads();
            took = current_machine->clock.now() - t0;
            polls = current_machine->polls() - p0;
            dos_exit(0);
        });
        ASSERT_TRUE(r.ended_normally) << k.name << ": " << r.summary();
        EXPECT_EQ(took, k.time) << k.name;
        EXPECT_EQ(polls, k.polls) << k.name;
    }
}

// A card that tells how long its status value holds is read as often, at
// the same times and with the same values, as one that does not, however
// the status reads mix with other ports, delays, tick polls and waits; the
// port read after a status read gives its own value.
TEST(Bus, AStatusValueKeptForItsStretchReadsAsTheCardWould) {
    auto reads = [](std::vector<uint16_t>& seen) {
        out8(0x61, 0xA5);
        for (int round = 0; round < 3; ++round) {
            while (in8(0x3DA) & 0x08) {}
            while (!(in8(0x3DA) & 0x08)) {}
            for (uint16_t port : {0x3DA, 0x61, 0x61, 0x3DA, 0x3DA, 0x60, 0x60, 0x3DA}) seen.push_back(in8(port));
            peek16(0x40, 0x6C);  // a tick poll between two status reads
            seen.push_back(in8(0x3DA));
            peek16(0x40, 0x6C);
            peek16(0x40, 0x6C);
            seen.push_back(in8(0x3DA));
            seen.push_back(in8(0x3DA));
            io_delay();
            seen.push_back(in8(0x3DA));
        }
    };
    struct Seen {
        std::vector<uint16_t> values;
        uint64_t time = 0, polls = 0;
    };
    auto run_on = [&reads](CardFactory card) {
        Seen s;
        RunConfig c;
        c.card = std::move(card);
        c.program = [&] {
            reads(s.values);
            s.time = current_machine->clock.now();
            s.polls = current_machine->polls();
            dos_exit(0);
        };
        RunResult r = run(c, mz_file(0x600));
        EXPECT_TRUE(r.ended_normally) << r.summary();
        return s;
    };
    Seen asked = run_on([] { return std::make_unique<FakeCard>(); });
    Seen kept = run_on([] { return std::make_unique<StretchCard>(); });
    EXPECT_EQ(kept.values, asked.values);
    EXPECT_EQ(kept.time, asked.time);
    EXPECT_EQ(kept.polls, asked.polls);
    ASSERT_GE(asked.values.size(), 3u);
    EXPECT_EQ(asked.values[1], 0xA5);  // port 61h as written, not the status value before it
    EXPECT_EQ(asked.values[2], 0xA5);
}

// Every read of a wait on the status port gives the card's value at the
// moment of the read, however the wait goes: in a tight loop (the reads
// within one state and the one at its change), with tick-count reads
// between, which move time on by a whole tick with no port access, and with
// other ports read between. The same reads at the same times, and as many
// polls, whether the trace keeps port reads or not.
TEST(Bus, StatusPollsSeeTheCardsValueAtEachRead) {
    struct Case {
        const char* name;
        int tick_every, other_every;  // a tick or another port read after every n-th status read
    } cases[] = {{"a tight loop", 0, 0}, {"tick reads between", 5, 0}, {"another port between", 0, 7}};
    for (const Case& k : cases) {
        std::vector<std::pair<uint64_t, uint8_t>> traced, untraced;
        uint64_t polls[2] = {};
        for (bool trace : {true, false}) {
            std::vector<std::pair<uint64_t, uint8_t>>& reads = trace ? traced : untraced;
            RunConfig config;
            config.trace_ports = trace;
            RunResult r = run_program(
                [&] {
                    for (int i = 1; i <= 600; ++i) {
                        uint8_t v = in8(0x3DA);
                        reads.push_back({current_machine->clock.now(), v});
                        if (k.tick_every && i % k.tick_every == 0) peek16(0x0040, 0x006C);
                        if (k.other_every && i % k.other_every == 0) in8(0x61);
                    }
                    dos_exit(0);
                },
                config);
            ASSERT_TRUE(r.ended_normally) << k.name << ": " << r.summary();
            polls[trace] = r.machine->polls();
        }
        EXPECT_EQ(untraced, traced) << k.name;
        EXPECT_EQ(polls[false], polls[true]) << k.name;
        bool retrace = false, display = false;
        for (auto [at, value] : traced) {
            uint8_t want = at % FakeCard::FRAME < FakeCard::RETRACE ? 0x08 : 0x00;
            ASSERT_EQ(value, want) << k.name << ", at " << at;
            (value ? retrace : display) = true;
        }
        EXPECT_TRUE(retrace && display) << k.name << ": the reads span both states";
    }
}

// Each adapter tells what follows a status value through a frame's lines. A
// wait that takes those stretches without asking the card (no port trace)
// reads the same values at the same times, with as many polls, as one that
// asks the card at every read (the trace on): waits on the blank bit, line
// after line, and on the retrace, across frames, with a mode set and a delay
// between them.
TEST(Bus, StretchesTheCardToldOfReadAsItWould) {
    for (Adapter a : {Adapter::vga, Adapter::ega, Adapter::cga, Adapter::mda, Adapter::hercules}) {
        bool mono = a == Adapter::mda || a == Adapter::hercules;
        uint16_t port = mono ? 0x3BA : 0x3DA;
        std::vector<std::pair<uint64_t, uint8_t>> reads[2];
        uint64_t polls[2] = {};
        for (bool trace : {false, true}) {
            std::vector<std::pair<uint64_t, uint8_t>>& seen = reads[trace];
            RunConfig c = with_program([&] {
                auto read = [&] {
                    uint8_t v = in8(port);
                    seen.push_back({current_machine->clock.now(), v});
                    return v;
                };
                for (int frame = 0; frame < 3; ++frame) {
                    for (int line = 0; line < 400; ++line) {
                        while (read() & 0x01) {}
                        while (!(read() & 0x01)) {}
                    }
                    while (!(read() & 0x08)) {}
                    while (read() & 0x08) {}
                    Regs mode{};
                    mode.ax = mono ? 0x0007 : 0x0003;
                    video_bios(mode);
                    read();
                    io_delay();
                    read();
                }
                dos_exit(0);
            });
            c.card = card_of_kind({.adapter = a});
            c.trace_ports = trace;
            RunResult r = run(c, mz_file(0x600));
            ASSERT_TRUE(r.ended_normally) << r.summary();
            polls[trace] = r.machine->polls();
        }
        EXPECT_EQ(reads[false], reads[true]) << int(a);
        EXPECT_EQ(polls[false], polls[true]) << int(a);
        EXPECT_GT(reads[false].size(), 3000u) << int(a);
    }
}

// A machine built after another starts from zeroed memory, whatever the one
// before wrote; a block move into its own source repeats the moved words.
TEST(Bus, EachMachineStartsClearedAndMovesAsAStringMove) {
    RunResult first = run_program([] {
        far_fill16(0x2000, 0, 0x5A5A, 0x8000);
        poke8(0x9FFF, 0x000F, 0x77);
        dos_exit(0);
    });
    ASSERT_TRUE(first.ended_normally) << first.summary();
    first.machine.reset();
    uint16_t left[2] = {1, 1}, moved[4] = {};
    RunResult second = run_program([&] {
        left[0] = peek16(0x2000, 0x1234);
        left[1] = peek8(0x9FFF, 0x000F);
        poke16(0x3000, 0, 0x1111);
        poke16(0x3000, 2, 0x2222);
        far_copy16(0x3000, 2, 0x3000, 0, 3);  // upwards into itself: 1111h four times
        poke16(0x3000, 2, 0x2222);
        poke16(0x3000, 4, 0x3333);
        far_copy16(0x3000, 0, 0x3000, 2, 3);  // downwards: a plain move
        for (uint16_t i = 0; i < 4; ++i) moved[i] = peek16(0x3000, uint16_t(2 * i));
        dos_exit(0);
    });
    ASSERT_TRUE(second.ended_normally) << second.summary();
    EXPECT_EQ(left[0], 0);
    EXPECT_EQ(left[1], 0);
    const uint16_t want[4] = {0x2222, 0x3333, 0x1111, 0x1111};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(moved[i], want[i]) << "word " << i;
}

TEST(Bios, CompanionAnswersOnlyItsQuery) {
    struct Case {
        const char* name;
        bool present;
        uint16_t ax, bx;
        uint8_t dl;
        uint8_t want_dl;
        uint16_t want_bx, want_cx;
    } cases[] = {
        {"companion", true, 0x5651, 0, 0xFF, 0x12, 0x0700, 0x4F02},
        {"no companion", false, 0x5651, 0, 0xFF, 0xFF, 0, 0},
        {"another call", true, 0x0100, 0, 0xFF, 0xFF, 0, 0},
        {"BX not 0", true, 0x5651, 1, 0xFF, 0xFF, 1, 0},
    };
    for (const Case& c : cases) {
        Regs out{};
        RunConfig config;
        if (c.present) config.companion = Companion{0x12, 0x0700, 0x4F02};
        RunResult r = run_program(
            [&] {
                Regs q = Regs::for_call();
                q.ax = c.ax;
                q.bx = c.bx;
                q.dl = c.dl;
                keyboard_bios(q);
                out = q;
                dos_exit(0);
            },
            config);
        ASSERT_TRUE(r.ended_normally) << r.summary();
        EXPECT_EQ(out.dl, c.want_dl) << c.name;
        EXPECT_EQ(out.bx, c.want_bx) << c.name;
        EXPECT_EQ(out.cx, c.want_cx) << c.name;
    }
}

}  // namespace
