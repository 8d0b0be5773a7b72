#include "maker.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>

#include "ansi.h"
#include "bin.h"
#include "lib/error.h"
#include "palette.h"
#include "sauce.h"
#include "text.h"

namespace screenfile::art {

namespace {

using namespace layout;

// ---- The format -------------------------------------------------------------

constexpr uint8_t PNG_SIGNATURE[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr uint8_t XBIN_SIGNATURE[] = {'X', 'B', 'I', 'N', 0x1A};

bool starts_with(const Bytes& file, std::span<const uint8_t> signature) {
    return file.size() >= signature.size() &&
           std::equal(signature.begin(), signature.end(), file.begin());
}

// SAUCE DataType values.
constexpr uint8_t SAUCE_CHARACTER = 1;
constexpr uint8_t SAUCE_BINARY_TEXT = 5;
constexpr uint8_t SAUCE_XBIN = 6;
// Character FileTypes.
constexpr uint8_t SAUCE_ASCII = 0;
constexpr uint8_t SAUCE_ANSI = 1;
constexpr uint8_t SAUCE_ANSIMATION = 2;

std::optional<Format> format_of_sauce(const Sauce& s) {
    if (s.data_type == SAUCE_XBIN) return Format::xbin;
    if (s.data_type == SAUCE_BINARY_TEXT) return Format::bin;
    if (s.data_type == SAUCE_CHARACTER) {
        if (s.file_type == SAUCE_ASCII) return Format::text;
        if (s.file_type == SAUCE_ANSI || s.file_type == SAUCE_ANSIMATION) return Format::ansi;
    }
    return std::nullopt;
}

struct Extension {
    const char* name;
    Format format;
};

constexpr Extension EXTENSIONS[] = {
    {".ans", Format::ansi}, {".ice", Format::ansi}, {".bin", Format::bin},
    {".xb", Format::xbin},  {".xbin", Format::xbin}, {".txt", Format::text},
    {".asc", Format::text}, {".nfo", Format::text}, {".diz", Format::text},
    {".png", Format::png},
};

std::string lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// ---- Geometry ---------------------------------------------------------------

// Scan lines of the text screen the viewer sets up for a row count on a VGA
// (43 rows: 350 lines and the 8-line font; the rest at 400 lines).
unsigned scan_lines(unsigned rows) {
    return rows == 43 || rows == 44 ? 350 : 400;
}

// Rows an EGA gives for a screen of these rows: 350 lines only, so 25 at the
// 14-line font and 43 at the 8-line font.
unsigned ega_rows(unsigned rows) {
    return rows <= 28 ? 25 : 43;
}

constexpr unsigned ROW_CHOICES_80[] = {25, 28, 43, 50};
constexpr unsigned ROW_CHOICES_132[] = {25, 43, 50};
constexpr unsigned ROWS_ALLOWED[] = {25, 28, 43, 44, 50};
constexpr unsigned COLUMNS_ALLOWED[] = {40, 80, 132};

template <size_t N>
bool one_of(unsigned value, const unsigned (&set)[N]) {
    return std::find(std::begin(set), std::end(set), value) != std::end(set);
}

unsigned screen_columns_for(const TextArt& art, const MakeOptions& o) {
    if (o.columns && one_of(o.columns, COLUMNS_ALLOWED)) return o.columns;
    unsigned width = art.columns;
    if (width <= 40) return 40;
    if (width <= 80) return 80;
    return 132;
}

// The rows of the screen: the smallest the viewer can show that holds the
// art, among those the art's font allows; the largest when none holds it.
unsigned screen_rows_for(const TextArt& art, unsigned columns, const MakeOptions& o) {
    if (columns == 40) {
        if (o.rows && o.rows != 25) throw Error("a 40-column screen has 25 rows");
        return 25;  // the row set-ups give 80 columns
    }
    if (o.rows) return o.rows;
    if (art.font.empty() && art.font_rows) return art.font_rows;
    std::span<const unsigned> choices = columns == 132 ? std::span<const unsigned>(ROW_CHOICES_132)
                                                       : std::span<const unsigned>(ROW_CHOICES_80);
    std::vector<unsigned> fitting;
    for (unsigned rows : choices)
        if (art.font.empty() || rows * art.font_height <= scan_lines(rows))
            fitting.push_back(rows);
    if (fitting.empty()) fitting.push_back(25);
    for (unsigned rows : fitting)
        if (rows >= art.rows) return rows;
    return fitting.back();
}

// The BIOS mode and VESA mode of a text screen.
struct TextMode {
    uint8_t bios;
    uint16_t vesa;
};

TextMode text_mode_for(unsigned columns, unsigned rows) {
    if (columns == 40) return {0x01, 0};
    if (columns != 132) return {0x03, 0};
    // 132 columns: a VESA text mode, with the BIOS modes many VGAs have for
    // 25 and 43 rows where the VESA BIOS lacks it. 50 rows have no BIOS mode:
    // mode 3 there makes a VGA without the VESA mode refuse the screen
    // cleanly instead of showing it in 80 columns.
    if (rows == 25) return {0x55, 0x109};
    if (rows == 43 || rows == 44) return {0x54, 0x10A};
    return {0x03, 0x10B};
}

std::string plural(unsigned n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// ---- The screen's palette and fonts -----------------------------------------

// The art's own colours, for a VGA: each text colour's register keeps its
// standard value and the colour-table entry it names holds the art's colour,
// so that an EGA, which has no colour table, still shows the standard colours.
Bytes text_palette(const std::array<Rgb6, 16>& colours) {
    return palette_image(TEXT_ATTRIBUTE_REGISTERS, colours);
}

bool is_standard(const std::array<Rgb6, 16>& colours) {
    for (unsigned i = 0; i < 16; ++i)
        if (colours[i] != standard_text_colour(i)) return false;
    return true;
}

void put_fonts(const TextArt& art, ScreenSpec& s) {
    if (art.font.empty()) return;
    size_t block = 256u * art.font_height;
    if (art.font_height < 1 || art.font_height > 32 ||
        (art.font.size() != block && art.font.size() != 2 * block))
        throw Error("the art's font is " + std::to_string(art.font.size()) +
                    " bytes, not 256 or 512 characters of 1 to 32 lines");
    s.font.assign(art.font.begin(), art.font.begin() + long(block));
    if (art.font.size() == 2 * block) s.font2.assign(art.font.begin() + long(block), art.font.end());
}

// ---- Reading ------------------------------------------------------------------

// Makes the art as tall as its SAUCE record says: rows past the drawn ones
// are blank, drawn rows past the record's count are left out.
void apply_sauce_lines(const Sauce& sauce, TextArt& art) {
    if (sauce.data_type != SAUCE_CHARACTER || sauce.tinfo2 == 0) return;
    unsigned lines = sauce.tinfo2;
    art.total_rows = lines;
    art.rows = std::min(lines, MAX_ROWS);
    art.cells.resize(size_t(art.rows) * art.columns, Cell{});
}

TextArt read_text_art(Format format, const Bytes& file, const MakeOptions& o, Warnings& warnings) {
    SauceSplit split = split_sauce(file);
    Bytes content(file.begin(), file.begin() + long(split.content_length));
    unsigned stored = split.sauce ? sauce_columns(*split.sauce) : 0;
    if (o.columns && stored && !one_of(o.columns, COLUMNS_ALLOWED))
        throw Error("--columns must be 40, 80 or 132 for art that stores its width");
    unsigned given = stored ? stored : o.columns;

    TextArt art;
    switch (format) {
    case Format::ansi: art = read_ansi(content, given ? given : 80, warnings); break;
    case Format::bin: art = read_bin(content, given ? given : 160, warnings); break;
    case Format::xbin: art = read_xbin(content, warnings); break;
    case Format::text: {
        ReadOptions r = o.read;
        r.columns = given;
        art = read_text(content, r, warnings);
        break;
    }
    case Format::png: break;
    }
    // An XBin header says all that its SAUCE record could, its font included.
    if (split.sauce && format != Format::xbin) {
        apply_sauce(*split.sauce, art);
        if (format == Format::ansi || format == Format::text) apply_sauce_lines(*split.sauce, art);
    }
    return art;
}

}  // namespace

Format detect_format(const Bytes& file, const std::string& path) {
    if (starts_with(file, XBIN_SIGNATURE)) return Format::xbin;
    if (starts_with(file, PNG_SIGNATURE)) return Format::png;
    if (auto sauce = split_sauce(file).sauce)
        if (auto f = format_of_sauce(*sauce)) return *f;
    std::string ext = lower(std::filesystem::path(path).extension().string());
    for (const Extension& e : EXTENSIONS)
        if (ext == e.name) return e.format;
    throw Error("cannot tell what art this is: give --from ansi, bin, xbin, text or png");
}

ScreenSpec text_screen_for(TextArt art, const MakeOptions& o, Warnings& warnings) {
    if (o.rows && !one_of(o.rows, ROWS_ALLOWED))
        throw Error("--rows must be 25, 28, 43, 44 or 50");
    if (art.columns == 0 || art.rows == 0) throw Error("no art in the file");
    unsigned columns = screen_columns_for(art, o);
    unsigned rows = screen_rows_for(art, columns, o);
    reduce_colours(art, rows, columns, warnings);  // only what the screen shows counts
    TextMode mode = text_mode_for(columns, rows);

    ScreenSpec s;
    s.layout_type = LAYOUT_TEXT;
    s.screen_mode = o.mode ? *o.mode : mode.bios;
    s.vesa_mode = o.mode ? 0 : mode.vesa;
    s.screen_columns = uint16_t(columns);
    s.bytes_per_line = uint16_t(columns);
    s.line_count = uint16_t(rows);
    s.colour_flag = s.screen_mode != 7;
    s.picture.assign(size_t(rows) * columns * 2, 0);
    unsigned blinking = 0;
    for (unsigned r = 0; r < rows; ++r)
        for (unsigned c = 0; c < columns; ++c) {
            Cell cell = r < art.rows && c < art.columns ? art.at(r, c) : Cell{};
            size_t at = (size_t(r) * columns + c) * 2;
            s.picture[at] = cell.character;
            s.picture[at + 1] = cell.attribute;
            if (cell.attribute & 0x80) ++blinking;
        }
    if (art.palette && !is_standard(*art.palette)) {
        s.palette = text_palette(*art.palette);
        warnings.push_back("the art's own colours show on a VGA; an EGA or CGA shows the "
                           "standard 16 colours");
    }
    put_fonts(art, s);

    unsigned total = std::max(art.total_rows, art.rows);
    if (total > rows)
        warnings.push_back("the art has " + std::to_string(total) + " rows, the screen shows the "
                           "first " + std::to_string(rows) + ": " +
                           plural(total - rows, "row", "rows") + " left out");
    if (art.columns > columns)
        warnings.push_back("the art is " + std::to_string(art.columns) + " columns wide, the "
                           "screen shows the first " + std::to_string(columns));
    if (art.ice && blinking)
        warnings.push_back("bit 7 blinks in DOS: " + plural(blinking, "cell", "cells") +
                           " with a bright background will blink");
    if (!s.font.empty()) {
        unsigned h = art.font_height;
        if (h * ega_rows(rows) > 350)
            warnings.push_back("the " + std::to_string(h) + "-line font is too tall for 350 "
                               "lines: an EGA does not load it and shows its own");
        if (!s.font2.empty())
            warnings.push_back("512 characters: attribute bit 3 selects the second font, so "
                               "foregrounds show in colours 0-7 only");
    }
    if (columns != 40 && (art.letter_spacing == 8 || !s.font.empty()))
        warnings.push_back("a VGA shows 9-dot cells: the art's 8-pixel characters stand apart");
    if (art.aspect == 2)
        warnings.push_back("the art asks for square pixels; DOS stretches text to 4:3");
    if (columns == 132)
        warnings.push_back(rows == 50 ? "132 x 50 shows only on a VGA with VESA text mode 10Bh"
                                      : "132 columns show only on a VGA with a VESA text mode "
                                        "or BIOS mode 54h/55h");
    unsigned shown = std::min(art.rows, rows);
    if (rows > 25 && shown > ega_rows(rows))
        warnings.push_back(std::to_string(rows) + " rows: an EGA shows the first " +
                           std::to_string(ega_rows(rows)));
    if (rows > 25)
        warnings.push_back(std::to_string(rows) + " rows need an EGA or VGA");
    return s;
}

Made make_from_art(const Bytes& file, const std::string& path, const MakeOptions& o) {
    if (file.empty()) throw Error("the file is empty");
    Made made;
    made.format = o.from ? *o.from : detect_format(file, path);
    if (made.format == Format::png) {
        made.spec = picture_screen(read_png(file), o.fit, made.warnings);
        return made;
    }
    if (o.fit != Fit::none) throw Error("--fit is for PNG pictures");
    TextArt art = read_text_art(made.format, file, o, made.warnings);
    made.spec = text_screen_for(art, o, made.warnings);
    return made;
}

}  // namespace screenfile::art
