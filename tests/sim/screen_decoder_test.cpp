// The decoder on whole viewer runs: codes, line placement per layout, runs
// that cross a line's end, headers and streams outside the format's limits,
// and the one block copy to video memory at a retrace.
#include <algorithm>

#include "screen_test_support.h"

namespace {

using namespace screen_test;

// One CGA graphics line of N bytes, decoded at WorkImage offset 0.
Header one_line(uint16_t n) {
    return {.layout_type = LAYOUT_TWO_BANK, .screen_mode = 6, .line_count = 1, .bytes_per_line = n};
}

TEST(Decoder, Codes) {
    struct Case {
        const char* name;
        Bytes stream;
        Bytes decoded;
    } cases[] = {
        {"0C0h is a literal", {0xC0}, {0xC0}},
        {"0C1h 41h: one 41h", {0xC1, 0x41}, {0x41}},
        {"0FFh 20h: 63 blanks", {0xFF, 0x20}, Bytes(63, 0x20)},
        {"0C1h 00h: one zero, then the next code", {0x07, 0xC1, 0x00, 0x08}, {0x07, 0x00, 0x08}},
        {"a run of a byte above 0C0h", {0xC3, 0xC5, 0x01}, {0xC5, 0xC5, 0xC5, 0x01}},
        {"literals 00h and 0BFh", {0x00, 0xBF, 0x00}, {0x00, 0xBF, 0x00}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ViewerRun v = show(wrapped(one_line(uint16_t(k.decoded.size())), k.stream));
        ASSERT_TRUE(v.result.ended_normally) << v.result.summary();
        Bytes work = work_image(v.result);
        EXPECT_EQ(slice(work, 0, k.decoded.size()), k.decoded);
        EXPECT_EQ(work[k.decoded.size()], 0);
        EXPECT_EQ(state.screen.rle_position, EXTRAS + k.stream.size());  // every code taken
        EXPECT_EQ(state.screen.line_index, 1);
    }
}

// Rows of N characters then N attributes become N (character, attribute)
// pairs one after another from offset 0; the scratch row after the last row
// is zero again, and the first 32 KB go to video memory as they are.
TEST(Decoder, TextRowsBecomeCharacterAttributePairs) {
    ScreenSpec spec = screenfile::patterned_text_screen(80, 25);
    ViewerRun v = show(screen_file(spec));
    ASSERT_TRUE(v.result.ended_normally) << v.result.summary();
    Bytes work = work_image(v.result);
    EXPECT_EQ(slice(work, 0, 4000), spec.picture);
    EXPECT_EQ(slice(work, 0x0F00, 160), slice(spec.picture, 24 * 160, 160));  // row 24
    EXPECT_EQ(work[0x0F00], 24);  // its first character, (row + column) mod 256
    EXPECT_EQ(slice(work, 4000, WORK_IMAGE_BYTES - 4000), Bytes(WORK_IMAGE_BYTES - 4000, 0));
    EXPECT_EQ(video_memory(v.result, 0xB800, 0x8000), slice(work, 0, 0x8000));
    EXPECT_EQ(v.card().text_snapshot().row_text(24).substr(0, 3), (std::string{24, 25, 26}));
}

// Graphics lines land in their banks; bytes no line covers stay as they were
// (zero) and go to video memory with the rest.
TEST(Decoder, GraphicsLinesLandInTheirBanks) {
    struct Spot {
        uint16_t line;
        uint16_t offset;
    };
    struct Case {
        const char* name;
        Adapter adapter;
        ScreenSpec spec;
        uint16_t video_segment;
        std::vector<Spot> spots;
    } cases[] = {
        {"two banks, N = 80",
         Adapter::vga,
         screenfile::two_bank_screen(200, 80, 0, true),
         0xB800,
         {{0, 0}, {1, 0x2000}, {2, 80}, {199, 0x3EF0}}},
        {"four banks, N = 90",
         Adapter::hercules,
         screenfile::four_bank_screen(348, 90, 0, true),
         0xB000,
         {{0, 0}, {5, 0x205A}, {347, 0x7E3C}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ViewerRun v = show(screen_file(k.spec), k.adapter);
        ASSERT_TRUE(v.result.ended_normally) << v.result.summary();
        Bytes work = work_image(v.result);
        uint16_t n = k.spec.bytes_per_line;
        for (const Spot& s : k.spots) {
            Bytes line(n);
            for (uint16_t i = 0; i < n; ++i) line[i] = uint8_t(s.line * 3 + i);
            EXPECT_EQ(slice(work, s.offset, n), line) << "line " << s.line;
        }
        Bytes picture = k.spec.picture;
        picture.resize(WORK_IMAGE_BYTES, 0);
        EXPECT_EQ(work, picture);
        EXPECT_EQ(video_memory(v.result, k.video_segment, 0x8000), slice(work, 0, 0x8000));
    }
    // The last four-bank line ends at 7E95h.
    ViewerRun v = show(screen_file(screenfile::four_bank_screen(348, 90, 0xC7)), Adapter::hercules);
    Bytes work = work_image(v.result);
    EXPECT_EQ(work[0x7E95], 0xC7);
    EXPECT_EQ(work[0x7E96], 0x00);
}

// A run that crosses its line's end is written whole, and the next line
// starts from its own offset with the next code. On a text screen the excess
// falls in the next row's space and is gone after the row's interleave; on a
// graphics screen it stays unless a later line covers it.
TEST(Decoder, RunsCrossingALineEnd) {
    constexpr uint8_t X = 0x4E;
    // Text 80 x 25: rows 0 and 24 end with a run of 63 in place of their last
    // attribute, which reaches 62 bytes into the next row's space.
    ScreenSpec spec = screenfile::patterned_text_screen(80, 25);
    Bytes stream;
    Bytes expected = spec.picture;
    for (uint16_t row = 0; row < 25; ++row) {
        ScreenSpec one = screenfile::text_screen(80, 1);
        one.picture = slice(spec.picture, row * 160, 160);
        Bytes codes = text_stream(one);
        if (row == 0 || row == 24) {
            codes.back() = X;  // the last attribute, a literal, becomes a run
            codes.insert(codes.end() - 1, 0xC0 | 63);
            expected[row * 160 + 159] = X;
        }
        stream = stream + codes;
    }
    ViewerRun t = show(wrapped(Header{}, stream));
    ASSERT_TRUE(t.result.ended_normally) << t.result.summary();
    Bytes work = work_image(t.result);
    EXPECT_EQ(slice(work, 0, 4000), expected);
    EXPECT_EQ(slice(work, 4000, 200), Bytes(200, 0));  // the last row's excess is gone
    EXPECT_EQ(state.screen.rle_position, EXTRAS + stream.size());

    // Two-bank, N = 80: line 0 (at 0) and line 1 (at 2000h) end in a run of 63
    // that reaches 62 bytes past them; line 2 (at 80) covers line 0's excess.
    struct Case {
        uint16_t lines;
        bool line_0_excess_stays;
    } cases[] = {{2, true}, {3, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.lines);
        Bytes g =
            literals(Bytes(79, 0x01)) + run_of(63, X) + literals(Bytes(79, 0x02)) + run_of(63, X);
        if (k.lines == 3) g = g + literals(Bytes(80, 0x03));
        Header h = one_line(80);
        h.line_count = k.lines;
        ViewerRun v = show(wrapped(h, g));
        ASSERT_TRUE(v.result.ended_normally) << v.result.summary();
        Bytes w = work_image(v.result);
        EXPECT_EQ(slice(w, 0, 79), Bytes(79, 0x01));
        EXPECT_EQ(w[79], X);
        EXPECT_EQ(slice(w, 80, 62), Bytes(62, k.line_0_excess_stays ? X : 0x03));
        EXPECT_EQ(w[142], k.line_0_excess_stays ? 0x00 : 0x03);
        EXPECT_EQ(slice(w, 0x2000, 79), Bytes(79, 0x02));
        EXPECT_EQ(slice(w, 0x2000 + 79, 63), Bytes(63, X));  // line 1's excess stays
        EXPECT_EQ(w[0x2000 + 142], 0x00);
        EXPECT_EQ(state.screen.rle_position, EXTRAS + g.size());
    }
}

// Headers and streams outside the format's limits: the decoder writes only
// inside WorkImage, reads no code past the loaded image, and the run ends as
// usual. Before the viewer starts, the memory past the load image is filled
// with codes of a run of 0E7h (a value no test stream holds) and the memory
// past the work block with a marker; after the run, both must be as they were
// where the viewer has no business, and no 0E7h may have reached WorkImage.
TEST(Decoder, OutOfLimitScreensStayInsideWorkImage) {
    constexpr uint8_t V = 0x4E;      // the value the test streams write
    constexpr uint8_t STRAY = 0xE7;  // the value decoded from past the image
    constexpr uint8_t MARK = 0x5A;
    struct Case {
        const char* name;
        Adapter adapter;
        Header header;
        Bytes stream;
        uint32_t expected_v;  // bytes of WorkImage holding V; ~0u: not counted
    } cases[] = {
        // Text rows beyond the buffer: 281 rows (the low byte gives 25 rows
        // for the mode), 44,960 decoded bytes.
        {"281 text rows", Adapter::cga, {.line_count = 0x0119}, lines_of(281, 160, V), ~0u},
        {"huge line_count, the stream ends early",
         Adapter::cga,
         {.line_count = 0xFF19},
         lines_of(3, 160, V),
         3 * 160},
        // Rows of 2 x 7FFFh bytes: row 0 is 0FFFEh decoded bytes from offset 0.
        {"huge bytes_per_line",
         Adapter::cga,
         {.bytes_per_line = 0x7FFF},
         lines_of(1, 0xFFFE, V),
         WORK_IMAGE_BYTES},
        {"text stream ends early", Adapter::cga, {}, lines_of(10, 160, V), 10 * 160},
        {"text stream ends inside a run",
         Adapter::cga,
         {},
         lines_of(2, 160, V) + Bytes{0xC5},
         2 * 160},
        // Two-bank lines of 4000h bytes: line 3 at 6000h reaches 0A000h.
        {"two-bank lines past the buffer",
         Adapter::cga,
         {.layout_type = LAYOUT_TWO_BANK,
          .screen_mode = 6,
          .line_count = 4,
          .bytes_per_line = 0x4000},
         lines_of(4, 0x4000, V),
         WORK_IMAGE_BYTES},
        // Four-bank lines of 3000h bytes: line 6 at 7000h, line 7 at 9000h.
        {"four-bank lines past the buffer",
         Adapter::hercules,
         {.layout_type = LAYOUT_FOUR_BANK,
          .screen_mode = 7,
          .line_count = 8,
          .bytes_per_line = 0x3000},
         lines_of(8, 0x3000, V),
         WORK_IMAGE_BYTES},
        {"four-bank stream ends early",
         Adapter::hercules,
         {.layout_type = LAYOUT_FOUR_BANK,
          .screen_mode = 7,
          .line_count = 348,
          .bytes_per_line = 90},
         lines_of(5, 90, V),
         90 * 5},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Bytes file = wrapped(k.header, k.stream);
        uint16_t pages = screenfile::get16(file, screenfile::MZ_PAGE_COUNT);
        uint32_t image_end = 0, block_end = 0;
        bool filled = false;
        auto fill = [&](Machine& m, uint8_t, const Regs&) {
            if (filled) return;
            filled = true;
            const sim::Program& p = m.dos.program();
            image_end = sim::linear(p.load_segment, 0) + p.load_bytes;
            uint32_t program_end = sim::linear(uint16_t(p.psp + pages * 32 + 0x40), 0);
            for (uint32_t a = image_end; a < program_end; a += 2) {
                m.memory.at(a) = 0xFF;
                m.memory.at(a + 1) = STRAY;
            }
            block_end = program_end + WORK_BLOCK_PARAGRAPHS * 16;
            for (uint32_t a = block_end; a < block_end + 0x10000; ++a) m.memory.at(a) = MARK;
        };
        ViewerRun v = show(file, k.adapter, fill);
        ASSERT_TRUE(v.result.ended_normally) << v.result.summary();
        EXPECT_EQ(v.result.exit_code, 0);
        ASSERT_EQ(sim::linear(work_block(v.result), 0) + WORK_BLOCK_PARAGRAPHS * 16, block_end);
        Bytes past = ram(v.result, block_end, 0x10000);
        EXPECT_EQ(std::count(past.begin(), past.end(), MARK), 0x10000) << "written past WorkImage";
        Bytes work = work_image(v.result);
        EXPECT_EQ(std::count(work.begin(), work.end(), STRAY), 0) << "codes read past the image";
        if (k.expected_v != ~0u) {
            EXPECT_EQ(uint32_t(std::count(work.begin(), work.end(), V)), k.expected_v);
        }
        // The decoder stops at the end of the image, or of the stream.
        uint32_t code_end =
            image_end - sim::linear(uint16_t(v.result.machine->dos.program().cs), 0);
        EXPECT_LE(state.screen.rle_position, code_end);
        EXPECT_GE(state.screen.rle_position, EXTRAS + k.stream.size());
    }
}

// The copy to video memory: from WorkImage to the adapter's segment at the
// start of a vertical retrace, 16,384 words, or as many as a CGA (16 KB) or an
// MDA (4 KB) has, since their memory repeats through the window and the copy's
// later bytes would land over its first ones; on a CGA the display is blanked
// first (mode control bit 3 off, in the port and in 0040:0065h), on EGA, VGA,
// MDA and Hercules it is not.
// A file_pages word past the largest file used to put the stream's end out of
// reach of the 16-bit read offset: the decoder then read round the segment,
// through the viewer's stack, for up to line_count x bytes_per_line bytes.
// The stream now ends before the stack whatever the word says.
TEST(Decoder, TheStreamEndsBeforeTheStackWhateverFilePagesSays) {
    for (uint16_t pages : {uint16_t(0x0100), uint16_t(0x0800), uint16_t(0xFFFF)}) {
        Bytes file = wrapped({.layout_type = 0x00, .line_count = 0xFF19, .bytes_per_line = 0x8000},
                             lines_of(1, 0x8000, 0x4E));
        put_word(file, FILE_CODE_START + FILE_PAGES, pages);
        ViewerRun v = show(file);
        ASSERT_TRUE(v.result.ended_normally) << pages << ": " << v.result.summary();
        EXPECT_LE(state.screen.rle_position, 0x10000 - STACK_RESERVE) << pages;
        EXPECT_LT(state.screen.line_index, 0x0400) << pages << ": lines decoded past the stream";
    }
}

TEST(Decoder, CopyToVideoAtARetrace) {
    struct Case {
        const char* name;
        Adapter adapter;
        ScreenSpec spec;
        uint16_t video_segment;
        bool blanks;
        uint16_t words;  // the adapter's video memory
    } cases[] = {
        {"CGA text", Adapter::cga, screenfile::text_screen(80, 25, 'A', 0x1F), 0xB800, true, 0x2000},
        {"CGA graphics", Adapter::cga, screenfile::two_bank_screen(200, 80, 0x55), 0xB800, true,
         0x2000},
        {"EGA text", Adapter::ega, screenfile::text_screen(80, 25, 'A', 0x1F), 0xB800, false, 0x4000},
        {"VGA text", Adapter::vga, screenfile::text_screen(80, 25, 'A', 0x1F), 0xB800, false, 0x4000},
        {"MDA text", Adapter::mda, screenfile::mono_text_screen(80, 25, 'A'), 0xB000, false, 0x0800},
        {"Hercules text", Adapter::hercules, screenfile::mono_text_screen(80, 25, 'A'), 0xB000,
         false, 0x4000},
        {"Hercules graphics", Adapter::hercules, screenfile::four_bank_screen(348, 90, 0x55),
         0xB000, false, 0x4000},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ViewerRun v = show(screen_file(k.spec), k.adapter);
        ASSERT_TRUE(v.result.ended_normally) << v.result.summary();
        const sim::Trace& t = v.result.trace;
        auto to_video = [&](const sim::Record& r) {
            return r.event == Event::copy && r.seg == k.video_segment;
        };
        ASSERT_EQ(sim::count(t, to_video), 1u);
        size_t copy = index_of(t, to_video);
        EXPECT_EQ(t[copy].off, 0);
        EXPECT_EQ(t[copy].src_seg, work_segment(v.result));
        EXPECT_EQ(t[copy].src_off, 0);
        EXPECT_EQ(t[copy].count, k.words);
        // The picture stands in video memory, not overwritten by the copy's tail.
        EXPECT_EQ(video_memory(v.result, k.video_segment, 2 * k.words),
                  slice(work_image(v.result), 0, 2 * k.words));

        // Right before the copy: the status port read until the retrace bit
        // is clear, then until it is set.
        uint16_t status = state.video.status_port;
        uint8_t mask = state.video.retrace_mask;
        auto retrace_wait_before = [&](size_t at) {
            size_t i = at;
            while (i > 0 && t[i - 1].event == Event::port_read && t[i - 1].port == status) --i;
            EXPECT_LT(i, at) << "no status reads before record " << at;
            if (i == at) return i;
            EXPECT_NE(t[at - 1].value & mask, 0) << "the last read does not see the retrace";
            bool clear_seen = false;
            for (size_t j = i; j < at; ++j) clear_seen |= (t[j].value & mask) == 0;
            EXPECT_TRUE(clear_seen) << "the wait did not see the bit clear first";
            return i;
        };
        size_t wait = retrace_wait_before(copy);
        ASSERT_GE(wait, 3u);
        const sim::Record& before = t[wait - 1];
        if (k.blanks) {
            // video_off: its own retrace wait, 0040:0065h, then port 3D8h.
            EXPECT_TRUE(before.event == Event::port_write && before.port == 0x3D8)
                << describe(before);
            EXPECT_EQ(before.value & 0x08, 0);
            const sim::Record& bios = t[wait - 2];
            EXPECT_TRUE(bios.event == Event::bios_data && bios.off == 0x65) << describe(bios);
            EXPECT_EQ(bios.value, before.value);
            retrace_wait_before(wait - 2);
        } else {
            // Nothing between the cursor hidden (or the Hercules set-up) and the wait.
            bool blanking = before.event == Event::port_write &&
                            (before.port == 0x3C0 || before.port == uint16_t(status - 2));
            EXPECT_FALSE(blanking) << describe(before);
            EXPECT_FALSE(before.event == Event::bios_data && before.off == 0x65)
                << describe(before);
        }
    }
}

}  // namespace
