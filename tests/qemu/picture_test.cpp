// What QEMU's VGA puts on the monitor (its screendump of the screen while the
// viewer shows it) against `screenfile show --png` of the same file, pixel for
// pixel at the DAC's 6 bits. Two differences of QEMU's drawing are allowed
// for, and nothing else:
//   - its 8-bit colours are the 6-bit DAC values shifted left by two, where
//     ours are scaled to 0-255: both are compared at 6 bits;
//   - in 9-dot text it repeats the 8th column into the 9th for characters
//     B0h-DFh, where a VGA does so for C0h-DFh only: the 9th column of cells
//     holding B0h-BFh is left out.
// The screens store their own fonts where QEMU's ROM font would differ from
// ours, and keep attribute bit 7 clear (QEMU draws blink in phases).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "dumps.h"
#include "lib/art/picture.h"
#include "lib/test_screens.h"
#include "process.h"
#include "programs.h"
#include "session.h"
#include "targets.h"
#include "viewer_stub.h"

namespace {

using screenfile::Bytes;
using screenfile::ScreenSpec;

struct Rgb6 {
    unsigned width = 0, height = 0;
    std::vector<uint8_t> rgb;  // 6-bit red, green, blue per pixel
    const uint8_t* at(unsigned x, unsigned y) const { return &rgb[(size_t(y) * width + x) * 3]; }
};

// QEMU's screendump: a binary PPM of 8-bit samples, each a 6-bit value shifted left by two.
Rgb6 from_ppm(const Bytes& ppm, std::string* error) {
    Rgb6 p;
    std::string head(ppm.begin(), ppm.begin() + long(std::min<size_t>(ppm.size(), 32)));
    std::istringstream in(head);
    std::string magic;
    unsigned maximum = 0;
    in >> magic >> p.width >> p.height >> maximum;
    size_t data = size_t(in.tellg()) + 1;
    if (magic != "P6" || maximum != 255 || ppm.size() < data + size_t(p.width) * p.height * 3) {
        *error = "not a whole binary PPM";
        return {};
    }
    for (size_t i = data; i < data + size_t(p.width) * p.height * 3; ++i) p.rgb.push_back(uint8_t(ppm[i] >> 2));
    return p;
}

// Our picture: 8-bit colours scaled from 6 bits (v * 255 / 63), back to 6 bits.
Rgb6 from_png(const Bytes& png) {
    auto art = screenfile::art::read_png(png);
    Rgb6 p{art.width, art.height, {}};
    for (size_t i = 0; i < size_t(art.width) * art.height; ++i)
        for (int k = 0; k < 3; ++k) {
            uint8_t v = art.pixels.empty() ? art.rgb[i * 3 + k] : art.colours[art.pixels[i]][k];
            p.rgb.push_back(uint8_t((v * 63 + 127) / 255));
        }
    return p;
}

// What `screenfile show --png` draws of the file.
Bytes show_png(const Bytes& file, const std::string& tail, std::string* error) {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("qemu-picture-" + std::to_string(getpid()) + "-" +
                                               std::to_string(std::hash<std::string>()(tail + std::to_string(file.size()))));
    fs::create_directories(dir);
    {
        std::ofstream out(dir / "IN.EXE", std::ios::binary);
        out.write(reinterpret_cast<const char*>(file.data()), long(file.size()));
    }
    pc::SpawnRequest request;
    request.argv = {SCREENFILE_BIN, "show", (dir / "IN.EXE").string(), "--tail", tail, "--png",
                    (dir / "OUT.PNG").string()};
    request.output_path = (dir / "show.log").string();
    int status = pc::run_briefly(request, std::chrono::milliseconds(30000));
    std::ifstream in(dir / "OUT.PNG", std::ios::binary);
    Bytes png{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (status != 0 || png.empty()) {
        std::ifstream log(dir / "show.log");
        *error = "show --png failed: " + std::string(std::istreambuf_iterator<char>(log), {});
    }
    fs::remove_all(dir);
    return png;
}

struct PictureCase {
    const char* name;  // NAME.EXE
    std::string vga;
    ScreenSpec screen;
    bool text;
};

using Results = std::map<std::string, pc::Result>;

// Every character on every row, attributes with bit 7 clear, its own font.
ScreenSpec all_characters(uint16_t rows, unsigned font_height) {
    ScreenSpec s = screenfile::text_screen(80, rows);
    for (size_t cell = 0; cell < size_t(80) * rows; ++cell) {
        s.picture[2 * cell] = uint8_t(cell * 7 + cell / 80);
        s.picture[2 * cell + 1] = uint8_t((cell * 5 + cell / 80 * 3) & 0x7F);
    }
    return s.with_font(font_height);
}

std::vector<PictureCase> picture_cases() {
    std::vector<PictureCase> cases;
    for (const std::string& vga : targets::vgas_of_qemu()) {
        cases.push_back({"TEXT25", vga, all_characters(25, 16), true});
        cases.push_back({"PAL25", vga, all_characters(25, 16).with_palette(785), true});
    }
    cases.push_back({"TEXT50", "std", all_characters(50, 8), true});
    cases.push_back({"TEXT28", "std", all_characters(28, 14), true});
    // The 200-line graphics modes draw through the DAC table their mode set
    // loads: the CGA-style one, in which bit 4 is intensity.
    cases.push_back({"CGA4", "std", screenfile::cga_screen(4, 0x20), false});   // palette 1: cyan, magenta, white
    cases.push_back({"CGA4P0", "std", screenfile::cga_screen(4, 0x01), false});  // palette 0 with its brown, background blue
    cases.push_back({"CGA6", "std", screenfile::cga_screen(6, 0x0F), false});   // white on black
    return cases;
}

struct Mismatch {
    size_t pixels = 0;
    std::string first;
};

// Compares at 6 bits, QEMU's picture scaled down to ours; in text, `skip`
// says which pixels QEMU's drawing rule leaves out.
Mismatch compare(const Rgb6& qemu, const Rgb6& ours, const std::function<bool(unsigned, unsigned)>& skip) {
    Mismatch m;
    unsigned sx = qemu.width / ours.width, sy = qemu.height / ours.height;
    for (unsigned y = 0; y < ours.height; ++y)
        for (unsigned x = 0; x < ours.width; ++x) {
            if (skip && skip(x, y)) continue;
            const uint8_t* q = qemu.at(x * sx, y * sy);
            const uint8_t* o = ours.at(x, y);
            if (q[0] == o[0] && q[1] == o[1] && q[2] == o[2]) continue;
            if (m.pixels++ == 0) {
                char text[128];
                std::snprintf(text, sizeof text, "at (%u, %u): QEMU %02X %02X %02X, show --png %02X %02X %02X", x, y,
                              q[0], q[1], q[2], o[0], o[1], o[2]);
                m.first = text;
            }
        }
    return m;
}

// The 9th column of a 9-dot cell whose character is B0h-BFh.
std::function<bool(unsigned, unsigned)> ninth_column_rule(const ScreenSpec& s, unsigned width, unsigned height) {
    unsigned rows = s.line_count, cell_height = height / rows;
    if (width != 720) return nullptr;
    return [&s, cell_height](unsigned x, unsigned y) {
        if (x % 9 != 8) return false;
        uint8_t ch = s.picture[2 * (size_t(y / cell_height) * 80 + x / 9)];
        return ch >= 0xB0 && ch <= 0xBF;
    };
}

// One session per VGA: each screen shown for a while, its picture taken in
// the middle of the wait.
std::map<std::string, pc::Result> run_pictures(const std::vector<PictureCase>& cases) {
    std::map<std::string, std::future<pc::Result>> runs;
    for (const std::string& vga : targets::vgas_of_qemu()) {
        if (std::none_of(cases.begin(), cases.end(), [&](const PictureCase& c) { return c.vga == vga; })) continue;
        pc::Session s = targets::session(vga);
        s.timeout = std::chrono::seconds(90);
        for (const PictureCase& c : cases) {
            if (c.vga != vga) continue;
            s.add_file(std::string(c.name) + ".EXE", screenfile::build_screen_file(viewer_stub(), c.screen));
            pc::set_start_state(s, pc::StartState::text_80x25);
            s.mark(c.name);
            s.run_program(std::string(c.name) + " /T4");
            s.pictures.push_back({c.name, c.name, std::chrono::milliseconds(2200)});
        }
        runs[vga] = std::async(std::launch::async, [s] { return pc::run(s); });
    }
    std::map<std::string, pc::Result> results;
    for (auto& [vga, run] : runs) results[vga] = run.get();
    return results;
}

// The text or the graphics cases, their sessions side by side.
void expect_pictures_equal(bool text) {
    std::vector<PictureCase> cases;
    for (PictureCase& c : picture_cases())
        if (c.text == text) cases.push_back(std::move(c));
    const Results results = run_pictures(cases);
    for (const PictureCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " on " + c.vga);
        const pc::Result& r = results.at(c.vga);
        ASSERT_EQ(r.error, "") << r.log;
        ASSERT_FALSE(r.timed_out) << r.log;
        auto ppm = r.pictures.find(c.name);
        ASSERT_NE(ppm, r.pictures.end()) << "no screendump\n" << r.log;
        std::string error;
        Rgb6 qemu = from_ppm(ppm->second, &error);
        ASSERT_EQ(error, "");
        Bytes png = show_png(screenfile::build_screen_file(viewer_stub(), c.screen), "/T3", &error);
        ASSERT_EQ(error, "");
        Rgb6 ours = from_png(png);
        ASSERT_GT(ours.width, 0u);
        ASSERT_EQ(qemu.width % ours.width, 0u) << qemu.width << " x " << qemu.height << " against " << ours.width;
        ASSERT_EQ(qemu.height % ours.height, 0u) << qemu.height << " against " << ours.height;
        if (c.text) {
            EXPECT_EQ(qemu.width, ours.width) << "9-dot text on both";
        }
        Mismatch m = compare(qemu, ours, c.text ? ninth_column_rule(c.screen, ours.width, ours.height) : nullptr);
        EXPECT_EQ(m.pixels, 0u) << m.first;
    }
}

TEST(QemuPictures, TextScreendumpEqualsShowPngAtSixBits) {
    SKIP_WITHOUT_PC();
    expect_pictures_equal(true);
}

TEST(QemuPictures, CgaScreendumpEqualsShowPngAtSixBits) {
    SKIP_WITHOUT_PC();
    expect_pictures_equal(false);
}

#ifdef DEMO_EXE_PATH
Bytes demo_exe() {
    std::ifstream in(DEMO_EXE_PATH, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The bundled demo menu on the standard VGA: /F leaves its own colours up (the
// palette registers of a colour text mode: brown's 14h, the bright colours'
// 38h-3Fh, blue and cyan as they are), and its picture is show --png's.
TEST(QemuDemo, LeavesItsColoursAndShowsAsShowPngDraws) {
    SKIP_WITHOUT_PC();
    Bytes demo = demo_exe();
    ASSERT_FALSE(demo.empty()) << DEMO_EXE_PATH;
    pc::Session s = targets::session("std");
    s.timeout = std::chrono::seconds(60);
    s.add_file("DEMO.EXE", demo);
    pc::set_start_state(s, pc::StartState::text_80x25);
    s.mark("SHOWN");
    const int timed = s.run_program("DEMO /T3");
    s.pictures.push_back({"DEMO", "SHOWN", std::chrono::milliseconds(1800)});
    const int left = s.run_program("DEMO /T1 /F");
    pc::probe_into(s, "LEFT.BIN");
    const pc::Result r = pc::run(s);
    ASSERT_EQ(r.error, "") << r.log;
    ASSERT_FALSE(r.timed_out) << r.log;
    EXPECT_EQ(r.exit_codes[timed], 0);
    EXPECT_EQ(r.exit_codes[left], 0);
    const std::vector<uint8_t> want = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                       0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};
    auto d = dump_of(r, "LEFT.BIN");
    EXPECT_EQ(std::vector<uint8_t>(d.attribute.begin(), d.attribute.begin() + 16), want) << "palette registers";

    auto ppm = r.pictures.find("DEMO");
    ASSERT_NE(ppm, r.pictures.end()) << "no screendump\n" << r.log;
    std::string error;
    Rgb6 qemu = from_ppm(ppm->second, &error);
    ASSERT_EQ(error, "");
    Bytes png = show_png(demo, "/T3", &error);
    ASSERT_EQ(error, "");
    Rgb6 ours = from_png(png);
    ASSERT_EQ(qemu.width, ours.width);
    ASSERT_EQ(qemu.height, ours.height);
    // The demo's characters, for the 9th-column rule: video memory as it shows.
    ScreenSpec shown = screenfile::text_screen(80, 25);
    std::copy(d.video_b800.begin(), d.video_b800.begin() + 80 * 25 * 2, shown.picture.begin());
    Mismatch m = compare(qemu, ours, ninth_column_rule(shown, ours.width, ours.height));
    EXPECT_EQ(m.pixels, 0u) << m.first;
}
#endif

}  // namespace
