/*
 * Turns text art into the bytes of three file formats. Each writer first checks that the cell grid
 * matches its stated size, then that the format's fields can hold it. write_xbin puts out a
 * header, the optional palette and font, and compressed rows. write_bin and write_ansi put out the
 * cells and close with a SAUCE record, which merges the caller's text fields with what the art
 * itself says. That record goes on last because it holds the length of everything before it.
 */
#include "writers.h"

#include <algorithm>
#include <array>
#include <limits>
#include <span>

#include "cp437.h"
#include "sauce_layout.h"
#include "xbin_layout.h"
#include "lib/error.h"

namespace screenfile::art {

namespace {

void append(Bytes& out, const std::string& s) {
    out.insert(out.end(), s.begin(), s.end());
}

// Overwrites two bytes that must already exist, low byte first; bits above 16 are dropped.
void put_word(Bytes& out, size_t at, unsigned v) {
    out[at] = uint8_t(v);
    out[at + 1] = uint8_t(v >> 8);
}

// The writers slice and index cells by row and column, so a count that disagrees with the size
// must stop here.
void check_cells(const TextArt& art) {
    if (art.columns == 0 || art.rows == 0 || art.cells.size() != size_t(art.columns) * art.rows)
        throw Error("no art to write: " + std::to_string(art.columns) + " x " +
                    std::to_string(art.rows) + " with " + std::to_string(art.cells.size()) +
                    " cells");
}

// ---- SAUCE ------------------------------------------------------------------

using namespace sauce_layout;

constexpr uint8_t ANSI_FILE = 1;  // the Character FileType of ANSI art
constexpr unsigned BIN_COLUMNS_MAX = 2 * 255;

// Text fields are padded with blanks; TInfoS is zero-terminated.
void put_text(Bytes& record, size_t at, size_t width, const std::string& text) {
    // Blanks first, text over them: short text ends up padded and long text is cut at width. The
    // record's size never changes.
    std::fill_n(record.begin() + long(at), width, uint8_t(' '));
    std::copy_n(text.begin(), std::min(text.size(), width), record.begin() + long(at));
}

void append_sauce(Bytes& art, const Sauce& sauce) {
    // Taken before the end-of-file byte is added, so the record states the length of the art
    // alone.
    uint32_t size = uint32_t(art.size());
    art.push_back(END_OF_FILE);
    Bytes record = sauce_record(sauce, size);
    art.insert(art.end(), record.begin(), record.end());
}

// Only the flags and the font name are replaced. The type and TInfo fields are still about's, and
// each writer sets them for its own format afterwards.
Sauce describing(const TextArt& art, const Sauce& about) {
    Sauce s = about;
    s.flags = sauce_flags(art);
    s.font_name = sauce_font_name(art.font_height, art.rows);
    return s;
}

// ---- XBin ---------------------------------------------------------------------

using namespace xbin_layout;

constexpr unsigned XBIN_DIMENSION_MAX = 0xFFFF;

// Bytes a run of n cells costs after its counter.
size_t run_cost(RunType type, unsigned n) {
    // For 5 cells: 10 bytes as pairs, 6 with a shared character or attribute, 2 when the whole
    // pair repeats.
    switch (type) {
        case RUN_PAIRS:
            return 2u * n;
        case RUN_CHARACTER:
        case RUN_ATTRIBUTE:
            return 1u + n;
        case RUN_PAIR:
            return 2;
    }
    return 0;
}

// One row in its shortest coding: from the row's end back, the cheapest way
// to code the cells from each column on, over every run type and length.
void compress_row(std::span<const Cell> row, Bytes& out) {
    size_t n = row.size();
    // How far each column's character, attribute and pair repeat.
    std::vector<unsigned> same_char(n + 1, 0), same_attr(n + 1, 0), same_pair(n + 1, 0);
    // Going from the right lets each column extend its neighbour's count: characters A A B give 2,
    // 1, 1.
    for (size_t i = n; i-- > 0;) {
        bool next = i + 1 < n;
        same_char[i] = next && row[i + 1].character == row[i].character ? same_char[i + 1] + 1 : 1;
        same_attr[i] = next && row[i + 1].attribute == row[i].attribute ? same_attr[i + 1] + 1 : 1;
        same_pair[i] = next && row[i + 1] == row[i] ? same_pair[i + 1] + 1 : 1;
    }
    struct Choice {
        size_t cost = std::numeric_limits<size_t>::max();
        RunType type = RUN_PAIRS;
        unsigned length = 0;
    };
    // best[i] is the cheapest coding of columns i to the end. The entry at n stands for the empty
    // tail and costs nothing. Filling from the right means best[i + length] is final by the time
    // it is read.
    std::vector<Choice> best(n + 1);
    best[n].cost = 0;
    for (size_t i = n; i-- > 0;) {
        unsigned longest = unsigned(std::min<size_t>(RUN_MAX, n - i));
        // RUN_PAIRS is possible at every column with a length of at least 1, so each column gets a
        // choice and the output loop below always moves on.
        const std::pair<RunType, unsigned> types[] = {
            {RUN_PAIRS, longest},
            {RUN_CHARACTER, std::min(longest, same_char[i])},
            {RUN_ATTRIBUTE, std::min(longest, same_attr[i])},
            {RUN_PAIR, std::min(longest, same_pair[i])},
        };
        for (auto [type, most] : types)
            for (unsigned length = 1; length <= most; ++length) {
                // The leading 1 is the counter byte. Four equal cells cost 1 + 2 = 3 as one
                // RUN_PAIR, against 1 + 8 = 9 as RUN_PAIRS.
                size_t cost = 1 + run_cost(type, length) + best[i + length].cost;
                // On a tie the earlier type, and within it the shorter run, is kept, so the same
                // row gives the same bytes each time.
                if (cost < best[i].cost) best[i] = {cost, type, length};
            }
    }
    for (size_t i = 0; i < n; i += best[i].length) {
        const Choice& c = best[i];
        // The length is stored less one so that 64 fits in six bits. A RUN_PAIR of 4 cells has the
        // counter C3h.
        out.push_back(uint8_t(c.type << 6 | (c.length - 1)));
        std::span<const Cell> cells = row.subspan(i, c.length);
        switch (c.type) {
            case RUN_PAIRS:
                for (const Cell& cell : cells)
                    out.insert(out.end(), {cell.character, cell.attribute});
                break;
            case RUN_CHARACTER:
                out.push_back(cells[0].character);
                for (const Cell& cell : cells) out.push_back(cell.attribute);
                break;
            case RUN_ATTRIBUTE:
                out.push_back(cells[0].attribute);
                for (const Cell& cell : cells) out.push_back(cell.character);
                break;
            case RUN_PAIR:
                out.insert(out.end(), {cells[0].character, cells[0].attribute});
                break;
        }
    }
}

// ---- ANSI -------------------------------------------------------------------------

constexpr uint8_t TAB = 0x09, LF = 0x0A, CR = 0x0D, ESC = 0x1B;
constexpr uint8_t PLAIN = 0x07;  // what a cell holds that the art never drew
// PC attributes hold blue in bit 0 and red in bit 2, ANSI the other way round: PC blue, 1, becomes
// 4, giving SGR 34.
constexpr uint8_t PC_TO_ANSI[8] = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr char BYTE_ORDER_MARK[] = "\xEF\xBB\xBF";

bool acted_on(uint8_t character) {
    return character == TAB || character == LF || character == CR || character == END_OF_FILE ||
           character == ESC;
}

// The SGR that takes the colours from attribute `from` to `to`: a reset
// first when bold or blink must go, then only what differs.
std::string sgr(uint8_t from, uint8_t to) {
    std::string p;
    auto add = [&p](unsigned n) { p += (p.empty() ? "" : ";") + std::to_string(n); };
    // Tests for bold or blink set in from but clear in to. The reset also drops both colours, so
    // from becomes PLAIN and the colours are compared again: 1Eh to 14h gives "0;31;44".
    if ((from & ~to & 0x88) != 0) {
        add(0);
        from = PLAIN;
    }
    if ((to & 0x08) && !(from & 0x08)) add(1);
    if ((to & 0x80) && !(from & 0x80)) add(5);
    if ((to & 0x07) != (from & 0x07)) add(30 + PC_TO_ANSI[to & 7]);
    if ((to & 0x70) != (from & 0x70)) add(40 + PC_TO_ANSI[to >> 4 & 7]);
    // Needs from and to to differ. With equal attributes p is empty, and a sequence without
    // parameters is itself a reset.
    return "\x1b[" + p + "m";
}

// The rows with their colours; characters through put.
template <typename Put>
Bytes ansi_rows(const TextArt& art, Put put) {
    Bytes out;
    // Carried across rows, so a colour that continues on the next row is not sent again.
    uint8_t current = PLAIN;
    for (unsigned r = 0; r < art.rows; ++r) {
        // Only blanks in the plain attribute may go; a blank on a coloured background is visible
        // and is kept.
        unsigned end = art.columns;
        while (end > 0 && art.at(r, end - 1) == Cell{' ', PLAIN}) --end;
        for (unsigned c = 0; c < end; ++c) {
            const Cell& cell = art.at(r, c);
            if (cell.attribute != current) append(out, sgr(current, cell.attribute));
            current = cell.attribute;
            put(out, cell.character);
        }
        // Writing the last column takes the cursor to the next row already.
        if (end < art.columns) out.insert(out.end(), {CR, LF});
    }
    append(out, "\x1b[0m");
    return out;
}

}  // namespace

std::string sauce_font_name(unsigned font_height, unsigned rows) {
    struct Name {
        unsigned height, rows;
        const char* name;
    };
    constexpr Name NAMES[] = {
        {16, 25, "IBM VGA"}, {14, 25, "IBM EGA"}, {8, 50, "IBM VGA50"}, {8, 43, "IBM EGA43"}};
    for (const Name& n : NAMES)
        if (n.height == font_height && n.rows == rows) return n.name;
    return "";
}

Bytes sauce_record(const Sauce& about, uint32_t content_size) {
    // A name of 21 characters fits and 22 throws: the last byte must stay zero to end the field.
    if (about.font_name.size() >= TINFOS_BYTES)
        throw Error("the SAUCE font name '" + about.font_name + "' is longer than " +
                    std::to_string(TINFOS_BYTES - 1) + " characters");
    // The zero fill ends the font name and leaves the comment line count at 0, so no comment block
    // is claimed.
    Bytes r(RECORD_BYTES, 0);
    std::copy_n(RECORD_ID, sizeof RECORD_ID - 1, r.begin());
    put_text(r, TITLE, TITLE_BYTES, about.title);
    put_text(r, AUTHOR, AUTHOR_BYTES, about.author);
    put_text(r, GROUP, GROUP_BYTES, about.group);
    put_text(r, DATE, DATE_BYTES, about.date);
    r[FILE_SIZE] = uint8_t(content_size);
    r[FILE_SIZE + 1] = uint8_t(content_size >> 8);
    r[FILE_SIZE + 2] = uint8_t(content_size >> 16);
    r[FILE_SIZE + 3] = uint8_t(content_size >> 24);
    r[DATA_TYPE] = about.data_type;
    r[FILE_TYPE] = about.file_type;
    put_word(r, TINFO1, about.tinfo1);
    put_word(r, TINFO2, about.tinfo2);
    put_word(r, TINFO3, about.tinfo3);
    put_word(r, TINFO4, about.tinfo4);
    r[TFLAGS] = about.flags;
    std::copy(about.font_name.begin(), about.font_name.end(), r.begin() + TINFOS);
    return r;
}

uint8_t sauce_flags(const TextArt& art) {
    unsigned spacing = art.letter_spacing == 8 ? 1 : art.letter_spacing == 9 ? 2 : 0;
    // Bit 0 is iCE, bits 1 and 2 the spacing, bits 3 and 4 the aspect. iCE with 9-pixel spacing
    // and aspect 0 gives 1 | 2 << 1 = 5.
    return uint8_t((art.ice ? 1 : 0) | spacing << 1 | (art.aspect & 3) << 3);
}

Bytes write_xbin(const TextArt& art) {
    check_cells(art);
    unsigned height = art.font_height ? art.font_height : 16;
    // One block is 256 characters: 4096 bytes at 16 lines, so a font of 8192 bytes holds 512
    // characters.
    size_t block = 256u * height;
    if (height > 32) throw Error("XBin fonts are 1 to 32 lines, not " + std::to_string(height));
    if (!art.font.empty() && art.font.size() != block && art.font.size() != 2 * block)
        throw Error("the font is " + std::to_string(art.font.size()) + " bytes, not 256 or 512 " +
                    "characters of " + std::to_string(height) + " lines");
    if (art.columns > XBIN_DIMENSION_MAX || art.rows > XBIN_DIMENSION_MAX)
        throw Error("XBin art is at most 65535 cells each way");

    Bytes out;
    out.insert(out.end(), std::begin(SIGNATURE), std::end(SIGNATURE));
    out.insert(out.end(), {uint8_t(art.columns), uint8_t(art.columns >> 8), uint8_t(art.rows),
                           uint8_t(art.rows >> 8), uint8_t(height)});
    // Set unconditionally, because the rows below go out through compress_row whatever they hold.
    uint8_t flags = COMPRESSED;
    if (art.palette) flags |= PALETTE;
    if (!art.font.empty()) flags |= FONT;
    if (art.font.size() == 2 * block) flags |= CHARACTERS_512;
    if (art.ice) flags |= NON_BLINK;
    out.push_back(flags);
    if (art.palette)
        for (const Rgb6& c : *art.palette)
            out.insert(out.end(), {uint8_t(c.r & 63), uint8_t(c.g & 63), uint8_t(c.b & 63)});
    // Adds nothing for an empty font, in step with the FONT flag left clear above.
    out.insert(out.end(), art.font.begin(), art.font.end());
    std::span<const Cell> cells(art.cells);
    // Each row is coded by itself, so no run crosses a row's end.
    for (unsigned r = 0; r < art.rows; ++r)
        compress_row(cells.subspan(size_t(r) * art.columns, art.columns), out);
    return out;
}

Bytes write_bin(const TextArt& art, const Sauce& about) {
    check_cells(art);
    // The record keeps half the width in one byte: 160 columns are stored as 80, and 510 as 255,
    // the most it holds.
    if (art.columns % 2 || art.columns > BIN_COLUMNS_MAX)
        throw Error("BIN art " + std::to_string(art.columns) +
                    " columns wide: its SAUCE record "
                    "holds even widths up to " +
                    std::to_string(BIN_COLUMNS_MAX));
    Bytes out;
    out.reserve(art.cells.size() * 2 + 1 + RECORD_BYTES);
    for (const Cell& cell : art.cells) out.insert(out.end(), {cell.character, cell.attribute});
    Sauce s = describing(art, about);
    s.data_type = BINARY_TEXT;
    s.file_type = uint8_t(art.columns / 2);
    // Clears whatever about carried in these fields; the width is in FileType here.
    s.tinfo1 = s.tinfo2 = s.tinfo3 = s.tinfo4 = 0;
    append_sauce(out, s);
    return out;
}

Bytes write_ansi(const TextArt& art, const Sauce& about) {
    check_cells(art);
    if (art.rows > 0xFFFF) throw Error("ANSI art of more than 65535 lines");
    // A first try with raw code page 437 bytes, kept unless the checks below call for UTF-8.
    Bytes out = ansi_rows(art, [](Bytes& o, uint8_t c) { o.push_back(c); });
    // The ANSI reader takes text as UTF-8 when it reads as such: then every
    // character goes as its glyph, which it reads back whatever its byte.
    bool control = std::any_of(art.cells.begin(), art.cells.end(),
                               [](const Cell& c) { return acted_on(c.character); });
    // The trial read only asks how the bytes would decode; its warnings are not about the caller's
    // art, so they are dropped.
    Warnings ignored;
    auto read = cp437_characters(out, true, ignored);
    // Neighbouring cells can form UTF-8 by chance: C3h followed by A9h would come back as one
    // character instead of two.
    bool utf8 = std::any_of(read.begin(), read.end(), [](const Cp437Char& c) { return c.literal; });
    if (control || utf8) {
        // Starts over, so the two encodings never mix in one file. The byte-order mark is then
        // counted in the size the record gives.
        out.clear();
        append(out, BYTE_ORDER_MARK);
        Bytes rows =
            ansi_rows(art, [](Bytes& o, uint8_t c) { append(o, utf8_of(unicode_from_cp437(c))); });
        out.insert(out.end(), rows.begin(), rows.end());
    }
    Sauce s = describing(art, about);
    s.data_type = CHARACTER;
    s.file_type = ANSI_FILE;
    // sauce_columns takes the width of Character art from this field when the file is read back.
    s.tinfo1 = uint16_t(art.columns);
    s.tinfo2 = uint16_t(art.rows);
    s.tinfo3 = s.tinfo4 = 0;
    append_sauce(out, s);
    return out;
}

}  // namespace screenfile::art
