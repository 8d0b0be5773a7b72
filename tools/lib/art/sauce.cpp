/*
 * Finds a SAUCE record at the tail of an art file, decodes it, and turns its fields into settings
 * for text art. split_sauce returns the decoded record together with the length of the art before
 * it. apply_sauce and sauce_columns then work from the record alone and need no file bytes. A tail
 * without the identifier counts as art, so the only error raised here is for a width past
 * MAX_COLUMNS.
 */
#include "sauce.h"

#include "sauce_layout.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "lib/error.h"

namespace screenfile::art {

namespace {

using namespace sauce_layout;

constexpr size_t COMMENT_LINE_BYTES = 64;
constexpr char COMMENT_ID[] = "COMNT";

// The Character FileType that gives its width in pixels, not columns.
constexpr uint8_t RIP_SCRIPT = 3;

bool has_id(const uint8_t* at, const char* id) {
    return std::memcmp(at, id, std::strlen(id)) == 0;
}

// Low byte first: 50h 00h reads as 80.
uint16_t word(const uint8_t* record, size_t at) {
    return uint16_t(record[at] | record[at + 1] << 8);
}

// A fixed-width field: up to its first zero byte, less trailing blanks.
std::string field(const uint8_t* record, size_t at, size_t width) {
    const uint8_t* begin = record + at;
    // With no zero byte in the field, std::find returns begin + width, so a full field is taken
    // whole.
    const uint8_t* end = std::find(begin, begin + width, 0);
    while (end > begin && (end[-1] == ' ' || end[-1] == 0)) --end;
    return std::string(begin, end);
}

// The caller makes sure that RECORD_BYTES bytes can be read at r; nothing is range-checked here.
Sauce parse(const uint8_t* r) {
    Sauce s;
    s.title = field(r, TITLE, TITLE_BYTES);
    s.author = field(r, AUTHOR, AUTHOR_BYTES);
    s.group = field(r, GROUP, GROUP_BYTES);
    s.date = field(r, DATE, DATE_BYTES);
    s.data_type = r[DATA_TYPE];
    s.file_type = r[FILE_TYPE];
    s.tinfo1 = word(r, TINFO1);
    s.tinfo2 = word(r, TINFO2);
    s.tinfo3 = word(r, TINFO3);
    s.tinfo4 = word(r, TINFO4);
    s.flags = r[TFLAGS];
    s.font_name = field(r, TINFOS, TINFOS_BYTES);
    return s;
}

struct SauceFont {
    const char* name;
    unsigned height, rows;
};

constexpr SauceFont FONTS[] = {
    {"IBM VGA", 16, 25}, {"IBM VGA50", 8, 50}, {"IBM VGA25G", 16, 25},
    {"IBM EGA", 14, 25}, {"IBM EGA43", 8, 43},
};

bool same_letters(const std::string& a, const std::string& b) {
    // The casts matter because toupper is undefined for the negative values a signed char gives
    // above 7Fh.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) ==
                      std::toupper(static_cast<unsigned char>(y));
           });
}

// "IBM VGA" itself or with a code page after a blank: "IBM VGA 437", "IBM EGA43 850".
bool names_font(const std::string& name, const std::string& font) {
    if (same_letters(name, font)) return true;
    // The length test also keeps name[font.size()] in range. "IBM VGA50" passes it against "IBM
    // VGA" but has '5' where the blank must be.
    if (name.size() <= font.size() + 1 || name[font.size()] != ' ') return false;
    std::string code_page = name.substr(font.size() + 1);
    return same_letters(name.substr(0, font.size()), font) &&
           code_page.find(' ') == std::string::npos;
}

}  // namespace

SauceSplit split_sauce(const Bytes& file) {
    SauceSplit split{std::nullopt, file.size()};
    // Without this test the subtraction below would wrap for a short file.
    if (file.size() < RECORD_BYTES) return split;
    size_t record = file.size() - RECORD_BYTES;
    if (!has_id(file.data() + record, RECORD_ID)) return split;
    split.sauce = parse(file.data() + record);

    size_t end = record;
    // Two comment lines make 5 + 2 * 64 = 133 bytes. A block that does not fit before the record,
    // or lacks its identifier, stays part of the art.
    size_t comments = 5 + COMMENT_LINE_BYTES * file[record + COMMENT_LINES];
    if (file[record + COMMENT_LINES] != 0 && comments <= record &&
        has_id(file.data() + record - comments, COMMENT_ID))
        end = record - comments;
    if (end > 0 && file[end - 1] == END_OF_FILE) --end;
    split.content_length = end;
    return split;
}

void apply_sauce(const Sauce& sauce, TextArt& art) {
    // TFlags and TInfoS say this only of character and binary text.
    if (sauce.data_type != CHARACTER && sauce.data_type != BINARY_TEXT) return;
    art.ice = sauce.ice();
    unsigned spacing = sauce.letter_spacing();
    art.letter_spacing = spacing == 1 ? 8 : spacing == 2 ? 9 : 0;
    unsigned aspect = sauce.aspect();
    art.aspect = aspect == 3 ? 0 : aspect;  // 3 is undefined
    // When no name matches, the art keeps the font height and rows it came with.
    for (const SauceFont& f : FONTS)
        if (names_font(sauce.font_name, f.name)) {
            art.font_height = f.height;
            art.font_rows = f.rows;
            return;
        }
}

unsigned sauce_columns(const Sauce& sauce) {
    unsigned columns = 0;
    if (sauce.data_type == CHARACTER && sauce.file_type != RIP_SCRIPT) columns = sauce.tinfo1;
    // FileType counts pairs of columns: 80 means 160.
    if (sauce.data_type == BINARY_TEXT) columns = 2u * sauce.file_type;
    if (columns > MAX_COLUMNS)
        throw Error("SAUCE says " + std::to_string(columns) + " columns, more than any art " +
                    "this reads (at most " + std::to_string(MAX_COLUMNS) + ")");
    return columns;
}

}  // namespace screenfile::art
