// The capture program on the simulated PC: a scene is set up through the
// door, SNAP runs with its command tail, and the screen file it leaves in
// the file system is read back with the library's reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "capture/snap.h"
#include "lib/reader.h"
#include "screen/layout.h"
#include "sim/runner.h"
#include "sim/video/cards.h"
#include "snap_exe.h"
#include "video/calls.h"
#include "viewer_stub.h"

namespace {

using namespace sim;
using screenfile::Bytes;
using screenfile::ScreenFileInfo;

const char* const TARGET = "C:\\OUT.EXE";

void video(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
    Regs& r = call_record(ax, bx, cx, dx);
    video_bios(r);
}

// A cell pattern in which every byte differs from its neighbours.
uint8_t cell_byte(uint32_t i) {
    return i % 2 ? uint8_t((i * 5 + 1) & 0x7F) : uint8_t(i * 7 + 3);
}

// Fills the visible text page with cell_byte.
void fill_visible_page(uint16_t seg, uint32_t bytes) {
    uint16_t start = peek16(0x40, 0x4E);
    for (uint32_t i = 0; i < bytes; ++i) poke8(seg, uint16_t(start + i), cell_byte(i));
}

// A font of height h whose bytes differ from any ROM font, in free RAM.
constexpr uint16_t FONT_SEG = 0x7000;
uint8_t font_byte(uint32_t i, uint8_t seed) { return uint8_t(i * 13 + seed); }
void load_pattern_font(uint8_t height, uint8_t block, uint8_t seed) {
    for (uint32_t i = 0; i < 256u * height; ++i) poke8(FONT_SEG, uint16_t(i), font_byte(i, seed));
    Regs& r = call_record(0x1110, uint16_t(height << 8 | block), 256, 0);  // user font, rows recalculated
    r.es = FONT_SEG;
    r.bp = 0;
    video_bios(r);
}

struct Capture {
    RunResult result;
    std::vector<std::string> files_before;  // the file system's paths at the start
    const DosFile* out = nullptr;   // the screen file, when one was written
    ScreenFileInfo info;
    // The adapter registers SNAP reads through, before it ran.
    std::vector<uint8_t> registers_before;
};

std::vector<uint8_t> plane_registers(const Card& c) {
    return {c.sequencer(2), c.sequencer(3), c.sequencer(4), c.graphics(4), c.graphics(5),
            c.graphics(6), c.attribute(1), c.attribute(0x11)};
}

std::vector<uint8_t> plane_registers(Machine& m) { return plane_registers(card_of(m.card())); }

Capture capture(const CardConfig& card, const std::function<void()>& scene,
                const std::string& tail = std::string(" ") + TARGET, DosConfig dos = {}) {
    Capture c;
    RunConfig config;
    config.card = card_of_kind(card);
    dos.program_path = "C:\\SNAP.EXE";
    config.dos = dos;
    config.max_time = seconds(60);
    config.program = [&scene, &c] {
        if (scene) scene();
        c.registers_before = plane_registers(*current_machine);
        snap::snap_state = snap::SnapState{};
        snap::run_snap();
    };
    c.result = run(config, snap_exe(), tail);
    for (const DosFile& f : dos.files) c.files_before.push_back(f.path);
    c.files_before.push_back(dos.program_path);
    c.out = c.result.machine->dos.file(TARGET);
    try {
        if (c.out) c.info = screenfile::read_screen_file(c.out->data);
    } catch (const std::exception&) {
        // not a screen file: a file the run left as it was
    }
    return c;
}

// Files the run left besides those it began with and the target: a
// temporary file SNAP did not take away.
size_t leftovers(const Capture& c) {
    size_t n = 0;
    for (const DosFile& f : c.result.machine->dos.files())
        n += f.path != TARGET && std::find(c.files_before.begin(), c.files_before.end(), f.path) == c.files_before.end();
    return n;
}

// The INT 21h functions (AH) of the run, in order, from those that create,
// close, delete and rename files and write them (writes and the seeks
// between them count as one).
std::vector<uint8_t> file_calls(const Trace& trace) {
    std::vector<uint8_t> ahs;
    for (const Record& r : filter(trace, is_int(0x21))) {
        uint8_t ah = r.in.ah == 0x42 ? 0x40 : r.in.ah;
        if ((ah == 0x3C || ah == 0x5A || ah == 0x3E || ah == 0x40 || ah == 0x41 || ah == 0x56) &&
            (ahs.empty() || ahs.back() != ah || ah != 0x40))
            ahs.push_back(ah);
    }
    return ahs;
}

// The file's first bytes with the stub's own page counts put back.
Bytes stub_of(const Bytes& file) {
    Bytes stub(file.begin(), file.begin() + long(std::min(file.size(), viewer_stub().size())));
    if (stub.size() != viewer_stub().size()) return stub;
    for (size_t at : {size_t(0x04), size_t(layout::FILE_CODE_START + layout::FILE_PAGES)}) {
        stub[at] = viewer_stub()[at];
        stub[at + 1] = viewer_stub()[at + 1];
    }
    return stub;
}

// ---- text screens ----

struct TextCase {
    const char* name;
    CardConfig card;
    std::function<void()> scene;  // besides filling the visible page
    uint8_t mode;
    uint16_t columns, rows;
    uint8_t colour_flag;
    bool extras;
    uint16_t palette_length;
    uint16_t vesa_mode = 0;
};

TEST(Capture, TextScreensAsTheyStand) {
    const TextCase cases[] = {
        {"VGA 80 x 25", {.adapter = Adapter::vga}, {}, 3, 80, 25, 1, true, 785},
        {"VGA 80 x 50, ROM 8x8 font left out", {.adapter = Adapter::vga, .start_rows = 50}, {}, 3, 80, 50,
         1, true, 785},
        {"VGA 40 x 25", {.adapter = Adapter::vga, .start_mode = 1}, {}, 1, 40, 25, 1, true, 785},
        {"VGA mode 3, page 2 shown", {.adapter = Adapter::vga}, [] { video(0x0502); }, 3, 80, 25, 1, true,
         785},
        {"EGA 80 x 43: no palette, the ROM font: no extras", {.adapter = Adapter::ega, .start_rows = 43}, {},
         3, 80, 43, 1, false, 0},
        {"CGA 80 x 25: no extras", {.adapter = Adapter::cga}, {}, 3, 80, 25, 1, false, 0},
        {"MDA mode 7: monochrome", {.adapter = Adapter::mda}, {}, 7, 80, 25, 0, false, 0},
        {"EGA mode 7", {.adapter = Adapter::ega, .start_mode = 7}, {}, 7, 80, 25, 0, false, 0},
        {"VGA mode 7", {.adapter = Adapter::vga, .start_mode = 7}, {}, 7, 80, 25, 0, true, 785},
        {"VGA BIOS mode 55h, 132 x 25", {.adapter = Adapter::vga, .start_mode = 0x55}, {}, 0x55, 132, 25,
         1, true, 785},
        {"VESA text mode 109h: BIOS mode 55h to fall back on",
         {.adapter = Adapter::vga, .start_mode = 0x109, .vesa = true}, {}, 0x55, 132, 25, 1, true, 785, 0x109},
        {"VESA text mode 10Bh, 132 x 50: mode 3 to fall back on",
         {.adapter = Adapter::vga, .start_mode = 0x10B, .vesa = true}, {}, 0x03, 132, 50, 1, true, 785, 0x10B},
    };
    for (const TextCase& t : cases) {
        SCOPED_TRACE(t.name);
        uint16_t seg = t.mode == 7 ? 0xB000 : 0xB800;
        uint32_t bytes = uint32_t(t.columns) * t.rows * 2;
        Capture c = capture(t.card, [&] {
            if (t.scene) t.scene();
            fill_visible_page(seg, bytes);
        });
        ASSERT_TRUE(c.result.ended_normally) << c.result.summary();
        EXPECT_EQ(c.result.exit_code, 0) << c.result.summary();
        EXPECT_EQ(c.result.output, "");
        ASSERT_NE(c.out, nullptr);
        const ScreenFileInfo& i = c.info;
        EXPECT_TRUE(i.decodes_exactly) << i.decode_problem;
        EXPECT_TRUE(i.limits_broken.empty());
        EXPECT_EQ(i.layout_type, layout::LAYOUT_TEXT);
        EXPECT_EQ(i.screen_mode, t.mode);
        EXPECT_EQ(i.screen_columns, t.columns);
        EXPECT_EQ(i.line_count, t.rows);
        EXPECT_EQ(i.bytes_per_line, t.columns);
        EXPECT_EQ(i.colour_flag, t.colour_flag);
        EXPECT_EQ(i.has_extras(), t.extras);
        EXPECT_EQ(i.palette_length, t.palette_length);
        EXPECT_EQ(i.vesa_mode, t.vesa_mode);
        EXPECT_EQ(i.font_blocks, 0u) << "the ROM font is left out";
        Bytes want(bytes);
        for (uint32_t k = 0; k < bytes; ++k) want[k] = cell_byte(k);
        EXPECT_EQ(i.picture, want);
        // The viewer stub as built, with the file's own page counts.
        const Bytes& file = c.out->data;
        ASSERT_GT(file.size(), viewer_stub().size());
        EXPECT_NE(file.size() % 512, 0u);
        EXPECT_EQ(i.mz_pages, (file.size() + 511) / 512);
        EXPECT_EQ(i.file_pages, i.mz_pages);
        EXPECT_EQ(stub_of(file), viewer_stub());
        EXPECT_EQ(leftovers(c), 0u);
        EXPECT_EQ(c.result.machine->dos.open_handles(), 0u);
        // The ROM font is compared a piece at a time, with interrupts on
        // between the pieces: no more than two pieces' reads with them off.
        EXPECT_LE(c.result.machine->longest_masked_reads(), 2u * 512);
    }
}

// The rows of an EGA or VGA text screen come from the BIOS data byte
// 0040:0084h; INT 10h AX = 1130h's DL only when that byte is 0. DOSBox's EGA
// answers DL = 24 at 80 x 43, which this INT 10h in front of the BIOS's
// plays.
TEST(Capture, RowsFromTheBiosDataByte) {
    struct RowsCase {
        const char* name;
        CardConfig card;
        uint8_t bios_byte;  // 0: as the BIOS left it
        uint16_t rows;
    };
    const RowsCase cases[] = {
        {"EGA 80 x 43, 1130h says 25 rows", {.adapter = Adapter::ega, .start_rows = 43}, 0, 43},
        {"VGA 80 x 50, 1130h says 25 rows", {.adapter = Adapter::vga, .start_rows = 50}, 0, 50},
        {"the byte 0: 1130h's 25 rows", {.adapter = Adapter::ega, .start_rows = 43}, 0xFF, 25},
    };
    for (const RowsCase& t : cases) {
        SCOPED_TRACE(t.name);
        Capture c = capture(t.card, [&t] {
            Machine& m = *current_machine;
            constexpr uint16_t SHIM_SEG = 0x9000;
            m.install_host_code(SHIM_SEG, 0, [](Machine& machine, Regs& r) {
                bool font_information = r.ax == 0x1130;
                machine.chain(0x10, BUILT_IN_SEGMENT, BUILT_IN_OFFSET + 0x10, r);
                if (font_information) r.dl = 24;
            });
            m.memory.set_word(0x10 * 4, 0);
            m.memory.set_word(0x10 * 4 + 2, SHIM_SEG);
            if (t.bios_byte == 0xFF) m.memory.set_bda8(0x84, 0);
            uint16_t rows = uint16_t(m.memory.bda8(0x84) + 1);
            fill_visible_page(0xB800, uint32_t(160) * (rows > 1 ? rows : 25));
        });
        ASSERT_EQ(c.result.exit_code, 0) << c.result.summary();
        ASSERT_NE(c.out, nullptr);
        EXPECT_EQ(c.info.line_count, t.rows);
        Bytes want(160u * t.rows);
        for (uint32_t k = 0; k < want.size(); ++k) want[k] = cell_byte(k);
        EXPECT_EQ(c.info.picture, want);
    }
}

// ---- palette and fonts on a VGA ----

TEST(Capture, VgaPaletteAndFontsAsLoaded) {
    struct FontCase {
        const char* name;
        std::function<void()> scene;
        uint8_t height;
        unsigned blocks;
    };
    const FontCase cases[] = {
        {"one 16-line font", [] { load_pattern_font(16, 0, 0x21); }, 16, 1},
        {"a 14-line font, rows recalculated", [] { load_pattern_font(14, 0, 0x21); }, 14, 1},
        {"two blocks through the character map",
         [] {
             load_pattern_font(16, 0, 0x21);
             load_pattern_font(16, 1, 0x65);
             video(0x1103, 0x0004);  // character map: block 0 with attribute bit 3, block 1 without
         },
         16, 2},
    };
    for (const FontCase& t : cases) {
        SCOPED_TRACE(t.name);
        Capture c = capture({.adapter = Adapter::vga}, [&] {
            video(0x1010, 0x0005, 0x0203, 0x0100);  // DAC entry 5: red 1, green 2, blue 3
            video(0x1000, 0x2A01);                  // palette register 1: 2Ah
            video(0x1001, 0x1500);                  // overscan: 15h
            t.scene();
        });
        ASSERT_TRUE(c.result.ended_normally) << c.result.summary();
        ASSERT_EQ(c.result.exit_code, 0) << c.result.summary();
        ASSERT_NE(c.out, nullptr);
        const ScreenFileInfo& i = c.info;
        EXPECT_TRUE(i.decodes_exactly) << i.decode_problem;
        ASSERT_EQ(i.palette.size(), 785u);
        EXPECT_EQ(i.palette[1], 0x2A);
        EXPECT_EQ(i.palette[16], 0x15);
        EXPECT_EQ(i.palette[17 + 5 * 3], 1);
        EXPECT_EQ(i.palette[17 + 5 * 3 + 1], 2);
        EXPECT_EQ(i.palette[17 + 5 * 3 + 2], 3);
        EXPECT_EQ(i.line_count, 400 / t.height);
        EXPECT_EQ(i.font_length, 256u * t.height);
        ASSERT_EQ(i.font_blocks, t.blocks);
        Bytes first(256u * t.height), second(256u * t.height);
        for (uint32_t k = 0; k < first.size(); ++k) {
            first[k] = font_byte(k, 0x21);
            second[k] = font_byte(k, 0x65);
        }
        EXPECT_EQ(i.font, first);
        if (t.blocks == 2) {
            EXPECT_EQ(i.font2, second);
        }
        // Every register opened for the font plane is as it was.
        EXPECT_EQ(plane_registers(card_of(c.result.machine->card())), c.registers_before);
        EXPECT_TRUE(card_of(c.result.machine->card()).display_on());
    }
}

// An EGA's registers cannot be read: no palette, but an own font is stored.
TEST(Capture, EgaStoresAnOwnFontWithoutAPalette) {
    Capture c = capture({.adapter = Adapter::ega}, [] { load_pattern_font(14, 0, 0x33); });
    ASSERT_EQ(c.result.exit_code, 0) << c.result.summary();
    ASSERT_NE(c.out, nullptr);
    const ScreenFileInfo& i = c.info;
    EXPECT_TRUE(i.decodes_exactly) << i.decode_problem;
    EXPECT_TRUE(i.has_extras());
    EXPECT_EQ(i.palette_length, 0u);
    ASSERT_EQ(i.font_blocks, 1u);
    Bytes want(256u * 14);
    for (uint32_t k = 0; k < want.size(); ++k) want[k] = font_byte(k, 0x33);
    EXPECT_EQ(i.font, want);
}

// ---- CGA graphics ----

TEST(Capture, CgaGraphicsAsTwoBanks) {
    for (uint8_t mode : {uint8_t(4), uint8_t(5), uint8_t(6)}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        Capture c = capture({.adapter = Adapter::cga, .start_mode = mode}, [] {
            for (uint16_t k = 0; k < 0x4000; ++k) poke8(0xB800, k, uint8_t(k * 3 + k / 80));
            video(0x0B00, 0x0001);  // background and border: blue
            video(0x0B00, 0x0101);  // palette 1
        });
        ASSERT_TRUE(c.result.ended_normally) << c.result.summary();
        ASSERT_EQ(c.result.exit_code, 0) << c.result.summary();
        ASSERT_NE(c.out, nullptr);
        const ScreenFileInfo& i = c.info;
        EXPECT_TRUE(i.decodes_exactly) << i.decode_problem;
        EXPECT_EQ(i.layout_type, layout::LAYOUT_TWO_BANK);
        EXPECT_EQ(i.screen_mode, mode);
        EXPECT_EQ(i.screen_columns, mode == 6 ? 80 : 40);
        EXPECT_EQ(i.line_count, 200);
        EXPECT_EQ(i.bytes_per_line, 80);
        EXPECT_EQ(i.colour_select, c.result.machine->read8(0x40, 0x66));
        EXPECT_FALSE(i.has_extras());
        for (uint16_t n = 0; n < 200; ++n) {
            uint16_t at = uint16_t(0x2000 * (n % 2) + 80 * (n / 2));
            for (uint16_t b = 0; b < 80; ++b)
                ASSERT_EQ(i.picture[at + b], uint8_t((at + b) * 3 + (at + b) / 80)) << "line " << n;
        }
    }
}

// A VGA BIOS that keeps no copy of the colour select at 0040:0066h: SNAP
// takes it from the palette registers the BIOS set.
TEST(Capture, Mode4ColourSelectFromAVgasPaletteRegisters) {
    struct Case {
        uint16_t background, palette;  // BL of AH=0Bh BH=00h, of BH=01h
        uint8_t colour_select;
    };
    const Case cases[] = {
        {0x0001, 0x0101, 0x21}, {0x0009, 0x0100, 0x09}, {0x001C, 0x0101, 0x3C}, {0x0000, 0x0100, 0x00}};
    for (const Case& k : cases) {
        SCOPED_TRACE("colour select " + std::to_string(k.colour_select));
        Capture c = capture({.adapter = Adapter::vga, .start_mode = 4}, [&k] {
            video(0x0B00, k.background);
            video(0x0B00, k.palette);
            poke8(0x40, 0x66, 0);  // as such a BIOS leaves it
        });
        ASSERT_EQ(c.result.exit_code, 0) << c.result.summary();
        ASSERT_NE(c.out, nullptr);
        EXPECT_EQ(c.info.colour_select, k.colour_select);
    }
}

// ---- refusals and failures: one line, exit code 1, no file ----

TEST(Capture, FailuresLeaveNoFile) {
    struct FailCase {
        const char* name;
        CardConfig card;
        std::string tail;
        DosConfig dos;
        std::string line;  // the start of the one line
        std::function<void()> scene = {};
    };
    DosConfig full;
    full.disk_free = 4000;
    DosConfig faulty;
    faulty.fail_write = 1;
    const std::string out = std::string(" ") + TARGET;
    const FailCase cases[] = {
        {"mode 13h", {.start_mode = 0x13}, out, {}, "SNAP: The display is in a mode"},
        {"mode 12h", {.start_mode = 0x12}, out, {}, "SNAP: The display is in a mode"},
        {"EGA mode 10h", {.adapter = Adapter::ega, .start_mode = 0x10}, out, {},
         "SNAP: The display is in a mode"},
        {"no file name", {}, "", {}, "SNAP: Usage: SNAP FILE.EXE"},
        {"a folder that is not there", {}, " C:\\NOWHERE\\OUT.EXE", {}, "SNAP: Cannot create the file"},
        {"a full disk", {}, out, full, "SNAP: Write error or disk full"},
        {"a write error", {}, out, faulty, "SNAP: Write error or disk full"},
        {"a screen whose codes would reach the viewer's stack", {}, out, {},
         "SNAP: The screen is too large",
         [] {
             // 128 x 128 cells as the BIOS data has them, no two neighbours
             // equal and every byte above 0C0h: two code bytes each.
             poke16(0x40, 0x4A, 128);
             poke8(0x40, 0x84, 127);
             for (uint16_t k = 0; k < 0x8000; ++k) poke8(0xB800, k, uint8_t(0xC1 + k % 3));
         }},
        {"more text than the viewer's video copy", {}, out, {}, "SNAP: The screen is too large",
         [] {
             poke16(0x40, 0x4A, 132);
             poke8(0x40, 0x84, 129);
         }},
    };
    for (const FailCase& t : cases) {
        SCOPED_TRACE(t.name);
        Capture c = capture(t.card, t.scene, t.tail, t.dos);
        ASSERT_TRUE(c.result.ended_normally) << c.result.summary();
        EXPECT_EQ(c.result.exit_code, 1);
        EXPECT_EQ(c.result.output.rfind(t.line, 0), 0u) << c.result.output;
        EXPECT_EQ(c.result.output.find("\r\n"), c.result.output.size() - 2) << "one line";
        EXPECT_EQ(c.out, nullptr);
        EXPECT_EQ(leftovers(c), 0u);
        EXPECT_EQ(c.result.machine->dos.open_handles(), 0u);
    }
}

// A file already there is replaced only once the new one is whole: create
// and write a temporary file under a name DOS makes up in the target's
// folder, close it, rename the old file aside to another such name, give
// the new one its name, and only then delete the old one. Files an earlier
// run left under SNAP's old fixed names stay as they are: they may hold the
// only copy of something.
TEST(Capture, ReplacesAnOldFileThroughATemporaryName) {
    DosConfig dos;
    dos.files.push_back({"C:\\CAPS\\OUT.EXE", ATTR_ARCHIVE, 3, {1, 2, 3}});
    for (const char* left : {"C:\\CAPS\\SNAP$OLD.$$$", "C:\\CAPS\\SNAP$TMP.$$$"})
        dos.files.push_back({left, ATTR_ARCHIVE, 2, {7, 8}});
    Capture c = capture({}, [] { fill_visible_page(0xB800, 4000); }, " C:\\CAPS\\OUT.EXE", dos);
    ASSERT_EQ(c.result.exit_code, 0) << c.result.summary();
    const DosFile* out = c.result.machine->dos.file("C:\\CAPS\\OUT.EXE");
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(screenfile::read_screen_file(out->data).decodes_exactly);
    EXPECT_EQ(file_calls(c.result.trace),
              (std::vector<uint8_t>{0x5A, 0x40, 0x3E, 0x5A, 0x3E, 0x41, 0x56, 0x56, 0x41}));
    for (const char* left : {"C:\\CAPS\\SNAP$OLD.$$$", "C:\\CAPS\\SNAP$TMP.$$$"}) {
        const DosFile* kept = c.result.machine->dos.file(left);
        ASSERT_NE(kept, nullptr) << left;
        EXPECT_EQ(kept->data, (Bytes{7, 8})) << left;
    }
    EXPECT_EQ(c.result.machine->dos.files().size(), dos.files.size() + 1) << "no file of SNAP's left";
    const Record* created = find(c.result.trace, is_int_ah(0x21, 0x5A));
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->out.carry, 0);
    EXPECT_EQ(c.result.machine->read8(created->in.ds, created->in.dx), 'C') << "in the target's folder";

    // A read-only file stays as it was.
    DosConfig locked;
    locked.files.push_back({TARGET, ATTR_ARCHIVE | ATTR_READ_ONLY, 3, {1, 2, 3}});
    Capture l = capture({}, {}, std::string(" ") + TARGET, locked);
    EXPECT_EQ(l.result.exit_code, 1);
    ASSERT_NE(l.out, nullptr);
    EXPECT_EQ(l.out->data, (Bytes{1, 2, 3}));
    EXPECT_EQ(leftovers(l), 0u);
}

// DOS 2 cannot make up names: the temporary file is SNAP$TMP.$$$ beside
// the target, and one already there (a crash's) is neither emptied nor
// deleted: no file is written then.
TEST(Capture, Dos2UsesAFixedTemporaryNameAndLeavesALeftoverAlone) {
    DosConfig dos;
    dos.version_major = 2;
    dos.version_minor = 10;
    Capture plain = capture({}, [] { fill_visible_page(0xB800, 4000); }, std::string(" ") + TARGET, dos);
    ASSERT_EQ(plain.result.exit_code, 0) << plain.result.summary();
    ASSERT_NE(plain.out, nullptr);
    EXPECT_TRUE(plain.info.decodes_exactly);
    EXPECT_EQ(file_calls(plain.result.trace), (std::vector<uint8_t>{0x3C, 0x40, 0x3E, 0x56}));
    EXPECT_EQ(leftovers(plain), 0u);

    dos.files.push_back({"C:\\SNAP$TMP.$$$", ATTR_ARCHIVE, 2, {7, 8}});
    Capture left = capture({}, {}, std::string(" ") + TARGET, dos);
    EXPECT_EQ(left.result.exit_code, 1);
    EXPECT_EQ(left.result.output.rfind("SNAP: Cannot create the file", 0), 0u) << left.result.output;
    EXPECT_EQ(left.out, nullptr);
    const DosFile* kept = left.result.machine->dos.file("C:\\SNAP$TMP.$$$");
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->data, (Bytes{7, 8}));
}

// The captured file shown by the viewer puts the same cells in video memory.
TEST(Capture, TheViewerShowsWhatWasCaptured) {
    Capture c = capture({.adapter = Adapter::vga, .start_rows = 50},
                        [] { fill_visible_page(0xB800, 80 * 50 * 2); });
    ASSERT_NE(c.out, nullptr);
    RunConfig config;
    config.card = card_of_kind({.adapter = Adapter::vga});
    RunResult shown = run(config, c.out->data, "/N");
    ASSERT_TRUE(shown.ended_normally) << shown.summary();
    EXPECT_EQ(shown.exit_code, 0) << shown.summary();
    Machine& m = *shown.machine;
    EXPECT_EQ(m.read8(0x40, 0x84), 49);
    for (uint16_t k = 0; k < 80 * 50 * 2; ++k)
        ASSERT_EQ(m.read8(0xB800, k), cell_byte(k)) << "byte " << k;
}


// ---- Hercules graphics: /H and /H1 ----

// Page bytes that differ from line to line, bank to bank and page to page.
uint8_t hercules_byte(uint16_t page_seg, uint16_t at) {
    return uint8_t(at * 7 + at / 90 + (page_seg == 0xB800 ? 0x5B : 0x11));
}

// Graphics allowed in both pages, both pages filled, one of them shown.
void hercules_graphics_scene(uint16_t shown_seg) {
    out8(0x3BF, 0x03);
    for (uint16_t seg : {uint16_t(0xB000), uint16_t(0xB800)})
        for (uint16_t k = 0; k < 0x8000; ++k) poke8(seg, k, hercules_byte(seg, k));
    out8(0x3B8, shown_seg == 0xB800 ? 0x8A : 0x0A);
}

TEST(Capture, HerculesGraphicsAsFourBanks) {
    struct HerculesCase {
        const char* name;
        std::string tail;
        uint16_t page_seg;   // the page the option names
        uint16_t shown_seg;  // the page on display
    };
    const std::string out = TARGET;
    const HerculesCase cases[] = {
        {"/H: page 0 on display", " /H " + out, 0xB000, 0xB000},
        {"/H0 while page 1 is on display", " /H0 " + out, 0xB000, 0xB800},
        {"/h1 after the name: page 1", " " + out + " /h1", 0xB800, 0xB800},
    };
    for (const HerculesCase& t : cases) {
        SCOPED_TRACE(t.name);
        Capture c = capture({.adapter = Adapter::hercules}, [&] { hercules_graphics_scene(t.shown_seg); },
                            t.tail);
        ASSERT_TRUE(c.result.ended_normally) << c.result.summary();
        ASSERT_EQ(c.result.exit_code, 0) << c.result.summary();
        EXPECT_EQ(c.result.output, "");
        ASSERT_NE(c.out, nullptr);
        const ScreenFileInfo& i = c.info;
        EXPECT_TRUE(i.decodes_exactly) << i.decode_problem;
        EXPECT_TRUE(i.limits_broken.empty());
        EXPECT_EQ(i.layout_type, layout::LAYOUT_FOUR_BANK);
        EXPECT_EQ(i.screen_mode, 7);
        EXPECT_EQ(i.colour_flag, 0);
        EXPECT_EQ(i.colour_select, 0);
        EXPECT_EQ(i.screen_columns, 90);
        EXPECT_EQ(i.line_count, 348);
        EXPECT_EQ(i.bytes_per_line, 90);
        EXPECT_FALSE(i.has_extras());
        EXPECT_EQ(stub_of(c.out->data), viewer_stub());
        for (uint16_t n = 0; n < 348; ++n) {
            uint16_t at = uint16_t(0x2000 * (n % 4) + 90 * (n / 4));
            for (uint16_t b = 0; b < 90; ++b)
                ASSERT_EQ(i.picture.at(at + b), hercules_byte(t.page_seg, uint16_t(at + b)))
                    << "line " << n << " byte " << b;
        }

        // The viewer puts the page into page 0 of a Hercules card.
        RunConfig config;
        config.card = card_of_kind({.adapter = Adapter::hercules});
        RunResult shown = run(config, c.out->data, "/N");
        ASSERT_TRUE(shown.ended_normally) << shown.summary();
        ASSERT_EQ(shown.exit_code, 0) << shown.summary();
        for (uint16_t n = 0; n < 348; ++n) {
            uint16_t at = uint16_t(0x2000 * (n % 4) + 90 * (n / 4));
            for (uint16_t b = 0; b < 90; ++b)
                ASSERT_EQ(shown.machine->read8(0xB000, uint16_t(at + b)),
                          hercules_byte(t.page_seg, uint16_t(at + b)))
                    << "shown: line " << n << " byte " << b;
        }
    }
}

// /H without an active Hercules card, and options SNAP does not know: one
// line, exit code 1, no file.
TEST(Capture, HerculesOptionRefusals) {
    struct RefusalCase {
        const char* name;
        CardConfig card;
        std::string tail;
        std::string line;  // the start of the one line
    };
    const std::string out = TARGET;
    const std::string none = "SNAP: No Hercules card is active";
    const std::string unknown = "SNAP: Unknown option";
    const RefusalCase cases[] = {
        {"MDA: status bit 7 stays put", {.adapter = Adapter::mda}, " /H " + out, none},
        {"Hercules card whose sync bit never changes",
         {.adapter = Adapter::hercules, .hercules_sync_frozen = true}, " /H1 " + out, none},
        {"VGA in mode 7", {.adapter = Adapter::vga, .start_mode = 7}, " /H " + out, none},
        {"EGA in mode 7", {.adapter = Adapter::ega, .start_mode = 7}, " /H " + out, none},
        {"VGA in colour", {.adapter = Adapter::vga}, " /H " + out, none},
        {"CGA", {.adapter = Adapter::cga}, " /H " + out, none},
        {"/H2", {.adapter = Adapter::hercules}, " /H2 " + out, unknown},
        {"/H10", {.adapter = Adapter::hercules}, " /H10 " + out, unknown},
        {"/X", {.adapter = Adapter::hercules}, " /X " + out, unknown},
        {"a lone /", {.adapter = Adapter::hercules}, " " + out + " /", unknown},
        {"/H without a name", {.adapter = Adapter::hercules}, " /H", "SNAP: Usage: SNAP FILE.EXE"},
        {"two names", {.adapter = Adapter::hercules}, " /H " + out + " C:\\TWO.EXE",
         "SNAP: Usage: SNAP FILE.EXE"},
    };
    for (const RefusalCase& t : cases) {
        SCOPED_TRACE(t.name);
        Capture c = capture(t.card, [] { hercules_graphics_scene(0xB000); }, t.tail);
        ASSERT_TRUE(c.result.ended_normally) << c.result.summary();
        EXPECT_EQ(c.result.exit_code, 1);
        EXPECT_EQ(c.result.output.rfind(t.line, 0), 0u) << c.result.output;
        EXPECT_EQ(c.result.output.find("\r\n"), c.result.output.size() - 2) << "one line";
        EXPECT_EQ(c.out, nullptr);
        EXPECT_EQ(c.result.machine->dos.file("C:\\TWO.EXE"), nullptr);
        EXPECT_EQ(leftovers(c), 0u);
    }
}

}  // namespace
