// Makes XBin art for picture comparisons: COUNT files, alternately 80 x 25
// with a 16-line font and 80 x 50 with an 8-line font, each with its own
// palette and its own 256-character font, cells at random (bit 7 clear: no
// blinking to draw). With --512 the fonts have 512 characters.
// Usage: make_xbins DIR COUNT [--512]
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "lib/art/writers.h"
#include "lib/files.h"

using namespace screenfile;

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4 || (argc == 4 && std::string(argv[3]) != "--512")) {
        std::fprintf(stderr, "usage: make_xbins DIR COUNT [--512]\n");
        return 2;
    }
    std::filesystem::path dir = argv[1];
    unsigned count = unsigned(std::stoul(argv[2]));
    unsigned glyphs = argc == 4 ? 512 : 256;
    std::filesystem::create_directories(dir);
    std::mt19937 random(7);
    for (unsigned n = 0; n < count; ++n) {
        art::TextArt a;
        a.columns = 80;
        a.rows = a.total_rows = n % 2 ? 50 : 25;
        a.font_height = n % 2 ? 8 : 16;
        a.cells.resize(size_t(a.columns) * a.rows);
        for (art::Cell& c : a.cells) c = {uint8_t(random()), uint8_t(random() & 0x7F)};
        std::array<art::Rgb6, 16> palette;
        for (art::Rgb6& c : palette)
            c = {uint8_t(random() % 64), uint8_t(random() % 64), uint8_t(random() % 64)};
        a.palette = palette;
        a.font.resize(size_t(glyphs) * a.font_height);
        for (uint8_t& line : a.font) line = uint8_t(random());
        char name[16];
        std::snprintf(name, sizeof name, "X%04u.XB", n);
        write_file_atomic((dir / name).string(), art::write_xbin(a));
    }
    return 0;
}
