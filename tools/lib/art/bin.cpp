/*
 * Turns raw character and attribute pairs, or an XBin file, into a TextArt grid. Both public
 * readers check their sizes first, then build a Grid, which allocates only the rows that are kept,
 * and put cells into it by linear index. For XBin, one Reader carries the position through header,
 * palette, font and image in file order, so each optional block has to be consumed before the next
 * can be found. Bad input throws Error, while oddities that still leave art to show only add a
 * warning. The finished TextArt is moved out of the Grid at the end.
 */
#include "bin.h"

#include <algorithm>

#include "lib/error.h"
#include "xbin_layout.h"

namespace screenfile::art {

namespace {

std::string count(size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Cells into a grid of the given width: the first MAX_ROWS rows are kept,
// every row is counted.
class Grid {
public:
    Grid(unsigned columns, unsigned total_rows) {
        art_.columns = columns;
        art_.total_rows = total_rows;
        art_.rows = std::min(total_rows, MAX_ROWS);
        // Every kept cell starts as a blank, so a last row that the data fills only in part needs
        // no padding later.
        art_.cells.assign(size_t(art_.rows) * columns, Cell{});
    }

    // Cell n of the image, row after row; cells past the kept rows are dropped.
    void put(size_t n, uint8_t character, uint8_t attribute) {
        if (n < art_.cells.size()) art_.cells[n] = {character, attribute};
    }

    TextArt& art() { return art_; }

private:
    TextArt art_;
};

}  // namespace

// ---- BIN ----------------------------------------------------------------------

TextArt read_bin(const Bytes& content, unsigned columns, Warnings& warnings) {
    if (content.empty()) throw Error("no BIN art in the file");
    if (columns == 0 || columns > MAX_COLUMNS)
        throw Error("BIN art " + std::to_string(columns) + " columns wide: give 1 to " +
                    std::to_string(MAX_COLUMNS));
    // Checked before halving the size, which would otherwise silently drop the last byte.
    if (content.size() % 2)
        throw Error("BIN art is " + std::to_string(content.size()) +
                    " bytes, an odd count: each cell is a character and an attribute");
    size_t cells = content.size() / 2;
    // Rounds up so that a partial row counts: 85 cells at 80 columns give (85 + 79) / 80 = 2 rows.
    size_t total_rows = (cells + columns - 1) / columns;

    Grid grid(columns, unsigned(total_rows));
    for (size_t n = 0; n < cells && n < grid.art().cells.size(); ++n)
        grid.put(n, content[2 * n], content[2 * n + 1]);
    size_t last = cells % columns;
    // With 85 cells at 80 columns, last is 5 and the warning says 5 cells of 80. When the partial
    // row lies past MAX_ROWS it is not kept, so nothing is said.
    if (last && total_rows <= MAX_ROWS)
        warnings.push_back("the last row has " + count(last, "cell", "cells") + " of " +
                           std::to_string(columns) + ": the rest are blanks");
    return std::move(grid.art());
}

// ---- XBin ---------------------------------------------------------------------

namespace {

using namespace xbin_layout;

// Reads the file front to back; every read past its end is an Error.
class Reader {
public:
    explicit Reader(const Bytes& b) : bytes_(b) {}

    // Subtracting keeps the test free of overflow for a large n; it relies on at_ never passing
    // the end. byte(), word() and take() do not check for themselves, so callers ask here first.
    bool has(size_t n) const { return bytes_.size() - at_ >= n; }
    size_t left() const { return bytes_.size() - at_; }
    uint8_t byte() { return bytes_[at_++]; }
    // Low byte first: 50h 00h reads as 80.
    uint16_t word() {
        uint16_t v = uint16_t(bytes_[at_] | bytes_[at_ + 1] << 8);
        at_ += 2;
        return v;
    }
    // The pointer looks into the file's bytes rather than a copy, so it is good only as long as
    // they are.
    const uint8_t* take(size_t n) {
        const uint8_t* p = bytes_.data() + at_;
        at_ += n;
        return p;
    }

private:
    const Bytes& bytes_;
    size_t at_ = 0;
};

std::array<Rgb6, 16> read_palette(Reader& in, Warnings& warnings) {
    if (!in.has(PALETTE_BYTES)) throw Error("the file ends in the XBin palette");
    const uint8_t* p = in.take(PALETTE_BYTES);
    // The VGA's colour table keeps the low six bits of what is written to it.
    bool masked = std::any_of(p, p + PALETTE_BYTES, [](uint8_t v) { return v > 63; });
    // One warning covers the whole palette, however many values are masked; 65, for example,
    // becomes 1.
    if (masked)
        warnings.push_back("the XBin palette has values above 63: a VGA takes their low 6 bits");
    std::array<Rgb6, 16> colours;
    for (unsigned i = 0; i < 16; ++i)
        colours[i] = {uint8_t(p[3 * i] & 63), uint8_t(p[3 * i + 1] & 63),
                      uint8_t(p[3 * i + 2] & 63)};
    return colours;
}

std::string rows_read(unsigned done, unsigned height) {
    return "the image ends after " + std::to_string(done) + " of " +
           count(height, "row", "rows");
}

void read_plain_image(Reader& in, Grid& grid, unsigned width, unsigned height) {
    size_t row_bytes = size_t(width) * 2;
    // The whole image must be there, even rows that will not be kept. With 80 columns a row is 160
    // bytes, so 400 bytes left report 2 complete rows. The division needs the caller's check that
    // width is not 0.
    if (in.left() < row_bytes * height)
        throw Error(rows_read(unsigned(in.left() / row_bytes), height));
    size_t kept = grid.art().cells.size();
    for (size_t n = 0; n < kept; ++n) {
        const uint8_t* pair = in.take(2);
        grid.put(n, pair[0], pair[1]);
    }
}

// Every row is decoded, those past MAX_ROWS only to check them: runs stay
// inside their row and the data holds the whole image.
void read_compressed_image(Reader& in, Grid& grid, unsigned width, unsigned height) {
    for (unsigned row = 0; row < height; ++row) {
        size_t first = size_t(row) * width;
        unsigned column = 0;
        while (column < width) {
            if (!in.has(1)) throw Error(rows_read(row, height));
            uint8_t counter = in.byte();
            auto type = RunType(counter >> 6);
            // The low six bits hold the length less one, so a run covers 1 to 64 cells and the
            // loop always advances: 45h gives type 1 and length 5 + 1 = 6.
            unsigned length = (counter & 0x3F) + 1u;
            if (column + length > width)
                throw Error("compressed row " + std::to_string(row + 1) +
                            " runs past the end of its row");
            // Data bytes after the counter: for a length of 6, 12 when each cell has its own pair,
            // 2 when one pair repeats, and 7 when one shared byte precedes six differing ones.
            size_t need = type == RUN_PAIRS ? 2u * length
                        : type == RUN_PAIR  ? 2u
                                            : 1u + length;
            if (!in.has(need)) throw Error(rows_read(row, height));
            const uint8_t* data = in.take(need);
            for (unsigned i = 0; i < length; ++i) {
                size_t n = first + column + i;
                switch (type) {
                case RUN_PAIRS: grid.put(n, data[2 * i], data[2 * i + 1]); break;
                case RUN_CHARACTER: grid.put(n, data[0], data[1 + i]); break;
                case RUN_ATTRIBUTE: grid.put(n, data[1 + i], data[0]); break;
                case RUN_PAIR: grid.put(n, data[0], data[1]); break;
                }
            }
            column += length;
        }
    }
}

}  // namespace

TextArt read_xbin(const Bytes& content, Warnings& warnings) {
    Reader in(content);
    // This one test covers the unchecked reads of the signature and header fields below.
    if (!in.has(HEADER_BYTES) ||
        !std::equal(std::begin(SIGNATURE), std::end(SIGNATURE), content.begin()))
        throw Error("not an XBin file: it begins without the 11-byte XBIN header");
    in.take(sizeof SIGNATURE);
    unsigned width = in.word();
    unsigned height = in.word();
    unsigned font_height = in.byte();
    uint8_t flags = in.byte();
    if (width == 0 || height == 0)
        throw Error("the XBin image is " + std::to_string(width) + " x " +
                    std::to_string(height) + ": no art in the file");
    // Width is refused rather than cut, and before the Grid is built, which bounds its allocation
    // to MAX_ROWS * MAX_COLUMNS cells. Excess height is left for the Grid to trim.
    if (width > MAX_COLUMNS)
        throw Error("the XBin image is " + std::to_string(width) + " columns wide, more than " +
                    std::to_string(MAX_COLUMNS));
    if (font_height < 1 || font_height > 32)
        throw Error("the XBin font height is " + std::to_string(font_height) +
                    ", not 1 to 32");

    Grid grid(width, height);
    // A reference into grid, so the settings made here and the cells put by the image readers land
    // in the same TextArt.
    TextArt& art = grid.art();
    art.font_height = font_height;
    art.ice = flags & NON_BLINK;
    if (flags & PALETTE) art.palette = read_palette(in, warnings);
    if (flags & FONT) {
        // 512 glyphs at height 16 take 8192 bytes.
        size_t glyphs = flags & CHARACTERS_512 ? 512 : 256;
        size_t bytes = glyphs * font_height;
        if (!in.has(bytes)) throw Error("the file ends in the XBin font");
        const uint8_t* font = in.take(bytes);
        art.font.assign(font, font + bytes);
    } else if (flags & CHARACTERS_512) {
        warnings.push_back("the XBin header asks for 512 characters without a font: the "
                           "adapter's 256 show");
    }
    if (flags & COMPRESSED)
        read_compressed_image(in, grid, width, height);
    else
        read_plain_image(in, grid, width, height);
    return std::move(art);
}

}  // namespace screenfile::art
