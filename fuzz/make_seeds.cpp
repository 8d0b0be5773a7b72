// fuzz_seeds DIR: seed files for the fuzz targets, made by the library
// itself: DIR/viewer (machine byte, tail, stored screen, as fuzz_viewer reads
// them) and DIR/readers (reader byte, width byte, then a screen file or a
// piece of art, as fuzz_readers reads them: each file to the reader of its
// kind).
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "lib/art/art.h"
#include "lib/art/picture.h"
#include "lib/builder.h"
#include "lib/error.h"
#include "lib/test_screens.h"

namespace {

using screenfile::Bytes;
using screenfile::ScreenSpec;
namespace fs = std::filesystem;

// Replaces a file that is already there. A failed open needs no test of its own: writing to the
// unopened stream fails as well, and the one check after it throws.
void write(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) throw screenfile::Error("cannot write " + path.string());
}

// Copies by the string's length, one byte a character, so bytes of 0x80 and above keep their bit
// pattern and nothing is re-encoded.
Bytes text_bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The name becomes the start of the seed files' names, so two entries with the same name would
// overwrite each other's files.
struct Stored {
    const char* name;
    ScreenSpec spec;
    uint8_t adapter;  // the fuzz_viewer adapter the screen suits best
};

// The last member of each entry follows fuzz_viewer's numbering: 0 MDA, 1 Hercules, 2 CGA, 3 EGA,
// 4 VGA, 5 VGA with VESA. The screens with a VESA mode need 5, the only number for which that
// target turns VESA on.
std::vector<Stored> stored_screens() {
    using namespace screenfile;
    ScreenSpec wide = text_screen(132, 25, 'W', 0x1E);
    wide.vesa_mode = 0x109;
    ScreenSpec wide43 = patterned_text_screen(132, 43);
    wide43.vesa_mode = 0x10A;
    wide43.with_font(8);
    // The same two-bank picture as the mode 6 entry, with only the mode and the colour select
    // changed.
    ScreenSpec cga4 = two_bank_screen(200, 80, 0, true);
    cga4.screen_mode = 4;
    cga4.colour_select = 0x30;
    ScreenSpec full_palette = patterned_text_screen(80, 25);
    full_palette.with_palette(785).with_font(16);
    return {
        {"text80x25", patterned_text_screen(80, 25).with_palette(17), 4},
        {"text80x25_font16", full_palette, 4},
        {"text80x28_font14", patterned_text_screen(80, 28).with_font(14), 4},
        {"text80x43_two_fonts", text_screen(80, 43, 'B', 0x2F).with_two_fonts(8), 3},
        {"text80x50_font8", patterned_text_screen(80, 50).with_font(8).with_palette(17), 4},
        {"text40x25", text_screen(40, 25, 'C', 0x4E), 2},
        {"text132x25_vesa", wide, 5},
        {"text132x43_vesa", wide43, 5},
        {"mono80x25", mono_text_screen(80, 25, 'M', 0x70), 0},
        {"two_bank_mode6", two_bank_screen(200, 80, 0, true), 2},
        {"two_bank_mode4", cga4, 2},
        {"four_bank", four_bank_screen(348, 90, 0, true), 1},
        {"four_bank_filled", four_bank_screen(348, 90, 0x55), 1},
    };
}

// The machine byte for an adapter (0-5, the byte modulo 6) and the flags of
// bits 3-7: bits 0-2 are chosen to make the remainder.
uint8_t machine_byte(uint8_t adapter, uint8_t flags) {
    // Clearing bits 0-2 leaves them free for the remainder. What is added next is at most 5, so it
    // never carries into the flags.
    flags &= 0xF8;
    // Adding 6 before subtracting keeps the difference positive. For adapter 4 with flags 0x08, 8
    // % 6 is 2, so 2 is added: the byte is 10, and 10 % 6 is 4 again.
    return uint8_t(flags + (adapter + 6 - flags % 6) % 6);
}

// The tail must stay within 126 characters: fuzz_viewer takes no more, and would read the
// remainder as the start of the stored screen. With flag 0x10 set, the stored bytes must begin
// with the file_pages word.
Bytes viewer_seed(uint8_t adapter, uint8_t flags, const std::string& tail, const Bytes& stored) {
    Bytes b = {machine_byte(adapter, flags), uint8_t(tail.size())};
    b.insert(b.end(), tail.begin(), tail.end());
    b.insert(b.end(), stored.begin(), stored.end());
    return b;
}

// A SAUCE record (with its 1Ah before it) for art of this type and size.
Bytes sauce(uint8_t data_type, uint8_t file_type, uint16_t tinfo1, uint16_t tinfo2,
            uint8_t flags, const std::string& font) {
    Bytes b = {0x1A};
    // Fields not filled in below stay zero. The copies are not bounded by their fields, so the
    // font name has to fit in the 22 bytes from offset 106 to the end of the record.
    Bytes r(128, 0);
    const std::string id = "SAUCE00";
    std::copy(id.begin(), id.end(), r.begin());
    const std::string title = "Seed", date = "19940101";
    std::copy(title.begin(), title.end(), r.begin() + 7);
    std::copy(date.begin(), date.end(), r.begin() + 82);
    r[94] = data_type;
    r[95] = file_type;
    screenfile::put16(r, 96, tinfo1);
    screenfile::put16(r, 98, tinfo2);
    r[105] = flags;
    std::copy(font.begin(), font.end(), r.begin() + 106);
    b.insert(b.end(), r.begin(), r.end());
    return b;
}

// The first argument is taken by value, so the caller's bytes are unchanged and a temporary can be
// extended in place.
Bytes with(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The pieces go from plain colours to box characters with 256-colour and RGB sequences, then to
// cursor moves, save and restore, erasing and tabs. The screen is cleared midway, so the text
// after it is drawn on an emptied screen.
Bytes ansi_art() {
    std::string s = "\x1b[0;1;44;33m MENU \x1b[0m\r\n";
    s += "\x1b[31m\xc9\xcd\xcd\xbb\x1b[5C\x1b[38;5;208mX\x1b[38;2;10;200;30mY\x1b[48;5;17mZ";
    s += "\r\n\x1b[2;10H\x1b[K\x1b[s\x1b[3A\x1b[u\x1b[1;5;7mB\x1b[2J\x1b[0m\t1\t2\r\n";
    // Runs through foregrounds 30 to 37 twice: i = 9 gives 31.
    for (int i = 0; i < 16; ++i) s += "\x1b[" + std::to_string(30 + i % 8) + "m#";
    return text_bytes(s);
}

// Makes columns * rows * 2 bytes. The characters cycle through the three shades 0xB0 to 0xB2,
// while the attributes step by 7 and wrap at 256: cell 37 gets 259 - 256 = 3.
Bytes bin_art(unsigned columns, unsigned rows) {
    Bytes b;
    for (unsigned i = 0; i < columns * rows; ++i) {
        b.push_back(uint8_t(0xB0 + i % 3));
        b.push_back(uint8_t(i * 7));
    }
    return b;
}

// The parts must follow in this order: header, palette, font, cells. The flags byte tells a reader
// which of them are there, so each condition here has to match its flag.
Bytes xbin_art(bool compressed, bool palette, unsigned font_height, bool chars512) {
    const uint16_t width = 16, height = 4;
    Bytes b = {'X', 'B', 'I', 'N', 0x1A};
    // Sizes are two bytes, low byte first. Writing a zero high byte is enough only while width and
    // height stay below 256.
    b.push_back(uint8_t(width));
    b.push_back(0);
    b.push_back(uint8_t(height));
    b.push_back(0);
    // A height of 0 means that no font is stored, but the header still gives 16 lines.
    b.push_back(uint8_t(font_height ? font_height : 16));
    // A packed file with palette and font gets 1 + 2 + 4 = 7; one with 512 glyphs, a font and no
    // palette gets 2 + 4 + 16 = 22.
    b.push_back(uint8_t((palette ? 1 : 0) | (font_height ? 2 : 0) | (compressed ? 4 : 0) |
                        (chars512 ? 16 : 0)));
    // Sixteen colours of three bytes each, with values within the 6-bit range of a VGA palette.
    if (palette)
        for (int i = 0; i < 48; ++i) b.push_back(uint8_t(i % 64));
    if (font_height)
        for (unsigned i = 0; i < (chars512 ? 512u : 256u) * font_height; ++i) b.push_back(uint8_t(i));
    for (unsigned row = 0; row < height; ++row) {
        // A run's top two bits give its kind and the low six its length less one: 0xC7 is kind 3
        // with 7 + 1 cells. The runs make 8 + 4 + 4 = 16 cells, exactly one row, so a change of
        // width needs new runs.
        if (compressed) {
            b.insert(b.end(), {0xC7, 'A', 0x1F});             // 8 of one cell
            b.insert(b.end(), {0x43, 'B', 0x2E, 0x2F, 0x30}); // 4 characters, one attribute
            b.insert(b.end(), {0x83, 0x4E, 'c', 'd', 'e', 'f'});  // 4 attributes, one char
        } else {
            for (unsigned col = 0; col < width; ++col) {
                b.push_back(uint8_t('a' + col));
                // The background is the row and the foreground the column: row 3, column 15 gives
                // 63, or 0x3F.
                b.push_back(uint8_t(row * 16 + col));
            }
        }
    }
    return b;
}

Bytes png(unsigned width, unsigned height, unsigned colours) {
    using namespace screenfile::art;
    PictureArt p;
    p.width = width;
    p.height = height;
    // The colour values wrap at 256: for i = 7 the green is 255 - 280 = -25, stored as 231. There
    // must be 1 to 256 colours, as the pixels below take a remainder by the count and hold an
    // index in one byte.
    for (unsigned i = 0; i < colours; ++i)
        p.colours.push_back({uint8_t(i * 85), uint8_t(255 - i * 40), uint8_t(i * 17)});
    // Stripes eight pixels wide move on one colour with each row, and the remainder keeps every
    // index inside the palette.
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x) p.pixels.push_back(uint8_t((x / 8 + y) % colours));
    return write_png(p);
}

Bytes png_rgb(unsigned width, unsigned height) {
    using namespace screenfile::art;
    PictureArt p;
    p.width = width;
    p.height = height;
    // Only rgb is filled, three bytes a pixel; the palette and the indexed pixels stay empty. The
    // steps wrap at 256: pixel 100 is 44, 244, 76.
    for (unsigned i = 0; i < width * height; ++i) {
        p.rgb.push_back(uint8_t(i * 3));
        p.rgb.push_back(uint8_t(i * 5));
        p.rgb.push_back(uint8_t(i * 11));
    }
    return write_png(p);
}

// fuzz_readers' reader bytes (the byte modulo 6 picks the reader).
enum ReaderByte : uint8_t { SCREEN_FILE, ANSI, BIN, XBIN, TEXT, PNG };

// The enumerators are 0 to 5 in the order of fuzz_readers' table, so the modulo there leaves them
// as they are. The width is passed already encoded, not as a number of columns.
Bytes reader_seed(ReaderByte reader, uint8_t width, const Bytes& file) {
    return with({reader, width}, file);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds DIR\n");
        return 2;
    }
    try {
        fs::path viewer = fs::path(argv[1]) / "viewer", readers = fs::path(argv[1]) / "readers";
        fs::create_directories(viewer);
        fs::create_directories(readers);

        const std::string tails[] = {"", "/K123Q", "/T2", "/N", "/F /K\\1\\U;", "/kqx2"};
        // Counts on across the screens, three tails each, so a screen's first three seeds take
        // tails 0 to 2 or, on the next screen, 3 to 5.
        unsigned n = 0;
        for (const Stored& s : stored_screens()) {
            // Only the stored screen goes into a viewer seed, since fuzz_viewer puts the stub
            // before it.
            Bytes stored = screenfile::build_stored_screen(s.spec);
            // The adapter it suits, on both stubs, and a VGA with the real stub.
            write(viewer / (std::string(s.name) + "_a.seed"),
                  viewer_seed(s.adapter, 0, tails[n++ % 6], stored));
            write(viewer / (std::string(s.name) + "_b.seed"),
                  viewer_seed(s.adapter, 0x08, tails[n++ % 6], stored));
            // Flag 0x40 sets bits 5-6 to 2, which starts this VGA with 43 rows.
            write(viewer / (std::string(s.name) + "_c.seed"),
                  viewer_seed(4, 0x08 | 0x40, tails[n++ % 6], stored));
            // By hand, with a file_pages word that disagrees with the size.
            Bytes pages_off = {0x01, 0x00};
            // Flag 0x18 asks for the real stub and a file made by hand. The word 1 has to come
            // first, right after the tail, where fuzz_viewer looks for it.
            write(viewer / (std::string(s.name) + "_d.seed"),
                  viewer_seed(s.adapter, 0x18, "/K12", with(pages_off, stored)));
            // The screen-file reader takes a whole program, so here the stub is part of the seed.
            Bytes file = screenfile::build_screen_file(screenfile::fake_stub(), s.spec);
            write(readers / (std::string(s.name) + ".exe"),
                  reader_seed(SCREEN_FILE, 80, file));
        }

        // The second has bit 7 set: its low bits give 1 + 31 = 32, and 128 more make 160.
        const uint8_t W80 = 79, W160 = 0x80 | 31;  // 1 + 79; 129 + 31
        write(readers / "menu.ans", reader_seed(ANSI, W80, ansi_art()));
        write(readers / "menu_sauce.ans",
              reader_seed(ANSI, W80, with(ansi_art(), sauce(1, 1, 80, 25, 0x03, "IBM VGA50"))));
        // The record's 132 columns disagree with the byte's 80; fuzz_readers prefers the record's
        // width when it gives one.
        write(readers / "wide_sauce.ans",
              reader_seed(ANSI, W80, with(ansi_art(), sauce(1, 1, 132, 43, 0x11, "IBM EGA43"))));
        // ANSI art saved as ASCII, as editors often leave the record.
        write(readers / "ansi_as_ascii.txt",
              reader_seed(TEXT, W80, with(ansi_art(), sauce(1, 0, 80, 0, 0, ""))));
        write(readers / "logo.bin", reader_seed(BIN, W160, bin_art(80, 5)));
        // In a record for BIN art the file type is half the width, so 20 stands for the 40 columns
        // made here.
        write(readers / "logo_sauce.bin",
              reader_seed(BIN, W80, with(bin_art(40, 4), sauce(5, 20, 0, 0, 1, ""))));
        write(readers / "plain.xb", reader_seed(XBIN, W80, xbin_art(false, true, 16, false)));
        write(readers / "packed.xb", reader_seed(XBIN, W80, xbin_art(true, true, 8, false)));
        write(readers / "chars512.xb", reader_seed(XBIN, W80, xbin_art(true, false, 14, true)));
        // No flag is set, so the cells follow the header directly.
        write(readers / "bare.xb", reader_seed(XBIN, W80, xbin_art(false, false, 0, false)));
        // Mixes all three line endings with tabs and UTF-8 characters of two and three bytes.
        write(readers / "notes.txt",
              reader_seed(TEXT, W80,
                          text_bytes("Menu\r\n\t1 Games\n\t2 Tools\rQ Quit\n\xe2\x95\x94\xe2\x95\x90"
                                     "\xe2\x95\x97 caf\xc3\xa9 \xe2\x86\x92\n")));
        write(readers / "cp437.txt",
              reader_seed(TEXT, 0x01 | 0x4E, text_bytes("\xc9\xcd\xbb\r\n\xba \xba\x1a!")));
        // A UTF-8 byte order mark, then 0xFF, which can never occur in valid UTF-8.
        write(readers / "bom.txt",
              reader_seed(TEXT, W80, text_bytes("\xef\xbb\xbfHello \xff world\n")));
        write(readers / "hires.png", reader_seed(PNG, W80, png(640, 200, 2)));
        write(readers / "cga4.png", reader_seed(PNG, W80, png(320, 200, 4)));
        write(readers / "herc.png", reader_seed(PNG, W80, png(720, 348, 2)));
        write(readers / "small16.png", reader_seed(PNG, W80, png(64, 32, 16)));
        write(readers / "rgb.png", reader_seed(PNG, W80, png_rgb(24, 16)));
    } catch (const screenfile::Error& e) {
        // Seeds written before the error stay in the directories.
        std::fprintf(stderr, "fuzz_seeds: %s\n", e.what());
        return 1;
    }
    return 0;
}
