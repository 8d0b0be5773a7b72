// The stored screen in a loaded screen file: where the viewer finds the
// extras and the stream, and the file's size against the MZ header's
// last-page count of 511.
#include <array>

#include "screen_test_support.h"

namespace {

using namespace screen_test;

// The positions the viewer found, taken when it turns Ctrl-Break off: after
// the survey located the stored screen, before the decoder moved on.
struct Located {
    ScreenData at_start;
    ViewerRun run;
};

Located locate(const Bytes& file) {
    Located out;
    ScreenData* kept = &out.at_start;
    out.run = show(file, Adapter::vga, [kept](Machine&, uint8_t vector, const Regs& in) {
        if (vector == 0x21 && in.ax == 0x3300) *kept = state.screen;
    });
    return out;
}

// palette_offset, palette_length, font_offset, font_length, font_selectors,
// rle_position.
using Positions = std::array<uint16_t, 6>;

Positions positions(const ScreenData& d) {
    return {d.palette_offset, d.palette_length, d.font_offset,
            d.font_length,    d.font_selectors, d.rle_position};
}

TEST(ScreenFile, LocatesExtrasAndStream) {
    constexpr uint16_t P = EXTRAS + 4;  // palette_offset whenever there are extras
    ScreenSpec base = screenfile::patterned_text_screen(80, 25);
    Bytes stream = text_stream(base);
    auto spec = [&](auto change) {
        ScreenSpec s = base;
        change(s);
        return screenfile::build_stored_screen(s);
    };
    // Extras without a palette, with a font block of font_length bytes (a
    // second one when the selector bytes differ), assembled by hand.
    auto extras = [&](uint16_t font_length, uint16_t selectors) {
        Bytes font(font_length * (uint8_t(selectors) != uint8_t(selectors >> 8) ? 2 : 1), 0x3C);
        return stored_screen(
            Header{}, Bytes{0x00, 0xAA, 0, 0, uint8_t(font_length), uint8_t(font_length >> 8),
                            uint8_t(selectors), uint8_t(selectors >> 8)} +
                          font + stream);
    };
    struct Case {
        const char* name;
        Bytes stored;
        Positions found;
    } cases[] = {
        {"no extras", spec([](ScreenSpec&) {}), {0, 0, 0, 0, 0, EXTRAS}},
        // font_length 0: the stream starts right after font_selectors, for
        // equal and different selector bytes alike.
        {"no palette, no font, selectors equal",
         extras(0, 0x0707),
         {P, 0, P + 4, 0, 0x0707, P + 4}},
        {"no palette, no font, selectors differ",
         extras(0, 0x0201),
         {P, 0, P + 4, 0, 0x0201, P + 4}},
        {"one font, selectors equal and nonzero",
         extras(0x0800, 0x0303),
         {P, 0, P + 4, 0x0800, 0x0303, P + 4 + 0x0800}},
        {"17-byte palette",
         spec([](ScreenSpec& s) { s.with_palette(17); }),
         {P, 17, P + 17 + 4, 0, 0, P + 17 + 4}},
        {"3-byte palette, one font of 14 lines",
         spec([](ScreenSpec& s) { s.with_palette(3).with_font(14); }),
         {P, 3, P + 3 + 4, 0x0E00, 0x0000, P + 3 + 4 + 0x0E00}},
        {"785-byte palette, one font of 16 lines",
         spec([](ScreenSpec& s) { s.with_palette(785).with_font(16); }),
         {P, 785, P + 785 + 4, 0x1000, 0x0000, P + 785 + 4 + 0x1000}},
        {"two fonts of 8 lines",
         spec([](ScreenSpec& s) { s.with_two_fonts(8); }),
         {P, 0, P + 4, 0x0800, 0x0100, P + 4 + 2 * 0x0800}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Located l = locate(screenfile::wrap_screen(viewer_stub(), k.stored));
        ASSERT_TRUE(l.run.result.ended_normally) << l.run.result.summary();
        EXPECT_EQ(positions(l.at_start), k.found);
        // The stream found there decodes into the picture, to its last code.
        EXPECT_EQ(slice(work_image(l.run.result), 0, 4000), base.picture);
        EXPECT_EQ(state.screen.rle_position, STORED_SCREEN + k.stored.size());
    }
}

// The decoder stops at the last code of the last line; a stream that ends
// with the file, on a run, is decoded whole.
TEST(ScreenFile, AStreamEndingWithTheFileDecodesWhole) {
    Header h{
        .layout_type = LAYOUT_TWO_BANK, .screen_mode = 6, .line_count = 2, .bytes_per_line = 64};
    Bytes stream = literals(Bytes(64, 0x11)) + literals(Bytes{0x22}) + run_of(63, 0xEE);
    Bytes file = wrapped(h, stream);
    ASSERT_NE(file.size() % 512, 0u);  // no padding byte: the run is the file's last two bytes
    ASSERT_EQ(Bytes(file.end() - 2, file.end()), (Bytes{0xFF, 0xEE}));
    ViewerRun v = show(file);
    ASSERT_TRUE(v.result.ended_normally) << v.result.summary();
    Bytes work = work_image(v.result);
    EXPECT_EQ(slice(work, 0, 64), Bytes(64, 0x11));
    EXPECT_EQ(slice(work, 0x2000, 64), Bytes{0x22} + Bytes(63, 0xEE));
    EXPECT_EQ(state.screen.rle_position, file.size() - FILE_CODE_START);
}

// The MZ header says 511 bytes in the last page, so DOS loads a file whose
// size is a multiple of 512 one byte short. The library's padding byte keeps
// the last code in the image; without it the last code is lost.
TEST(ScreenFile, PaddingByteKeepsTheLastCodeOfAFullLastPage) {
    // One CGA line of 208 literals: stub (30B0h bytes) + header + 208 = 25 pages.
    ScreenSpec spec = screenfile::two_bank_screen(1, 208);
    spec.picture.clear();
    for (unsigned i = 0; i < 208; ++i) spec.picture.push_back(uint8_t(1 + i % 0xC0));
    Bytes stored = screenfile::build_stored_screen(spec);
    ASSERT_EQ((viewer_stub().size() + stored.size()) % 512, 0u);

    Bytes padded = screenfile::wrap_screen(viewer_stub(), stored);
    ASSERT_EQ(padded.size(), viewer_stub().size() + stored.size() + 1);
    Bytes unpadded(padded.begin(), padded.end() - 1);
    uint16_t pages = uint16_t(unpadded.size() / 512);
    put_word(unpadded, screenfile::MZ_PAGE_COUNT, pages);
    put_word(unpadded, FILE_CODE_START + FILE_PAGES, pages);

    struct Case {
        const char* name;
        const Bytes& file;
        bool last_byte_decoded;
    } cases[] = {{"padded by the library", padded, true},
                 {"without the padding byte", unpadded, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ViewerRun v = show(k.file);
        ASSERT_TRUE(v.result.ended_normally) << v.result.summary();
        uint16_t last_code = uint16_t(STORED_SCREEN + stored.size() - 1);
        EXPECT_EQ(v.machine().read8(v.machine().dos.program().cs, last_code),
                  k.last_byte_decoded ? spec.picture[207] : 0)
            << "the last code as loaded";
        Bytes work = work_image(v.result);
        EXPECT_EQ(slice(work, 0, 207), slice(spec.picture, 0, 207));
        EXPECT_EQ(work[207], k.last_byte_decoded ? spec.picture[207] : 0);
        // The decoder reads no further than the image: it stops where the lost byte would be.
        EXPECT_EQ(state.screen.rle_position, STORED_SCREEN + stored.size() - !k.last_byte_decoded);
    }
}

}  // namespace
