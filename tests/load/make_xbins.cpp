// Makes XBin art for picture comparisons: COUNT files, alternately 80 x 25
// with a 16-line font and 80 x 50 with an 8-line font, each with its own
// palette and its own 256-character font, drawn as art is (runs of a colour,
// a handful of characters, glyphs of strokes and blanks; bit 7 clear: no
// blinking to draw). With --512 the fonts have 512 characters; with --noise
// every cell and font line is random, the worst case for compression.
// Usage: make_xbins DIR COUNT [--512] [--noise]
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "lib/art/writers.h"
#include "lib/files.h"

using namespace screenfile;

namespace {

constexpr uint8_t ART_CHARACTERS[] = {' ',  ' ',  ' ',  'A',  'N',  'S',  'I',  0xB0, 0xB1, 0xB2,
                                      0xDB, 0xDC, 0xDF, 0xDD, 0xDE, 0xC4, 0xCD, 0xB3, 0xBA, 0xFE};
// Scan lines glyphs are made of: strokes, edges, blanks.
constexpr uint8_t GLYPH_LINES[] = {0x00, 0x00, 0x00, 0x18, 0x3C, 0x66, 0x7E, 0xC3,
                                   0xFF, 0x60, 0x06, 0x81, 0x24, 0x18, 0x00, 0x7C};

}  // namespace

int main(int argc, char** argv) {
    bool wide = false, noise = false;
    for (int i = 3; i < argc; ++i) {
        std::string flag = argv[i];
        if (flag == "--512") wide = true;
        else if (flag == "--noise") noise = true;
        else argc = 0;
    }
    if (argc < 3) {
        std::fprintf(stderr, "usage: make_xbins DIR COUNT [--512] [--noise]\n");
        return 2;
    }
    std::filesystem::path dir = argv[1];
    unsigned count = unsigned(std::stoul(argv[2]));
    unsigned glyphs = wide ? 512 : 256;
    std::filesystem::create_directories(dir);
    std::mt19937 random(7);
    for (unsigned n = 0; n < count; ++n) {
        art::TextArt a;
        a.columns = 80;
        a.rows = a.total_rows = n % 2 ? 50 : 25;
        a.font_height = n % 2 ? 8 : 16;
        a.cells.resize(size_t(a.columns) * a.rows);
        if (noise) {
            for (art::Cell& c : a.cells) c = {uint8_t(random()), uint8_t(random() & 0x7F)};
        } else {
            // As art is drawn: runs of a colour, a handful of characters
            // (letters, shades, blocks, lines) in each.
            for (size_t i = 0; i < a.cells.size();) {
                uint8_t attribute = uint8_t(random() & 0x7F);
                size_t run = 1 + random() % 24;
                for (; run && i < a.cells.size(); --run, ++i)
                    a.cells[i] = {ART_CHARACTERS[random() % sizeof ART_CHARACTERS], attribute};
            }
        }
        std::array<art::Rgb6, 16> palette;
        for (art::Rgb6& c : palette)
            c = {uint8_t(random() % 64), uint8_t(random() % 64), uint8_t(random() % 64)};
        a.palette = palette;
        a.font.resize(size_t(glyphs) * a.font_height);
        for (uint8_t& line : a.font)
            line = noise ? uint8_t(random()) : GLYPH_LINES[random() % sizeof GLYPH_LINES];
        char name[16];
        std::snprintf(name, sizeof name, "X%04u.XB", n);
        write_file_atomic((dir / name).string(), art::write_xbin(a));
    }
    return 0;
}
