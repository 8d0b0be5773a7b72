#include "maker.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <type_traits>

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
    return rows == 43 ? 350 : 400;
}

// Lines of each character cell at a row count: the height of the ROM font
// the viewer's row set-up loads.
unsigned cell_height(unsigned rows) {
    return rows == 25 ? 16 : rows == 28 ? 14 : 8;
}

// Rows an EGA gives for a screen of these rows: 350 lines only, so 25 at the
// 14-line font and 43 at the 8-line font.
unsigned ega_rows(unsigned rows) {
    return rows <= 28 ? 25 : 43;
}

constexpr unsigned ROW_CHOICES_80[] = {25, 28, 43, 50};
constexpr unsigned ROW_CHOICES_132[] = {25, 43, 50};
constexpr unsigned COLUMNS_ALLOWED[] = {40, 80, 132};
// The tallest screen: art taller than this shows its first 25 rows.
constexpr unsigned MOST_ROWS = 50;

template <size_t N>
bool one_of(unsigned value, const unsigned (&set)[N]) {
    return std::find(std::begin(set), std::end(set), value) != std::end(set);
}

std::span<const unsigned> row_choices(unsigned columns) {
    if (columns == 132) return ROW_CHOICES_132;
    return ROW_CHOICES_80;
}

std::string list_text(std::span<const unsigned> values) {
    std::string text;
    for (size_t i = 0; i < values.size(); ++i) {
        if (i) text += i + 1 == values.size() ? " or " : ", ";
        text += std::to_string(values[i]);
    }
    return text;
}

unsigned drawn_rows(const TextArt& art) { return std::max(art.total_rows, art.rows); }

unsigned screen_columns_for(const TextArt& art, const MakeOptions& o) {
    if (o.columns && one_of(o.columns, COLUMNS_ALLOWED)) return o.columns;
    unsigned width = art.columns;
    if (width <= 40) return 40;
    if (width <= 80) return 80;
    return 132;
}

// The rows of the screen: the smallest the viewer can show that holds the
// art; 25 for art taller than any.
unsigned screen_rows_for(const TextArt& art, unsigned columns, const MakeOptions& o) {
    if (columns == 40) {
        if (o.rows && o.rows != 25) throw Error("--rows " + std::to_string(o.rows) +
                                                ": a 40-column screen has 25 rows", OPTIONS);
        return 25;  // the row set-ups give 80 columns
    }
    std::span<const unsigned> choices = row_choices(columns);
    if (o.rows) {
        if (std::find(choices.begin(), choices.end(), o.rows) == choices.end())
            throw Error("--rows " + std::to_string(o.rows) + ": a " + std::to_string(columns) +
                        "-column screen has " + list_text(choices) + " rows", OPTIONS);
        return o.rows;
    }
    for (unsigned rows : choices)
        if (rows >= drawn_rows(art)) return rows;
    return 25;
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
    if (rows == 43) return {0x54, 0x10A};
    return {0x03, 0x10B};
}

// The BIOS text modes a person may name for art, by their columns.
struct NamedTextMode {
    uint8_t mode;
    unsigned columns;
    unsigned rows;  // 0: any the columns allow
};

constexpr NamedTextMode NAMED_TEXT_MODES[] = {
    {0x00, 40, 25}, {0x01, 40, 25}, {0x02, 80, 0}, {0x03, 80, 0},
    {0x07, 80, 25}, {0x54, 132, 43}, {0x55, 132, 25},
};

std::string hex_mode(uint8_t mode) {
    const char* digits = "0123456789ABCDEF";
    std::string text;
    if (mode >= 0xA0) text += '0';
    if (mode >= 0x10) text += digits[mode >> 4];
    text += digits[mode & 15];
    return mode >= 10 ? text + "h" : text;
}

// --mode for art: a text mode of the screen's columns and rows.
void check_named_mode(uint8_t mode, unsigned columns, unsigned rows) {
    const char* modes = "text art takes modes 0, 1 (40 columns), 2, 3, 7 (80 columns), "
                        "54h (132 x 43) and 55h (132 x 25)";
    for (const NamedTextMode& m : NAMED_TEXT_MODES) {
        if (m.mode != mode) continue;
        if (m.columns == columns && (!m.rows || m.rows == rows)) return;
        throw Error("--mode " + hex_mode(mode) + " is " + std::to_string(m.columns) +
                    (m.rows ? " x " + std::to_string(m.rows) : " columns") + ", the screen " +
                    std::to_string(columns) + " x " + std::to_string(rows) + ": " + modes, OPTIONS);
    }
    throw Error("--mode " + hex_mode(mode) + " is not a text mode: " + modes, OPTIONS);
}

// The picture of a text screen: the art's cells where it has them, its
// blank elsewhere, row after row of character and attribute bytes (a Cell's
// two bytes, in that order).
void put_cells(const TextArt& art, unsigned rows, unsigned columns, Bytes& picture) {
    static_assert(sizeof(Cell) == 2 && offsetof(Cell, attribute) == 1);
    size_t row_bytes = size_t(columns) * 2;
    Bytes blank_row(row_bytes);
    for (size_t at = 0; at < row_bytes; at += 2) {
        blank_row[at] = art.blank.character;
        blank_row[at + 1] = art.blank.attribute;
    }
    picture.resize(rows * row_bytes);
    size_t art_bytes = size_t(std::min(columns, art.columns)) * 2;
    for (unsigned r = 0; r < rows; ++r) {
        uint8_t* line = picture.data() + r * row_bytes;
        size_t from = 0;
        if (r < art.rows) {
            std::memcpy(line, &art.cells[size_t(r) * art.columns], art_bytes);
            from = art_bytes;
        }
        std::memcpy(line + from, blank_row.data() + from, row_bytes - from);
    }
}

// Keeps of the art's cells (and colours) only the first rows and columns:
// those a screen of that size shows. The colours may end before the cells
// (what lies past their end has the fresh cell's), and end as early in the
// cut.
void crop(TextArt& art, unsigned rows, unsigned columns) {
    if (art.rows <= rows && art.columns <= columns) return;
    unsigned kept_rows = std::min(art.rows, rows), kept_columns = std::min(art.columns, columns);
    auto keep = [&](auto& all) {
        std::remove_reference_t<decltype(all)> kept;
        kept.reserve(size_t(kept_rows) * kept_columns);
        for (size_t r = 0, first = 0; r < kept_rows && first < all.size();
             ++r, first += art.columns) {
            auto row = all.begin() + long(first);
            size_t n = std::min<size_t>(kept_columns, all.size() - first);
            kept.insert(kept.end(), row, row + long(n));
        }
        all = std::move(kept);
    };
    keep(art.cells);
    if (!art.colours.empty()) keep(art.colours);
    art.rows = kept_rows;
    art.columns = kept_columns;
}

// Cells of a text picture whose attribute has bit 7 set.
unsigned bright_backgrounds(const Bytes& picture) {
    unsigned n = 0;
    for (size_t at = 1; at < picture.size(); at += 2) n += picture[at] >> 7;
    return n;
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

void check_font(const TextArt& art) {
    size_t block = 256u * art.font_height;
    if (art.font_height < 1 || art.font_height > 32 ||
        (art.font.size() != block && art.font.size() != 2 * block))
        throw Error("the art's font is " + std::to_string(art.font.size()) +
                    " bytes, not 256 or 512 characters of 1 to 32 lines");
}

// Each glyph line twice: an 8-line font in the 16-line cells of 25 rows.
Bytes doubled(const Bytes& font, unsigned height) {
    Bytes out;
    out.reserve(font.size() * 2);
    for (size_t glyph = 0; glyph < font.size(); glyph += height)
        for (unsigned line = 0; line < height; ++line) out.insert(out.end(), 2, font[glyph + line]);
    return out;
}

void put_fonts(const Bytes& font, unsigned height, ScreenSpec& s) {
    size_t block = 256u * height;
    s.font.assign(font.begin(), font.begin() + long(block));
    if (font.size() == 2 * block) s.font2.assign(font.begin() + long(block), font.end());
}

// What becomes of the art's font on a screen of `rows`: loaded as it is,
// its lines doubled, or left out for the ROM font when it is taller than
// the cells. A font that makes the BIOS give other rows than asked (an
// 8-line font at 28 rows) moves the screen to the rows it fills, unless
// the rows were given. Returns the font to store and its height.
struct FontPlan {
    Bytes font;
    unsigned height = 0;
    unsigned rows = 0;
};

FontPlan plan_font(const TextArt& art, unsigned columns, unsigned rows, const MakeOptions& o,
                   Warnings& warnings) {
    FontPlan plan{art.font, art.font_height, rows};
    unsigned h = art.font_height, cell = cell_height(rows);
    if (!h) return plan;
    std::string which = art.font.empty() ? "the " + std::to_string(h) + "-line font the art names"
                                         : "the art's " + std::to_string(h) + "-line font";
    if (h > cell) {
        plan.font.clear();
        std::string text = which + " is taller than the " + std::to_string(cell) +
                           "-line cells of " + std::to_string(rows) + " rows: the screen " +
                           "shows the ROM's " + std::to_string(cell) + "-line font";
        if (h <= cell_height(25) && rows != 25)
            text += "; --rows 25 shows the first 25 rows in that font";
        warnings.push_back(text);
        return plan;
    }
    if (art.font.empty() || h == cell) return plan;
    if (2 * h == cell) {
        plan.font = doubled(art.font, h);
        plan.height = 2 * h;
        return plan;
    }
    if (!o.rows)
        for (unsigned r : row_choices(columns))
            if (r > rows && cell_height(r) == h) {
                plan.rows = r;
                return plan;
            }
    unsigned shown = scan_lines(rows) / h;
    warnings.push_back(which + " makes a VGA show " + std::to_string(shown) + " rows of " +
                       std::to_string(h) + " lines: the screen's " + std::to_string(rows) +
                       " fill the top " + std::to_string(rows * h) + " of its " +
                       std::to_string(scan_lines(rows)) + " lines");
    return plan;
}

// ---- Reading ------------------------------------------------------------------

// Makes the art as tall as its SAUCE record says: rows past the drawn ones
// are blank. A record that says fewer rows than the art draws, or more
// blank rows below it than any screen has, is not followed.
void apply_sauce_lines(const Sauce& sauce, TextArt& art, Warnings& warnings) {
    if (sauce.data_type != SAUCE_CHARACTER || sauce.tinfo2 == 0) return;
    unsigned lines = sauce.tinfo2, drawn = drawn_rows(art);
    if (lines == drawn) return;
    std::string says = "the SAUCE record says " + plural(lines, "row", "rows") + ", the art draws " +
                       std::to_string(drawn);
    if (lines < drawn) {
        warnings.push_back(says + ": all " + std::to_string(drawn) + " are kept");
        return;
    }
    if (lines > drawn + MOST_ROWS) {
        warnings.push_back(says + ": the record's height is taken as not given");
        return;
    }
    art.total_rows = lines;
    art.rows = std::min(lines, MAX_ROWS);
    art.cells.resize(size_t(art.rows) * art.columns, art.blank);
}

// Art whose bytes are mostly neither text nor the codes art uses: control
// codes past the few text and ANSI art hold (TAB, LF, FF, CR, 1Ah, ESC).
constexpr auto STRAY_CONTROL = [] {
    std::array<uint8_t, 256> stray{};
    for (unsigned b = 0; b < 0x20; ++b)
        stray[b] = b != 0x09 && b != 0x0A && b != 0x0C && b != 0x0D && b != 0x1A && b != 0x1B;
    return stray;
}();

void check_looks_like_text(const Bytes& content, Warnings& warnings) {
    if (content.empty()) return;
    size_t control = 0;
    for (uint8_t b : content) control += STRAY_CONTROL[b];
    // Text art holds next to none; random bytes about one in ten.
    if (control * 20 < content.size()) return;
    warnings.push_back("does not look like text art: " +
                       std::to_string(control * 100 / content.size()) +
                       "% of its bytes are control codes");
}

bool holds_escape_sequences(const Bytes& content) {
    for (size_t i = 0; i + 1 < content.size(); ++i)
        if (content[i] == 0x1B && content[i + 1] == '[') return true;
    return false;
}

TextArt read_text_art(Format& format, bool format_given, const Bytes& file, const MakeOptions& o,
                      Warnings& warnings) {
    SauceSplit split = split_sauce(file);
    Bytes content(file.begin(), file.begin() + long(split.content_length));
    unsigned stored = split.sauce ? sauce_columns(*split.sauce) : 0;
    if (o.columns && stored && !one_of(o.columns, COLUMNS_ALLOWED))
        throw Error("--columns must be 40, 80 or 132 for art that stores its width", OPTIONS);
    unsigned given = stored ? stored : o.columns;
    // Editors that save ANSI art often leave the record's file type at ASCII.
    if (format == Format::text && !format_given && split.sauce &&
        format_of_sauce(*split.sauce) == Format::text && holds_escape_sequences(content)) {
        format = Format::ansi;
        warnings.push_back("the SAUCE record says ASCII, but the file holds ANSI escape "
                           "sequences: read as ANSI");
    }
    if (format == Format::ansi || format == Format::text) check_looks_like_text(content, warnings);

    TextArt art;
    switch (format) {
    case Format::ansi:
        art = read_ansi(content, given ? given : 80, warnings, o.read.cp437);
        break;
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
        const std::string& name = split.sauce->font_name;
        bool character = split.sauce->data_type == SAUCE_CHARACTER ||
                         split.sauce->data_type == SAUCE_BINARY_TEXT;
        if (character && !name.empty() && art.font_height == 0)
            warnings.push_back("the SAUCE record names the font \"" + name + "\", which DOS "
                               "does not have: the screen shows the adapter's own code page "
                               "437 font");
        if (format == Format::ansi || format == Format::text)
            apply_sauce_lines(*split.sauce, art, warnings);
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
    if (art.columns == 0 || art.rows == 0) throw Error("no art in the file");
    if (!art.font.empty()) check_font(art);
    unsigned columns = screen_columns_for(art, o);
    unsigned rows = screen_rows_for(art, columns, o);
    FontPlan font = plan_font(art, columns, rows, o, warnings);
    rows = font.rows;
    if (o.mode) check_named_mode(*o.mode, columns, rows);
    const unsigned total = drawn_rows(art), art_columns = art.columns, art_rows = art.rows;
    // Only what the screen shows counts, for the colours as for the picture.
    crop(art, rows, columns);
    reduce_colours(art, rows, columns, warnings);
    TextMode mode = text_mode_for(columns, rows);

    ScreenSpec s;
    s.layout_type = LAYOUT_TEXT;
    s.screen_mode = o.mode ? *o.mode : mode.bios;
    s.vesa_mode = o.mode ? 0 : mode.vesa;
    s.screen_columns = uint16_t(columns);
    s.bytes_per_line = uint16_t(columns);
    s.line_count = uint16_t(rows);
    s.colour_flag = s.screen_mode != 7;
    put_cells(art, rows, columns, s.picture);
    if (art.palette && !is_standard(*art.palette)) {
        s.palette = text_palette(*art.palette);
        warnings.push_back("the art's own colours show on a VGA; an EGA or CGA shows the "
                           "standard 16 colours");
    }
    if (!font.font.empty()) put_fonts(font.font, font.height, s);

    if (total > rows) {
        std::string text = "the art has " + std::to_string(total) + " rows, the screen shows the "
                           "first " + std::to_string(rows) + ": " +
                           plural(total - rows, "row", "rows") + " left out";
        if (!o.rows && total > MOST_ROWS)
            text += "; --rows " + std::to_string(MOST_ROWS) + " shows the first " +
                    std::to_string(MOST_ROWS);
        warnings.push_back(text);
    }
    if (art_columns > columns)
        warnings.push_back("the art is " + std::to_string(art_columns) + " columns wide, the "
                           "screen shows the first " + std::to_string(columns));
    unsigned blinking = art.ice ? bright_backgrounds(s.picture) : 0;
    if (blinking)
        warnings.push_back("bit 7 blinks in DOS: " + plural(blinking, "cell", "cells") +
                           " with a bright background will blink");
    if (!s.font.empty()) {
        unsigned h = font.height;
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
    unsigned shown = std::min(art_rows, rows);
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
        if (o.rows || o.columns || o.mode)
            throw Error(std::string(o.rows ? "--rows" : o.columns ? "--columns" : "--mode") +
                        " is for text art: a picture's size and --fit choose its screen", OPTIONS);
        made.spec = picture_screen(read_png(file), o.fit, made.warnings);
        return made;
    }
    if (o.fit != Fit::none) throw Error("--fit is for PNG pictures");
    TextArt art = read_text_art(made.format, o.from.has_value(), file, o, made.warnings);
    made.spec = text_screen_for(std::move(art), o, made.warnings);
    return made;
}

}  // namespace screenfile::art
