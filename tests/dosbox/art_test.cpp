// Art made into screen files shows in DOSBox as the art says: ANSI, BIN, XBin, plain text, PNG.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ansilove_examples.h"
#include "lib/art/maker.h"
#include "lib/art/picture.h"
#include "probe_dump.h"
#include "programs.h"
#include "session.h"
#include "viewer_stub.h"

namespace {

using pc::ProbeDump;
using pc::StartState;
using screenfile::Bytes;

std::string hex(unsigned v) {
    char text[8];
    std::snprintf(text, sizeof text, "%02Xh", v);
    return text;
}

void append(Bytes& b, const std::string& s) {
    b.insert(b.end(), s.begin(), s.end());
}
void put16le(Bytes& b, size_t at, unsigned v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

// ---- Fixtures ---------------------------------------------------------------

std::string csi(const std::string& s) {
    return "\x1b[" + s;
}

// An end-of-file byte and a SAUCE record.
void append_sauce(Bytes& art, uint8_t data_type, uint8_t file_type, unsigned tinfo1 = 0,
                  unsigned tinfo2 = 0) {
    Bytes r(128, 0);
    const std::string head = "SAUCE00Art test";
    std::copy(head.begin(), head.end(), r.begin());
    put16le(r, 90, unsigned(art.size()));
    r[94] = data_type;
    r[95] = file_type;
    put16le(r, 96, tinfo1);
    put16le(r, 98, tinfo2);
    art.push_back(0x1A);
    art.insert(art.end(), r.begin(), r.end());
}

// Text cells as the art puts them; blanks in light grey on black elsewhere.
struct Grid {
    unsigned columns, rows;
    Bytes cells;
    Grid(unsigned c, unsigned r) : columns(c), rows(r) {
        for (unsigned i = 0; i < c * r; ++i) cells.insert(cells.end(), {0x20, 0x07});
    }
    void put(unsigned row, unsigned column, uint8_t character, uint8_t attribute) {
        cells[(row * columns + column) * 2] = character;
        cells[(row * columns + column) * 2 + 1] = attribute;
    }
};

// ANSI colour n is PC colour ANSI_TO_PC[n].
constexpr uint8_t ANSI_TO_PC[8] = {0, 4, 2, 6, 1, 5, 3, 7};

struct Fixture {
    Bytes art;
    Grid cells{80, 25};
};

Fixture ansi_fixture() {
    Fixture f;
    std::string a;
    // Bold red, then brown on blue; 3C skips three cells; the TAB goes to column 8.
    a += csi("1;31m") + "AB" + csi("0;44;33m") + "C" + csi("3C") + "D" + csi("0m") + "\t" +
         csi("32m") + "E\r\n";
    f.cells.put(0, 0, 'A', 0x0C);
    f.cells.put(0, 1, 'B', 0x0C);
    f.cells.put(0, 2, 'C', 0x16);
    f.cells.put(0, 6, 'D', 0x16);
    f.cells.put(0, 8, 'E', 0x02);
    // Every foreground on every background, then bold ones.
    for (unsigned i = 0; i < 8; ++i) {
        a += csi("3" + std::to_string(i) + ";4" + std::to_string(7 - i) + "m") + char('0' + i);
        f.cells.put(1, i, uint8_t('0' + i), uint8_t(ANSI_TO_PC[7 - i] << 4 | ANSI_TO_PC[i]));
    }
    a += csi("0;1m") + "\r\n";
    for (unsigned i = 0; i < 8; ++i) {
        a += csi("3" + std::to_string(i) + "m") + char('a' + i);
        f.cells.put(2, i, uint8_t('a' + i), uint8_t(0x08 | ANSI_TO_PC[i]));
    }
    a += csi("5;20H") + csi("0;37;41m") + "Z" + csi("34m") + "Q";
    f.cells.put(4, 19, 'Z', 0x47);
    f.cells.put(4, 20, 'Q', 0x41);
    a += csi("25;80H") + csi("0;1;33m") + "!";
    f.cells.put(24, 79, '!', 0x0E);
    append(f.art, a);
    append_sauce(f.art, 1, 1, 80, 25);
    return f;
}

// 12 rows of 80 pairs holding every character and every attribute (1Ah too).
Fixture bin_fixture() {
    Fixture f;
    for (unsigned r = 0; r < 12; ++r)
        for (unsigned c = 0; c < 80; ++c) {
            unsigned i = r * 80 + c;
            uint8_t ch = uint8_t(i), attr = uint8_t(i * 5 + 3);
            f.art.insert(f.art.end(), {ch, attr});
            f.cells.put(r, c, ch, attr);
        }
    append_sauce(f.art, 5, 40);
    return f;
}

Fixture text_fixture() {
    Fixture f;
    append(f.art, "┌──┐\r\n│é░│\r\n└──┘\r\n");
    const uint8_t rows[3][4] = {
        {0xDA, 0xC4, 0xC4, 0xBF}, {0xB3, 0x82, 0xB0, 0xB3}, {0xC0, 0xC4, 0xC4, 0xD9}};
    for (unsigned r = 0; r < 3; ++r)
        for (unsigned c = 0; c < 4; ++c) f.cells.put(r, c, rows[r][c], 0x07);
    return f;
}

// Red, green, blue: 8-bit in art, 6-bit in the VGA's colour table.
using Rgb = std::array<uint8_t, 3>;
Rgb six_bit(Rgb c) {
    for (auto& v : c) v = uint8_t((v * 63 + 127) / 255);
    return c;
}

struct TrueColourCell {
    unsigned column;
    char character;
    Rgb fg, bg;  // 8-bit
    bool blinks = false;
};

constexpr Rgb ORANGE = {255, 128, 0}, NAVY = {0, 0, 96}, GREEN = {10, 200, 30};
constexpr Rgb GREY = {170, 170, 170}, BLACK = {0, 0, 0};
const TrueColourCell TRUE_COLOUR_CELLS[] = {
    {0, 'A', ORANGE, NAVY}, {1, 'B', GREEN, NAVY},        {2, 'C', GREY, ORANGE},
    {3, 'D', GREEN, NAVY, true}, {4, ' ', GREY, BLACK}};

Bytes true_colour_fixture() {
    Bytes art;
    append(art, csi("38;2;255;128;0;48;2;0;0;96m") + "A" + csi("38;2;10;200;30m") + "B" +
                    csi("0;48;2;255;128;0m") + "C" + csi("0;5;38;2;10;200;30;48;2;0;0;96m") + "D" +
                    csi("0m") + "\r\n");
    return art;
}

// XBin art: a header, then the palette, the font and the image the flags say.
struct XBin {
    unsigned font_height = 16;
    bool has_palette = false;
    std::array<Rgb, 16> palette{};  // 6-bit
    Bytes font;                     // 256 or 512 glyphs
    Grid cells{80, 25};
    Bytes art;
};

// Glyphs unlike the adapter's own, the second block unlike the first.
uint8_t glyph_line(unsigned character, unsigned line) {
    return uint8_t(((character * 7 + line * 37) ^ 0xA5) + (character >> 8) * 0x5B);
}

// Compressed, row r holds four runs of the types (r + k) % 4: 00 plain pairs,
// 01 one character with its attributes, 10 one attribute with its characters,
// 11 one pair repeated; 64 is the longest run.
constexpr unsigned RUN_LENGTHS[4] = {64, 7, 4, 5};

XBin xbin_fixture(unsigned rows, unsigned height, unsigned characters, bool compressed,
                  bool has_palette) {
    XBin x;
    x.font_height = height;
    x.has_palette = has_palette;
    x.cells = Grid(80, rows);
    append(x.art, "XBIN\x1A");
    x.art.insert(x.art.end(), {80, 0, uint8_t(rows), 0, uint8_t(height)});
    x.art.push_back(uint8_t((has_palette ? 0x01 : 0) | 0x02 | (compressed ? 0x04 : 0) |
                            (characters == 512 ? 0x10 : 0)));
    for (unsigned i = 0; has_palette && i < 16; ++i) {
        x.palette[i] = {uint8_t(63 - i * 4), uint8_t((i * 11 + 5) % 64), uint8_t(i * 3 + 10)};
        x.art.insert(x.art.end(), x.palette[i].begin(), x.palette[i].end());
    }
    for (unsigned c = 0; c < characters; ++c)
        for (unsigned l = 0; l < height; ++l) x.font.push_back(glyph_line(c, l));
    x.art.insert(x.art.end(), x.font.begin(), x.font.end());

    for (unsigned r = 0; r < rows; ++r) {
        unsigned column = 0;
        for (unsigned k = 0; k < 4; ++k) {
            unsigned type = compressed ? (r + k) % 4 : 0, n = RUN_LENGTHS[k];
            uint8_t run_char = uint8_t('A' + r), run_attr = uint8_t(0x1E + r * 3);
            if (compressed) x.art.push_back(uint8_t(type << 6 | (n - 1)));
            if (type == 1 || type == 3) x.art.push_back(run_char);
            if (type == 2 || type == 3) x.art.push_back(run_attr);
            for (unsigned i = 0; i < n; ++i, ++column) {
                uint8_t ch = type == 1 || type == 3 ? run_char : uint8_t(r * 11 + column * 3);
                uint8_t attr = type >= 2 ? run_attr : uint8_t(r * 16 + column * 7);
                if (type == 0 || type == 2) x.art.push_back(ch);
                if (type == 0 || type == 1) x.art.push_back(attr);
                x.cells.put(r, column, ch, attr);
            }
        }
    }
    return x;
}

// 80 x 25 with a palette and a 16-line font, compressed; 80 x 50 with 512
// characters of 8 lines, plain.
const XBin& xbin25() {
    static const XBin x = xbin_fixture(25, 16, 256, true, true);
    return x;
}
const XBin& xbin50() {
    static const XBin x = xbin_fixture(50, 8, 512, false, false);
    return x;
}

// Art drawn on a 31-row canvas by a current editor: SAUCE names the
// 16-line "IBM VGA" font and 31 rows; the screen shows all of them (in 43
// rows, the ROM's 8-line font).
Fixture tall_ansi_fixture() {
    Fixture f;
    f.cells = Grid(80, 43);
    for (unsigned r = 0; r < 31; ++r) {
        std::string line = csi("0;3" + std::to_string(r % 8) + "m") + "row " + std::to_string(r);
        append(f.art, line + "\r\n");
        std::string text = "row " + std::to_string(r);
        for (unsigned c = 0; c < text.size(); ++c)
            f.cells.put(r, c, uint8_t(text[c]), ANSI_TO_PC[r % 8]);
    }
    append_sauce(f.art, 1, 1, 80, 31);
    const std::string font = "IBM VGA";
    std::copy(font.begin(), font.end(), f.art.end() - 128 + 106);
    return f;
}

// An 8-line font at 25 rows: its lines doubled into the 16-line cells.
const XBin& xbin8() {
    static const XBin x = xbin_fixture(25, 8, 256, true, false);
    return x;
}
Bytes doubled_font(const Bytes& font) {
    Bytes out;
    for (uint8_t line : font) out.insert(out.end(), 2, line);
    return out;
}

// The pictures: each pixel's value in video memory (0/1, or the CGA colour
// 0-3) from stripes and a rectangle. The PNG lists the colours in another
// order (of two, the lighter first), so the value must follow from the colour.
struct PictureCase {
    const char* name;
    unsigned width, height, bits;    // bits per pixel in video memory
    std::vector<Rgb> colours;        // by video-memory value
    std::vector<uint8_t> png_index;  // the PNG's index of each value
    uint8_t (*value)(unsigned x, unsigned y);
};

uint8_t cga_two(unsigned x, unsigned y) {
    if (x >= 203 && x < 430 && y >= 41 && y < 151) return 1;
    return y < 100 ? x % 3 == 0 : x % 5 == 1;
}
uint8_t cga_four(unsigned x, unsigned y) {
    if (x >= 101 && x < 250 && y >= 33 && y < 120) return 2;
    return uint8_t((x / 5 + y / 3 + 1) % 4);
}
uint8_t hercules_two(unsigned x, unsigned y) {
    if (x >= 333 && x < 601 && y >= 77 && y < 290) return (x + y) % 2;
    return (x + y) % 7 == 0;
}

constexpr Rgb WHITE = {255, 255, 255}, CYAN = {85, 255, 255}, MAGENTA = {255, 85, 255};
const PictureCase PICTURES[] = {
    {"CGA 640 x 200", 640, 200, 1, {BLACK, WHITE}, {1, 0}, cga_two},
    {"CGA 320 x 200", 320, 200, 2, {BLACK, CYAN, MAGENTA, WHITE}, {2, 0, 3, 1}, cga_four},
    {"Hercules 720 x 348", 720, 348, 1, {BLACK, WHITE}, {1, 0}, hercules_two},
};

Bytes png_fixture(const PictureCase& c) {
    screenfile::art::PictureArt p{c.width, c.height, {}, std::vector<Rgb>(c.colours.size()), {}};
    for (size_t v = 0; v < c.colours.size(); ++v) p.colours[c.png_index[v]] = c.colours[v];
    for (unsigned y = 0; y < c.height; ++y)
        for (unsigned x = 0; x < c.width; ++x) p.pixels.push_back(c.png_index[c.value(x, y)]);
    return screenfile::art::write_png(p);
}

// Where line y starts in video memory: two banks of 2000h for the CGA, four
// for the Hercules card.
size_t line_offset(const PictureCase& c, unsigned y) {
    unsigned banks = c.height == 348 ? 4 : 2;
    return (y % banks) * 0x2000 + (y / banks) * (c.width * c.bits / 8);
}

// Byte n of line y, the leftmost pixel in its top bits.
uint8_t picture_byte(const PictureCase& c, unsigned y, unsigned n) {
    uint8_t v = 0;
    for (unsigned p = 0; p < 8 / c.bits; ++p)
        v = uint8_t(v << c.bits | c.value(n * 8 / c.bits + p, y));
    return v;
}

// Debian's ansilove ships five ANSI art examples, read where its package put
// them; DOS names ALOVE1.EXE ... for their screens.
std::string example_case(size_t i) {
    return "ALOVE" + std::to_string(i + 1);
}

// ---- The sessions -----------------------------------------------------------

struct ArtCase {
    std::string name;  // NAME.EXE, dumped into NAME.D
    std::string machine;
    std::string path;  // the art's file name, for its extension
    Bytes art;
};

const std::vector<ArtCase>& art_cases() {
    static const std::vector<ArtCase> cases = [] {
        std::vector<ArtCase> c = {
            {"ANSI", "vgaonly", "menu.ans", ansi_fixture().art},
            {"ANSI24", "vgaonly", "true.ans", true_colour_fixture()},
            {"BIN", "vgaonly", "menu.bin", bin_fixture().art},
            {"XBIN25", "vgaonly", "menu.xb", xbin25().art},
            {"XBIN50", "vgaonly", "menu.xb", xbin50().art},
            {"XBIN8", "vgaonly", "menu.xb", xbin8().art},
            {"TALL", "vgaonly", "tall.ans", tall_ansi_fixture().art},
            {"TEXT", "vgaonly", "menu.txt", text_fixture().art},
        };
        auto examples = ansilove::listed_art();
        for (size_t i = 0; i < std::size(ansilove::EXAMPLES); ++i) {
            auto path = ansilove::example(examples, ansilove::EXAMPLES[i]);
            if (path.empty()) continue;
            std::ifstream in(path, std::ios::binary);
            c.push_back({example_case(i), "vgaonly", path.string(),
                         Bytes(std::istreambuf_iterator<char>(in), {})});
        }
        const char* names[] = {"PNG640", "PNG320", "PNG720"};
        for (size_t i = 0; i < std::size(PICTURES); ++i) {
            Bytes png = png_fixture(PICTURES[i]);
            if (PICTURES[i].height == 348) {
                c.push_back({names[i], "hercules", "herc.png", png});
            } else {
                c.push_back({std::string(names[i]) + "C", "cga", "cga.png", png});
                c.push_back({std::string(names[i]) + "V", "vgaonly", "cga.png", png});
            }
        }
        return c;
    }();
    return cases;
}

struct MachineRun {
    std::map<std::string, std::string> make_errors;  // by case: what make_from_art threw
    std::map<std::string, int> programs;             // by case: the run_program index
    pc::Result result;
};

using Sessions = std::map<std::string, std::shared_future<MachineRun>>;

Sessions& sessions() {
    static Sessions by_machine;
    return by_machine;
}

// One session per machine type, each case's screen file run with /N from its
// start state and probed; all sessions side by side, started by the first
// test that needs them. A single test (as ctest runs each) runs only the
// cases it names.
void start_sessions(const std::vector<std::string>& wanted) {
    if (!sessions().empty()) return;
    bool all = testing::UnitTest::GetInstance()->test_to_run_count() > 1;
    for (const char* machine : {"vgaonly", "cga", "hercules"}) {
        MachineRun run;
        pc::Session s;
        s.machine = machine;
        s.timeout = std::chrono::seconds(90);
        for (const ArtCase& c : art_cases()) {
            if (c.machine != machine || !(all || std::ranges::count(wanted, c.name))) continue;
            try {
                auto made = screenfile::art::make_from_art(c.art, c.path, {});
                s.add_file(c.name + ".EXE",
                           screenfile::build_screen_file(viewer_stub(), made.spec));
            } catch (const std::exception& e) {
                run.make_errors[c.name] = e.what();
                continue;
            }
            pc::set_start_state(
                s, c.machine == "hercules" ? StartState::mode_7 : StartState::text_80x25);
            run.programs[c.name] = s.run_program(c.name + " /N");
            pc::probe_into(s, c.name + ".D");
        }
        sessions()[machine] =
            std::async(std::launch::async, [s = std::move(s), run = std::move(run)]() mutable {
                if (!run.programs.empty()) run.result = pc::run(s);
                return std::move(run);
            }).share();
    }
}

// What the probe saw after the case's screen file ran, or nullopt with a failure.
std::optional<ProbeDump> shown(const std::string& name) {
    start_sessions({name});
    const ArtCase* c = nullptr;
    for (const ArtCase& a : art_cases())
        if (a.name == name) c = &a;
    if (!c) {
        ADD_FAILURE() << "no case " << name;
        return std::nullopt;
    }
    const MachineRun& run = sessions().at(c->machine).get();
    if (auto e = run.make_errors.find(name); e != run.make_errors.end()) {
        ADD_FAILURE() << name << ": make_from_art: " << e->second;
        return std::nullopt;
    }
    if (!run.programs.contains(name)) {
        ADD_FAILURE() << name << " was not run: start_sessions did not name it";
        return std::nullopt;
    }
    const pc::Result& r = run.result;
    if (!r.error.empty() || r.timed_out) {
        ADD_FAILURE() << c->machine << " session " << (r.timed_out ? "timed out" : r.error) << "\n"
                      << r.log;
        return std::nullopt;
    }
    int program = run.programs.at(name);
    EXPECT_EQ(r.exit_codes[program], 0) << name;
    EXPECT_EQ(r.output(program), "") << name;
    const auto* bytes = r.file(name + ".D");
    if (!bytes) {
        ADD_FAILURE() << name << ".D missing";
        return std::nullopt;
    }
    std::string error;
    auto dump = pc::parse_probe_dump(*bytes, &error);
    if (!dump) ADD_FAILURE() << name << ".D: " << error;
    return dump;
}

// ---- Checks -----------------------------------------------------------------

std::string cell_text(const std::vector<uint8_t>& video, size_t cell) {
    return "character " + hex(video[cell * 2]) + " attribute " + hex(video[cell * 2 + 1]);
}

void expect_cells(const ProbeDump& d, const Grid& g) {
    ASSERT_EQ(unsigned(d.columns), g.columns) << "columns";
    ASSERT_EQ(d.rows(), g.rows) << "rows";
    Bytes seen(d.video_b800.begin(), d.video_b800.begin() + long(g.cells.size()));
    unsigned wrong = 0;
    for (size_t cell = 0; cell < g.cells.size() / 2 && wrong < 8; ++cell)
        if (seen[cell * 2] != g.cells[cell * 2] || seen[cell * 2 + 1] != g.cells[cell * 2 + 1]) {
            ++wrong;
            ADD_FAILURE() << "row " << cell / g.columns << " column " << cell % g.columns
                          << ": expected " << cell_text(g.cells, cell) << ", saw "
                          << cell_text(seen, cell);
        }
}

std::string rgb_text(const Rgb& c) {
    return hex(c[0]) + " " + hex(c[1]) + " " + hex(c[2]);
}

// The colour the VGA shows for text colour i, 6-bit: attribute register i
// names the DAC entry.
std::string shown_colour(const ProbeDump& d, unsigned colour) {
    size_t entry = d.attribute[colour & 15] & 0x3F;
    return rgb_text({d.dac[entry * 3], d.dac[entry * 3 + 1], d.dac[entry * 3 + 2]});
}

// Plane 2 holds the font: block b at b * 4000h, character c's line l at c * 32 + l.
void expect_font(const ProbeDump& d, const Bytes& font, unsigned height) {
    for (size_t ch = 0; ch < font.size() / height; ++ch)
        for (unsigned line = 0; line < height; ++line) {
            size_t at = (ch / 256) * 0x4000 + (ch % 256) * 32 + line;
            uint8_t want = font[ch * height + line];
            if (d.font_plane.at(at) != want) {
                ADD_FAILURE() << "character " << ch << " line " << line << " (plane offset "
                              << hex(unsigned(at)) << "): expected " << hex(want) << ", saw "
                              << hex(d.font_plane[at]);
                return;
            }
        }
}

// ---- Tests ------------------------------------------------------------------

TEST(Art, AnsiColoursAndCursorMovesPutTheCells) {
    auto d = shown("ANSI");
    if (d) expect_cells(*d, ansi_fixture().cells);
}

TEST(Art, TrueColourAnsiPutsItsColoursInTheDacAndBlinks) {
    auto d = shown("ANSI24");
    if (!d) return;
    for (const TrueColourCell& c : TRUE_COLOUR_CELLS) {
        SCOPED_TRACE("column " + std::to_string(c.column));
        uint8_t ch = d->video_b800[c.column * 2], attr = d->video_b800[c.column * 2 + 1];
        EXPECT_EQ(hex(ch), hex(uint8_t(c.character)));
        EXPECT_EQ((attr & 0x80) != 0, c.blinks) << "attribute " << hex(attr);
        EXPECT_EQ(shown_colour(*d, attr & 15), rgb_text(six_bit(c.fg)))
            << "foreground of attribute " << hex(attr);
        EXPECT_EQ(shown_colour(*d, attr >> 4 & 7), rgb_text(six_bit(c.bg)))
            << "background of attribute " << hex(attr);
    }
}

// Each example shows as made: its cells, its rows and columns.
TEST(Art, AnsiloveExamplesShowAsMade) {
    std::vector<std::string> names;
    for (const ArtCase& c : art_cases())
        if (c.name.starts_with("ALOVE")) names.push_back(c.name);
    if (names.empty()) GTEST_SKIP() << "ansilove's example art is not installed (scripts/setup.sh)";
    EXPECT_EQ(names.size(), std::size(ansilove::EXAMPLES));
    start_sessions(names);
    for (const ArtCase& c : art_cases()) {
        if (!c.name.starts_with("ALOVE")) continue;
        SCOPED_TRACE(c.name + ": " + c.path);
        auto d = shown(c.name);
        if (!d) continue;
        const auto made = screenfile::art::make_from_art(c.art, c.path, {});
        Grid cells(made.spec.screen_columns, made.spec.line_count);
        cells.cells = made.spec.picture;
        expect_cells(*d, cells);
    }
}

TEST(Art, BinWithSauceShowsThePairs) {
    auto d = shown("BIN");
    if (d) expect_cells(*d, bin_fixture().cells);
}

TEST(Art, XBinShowsItsCellsPaletteAndFont) {
    struct Case {
        const char* name;
        const XBin& x;
        uint8_t char_map_select;  // one block, or attribute bit 3 picks block 1
    };
    const Case cases[] = {{"XBIN25", xbin25(), 0x00}, {"XBIN50", xbin50(), 0x04}};
    start_sessions({"XBIN25", "XBIN50"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto d = shown(c.name);
        if (!d) continue;
        expect_cells(*d, c.x.cells);
        for (unsigned i = 0; c.x.has_palette && i < 16; ++i)
            EXPECT_EQ(shown_colour(*d, i), rgb_text(c.x.palette[i])) << "colour " << i;
        EXPECT_EQ(d->font_height, c.x.font_height) << "character height";
        expect_font(*d, c.x.font, c.x.font_height);
        EXPECT_EQ(hex(d->sequencer[3] & 0x3F), hex(c.char_map_select)) << "character map select";
    }
}

// Art of up to 50 rows comes up whole; a short font fills the screen.
TEST(Art, TallArtShowsWholeAndShortFontsFillTheScreen) {
    start_sessions({"TALL", "XBIN8"});
    if (auto d = shown("TALL")) {
        expect_cells(*d, tall_ansi_fixture().cells);
        EXPECT_EQ(d->font_height, 8u) << "the ROM's font of 43 rows";
    }
    if (auto d = shown("XBIN8")) {
        expect_cells(*d, xbin8().cells);
        EXPECT_EQ(d->font_height, 16u) << "each line twice";
        expect_font(*d, doubled_font(xbin8().font), 16);
    }
}

TEST(Art, Utf8TextShowsInCodePage437) {
    auto d = shown("TEXT");
    if (d) expect_cells(*d, text_fixture().cells);
}

TEST(Art, PngShowsItsPixelsInGraphicsMemory) {
    struct Case {
        const char* name;
        const PictureCase& picture;
        uint8_t mode;
        std::optional<uint8_t> colour_select;  // 0040:0066h
    };
    // Palette 1 bright (light cyan, light magenta, white) on black: 30h.
    const Case cases[] = {
        {"PNG640C", PICTURES[0], 6, {}},   {"PNG640V", PICTURES[0], 6, {}},
        {"PNG320C", PICTURES[1], 4, 0x30}, {"PNG320V", PICTURES[1], 4, 0x30},
        {"PNG720", PICTURES[2], 7, {}},
    };
    start_sessions({"PNG640C", "PNG640V", "PNG320C", "PNG320V", "PNG720"});
    for (const Case& c : cases) {
        const PictureCase& p = c.picture;
        SCOPED_TRACE(std::string(c.name) + ": " + p.name);
        auto d = shown(c.name);
        if (!d) continue;
        EXPECT_EQ(hex(d->mode), hex(c.mode)) << "mode";
        if (c.colour_select) {
            EXPECT_EQ(hex(d->bios8(0x66)), hex(*c.colour_select)) << "colour select";
        }
        const auto& video = p.height == 348 ? d->video_b000 : d->video_b800;
        unsigned wrong = 0;
        for (unsigned y = 0; y < p.height && wrong < 8; ++y)
            for (unsigned n = 0; n < p.width * p.bits / 8 && wrong < 8; ++n) {
                size_t at = line_offset(p, y) + n;
                uint8_t want = picture_byte(p, y, n);
                if (video.at(at) == want) continue;
                ++wrong;
                ADD_FAILURE() << "line " << y << " byte " << n << " (offset " << hex(unsigned(at))
                              << "): expected " << hex(want) << ", saw " << hex(video[at]);
            }
    }
}

}  // namespace
