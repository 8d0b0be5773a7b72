/*
 * Lays a ScreenSpec out as a stored screen and joins it to a viewer stub. build_stored_screen
 * checks the spec, codes the picture line by line, decides whether an extras block is needed, and
 * writes header, extras and codes in that order. The checks must come first, because the coding
 * step slices the picture without testing its size. wrap_screen puts the stored screen after the
 * stub and updates the page counts. The with_ methods fill a spec with generated fonts and
 * palettes.
 */
#include "builder.h"

#include <cstdio>
#include <span>
#include <string>

#include "error.h"
#include "geometry.h"
#include "rle.h"
#include "screen/encoder.h"

namespace screenfile {

namespace {

using namespace layout;

// At least four digits, more when the value needs them: 1F000h prints in full. The buffer holds
// eight digits, the h and the final zero.
std::string hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%04Xh", v);
    return text;
}

void check_picture(const ScreenSpec& s) {
    // The sizes below are worked out from these header fields, so the fields are checked first;
    // only the first problem is reported.
    auto broken = header_limits(s.layout_type, s.line_count, s.bytes_per_line);
    if (!broken.empty()) throw Error(broken.front());
    size_t have = s.picture.size();
    if (s.layout_type == LAYOUT_TEXT) {
        size_t want = picture_size(s.layout_type, s.line_count, s.bytes_per_line);
        // Text must match exactly: 25 lines of 80 bytes_per_line need 25 * 2 * 80 = 4000 bytes.
        if (have != want)
            throw Error("text picture is " + std::to_string(have) + " bytes, expected " +
                            std::to_string(want) + " (line_count * 2 * bytes_per_line)",
                        "picture");
        return;
    }
    // Graphics pictures may have any size from the extent of their lines to the full picture size.
    size_t least = graphics_extent(s.layout_type, s.line_count, s.bytes_per_line);
    size_t most = picture_size(s.layout_type, s.line_count, s.bytes_per_line);
    if (have < least || have > most)
        throw Error("graphics picture is " + std::to_string(have) + " bytes, expected " +
                        std::to_string(least) + " to " + std::to_string(most),
                    "picture");
}

void check_extras(const ScreenSpec& s) {
    if (s.palette && s.palette->size() > PALETTE_MAX)
        throw Error("palette is " + std::to_string(s.palette->size()) + " bytes, at most " +
                        std::to_string(PALETTE_MAX),
                    "palette");
    // An empty font passes and means none. The largest is 256 * 32 = 8192 bytes.
    size_t f = s.font.size();
    if (f % 256 != 0 || f > 256 * FONT_HEIGHT_MAX)
        throw Error("font is " + std::to_string(f) + " bytes, expected 256 * height (1 to 32)",
                    "font");
    if (!s.font2.empty() && f == 0) throw Error("a second font needs a first font", "font2");
    // The extras store one length for both fonts, so a second font of another size could not be
    // described.
    if (!s.font2.empty() && s.font2.size() != f)
        throw Error("second font is " + std::to_string(s.font2.size()) + " bytes, the first font " +
                        std::to_string(f),
                    "font2");
}

void put_header(const ScreenSpec& s, Bytes& out) {
    size_t h = out.size();
    // The header is appended at h, and fields not set below stay zero.
    out.resize(h + HEADER_BYTES, 0);
    out[h + HDR_LETTERS] = 'V';
    out[h + HDR_LETTERS + 1] = 'Q';
    out[h + HDR_LAYOUT_TYPE] = s.layout_type;
    out[h + HDR_SCREEN_MODE] = s.screen_mode;
    out[h + HDR_COLOUR_SELECT] = s.colour_select;
    put16(out, h + HDR_SCREEN_COLUMNS, s.screen_columns);
    put16(out, h + HDR_LINE_COUNT, s.line_count);
    put16(out, h + HDR_BYTES_PER_LINE, s.bytes_per_line);
    out[h + HDR_COLOUR_FLAG] = s.colour_flag;
    put16(out, h + HDR_MODE_FUNCTION, s.mode_function);
    put16(out, h + HDR_VESA_MODE, s.vesa_mode);
}

void put_word(Bytes& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

// Equal selector bytes mean one font block, different bytes two.
constexpr uint16_t ONE_FONT_BLOCK = 0x0000;
constexpr uint16_t TWO_FONT_BLOCKS = 0x0100;

void put_extras(const ScreenSpec& s, Bytes& out) {
    put_word(out, EXTRAS_MARKER);
    const Bytes none;
    const Bytes& palette = s.palette ? *s.palette : none;
    // The length is written even when it is 0, since the words after it have fixed places in the
    // block.
    put_word(out, uint16_t(palette.size()));
    out.insert(out.end(), palette.begin(), palette.end());
    // The length of one font only; the selector says whether a second of the same length follows.
    put_word(out, uint16_t(s.font.size()));
    put_word(out, s.font2.empty() ? ONE_FONT_BLOCK : TWO_FONT_BLOCKS);
    out.insert(out.end(), s.font.begin(), s.font.end());
    out.insert(out.end(), s.font2.begin(), s.font2.end());
}

Bytes encode_stream(const ScreenSpec& s) {
    Bytes stream;
    std::span<const uint8_t> picture(s.picture);
    // Declared outside the loop so that its memory is reused from line to line.
    Bytes row;  // a text row as stored: its characters, then its attributes
    // Room for the most codes every line can take: one allocation, not one a line.
    uint32_t line_bytes = s.layout_type == LAYOUT_TEXT ? 2u * s.bytes_per_line : s.bytes_per_line;
    stream.reserve(size_t(s.line_count) * rle::max_codes(line_bytes));
    for (uint32_t n = 0; n < s.line_count; ++n) {
        if (s.layout_type == LAYOUT_TEXT) {
            uint32_t row_bytes = 2u * s.bytes_per_line;
            row.resize(row_bytes);
            // The picture holds character and attribute side by side; the row is coded with all
            // its characters first, then all its attributes.
            split_text_row(picture.subspan(n * row_bytes, row_bytes).data(), s.bytes_per_line,
                           row.data());
            encode_line(row, stream);
        } else {
            // Graphics lines need not lie one after another in the picture, so each is found by
            // its offset, while the codes go out in line order.
            uint16_t at = line_offset(s.layout_type, uint16_t(n), s.bytes_per_line);
            encode_line(picture.subspan(at, s.bytes_per_line), stream);
        }
    }
    return stream;
}

Bytes pattern_font(unsigned height, uint8_t seed) {
    if (height < 1 || height > FONT_HEIGHT_MAX) throw Error("font height must be 1 to 32");
    Bytes font(256 * height);
    // Values wrap at 256. The seed keeps two fonts apart: 11h starts 11h, 18h, 1Fh and 55h starts
    // 55h, 5Ch, 63h.
    for (size_t i = 0; i < font.size(); ++i) font[i] = uint8_t(i * 7 + seed);
    return font;
}

}  // namespace

// font2 is left as it stands; if it is not empty and differs in length from the new font,
// check_extras refuses the spec.
ScreenSpec& ScreenSpec::with_font(unsigned height) {
    font = pattern_font(height, 0x11);
    return *this;
}

ScreenSpec& ScreenSpec::with_two_fonts(unsigned height) {
    font = pattern_font(height, 0x11);
    font2 = pattern_font(height, 0x55);
    return *this;
}

// Values run from 0 to 63 and start again. A length of 0 still sets a palette, which is enough to
// make build_stored_screen write an extras block.
ScreenSpec& ScreenSpec::with_palette(size_t length) {
    palette = Bytes(length);
    for (size_t i = 0; i < length; ++i) (*palette)[i] = uint8_t(i % 64);
    return *this;
}

Bytes build_stored_screen(const ScreenSpec& s) {
    check_picture(s);
    check_extras(s);
    Bytes stream = encode_stream(s);
    bool marker_lookalike = stream.size() >= 2 && stream[0] == uint8_t(EXTRAS_MARKER) &&
                            stream[1] == uint8_t(EXTRAS_MARKER >> 8);
    // Tests whether a palette is present, not whether it has bytes; empty_extras asks for the
    // block with nothing in it.
    bool extras = s.palette || !s.font.empty() || s.empty_extras;
    // Without extras the first code must not read as their marker: coding the
    // leading 00h as a run of one costs one byte, an empty extras block eight.
    if (marker_lookalike && !extras) stream.insert(stream.begin(), uint8_t(RLE_LAST_LITERAL + 1));

    // The extras: the marker, the palette's length, the font's length and
    // its block selector (a word each), then the palette and the fonts.
    size_t extras_bytes =
        extras ? 8 + (s.palette ? s.palette->size() : 0) + s.font.size() + s.font2.size() : 0;
    Bytes out;
    out.reserve(HEADER_BYTES + extras_bytes + stream.size());
    put_header(s, out);
    if (extras) put_extras(s, out);
    out.insert(out.end(), stream.begin(), stream.end());
    return out;
}

void check_stub(const Bytes& stub) {
    // The size is compared first, so the reads after it stay inside the stub. The header length is
    // in paragraphs of 16 bytes: 48 / 16 = 3.
    if (stub.size() != STUB_BYTES || stub[0] != 'M' || stub[1] != 'Z' ||
        get16(stub, MZ_HEADER_PARAGRAPHS) != MZ_HEADER_BYTES / 16)
        throw Error("not a viewer stub (expected " + std::to_string(STUB_BYTES) +
                        " bytes with a 48-byte MZ header)",
                    "stub");
}

Bytes wrap_screen(const Bytes& stub, const Bytes& stored) {
    check_stub(stub);
    Bytes file;
    file.reserve(stub.size() + stored.size() + 1);  // and a byte that may pad the last page
    file.assign(stub.begin(), stub.end());
    file.insert(file.end(), stored.begin(), stored.end());
    // The MZ header says 511 bytes in the last page, so a DOS that honours it
    // would load one byte short of a size that fills its last page exactly.
    if (file.size() % PAGE_BYTES == 0) file.push_back(0);

    // Code offset of the file's last byte, counting the padding byte if one was added.
    uint32_t last = uint32_t(file.size() - 1 - FILE_CODE_START);
    if (last > LAST_SCREEN_OFFSET)
        throw Error("stored screen ends at code offset " + hex(last) + ", past " +
                    hex(LAST_SCREEN_OFFSET) + " (the viewer's stack follows it)");
    // Rounds up, so a partly filled last page counts: with 512-byte pages, 1025 bytes make 3.
    uint16_t pages = uint16_t((file.size() + PAGE_BYTES - 1) / PAGE_BYTES);
    put16(file, MZ_PAGE_COUNT, pages);
    // The viewer's code has its own copy of the page count, which must change together with the MZ
    // header's.
    put16(file, FILE_CODE_START + FILE_PAGES, pages);
    return file;
}

}  // namespace screenfile
