/*
 * Turns a stored text screen back into art: text_art_of rejects what it can't convert, copies the
 * character and attribute pairs, then has palette_colours and character_height work out the
 * colours and glyph height.
 */
#include "extract.h"

#include "lib/error.h"
#include "palette.h"

namespace screenfile::art {

namespace {

constexpr size_t REGISTERS = 16;
constexpr size_t COLOUR_TABLE = 17;  // the 768 bytes after the registers and overscan
// 17 + 768 = 785 bytes; an image even one byte shorter has its table ignored whole, not read in
// part.
constexpr size_t WITH_COLOUR_TABLE = COLOUR_TABLE + 768;

}  // namespace

std::optional<std::array<Rgb6, 16>> palette_colours(const Bytes& image) {
    if (image.empty()) return std::nullopt;
    std::array<Rgb6, 16> colours;
    bool table = image.size() >= WITH_COLOUR_TABLE;
    for (size_t i = 0; i < REGISTERS; ++i) {
        uint8_t entry = (i < image.size() ? image[i] : TEXT_ATTRIBUTE_REGISTERS[i]) & 0x3F;
        // The mask keeps entry at 63 or less, so the last byte read is 17 + 189 + 2 = 208, inside
        // the table.
        size_t at = COLOUR_TABLE + 3u * entry;
        colours[i] = table ? Rgb6{uint8_t(image[at] & 63), uint8_t(image[at + 1] & 63),
                                  uint8_t(image[at + 2] & 63)}
                           : ega_colour(entry);
    }
    return colours;
}

unsigned character_height(const ScreenFileInfo& info) {
    // A block holds 256 glyphs, so 4096 bytes give 4096 >> 8 = 16 lines.
    if (info.font_blocks > 0) return info.font_length >> 8;
    if (info.line_count <= 25) return 16;
    if (info.line_count <= 28) return 14;
    return 8;
}

TextArt text_art_of(const ScreenFileInfo& info) {
    if (info.layout_type != layout::LAYOUT_TEXT) throw Error("not a text screen");
    if (std::string problem = broken_screen(info); !problem.empty()) throw Error(problem);
    TextArt art;
    art.columns = info.bytes_per_line;
    art.rows = art.total_rows = info.line_count;
    if (art.columns == 0 || art.rows == 0) throw Error("the screen holds no cells");
    art.cells.resize(size_t(art.columns) * art.rows);
    // Reads two picture bytes for each cell with no bounds check, so the checks above must come
    // first.
    for (size_t i = 0; i < art.cells.size(); ++i)
        art.cells[i] = {info.picture[2 * i], info.picture[2 * i + 1]};
    art.palette = palette_colours(info.palette);
    art.font = info.font;
    art.font.insert(art.font.end(), info.font2.begin(), info.font2.end());
    art.font_height = character_height(info);
    art.font_rows = info.line_count;
    art.letter_spacing = info.screen_columns > 80 ? 8 : 9;
    return art;
}

}  // namespace screenfile::art
