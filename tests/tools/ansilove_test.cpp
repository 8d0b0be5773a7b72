// ANSI art read as DOS shows it, held against the picture of the renderer
// people use (Debian's ansilove): each example art its package ships, made
// into a screen and drawn cell for cell in ansilove's own font and colours,
// equals ansilove's PNG row for row, as far as both reach. ansilove's font is
// built into it, so the font and colours come from ansilove itself: a BIN of
// every character and colour, drawn by it and cut into cells.
//
// ansilove differs from DOS on purpose in two places, and only there may
// the pictures differ: it ignores a CR that no LF follows (DOS takes the
// cursor to column 0), and it moves a TAB 8 columns on (DOS to the next
// multiple of 8). Art that has either is compared with those two taken
// ansilove's way (none of the examples has); a small art of our own shows
// that the pictures differ on exactly those rows and nowhere else.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ansilove_examples.h"
#include "lib/art/ansi.h"
#include "lib/art/maker.h"
#include "lib/art/picture.h"
#include "lib/art/sauce.h"
#include "lib/error.h"

namespace screenfile::art {
namespace {

namespace fs = std::filesystem;

constexpr uint8_t CR = 0x0D, LF = 0x0A, TAB = 0x09;

std::string quoted(const fs::path& p) {
    std::string q = "'";
    for (char c : p.string()) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

Bytes read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& p, const Bytes& b) {
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()),
                                             std::streamsize(b.size()));
}

class Scratch {
public:
    Scratch() : dir_(fs::temp_directory_path() / ("ansilove_test." + std::to_string(getpid()))) {
        fs::create_directories(dir_);
    }
    ~Scratch() { fs::remove_all(dir_); }
    fs::path operator/(const std::string& name) const { return dir_ / name; }

private:
    fs::path dir_;
};

using Rgb = std::array<uint8_t, 3>;

struct Picture {
    unsigned width = 0, height = 0;
    std::vector<Rgb> pixels;
    const Rgb& at(unsigned x, unsigned y) const { return pixels[size_t(y) * width + x]; }
};

// ansilove's PNG of the file, with its options.
Picture ansilove_picture(const fs::path& art, const std::string& options, const Scratch& scratch) {
    fs::path png = scratch / "ansilove.png";
    fs::remove(png);
    std::string command =
        "ansilove -q " + options + " -o " + quoted(png) + " " + quoted(art) + " >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    Picture p;
    try {
        PictureArt a = read_png(read_file(png));
        p.width = a.width, p.height = a.height;
        if (a.pixels.empty())
            for (size_t i = 0; i < a.rgb.size(); i += 3)
                p.pixels.push_back({a.rgb[i], a.rgb[i + 1], a.rgb[i + 2]});
        for (uint8_t i : a.pixels) p.pixels.push_back(a.colours[i]);
    } catch (const Error& e) {
        ADD_FAILURE() << command << ": " << e.what();
    }
    return p;
}

// ansilove's font and colours, as it draws a BIN of 16 columns: every
// character in white on black, then a full block in each colour, then a
// blank on each background (iCE colours: all 16).
struct Drawing {
    static constexpr unsigned WIDTH = 8;
    unsigned height = 0;
    std::array<std::vector<uint8_t>, 256> glyphs;  // per character, a row of 8 bits per line
    std::array<Rgb, 16> foreground{}, background{};
};

Drawing ansilove_drawing(const Scratch& scratch) {
    constexpr uint8_t FULL_BLOCK = 0xDB;
    Bytes bin;
    for (unsigned c = 0; c < 256; ++c) bin.insert(bin.end(), {uint8_t(c), 0x0F});
    for (unsigned i = 0; i < 16; ++i) bin.insert(bin.end(), {FULL_BLOCK, uint8_t(i)});
    for (unsigned i = 0; i < 16; ++i) bin.insert(bin.end(), {' ', uint8_t(i << 4)});
    fs::path path = scratch / "drawing.bin";
    write_file(path, bin);
    Picture p = ansilove_picture(path, "-i -c 16 -t bin", scratch);
    Drawing d;
    if (p.width != 16 * Drawing::WIDTH || p.height % 18 != 0 || p.height == 0) {
        ADD_FAILURE() << "ansilove drew the 16 x 18 cells as " << p.width << " x " << p.height;
        return d;
    }
    d.height = p.height / 18;
    for (unsigned i = 0; i < 16; ++i) {
        d.foreground[i] = p.at(i * Drawing::WIDTH, 16 * d.height);
        d.background[i] = p.at(i * Drawing::WIDTH, 17 * d.height);
    }
    for (unsigned c = 0; c < 256; ++c)
        for (unsigned line = 0; line < d.height; ++line) {
            uint8_t bits = 0;
            for (unsigned x = 0; x < Drawing::WIDTH; ++x)
                if (p.at((c % 16) * Drawing::WIDTH + x, (c / 16) * d.height + line) ==
                    d.foreground[15])
                    bits |= uint8_t(0x80 >> x);
            d.glyphs[c].push_back(bits);
        }
    return d;
}

// Cells as a screen or a reading holds them.
struct Cells {
    unsigned columns = 0, rows = 0;
    std::vector<std::pair<uint8_t, uint8_t>> cells;  // character, attribute
    bool ice = false;
};

Cells of_screen(const ScreenSpec& s, bool ice) {
    Cells c{s.screen_columns, s.line_count, {}, ice};
    for (size_t i = 0; i + 1 < s.picture.size(); i += 2)
        c.cells.push_back({s.picture[i], s.picture[i + 1]});
    return c;
}

Cells of_art(const TextArt& art) {
    Cells c{art.columns, art.rows, {}, art.ice};
    for (const Cell& cell : art.cells) c.cells.push_back({cell.character, cell.attribute});
    return c;
}

bool cell_matches(const Drawing& d, const Picture& p, unsigned row, unsigned column,
                  uint8_t character, uint8_t attribute, bool ice) {
    const Rgb& fore = d.foreground[attribute & 15];
    const Rgb& back = d.background[(attribute >> 4) & (ice ? 15 : 7)];
    for (unsigned line = 0; line < d.height; ++line)
        for (unsigned x = 0; x < Drawing::WIDTH; ++x) {
            bool lit = d.glyphs[character][line] & (0x80 >> x);
            if (p.at(column * Drawing::WIDTH + x, row * d.height + line) != (lit ? fore : back))
                return false;
        }
    return true;
}

std::string hex(unsigned v) {
    char text[8];
    std::snprintf(text, sizeof text, "%02Xh", v);
    return text;
}

// What ansilove drew in a cell, as a character and attribute that draw it.
std::string drawn_there(const Drawing& d, const Picture& p, unsigned row, unsigned column,
                        bool ice) {
    for (unsigned attribute = 0; attribute < 256; ++attribute)
        for (unsigned character = 0; character < 256; ++character)
            if (cell_matches(d, p, row, column, uint8_t(character), uint8_t(attribute), ice))
                return "character " + hex(character) + " attribute " + hex(attribute);
    return "no cell of its font and colours";
}

struct Difference {
    unsigned row;
    std::string what;  // its first differing cell
};

// Rows (from first on) where the cells drawn differ from the picture, as far
// as both reach.
std::vector<Difference> differing_rows(const Cells& c, const Drawing& d, const Picture& p,
                                       unsigned first = 0) {
    std::vector<Difference> rows;
    unsigned both = std::min(c.rows, p.height / d.height);
    for (unsigned r = first; r < both && rows.size() < 6; ++r)
        for (unsigned col = 0; col < c.columns; ++col) {
            auto [character, attribute] = c.cells[size_t(r) * c.columns + col];
            if (cell_matches(d, p, r, col, character, attribute, c.ice)) continue;
            rows.push_back({r, "row " + std::to_string(r) + " column " + std::to_string(col) +
                                   ": ours character " + hex(character) + " attribute " +
                                   hex(attribute) + ", ansilove " +
                                   drawn_there(d, p, r, col, c.ice)});
            break;
        }
    return rows;
}

std::string listed(const std::vector<Difference>& rows) {
    std::string s;
    for (const Difference& d : rows) s += "\n  " + d.what;
    return s;
}

// The art with ansilove's two departures from DOS taken its way: a CR
// without an LF after it dropped, a TAB as a move 8 columns on. The SAUCE
// record after the content stays as it is.
Bytes ansilove_way(const Bytes& file) {
    size_t content = split_sauce(file).content_length;
    Bytes out;
    for (size_t i = 0; i < content; ++i) {
        if (file[i] == CR && (i + 1 >= content || file[i + 1] != LF)) continue;
        if (file[i] == TAB) {
            for (char ch : std::string("\x1b[8C")) out.push_back(uint8_t(ch));
            continue;
        }
        out.push_back(file[i]);
    }
    out.insert(out.end(), file.begin() + long(content), file.end());
    return out;
}

struct Readings {
    Cells screen;   // the screen as made
    Cells reading;  // every row the reader kept
    std::vector<std::string> warnings;
};

Readings read_both(const Bytes& file, const std::string& name) {
    Readings r;
    Made made = make_from_art(file, name, {});
    SauceSplit split = split_sauce(file);
    Bytes content(file.begin(), file.begin() + long(split.content_length));
    unsigned columns = split.sauce ? sauce_columns(*split.sauce) : 0;
    TextArt art = read_ansi(content, columns ? columns : 80, r.warnings);
    if (split.sauce) apply_sauce(*split.sauce, art);
    r.screen = of_screen(made.spec, art.ice);
    r.reading = of_art(art);
    return r;
}

TEST(Ansilove, ExamplesEqualItsPicturesRowForRow) {
    if (!ansilove::installed())
        GTEST_SKIP() << "ansilove is not installed (scripts/setup.sh installs it)";
    std::vector<fs::path> examples = ansilove::listed_art();
    if (examples.empty()) GTEST_SKIP() << "ansilove's package lists no example art";
    Scratch scratch;
    Drawing drawing = ansilove_drawing(scratch);
    ASSERT_EQ(drawing.height, 16u) << "ansilove's default font is 8 x 16";
    ASSERT_EQ(drawing.foreground, drawing.background) << "one palette for both";

    for (const char* name : ansilove::EXAMPLES) {
        SCOPED_TRACE(name);
        fs::path path = ansilove::example(examples, name);
        if (path.empty()) {
            ADD_FAILURE() << "not among ansilove's examples";
            continue;
        }
        Bytes file = read_file(path);
        Bytes its_way = ansilove_way(file);
        SCOPED_TRACE(its_way == file ? "as it is" : "lone CRs and TABs taken ansilove's way");
        Readings ours = read_both(its_way, name);
        Picture p = ansilove_picture(path, ours.screen.ice ? "-i" : "", scratch);
        ASSERT_EQ(p.width, ours.screen.columns * Drawing::WIDTH);
        EXPECT_GE(ours.reading.rows, p.height / drawing.height)
            << "rows ansilove draws that the reading lacks";
        EXPECT_EQ(listed(differing_rows(ours.screen, drawing, p)), "")
            << "the screen as made differs from ansilove's picture";
        EXPECT_EQ(listed(differing_rows(ours.reading, drawing, p, ours.screen.rows)), "")
            << "rows past the screen differ from ansilove's picture";
    }
}

// The two departures are real and the only ones: on a small art of our own
// with both, our reading differs from ansilove's picture on exactly their
// rows, and taken ansilove's way it equals the picture.
TEST(Ansilove, DepartsFromDosOnlyAtLoneCrAndTab) {
    if (!ansilove::installed())
        GTEST_SKIP() << "ansilove is not installed (scripts/setup.sh installs it)";
    Scratch scratch;
    Drawing drawing = ansilove_drawing(scratch);
    ASSERT_EQ(drawing.height, 16u);
    const std::string art = "\x1b[1;33;44mplain row\r\n"
                            "ab\tTAB at 2\r\n"
                            "ten chars.\tTAB at 10\r\n"
                            "before\rafter a lone CR\r\n"
                            "\x1b[0;31m" + std::string(80, '=') + "\r\nafter a full row\r\n";
    Bytes file(art.begin(), art.end());
    fs::path path = scratch / "departs.ans";
    write_file(path, file);
    Picture p = ansilove_picture(path, "", scratch);
    Readings ours = read_both(file, "departs.ans");
    Readings its_way = read_both(ansilove_way(file), "departs.ans");

    std::vector<unsigned> differing;
    for (const Difference& d : differing_rows(ours.reading, drawing, p)) differing.push_back(d.row);
    EXPECT_EQ(differing, (std::vector<unsigned>{1, 2, 3}))
        << listed(differing_rows(ours.reading, drawing, p));
    EXPECT_EQ(listed(differing_rows(its_way.reading, drawing, p)), "");
    EXPECT_EQ(p.height / drawing.height, 7u) << "the full row's wrap leaves an empty row";
}

}  // namespace
}  // namespace screenfile::art
