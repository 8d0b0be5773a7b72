// Art as people bring it (ANSI, BIN, XBin, plain text, PNG), read into one of
// two forms before it becomes a stored screen: a grid of text cells with what
// the art says about its colours and font, or a picture of indexed pixels.
// The readers say what they found; the maker (maker.h) decides the screen.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace screenfile::art {

using Bytes = std::vector<uint8_t>;

// Widest and tallest art a reader takes in; a screen shows far less.
constexpr unsigned MAX_COLUMNS = 1024;
constexpr unsigned MAX_ROWS = 256;

enum class Format { ansi, bin, xbin, text, png };

// One colour, each component 0-63 as the VGA's colour table holds it.
struct Rgb6 {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb6&) const = default;
};

// The 16 text colours in PC attribute order, as a VGA shows them by default.
extern const std::array<Rgb6, 16> STANDARD_COLOURS;

struct Cell {
    uint8_t character = ' ';
    uint8_t attribute = 0x07;  // light grey on black
    bool operator==(const Cell&) const = default;
};

// A colour as art sets it: one of the 16 standard text colours (a 16-colour
// SGR, or a fresh cell), or any other (256-colour and 24-bit SGR).
struct ArtColour {
    static constexpr uint8_t NOT_STANDARD = 0xFF;
    Rgb6 rgb;
    uint8_t standard = NOT_STANDARD;  // 0-15 in PC attribute order
};

// What a cell of such art shows. A blinking cell with a standard background
// has it brightened (8-15: attribute bit 7, as 16-colour art has it); blink
// says the same of any other background.
struct CellColours {
    ArtColour foreground{{42, 42, 42}, 7}, background{{0, 0, 0}, 0};  // a fresh cell's
    bool blink = false;
};

// What a SAUCE record says about the art, where the file has one.
struct Sauce {
    uint8_t data_type = 0;
    uint8_t file_type = 0;
    uint16_t tinfo1 = 0, tinfo2 = 0, tinfo3 = 0, tinfo4 = 0;
    uint8_t flags = 0;      // TFlags
    std::string font_name;  // TInfoS, up to its first zero byte
    std::string title, author, group;
    std::string date;       // CCYYMMDD

    bool ice() const { return flags & 0x01; }
    unsigned letter_spacing() const { return (flags >> 1) & 3; }  // 1: 8 pixels, 2: 9 pixels
    unsigned aspect() const { return (flags >> 3) & 3; }          // 1: legacy stretch, 2: square
};

// A text screen's worth of art.
struct TextArt {
    unsigned columns = 80;
    unsigned rows = 0;
    std::vector<Cell> cells;  // rows * columns, row after row
    // Rows the art holds in all; a reader keeps the cells of at most
    // MAX_ROWS of them (no screen shows more), so total_rows may exceed rows.
    unsigned total_rows = 0;
    // What the screen holds where the art draws nothing: the cells past its
    // width and below its last row (plain text: blanks in its --attr).
    Cell blank;

    // The colours attributes 0-15 stand for, when the art sets its own (an
    // XBin palette, or the 16 colours that serve 256-colour or 24-bit ANSI
    // art best); nullopt: the standard colours.
    std::optional<std::array<Rgb6, 16>> palette;

    // Art that sets colours beyond the 16: each cell's colours, row after row
    // as cells (a cell past the end has the fresh cell's), while attributes
    // hold the nearest standard colours. reduce_colours (palette.h) turns
    // them into palette and attributes once the screen is known, and clears
    // this. Empty: the attributes say all.
    std::vector<CellColours> colours;

    // The art's own font: 256 or 512 glyphs of font_height bytes each (512:
    // attribute bit 3 selects the second 256). Empty: the adapter's font.
    Bytes font;
    // The character height the art asks for: its own font's, or the one a
    // SAUCE font name implies ("IBM VGA" 16, "IBM EGA" 14, "IBM VGA50" 8 ...);
    // 0 when the art names none.
    unsigned font_height = 0;
    // The rows the font name implies (25 for "IBM VGA", 50 for "IBM VGA50",
    // 43 for "IBM EGA43"); 0 when none.
    unsigned font_rows = 0;

    bool ice = false;             // attribute bit 7 means a bright background, not blinking
    unsigned letter_spacing = 0;  // 8 or 9 when the art says, else 0
    unsigned aspect = 0;          // SAUCE aspect bits, 0 when not said
    bool colours_reduced = false; // more colours show than 16 (8 behind without iCE) give

    Cell& at(unsigned row, unsigned column) { return cells[size_t(row) * columns + column]; }
    const Cell& at(unsigned row, unsigned column) const {
        return cells[size_t(row) * columns + column];
    }
};

// A picture for a graphics screen: every pixel an index into colours.
struct PictureArt {
    unsigned width = 0, height = 0;
    std::vector<uint8_t> pixels;  // width * height indices, row after row
    std::vector<std::array<uint8_t, 3>> colours;  // 8-bit red, green, blue per index
    // The colours pixel by pixel as read (width * height * 3 bytes: red, green,
    // blue), for scaling and dithering; kept also when the picture has more
    // colours than pixels can index (then pixels is empty). Empty when the
    // indexed form says all.
    Bytes rgb;
};

// One line for the person making the file: where DOS will show the art
// differently from what it says.
using Warnings = std::vector<std::string>;

// Options a person gives that the readers need.
struct ReadOptions {
    unsigned columns = 0;     // --columns: the width of art that does not store it; 0 none
    bool cp437 = false;       // --cp437: plain text bytes are code page 437 already
    uint8_t text_attribute = 0x07;  // --attr for plain text
};

}  // namespace screenfile::art
