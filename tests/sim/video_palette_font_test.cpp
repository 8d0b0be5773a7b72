// Palettes and fonts on every adapter: what is saved at start, what the
// screen loads, the 350-line rule on an EGA, one and two font blocks, and
// what comes back at the end.
#include "video_run_support.h"

namespace {

using namespace video_test;
using screenfile::text_screen;

ScreenSpec font_screen(uint16_t rows, unsigned height, bool two = false) {
    ScreenSpec s = text_screen(80, rows);
    return two ? s.with_two_fonts(height) : s.with_font(height);
}

std::string v_name(Adapter a) {
    switch (a) {
        case Adapter::mda:
            return "MDA";
        case Adapter::hercules:
            return "Hercules";
        case Adapter::cga:
            return "CGA";
        case Adapter::ega:
            return "EGA";
        case Adapter::vga:
            return "VGA";
    }
    return "?";
}

// BX of every DOS allocation (INT 21h AH = 48h).
std::vector<uint16_t> allocations(const VideoRun& v) {
    std::vector<uint16_t> out;
    for (const Call& k : v.calls)
        if (k.vector == 0x21 && k.in.ah == 0x48) out.push_back(k.in.bx);
    return out;
}

// INT 10h calls that load fonts (1110h), select the character map (1103h)
// or write a palette register (1000h), in order.
std::vector<Call> font_calls(const VideoRun& v) {
    std::vector<Call> out;
    for (const Call& k : v.calls)
        if (k.vector == 0x10 && (k.in.ax == 0x1103 || k.in.ax == 0x1110 || k.in.ax == 0x1000))
            out.push_back(k);
    return out;
}

// The attribute-controller writes of the screen's palette: after the copy to
// video memory, up to the 20h that ends the load (video_on's, when there is
// no palette).
std::vector<uint16_t> screen_palette_writes(const Trace& trace) {
    size_t copy = index_of(trace, [](const Record& r) {
        return r.event == Event::copy && (r.seg == 0xB800 || r.seg == 0xB000) && r.src_off == 0;
    });
    std::vector<uint16_t> out;
    for (size_t i = copy; i < trace.size(); ++i) {
        if (!is_port_write(0x3C0)(trace[i])) continue;
        out.push_back(trace[i].value);
        if (trace[i].value == 0x20) break;
    }
    return out;
}

// The writes load_palette makes for an image: register, value pairs, then 20h.
std::vector<uint16_t> palette_writes(const Bytes& image, size_t registers) {
    std::vector<uint16_t> out;
    for (size_t r = 0; r < registers && r < 16; ++r)
        out.insert(out.end(), {uint16_t(r), uint16_t(image[r] & 0x3F)});
    if (registers > 16) out.insert(out.end(), {0x11, image[16]});
    out.push_back(0x20);
    return out;
}

// Writes of DAC index 0 (3C8h): one for each whole DAC load.
size_t dac_loads(const Trace& trace) {
    return count(trace, is_port_write(0x3C8));
}

// ---- Adapters without EGA/VGA ------------------------------------------------

TEST(PaletteFont, MonoAndCgaSaveAndLoadNoFontButWriteThePalette) {
    for (Adapter a : {Adapter::mda, Adapter::hercules, Adapter::cga}) {
        ScreenSpec s = font_screen(25, 14).with_palette(785);
        VideoRun v = run_screen({.card = card(a)}, s);
        const std::string name = v.result.machine->card().name();
        ASSERT_EQ(v.result.exit_code, 0) << name << ": " << v.result.summary();
        EXPECT_EQ(allocations(v), std::vector<uint16_t>{0x940}) << name;  // the work block only
        EXPECT_EQ(state.saved.saved_palette_segment, 0) << name;
        EXPECT_EQ(state.saved.saved_font_segment, 0) << name;
        EXPECT_TRUE(font_calls(v).empty()) << name;
        // Only the screen's palette reaches port 3C0h here: 17 registers.
        EXPECT_EQ(port_writes(v.result.trace, 0x3C0), palette_writes(*s.palette, 17)) << name;
        EXPECT_EQ(count(v.result.trace, is_port_write(0x3C9)), 0u) << name;
        EXPECT_EQ(dac_loads(v.result.trace), 0u) << name;
    }
}

// ---- EGA and VGA ---------------------------------------------------------------

TEST(PaletteFont, WhatIsSavedAndLoadedOnEgaAndVga) {
    struct Case {
        const char* name;
        Adapter adapter;
        ScreenSpec screen;
        std::vector<uint16_t> allocations;
        size_t screen_dac_loads;  // 1: the screen's DAC went out
        size_t user_dac_loads;    // 1: the user's DAC came back
    } cases[] = {
        {"EGA", Adapter::ega, font_screen(25, 14).with_palette(785), {0x940, 0x202}, 0, 0},
        {"VGA", Adapter::vga, font_screen(25, 16).with_palette(785), {0x940, 0x33, 0x202}, 1, 1},
        {"VGA, two blocks",
         Adapter::vga,
         font_screen(25, 16, true).with_palette(785),
         {0x940, 0x33, 0x402},
         1,
         1},
        {"VGA, no font", Adapter::vga, text_screen(80, 25).with_palette(785), {0x940, 0x33}, 1, 1},
    };
    for (const Case& k : cases) {
        VideoRun v = run_screen({.card = card(k.adapter)}, k.screen);
        ASSERT_EQ(v.result.exit_code, 0) << k.name << ": " << v.result.summary();
        EXPECT_EQ(allocations(v), k.allocations) << k.name;
        EXPECT_EQ(screen_palette_writes(v.result.trace), palette_writes(*k.screen.palette, 17))
            << k.name;
        EXPECT_EQ(dac_loads(v.result.trace), k.screen_dac_loads + k.user_dac_loads) << k.name;
        ASSERT_TRUE(v.shown) << k.name;
        if (k.screen_dac_loads) {
            Bytes dac(k.screen.palette->begin() + 17, k.screen.palette->end());
            EXPECT_EQ(v.shown->dac, dac) << k.name;
        }
        if (!k.screen.font.empty()) {
            unsigned h = unsigned(k.screen.font.size() / 256);
            EXPECT_EQ(font_image(v.shown_fonts, 0, h), k.screen.font) << k.name;
            if (!k.screen.font2.empty()) {
                EXPECT_EQ(font_image(v.shown_fonts, 1, h), k.screen.font2) << k.name;
            }
        }
        // The user's palette and font are back at the end.
        DisplayState end = display_state(*v.result.machine), begin = start_state(card(k.adapter));
        if (k.adapter == Adapter::ega) {
            // No user palette is kept on an EGA: the screen's registers stay.
            for (uint8_t r = 0; r < 16; ++r)
                EXPECT_EQ(end.attributes[r], (*k.screen.palette)[r] & 0x3F) << r;
            end.attributes = begin.attributes;
        }
        if (!k.screen.font.empty()) {
            // Saving the font leaves the text table's memory mode, not the mode's own.
            EXPECT_EQ(end.sequencer[4], 0x03) << k.name;
            end.sequencer[4] = begin.sequencer[4];
        }
        EXPECT_EQ(differences(end, begin), "") << k.name << " (end, then start)";
        EXPECT_EQ(font_image(font_slots(v.card()), 0, 16),
                  font_image(start_fonts(card(k.adapter)), 0, 16))
            << k.name;
    }
}

TEST(PaletteFont, TheEgaLoadsOnlyFontsThatFitIn350Lines) {
    struct Case {
        Adapter adapter;
        uint16_t rows;
        unsigned height;
        bool loaded;
    } cases[] = {
        {Adapter::ega, 25, 14, true}, {Adapter::ega, 43, 8, true}, {Adapter::ega, 25, 16, false},
        {Adapter::vga, 25, 14, true}, {Adapter::vga, 43, 8, true}, {Adapter::vga, 25, 16, true},
    };
    for (const Case& k : cases) {
        std::string name = std::string(k.adapter == Adapter::ega ? "EGA " : "VGA ") +
                           std::to_string(k.height) + " x " + std::to_string(k.rows);
        ScreenSpec s = font_screen(k.rows, k.height);
        VideoRun v = run_screen({.card = card(k.adapter)}, s);
        ASSERT_EQ(v.result.exit_code, 0) << name << ": " << v.result.summary();
        // Loaded: the screen's block, then the user's back. Dropped: no font
        // call at all, and no saved font to write back.
        EXPECT_EQ(count_int(v.result.trace, 0x10, 0x1110), k.loaded ? 2u : 0u) << name;
        EXPECT_EQ(state.saved.saved_font_segment != 0, k.loaded) << name;
        ASSERT_TRUE(v.shown) << name;
        EXPECT_EQ(font_image(v.shown_fonts, 0, k.height) == s.font, k.loaded) << name;
    }
}

TEST(PaletteFont, OneAndTwoFontBlocks) {
    struct Case {
        const char* name;
        ScreenSpec screen;
        uint16_t saved_paragraphs;
        std::vector<VideoCall> load;  // the screen's font calls
    } cases[] = {
        {"one block", font_screen(25, 16), 0x202, {{0x1103, 0x00}, {0x1110, 0x1000, 256}}},
        {"two blocks",
         font_screen(25, 16, true),
         0x402,
         {{0x1103, 0x04}, {0x1110, 0x1000, 256}, {0x1110, 0x1001, 256}, {0x1000, 0x0712}}},
    };
    for (const Case& k : cases) {
        VideoRun v = run_screen({.card = card(Adapter::vga)}, k.screen);
        ASSERT_EQ(v.result.exit_code, 0) << k.name << ": " << v.result.summary();
        EXPECT_EQ(allocations(v).back(), k.saved_paragraphs) << k.name;
        std::vector<Call> calls = font_calls(v);
        std::vector<VideoCall> got = shape(calls, k.load.size());
        EXPECT_EQ(got, k.load) << k.name << ": " << describe(got);
        // The blocks come from the stored screen: block 1 right after block 0.
        uint16_t code = state.screen.font_offset;
        for (size_t i = 0; i < calls.size() && i < k.load.size(); ++i) {
            if (calls[i].in.ax != 0x1110) continue;
            EXPECT_EQ(calls[i].in.dx, 0) << k.name;
            EXPECT_EQ(calls[i].in.bp, uint16_t(code + calls[i].in.bl * state.screen.font_length))
                << k.name;
        }
        EXPECT_EQ(count(v.result.trace,
                        [](const Record& r) {
                            return r.event == Event::interrupt && r.vector == 0x10 &&
                                   r.in.ax == 0x1000 && r.in.bx == 0x0712;
                        }),
                  k.load.size() == 4 ? 1u : 0u)
            << k.name;
    }
}

TEST(PaletteFont, AFailedPaletteAllocationSkipsTheFont) {
    ScreenSpec s = font_screen(25, 16).with_palette(785);
    VideoRun v = run_screen({.card = card(Adapter::vga), .fail_allocation = 2}, s);
    ASSERT_EQ(v.result.exit_code, 0) << v.result.summary();
    EXPECT_EQ(allocations(v), (std::vector<uint16_t>{0x940, 0x33}));
    EXPECT_EQ(state.saved.saved_palette_segment, 0);
    EXPECT_EQ(state.saved.saved_font_segment, 0);
    EXPECT_TRUE(font_calls(v).empty());
    EXPECT_EQ(screen_palette_writes(v.result.trace), palette_writes(*s.palette, 17));
    EXPECT_EQ(dac_loads(v.result.trace), 1u);  // the screen's; nothing writes the user's back
    ASSERT_TRUE(v.shown);
    EXPECT_EQ(v.shown->dac, Bytes(s.palette->begin() + 17, s.palette->end()));
}

// The saved copy holds the user's two blocks at the user's height, right
// after each other, and they come back from there: a 16-line user with a
// screen of two 14-line blocks, and a 14-line (80 x 28) user with a screen
// of two 16-line blocks.
TEST(PaletteFont, TheUsersHeightSetsTheSavedCopy) {
    struct Case {
        const char* name;
        CardConfig card;
        ScreenSpec screen;
        unsigned user_height;
    } cases[] = {
        {"16-line user", card(Adapter::vga), font_screen(25, 14, true), 16},
        {"14-line user",
         {.adapter = Adapter::vga, .start_rows = 28},
         font_screen(28, 16, true),
         14},
    };
    for (const Case& k : cases) {
        // The user has the ROM's 8x8 characters in block 1.
        Bytes user;
        auto block_1 = [&user](Machine& m) {
            Regs r{};
            r.ax = 0x1102;
            r.bl = 1;
            m.card().video_bios(r);
            user = font_slots(card_of(m.card()));
        };
        VideoRun v = run_screen({.card = k.card, .at_start = block_1}, k.screen);
        ASSERT_EQ(v.result.exit_code, 0) << k.name << ": " << v.result.summary();
        uint16_t saved = state.saved.saved_font_segment;
        ASSERT_NE(saved, 0) << k.name;
        unsigned block = 256 * k.user_height;
        ASSERT_NE(font_image(user, 1, k.user_height), Bytes(block, 0)) << k.name;
        Bytes copy(2 * block);
        for (uint16_t i = 0; i < copy.size(); ++i)
            copy[i] = v.result.machine->memory.at(linear(saved, i));
        EXPECT_EQ(Bytes(copy.begin(), copy.begin() + block), font_image(user, 0, k.user_height))
            << k.name;
        EXPECT_EQ(Bytes(copy.begin() + block, copy.end()), font_image(user, 1, k.user_height))
            << k.name;

        std::vector<VideoCall> got;  // BX, ES, BP of the restore's font loads
        for (const Call& c : v.calls_after_wait())
            if (c.in.ax == 0x1110) got.push_back({c.in.bx, c.in.es, c.in.bp});
        uint16_t h = uint16_t(k.user_height << 8);
        EXPECT_EQ(got, (std::vector<VideoCall>{{uint16_t(h | 0), saved, 0},
                                               {uint16_t(h | 1), saved, uint16_t(block)}}))
            << k.name << ": " << describe(got);
        Bytes end = font_slots(v.card());
        EXPECT_EQ(font_image(end, 0, k.user_height), font_image(user, 0, k.user_height)) << k.name;
        EXPECT_EQ(font_image(end, 1, k.user_height), font_image(user, 1, k.user_height)) << k.name;
    }
}

// The companion brings the user back in mode 10h, whose characters are 14
// lines: the 16-line font is not written into it, nor the character map.
TEST(PaletteFont, NoFontRestoreIntoAnotherCharacterHeight) {
    Companion mode_10 = {.mode = 0x10};
    VideoRun v = run_screen({.card = card(Adapter::vga), .companion = mode_10}, font_screen(50, 8));
    ASSERT_EQ(v.result.exit_code, 0) << v.result.summary();
    ASSERT_NE(state.saved.saved_font_segment, 0);
    EXPECT_EQ(state.video.char_height, 14);
    EXPECT_EQ(state.video.original_char_height, 16);
    size_t restore_set = index_of(v.result.trace, [](const Record& r) {
        return r.event == Event::interrupt && r.vector == 0x10 && r.in.ax == 0x0010;
    });
    ASSERT_LT(restore_set, v.result.trace.size());
    EXPECT_EQ(index_of(v.result.trace, is_int_ah(0x10, 0x11), restore_set), v.result.trace.size());
    EXPECT_EQ(index_of(v.result.trace, is_int(0x10, 0x1000), restore_set), v.result.trace.size());
}

// A run that sets no mode: the user's font goes back over the screen's, and
// the attribute controller ends as at start.
TEST(PaletteFont, NoModeSetStillRestoresTheUsersFontAndAttributes) {
    Bytes palette(17);
    for (uint8_t i = 0; i < 16; ++i) palette[i] = uint8_t(0x38 | i);  // register 7 = 3Fh
    palette[16] = 0x05;
    struct Case {
        const char* name;
        Adapter adapter;
        unsigned height;
        bool two;
    } cases[] = {
        {"VGA, one block", Adapter::vga, 16, false},
        {"VGA, two blocks", Adapter::vga, 16, true},
        // No user palette is saved on an EGA: register 7 comes back only
        // through the font restore.
        {"EGA, one block", Adapter::ega, 14, false},
        {"EGA, two blocks", Adapter::ega, 14, true},
    };
    for (const Case& k : cases) {
        ScreenSpec s = font_screen(25, k.height, k.two);
        s.palette = palette;
        CardConfig c = card(k.adapter);
        VideoRun v = run_screen({.card = c}, s);
        ASSERT_EQ(v.result.exit_code, 0) << k.name << ": " << v.result.summary();
        EXPECT_TRUE(v.mode_sets().empty()) << k.name;
        ASSERT_TRUE(v.shown) << k.name;
        EXPECT_EQ(v.shown->attributes[7], 0x3F) << k.name;
        EXPECT_EQ(v.shown->attributes[0x12], k.two ? 0x07 : 0x0F) << k.name;

        Bytes user = start_fonts(c);
        Bytes end = font_slots(v.card());
        EXPECT_EQ(font_image(end, 0, k.height), font_image(user, 0, k.height)) << k.name;
        if (k.two) {
            EXPECT_EQ(font_image(end, 1, k.height), font_image(user, 1, k.height)) << k.name;
        }
        DisplayState begin = start_state(c);
        DisplayState finish = display_state(*v.result.machine);
        EXPECT_EQ(finish.attributes[7], begin.attributes[7]) << k.name;
        EXPECT_EQ(finish.attributes[0x12], 0x0F) << k.name;  // colour plane enable
        if (k.adapter == Adapter::vga) {
            EXPECT_EQ(finish.attributes, begin.attributes) << k.name;
        }
        EXPECT_EQ(v.card().sequencer(3), begin.sequencer[3]) << k.name;  // character map
    }
}

TEST(PaletteFont, AttributeValuesAreMaskedTheRestGoesOutAsItStands) {
    ScreenSpec s = text_screen(80, 25);
    Bytes image(785);
    for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(0xC0 | (i * 7));
    s.palette = image;
    VideoRun v = run_screen({.card = card(Adapter::vga)}, s);
    ASSERT_EQ(v.result.exit_code, 0) << v.result.summary();
    std::vector<uint16_t> writes = screen_palette_writes(v.result.trace);
    ASSERT_EQ(writes.size(), 35u);
    for (size_t r = 0; r < 16; ++r) EXPECT_EQ(writes[2 * r + 1], image[r] & 0x3F) << r;
    EXPECT_EQ(writes[33], image[16]);  // overscan unmasked
    std::vector<uint16_t> dac = port_writes(v.result.trace, 0x3C9);
    ASSERT_GE(dac.size(), 768u);
    EXPECT_EQ(std::vector<uint16_t>(dac.begin(), dac.begin() + 768),
              std::vector<uint16_t>(image.begin() + 17, image.end()));
}

// ---- Where the stored layout leaves the choice open ------------------------

// A palette shorter than the image: only the registers it covers, and the
// DAC only when all 768 DAC bytes are there.
TEST(PaletteFont, AShortPaletteLoadsWhatItHolds) {
    struct Case {
        Adapter adapter;
        size_t length;
        size_t registers;  // palette and overscan registers written
        bool dac;
    } cases[] = {
        {Adapter::vga, 5, 5, false},   {Adapter::vga, 16, 16, false},
        {Adapter::vga, 17, 17, false}, {Adapter::vga, 600, 17, false},
        {Adapter::vga, 785, 17, true}, {Adapter::ega, 10, 10, false},
        {Adapter::ega, 17, 17, false}, {Adapter::cga, 12, 12, false},
    };
    for (const Case& k : cases) {
        std::string name = v_name(k.adapter) + " " + std::to_string(k.length);
        ScreenSpec s = text_screen(80, 25).with_palette(k.length);
        VideoRun v = run_screen({.card = card(k.adapter)}, s);
        ASSERT_EQ(v.result.exit_code, 0) << name << ": " << v.result.summary();
        EXPECT_EQ(screen_palette_writes(v.result.trace), palette_writes(*s.palette, k.registers))
            << name;
        size_t user = k.adapter == Adapter::vga ? 1 : 0;
        EXPECT_EQ(dac_loads(v.result.trace), user + (k.dac ? 1 : 0)) << name;
    }
}

// A user font taller than the saved copy's 32 lines is not kept, and the
// screen's font is then not loaded over it.
TEST(PaletteFont, AUserFontTallerThan32LinesIsLeftAlone) {
    for (Adapter a : {Adapter::ega, Adapter::vga}) {
        auto tall_font = [](Machine& m) { m.memory.set_bda8(0x85, 33); };
        VideoRun v = run_screen({.card = card(a), .at_start = tall_font}, font_screen(25, 16));
        std::string name = v_name(a);
        ASSERT_EQ(v.result.exit_code, 0) << name << ": " << v.result.summary();
        EXPECT_EQ(state.video.original_char_height, 33) << name;
        EXPECT_EQ(state.saved.saved_font_segment, 0) << name;
        for (uint16_t bx : allocations(v)) EXPECT_NE(bx, 0x202) << name;
        EXPECT_TRUE(font_calls(v).empty()) << name;
    }
}

// A font_length that is not 256 characters of 1 to 32 lines is no font:
// nothing is saved for it or loaded from it, and the run ends as usual. A
// palette_length of 0FFFFh puts font_length inside the extras' own words.
TEST(PaletteFont, ALengthThatIsNoFontLoadsNothing) {
    constexpr size_t EXTRAS = layout::FILE_CODE_START + layout::EXTRAS;
    struct Case {
        const char* name;
        size_t at;
        uint16_t value;
    } cases[] = {
        {"palette_length 0FFFFh", EXTRAS + 2, 0xFFFF},
        {"font_length 00FFh", EXTRAS + 4, 0x00FF},
        {"font_length 0801h", EXTRAS + 4, 0x0801},
        {"font_length 2100h (33 lines)", EXTRAS + 4, 0x2100},
    };
    for (const Case& k : cases)
        for (Adapter a : {Adapter::ega, Adapter::vga}) {
            std::string name = std::string(k.name) + " " + v_name(a);
            auto patch = [&k](Bytes& file) { screenfile::put16(file, k.at, k.value); };
            VideoRun v = run_screen({.card = card(a), .patch_file = patch}, font_screen(25, 8));
            ASSERT_EQ(v.result.exit_code, 0) << name << ": " << v.result.summary();
            EXPECT_EQ(state.screen.font_length, 0) << name;
            EXPECT_EQ(state.saved.saved_font_segment, 0) << name;
            EXPECT_TRUE(font_calls(v).empty()) << name;
        }
}

}  // namespace
