// Makes a folder of screen files for load runs: COUNT files of many kinds
// (text screens of several geometries, with and without a palette and one or
// two fonts, CGA and Hercules graphics), one in fifty of them damaged in a way
// the reader must name. Prints the damaged files' names, one a line.
// Usage: make_corpus DIR COUNT
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "lib/builder.h"
#include "lib/files.h"
#include "lib/test_screens.h"

using namespace screenfile;

namespace {

ScreenSpec kind_of(unsigned n, std::mt19937& random) {
    switch (n % 8) {
    case 0: return patterned_text_screen(80, 25);
    case 1: return patterned_text_screen(80, 50).with_font(8);
    case 2: return patterned_text_screen(80, 25).with_palette(785).with_font(16);
    case 3: return patterned_text_screen(80, 43).with_two_fonts(8);
    case 4: {
        ScreenSpec s = text_screen(40, 25, uint8_t('A' + random() % 26), 0x1E);
        s.screen_mode = 1;
        return s;
    }
    case 5: {
        ScreenSpec s = patterned_text_screen(132, 25);
        s.screen_mode = 0x55;
        s.vesa_mode = 0x109;
        return s;
    }
    case 6: return two_bank_screen(200, 80, 0, true);
    default: return four_bank_screen(348, 90, 0, true);
    }
}

// A damage the reader must find: cut short, not an executable, the header's
// letters of no layout, or garbage.
void damage(Bytes& file, unsigned n) {
    switch (n % 4) {
    case 0: file.resize(file.size() / 3); break;
    case 1: file[0] = 'X'; break;
    case 2: file.resize(STUB_BYTES - 100); break;
    default: file.assign(5000, uint8_t(0xA5)); break;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_corpus DIR COUNT\n");
        return 2;
    }
    std::filesystem::path dir = argv[1];
    unsigned count = unsigned(std::stoul(argv[2]));
    std::filesystem::create_directories(dir);
    std::mt19937 random(1);
    Bytes stub = fake_stub();
    for (unsigned n = 0; n < count; ++n) {
        Bytes file = build_screen_file(stub, kind_of(n, random));
        char name[16];
        std::snprintf(name, sizeof name, "S%07u.EXE", n);
        if (n % 50 == 49) {
            damage(file, n / 50);
            std::printf("%s\n", name);
        }
        write_file_atomic((dir / name).string(), file);
    }
    return 0;
}
