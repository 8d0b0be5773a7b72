// The stored screen's bytes, the wrapper's page counts and padding, and the
// limits a screen file must keep.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "lib/error.h"
#include "lib/files.h"
#include "lib/reader.h"
#include "lib/test_screens.h"

namespace screenfile {
namespace {

using layout::FILE_CODE_START;
using layout::SCREEN_HEADER;

constexpr size_t HEADER_AT = FILE_CODE_START + SCREEN_HEADER;  // file offset
// The header takes 80h bytes, and what follows is either the extras or, in a file without them,
// the picture stream itself. The tests tell the two apart by the word at this offset.
constexpr size_t EXTRAS_AT = HEADER_AT + 0x80;

// The low byte comes first: bytes 00h 0AAh read as 0AA00h, which is why a stream beginning with
// those two bytes can be taken for the extras marker.
uint16_t word_at(const Bytes& b, size_t at) {
    return get16(b, at);
}

TEST(Builder, HeaderHoldsItsFieldsAtTheirOffsetsAndZeroElsewhere) {
    ScreenSpec s = text_screen(132, 43);
    s.screen_mode = 0x54;
    s.colour_select = 0x21;
    s.colour_flag = 1;
    s.mode_function = 0x4F02;
    s.vesa_mode = 0x010A;
    Bytes file = build_screen_file(fake_stub(), s);

    struct Field {
        size_t offset, width;
        unsigned value;
    };
    const Field fields[] = {
        {0x00, 1, 'V'},  {0x01, 1, 'Q'},    {0x0A, 1, 0x33},   {0x0B, 1, 0x54},
        {0x0C, 1, 0x21}, {0x1D, 2, 132},    {0x1F, 2, 43},     {0x29, 2, 132},
        {0x2B, 1, 1},    {0x2C, 2, 0x4F02}, {0x31, 2, 0x010A},
    };
    // Marks each header byte that a listed field covers. Six one-byte and five two-byte fields
    // claim 16 of the 128 bytes, and the loop below requires the other 112 to be zero, so a new
    // header field must also be added to the table.
    std::vector<bool> used(0x80);
    for (const Field& f : fields) {
        unsigned got =
            f.width == 1 ? file[HEADER_AT + f.offset] : word_at(file, HEADER_AT + f.offset);
        EXPECT_EQ(got, f.value) << "header offset " << f.offset;
        for (size_t i = 0; i < f.width; ++i) used[f.offset + i] = true;
    }
    for (size_t i = 0; i < 0x80; ++i)
        if (!used[i]) {
            EXPECT_EQ(file[HEADER_AT + i], 0) << "unread header byte " << i;
        }
}

TEST(Builder, ExtrasLayoutForEachCombination) {
    struct Case {
        const char* name;
        ScreenSpec spec;
        size_t palette;           // bytes
        unsigned height, blocks;  // font
    };
    const Case cases[] = {
        {"no extras", text_screen(80, 25), 0, 0, 0},
        {"palette 17", text_screen(80, 25).with_palette(17), 17, 0, 0},
        {"one font", text_screen(80, 43).with_font(8), 0, 8, 1},
        {"two fonts", text_screen(80, 25).with_two_fonts(16), 0, 16, 2},
        {"palette 785, two fonts", text_screen(80, 28).with_palette(785).with_two_fonts(14), 785,
         14, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = build_screen_file(fake_stub(), c.spec);
        ScreenFileInfo info = read_screen_file(file);
        bool extras = c.palette || c.blocks;
        // An assertion that stops the test, because the offsets worked out below mean nothing if
        // the marker is missing or unexpected.
        ASSERT_EQ(word_at(file, EXTRAS_AT) == 0xAA00, extras);
        size_t stream_at = EXTRAS_AT;
        if (extras) {
            // The marker word and the palette length word come before the palette, and p is the
            // font length word after it. With a 785-byte palette, p lies 789 bytes past EXTRAS_AT.
            size_t p = EXTRAS_AT + 4 + c.palette;
            EXPECT_EQ(word_at(file, EXTRAS_AT + 2), c.palette);
            EXPECT_TRUE(std::equal(c.spec.palette->begin(), c.spec.palette->end(),
                                   file.begin() + EXTRAS_AT + 4));
            // The length word counts one font even when two are stored: two fonts of height 16
            // still give 4096. A file with only a palette has a length of 0 here.
            EXPECT_EQ(word_at(file, p), 256 * c.height);
            uint16_t selectors = word_at(file, p + 2);
            // The two bytes of the selector word differ only when a second font is stored. With no
            // font or one font they must be equal.
            EXPECT_EQ(uint8_t(selectors) != uint8_t(selectors >> 8), c.blocks == 2);
            EXPECT_TRUE(std::equal(c.spec.font.begin(), c.spec.font.end(), file.begin() + p + 4));
            EXPECT_TRUE(std::equal(c.spec.font2.begin(), c.spec.font2.end(),
                                   file.begin() + p + 4 + 256 * c.height));
            // The stream follows the last font. For the 785-byte palette with two fonts of height
            // 14 that is 4 + 785 + 4 + 2 * 3584 = 7961 bytes past EXTRAS_AT; for a 17-byte palette
            // alone it is 25.
            stream_at = p + 4 + 256 * c.height * c.blocks;
        }
        // The reader counts rle_position from the start of the code, while stream_at is a file
        // offset, so the code start is added before comparing.
        EXPECT_EQ(info.rle_position + FILE_CODE_START, stream_at);
        EXPECT_EQ(info.font_blocks, c.blocks);
        EXPECT_EQ(info.font, c.spec.font);
        EXPECT_EQ(info.font2, c.spec.font2);
        EXPECT_TRUE(info.decodes_exactly) << info.decode_problem;
        EXPECT_EQ(info.picture, c.spec.picture);
    }
}

TEST(Builder, StreamThatWouldLookLikeTheMarkerBeginsWithAOneByteRun) {
    ScreenSpec s = two_bank_screen(2, 4);
    s.picture[0] = 0x00;  // line 0 codes would begin 00h 0AAh
    s.picture[1] = 0xAA;
    Bytes file = build_screen_file(fake_stub(), s);
    // Without the extra code the file would begin its stream with 00h 0AAh and the reader would
    // look for extras. C1h 00h decodes to the same single byte and breaks the pattern.
    EXPECT_EQ(file[EXTRAS_AT], 0xC1);  // a run of one 00h, one byte more than the literal
    EXPECT_EQ(file[EXTRAS_AT + 1], 0x00);
    EXPECT_EQ(file[EXTRAS_AT + 2], 0xAA);
    ScreenFileInfo info = read_screen_file(file);
    EXPECT_FALSE(info.has_extras());
    EXPECT_TRUE(info.decodes_exactly) << info.decode_problem;
    EXPECT_EQ(info.picture, s.picture);

    // With extras present for a palette, the stream keeps its plain codes.
    s.with_palette();
    Bytes with_palette = build_screen_file(fake_stub(), s);
    // Skips the marker and palette length words, the 17 palette bytes, and the font length and
    // selector words, which are present even without a font.
    size_t stream_at = EXTRAS_AT + 4 + 17 + 4;
    EXPECT_EQ(with_palette[stream_at], 0x00);
    EXPECT_EQ(with_palette[stream_at + 1], 0xAA);
}

TEST(Builder, RoundTripsEveryLayoutThroughTheReader) {
    // The fixed seed gives the same pictures on every run. The lambda holds the generator by
    // reference, so each noisy screen continues the sequence instead of repeating it.
    std::mt19937 random(3);
    // In a graphics picture, zero bytes stay zero, because some of them belong to no line: 100
    // lines of 80 bytes fill 8000 of a bank's 8192 bytes. Noise there would not be in the stream,
    // and the picture could not come back equal.
    auto noisy = [&](ScreenSpec s) {
        // Random bytes on every line (all of them, 0C1h..0FFh included),
        // with stretches of equal bytes so that runs occur.
        for (size_t i = 0; i < s.picture.size(); ++i)
            if (s.picture[i] != 0 || s.layout_type == layout::LAYOUT_TEXT)
                s.picture[i] = random() % 3 ? uint8_t(random()) : s.picture[i ? i - 1 : 0];
        return s;
    };
    struct Case {
        const char* name;
        ScreenSpec spec;
    };
    // The shapes include a four-bank screen of only 3 lines, which leaves a bank without any line.
    const Case cases[] = {
        {"text 80x25", patterned_text_screen(80, 25)},
        {"text 132x43 noisy", noisy(text_screen(132, 43))},
        {"mono text 80x25", mono_text_screen(80, 25, 'M', 0x70)},
        {"text 40x25 with font", patterned_text_screen(40, 25).with_font(8)},
        {"two-bank 200x80", two_bank_screen(200, 80, 0, true)},
        {"two-bank 200x80 noisy", noisy(two_bank_screen(200, 80, 1))},
        {"four-bank 348x90", four_bank_screen(348, 90, 0, true)},
        {"four-bank 348x90 noisy", noisy(four_bank_screen(348, 90, 1))},
        {"four-bank 3 lines", four_bank_screen(3, 90, 0xFF)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScreenFileInfo info = read_screen_file(build_screen_file(fake_stub(), c.spec));
        EXPECT_TRUE(info.decodes_exactly) << info.decode_problem;
        // The streamed text is evaluated only when the expectation fails, so front() is not called
        // on an empty list.
        EXPECT_TRUE(info.limits_broken.empty()) << info.limits_broken.front();
        EXPECT_EQ(info.lines_decoded, c.spec.line_count);
        EXPECT_EQ(info.layout_type, c.spec.layout_type);
        EXPECT_EQ(info.bytes_per_line, c.spec.bytes_per_line);
        EXPECT_EQ(info.picture, c.spec.picture);
    }
}

// A one-line two-bank screen of distinct literal bytes: its stored screen is
// the header and exactly that many stream bytes.
ScreenSpec literal_line(uint16_t bytes) {
    // Values stay below 80h, so each is stored as itself, and neighbours differ, so no runs form.
    // The line begins 00h 01h rather than 00h 0AAh, so no extra run code is added either.
    ScreenSpec s = two_bank_screen(1, bytes);
    for (uint16_t i = 0; i < bytes; ++i) s.picture[i] = uint8_t(i % 0x80);
    return s;
}

TEST(Wrapper, PageCountsAndThePaddingByteOfAFullLastPage) {
    size_t unpadded = fake_stub().size() + 0x80;
    uint16_t filling = uint16_t(512 - unpadded % 512);  // stream that fills the last page
    // The three sizes end one byte before a page boundary, on it and one byte after it. If the
    // stub and header leave 100 bytes in the last page, filling is 412.
    for (uint16_t bytes : {uint16_t(filling - 1), filling, uint16_t(filling + 1)}) {
        SCOPED_TRACE(bytes);
        Bytes file = build_screen_file(fake_stub(), literal_line(bytes));
        size_t natural = unpadded + bytes;
        // The header word at 02h stays 511, the number of bytes used in the last page. A full last
        // page would lose its 512th byte by that count, so one more byte is added to open a new
        // page: 1024 bytes become 1025, in 3 pages.
        EXPECT_EQ(file.size(), natural % 512 == 0 ? natural + 1 : natural);
        EXPECT_NE(file.size() % 512, 0u);
        uint16_t pages = uint16_t((file.size() + 511) / 512);
        EXPECT_EQ(word_at(file, 0x04), pages);                 // MZ page count
        EXPECT_EQ(word_at(file, FILE_CODE_START + 3), pages);  // file_pages
        EXPECT_EQ(word_at(file, 0x02), 511);                   // kept from the stub
        ScreenFileInfo info = read_screen_file(file);
        EXPECT_TRUE(info.decodes_exactly) << info.decode_problem;
        EXPECT_TRUE(info.limits_broken.empty());
    }
}

TEST(Wrapper, TheViewerStubOfTheDosBuildMakesReadableFiles) {
    std::string path = VIEWER_STUB_FILE;
    // The path is empty or names no file when the DOS viewer has not been built, and the test is
    // then skipped rather than failed.
    if (path.empty() || !std::filesystem::exists(path)) GTEST_SKIP() << "no viewer stub built";
    Bytes stub = read_file(path);
    ASSERT_NO_THROW(check_stub(stub));
    ScreenSpec spec = patterned_text_screen(80, 50).with_font(8);
    Bytes file = build_screen_file(stub, spec);
    // The compared range starts after the MZ page count at 04h and stops before the viewer's own
    // page count at code offset 3, the two words that the wrapper rewrites.
    EXPECT_TRUE(std::equal(stub.begin() + 6, stub.begin() + layout::FILE_CODE_START + 3,
                           file.begin() + 6));  // only the page counts change
    ScreenFileInfo info = read_screen_file(file);
    EXPECT_FALSE(info.original_layout);
    EXPECT_TRUE(info.decodes_exactly) << info.decode_problem;
    EXPECT_TRUE(info.limits_broken.empty());
    EXPECT_EQ(info.picture, spec.picture);
}

TEST(Wrapper, StoredScreenMayEndJustBelowTheViewersStack) {
    // The last byte may lie at code offset 0FFFFh - 200h, not one further.
    size_t room = 0xFFFF - layout::STACK_RESERVE + 1 - SCREEN_HEADER;
    // Zero bytes are enough here: wrap_screen accepts them without decoding, so the size alone
    // decides between this call and the next.
    EXPECT_NO_THROW(wrap_screen(fake_stub(), Bytes(room)));
    EXPECT_THROW(wrap_screen(fake_stub(), Bytes(room + 1)), Error);
}

TEST(Builder, RefusesWhatTheViewerCannotShow) {
    // The spec is taken by value, so each case changes its own copy and can be written inline in
    // the table.
    auto with = [](ScreenSpec s, auto change) {
        change(s);
        return s;
    };
    auto alternating_high_bytes = [](ScreenSpec& s) {  // two stream bytes per byte
        for (size_t i = 0; i < s.picture.size(); ++i) s.picture[i] = uint8_t(0xC1 + i / 2 % 2);
    };
    struct Case {
        const char* name;
        ScreenSpec spec;
        const char* subject;
    };
    // Most cases sit just past one limit. 80 x 205 cells take 32800 bytes, and 103 lines of 80
    // bytes take 8240 of a bank's 8192. The 4096 x 4 screen fills exactly 32768 bytes and so
    // breaks only the scratch row limit. The 204-row screen fits as a picture, but its 32640 bytes
    // double to 65280 in the stream, too many to end below the stack.
    const Case cases[] = {
        {"line_count 0", text_screen(80, 0), ""},
        {"bytes_per_line 0", text_screen(0, 25), ""},
        {"text rows over 32768", text_screen(80, 205), ""},
        {"text scratch row over 36864", text_screen(4096, 4), ""},
        {"two-bank bank over 8192", two_bank_screen(206, 80), ""},
        {"four-bank bank over 8192", four_bank_screen(365, 90), ""},
        {"stream past the stack", with(text_screen(80, 204), alternating_high_bytes), ""},
        {"text picture short",
         with(text_screen(80, 25), [](ScreenSpec& s) { s.picture.pop_back(); }), "picture"},
        {"graphics picture short",
         with(two_bank_screen(200, 80), [](ScreenSpec& s) { s.picture.resize(0x2000 + 7999); }),
         "picture"},
        {"graphics picture long",
         with(two_bank_screen(200, 80), [](ScreenSpec& s) { s.picture.resize(0x4001); }),
         "picture"},
        {"palette over 785", text_screen(80, 25).with_palette(786), "palette"},
        {"font not 256 * h", with(text_screen(80, 25), [](ScreenSpec& s) { s.font = Bytes(2049); }),
         "font"},
        {"font height 33",
         with(text_screen(80, 25), [](ScreenSpec& s) { s.font = Bytes(256 * 33); }), "font"},
        {"second font of another size",
         with(text_screen(80, 25).with_font(8), [](ScreenSpec& s) { s.font2 = Bytes(256 * 16); }),
         "font2"},
    };
    for (const Case& c : cases) {
        try {
            build_screen_file(fake_stub(), c.spec);
            // Reached only if nothing was thrown. The failure is recorded without leaving the
            // loop, so the remaining cases still run.
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const Error& e) {
            // The subject names the part of the spec at fault and is empty when a size or limit is
            // at fault. The command's tests show the difference: a bad picture is reported under
            // its input file, a line count of 0 under the output.
            EXPECT_EQ(e.subject, c.subject) << c.name << ": " << e.what();
        }
    }
    EXPECT_THROW(wrap_screen(Bytes(100), Bytes(200)), Error);  // not a stub
}

}  // namespace
}  // namespace screenfile
