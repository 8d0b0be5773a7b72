// The readers of text art: SAUCE records, code page 437 and UTF-8, ANSI art
// played onto its cells (cursor, colours, hostile sequences), 256-colour and
// 24-bit colours reduced to the 16 of a screen, and plain text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <tuple>

#include "art_support.h"
#include "lib/art/ansi.h"
#include "lib/art/cp437.h"
#include "lib/art/maker.h"
#include "lib/art/palette.h"
#include "lib/art/sauce.h"
#include "lib/art/text.h"
#include "lib/error.h"

namespace screenfile::art {
namespace {

using test::has_warning;

// Copies by iterator, so a NUL byte held inside the string stays and no terminator is added. A
// plain literal passed in would already have been cut at its first NUL by std::string's
// constructor.
Bytes bytes(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// The caller gives parameters and final byte together: csi("5;10H") is ESC [ 5 ; 1 0 H.
std::string csi(const std::string& s) {
    return "\x1b[" + s;
}

// The characters of a row, trailing blanks left off.
std::string row_text(const TextArt& art, unsigned row) {
    // Goes by the art's own width, not a fixed 80, so it also serves the tests that read 10 or 132
    // columns.
    std::string s;
    for (unsigned c = 0; c < art.columns; ++c) s += char(art.at(row, c).character);
    // On a row of nothing but blanks find_last_not_of gives npos, and npos + 1 wraps to 0, so the
    // result is "". Spaces that were drawn and cells never touched look the same here; tests that
    // care compare attributes instead.
    return s.substr(0, s.find_last_not_of(' ') + 1);
}

// Failure text only: the brackets show where one warning ends and the next begins.
std::string all(const Warnings& w) {
    std::string s;
    for (const std::string& line : w) s += "[" + line + "] ";
    return s;
}

// For tests that look only at the cells: the warnings are dropped, while an Error from the reader
// still passes through to the caller.
TextArt ansi(const std::string& art, unsigned columns = 80) {
    Warnings w;
    return read_ansi(bytes(art), columns, w);
}

// ---- SAUCE ----------------------------------------------------------------------

struct Record {
    // The defaults make a record that gives a width of 80 through tinfo1, so a case need only set
    // the fields it is about.
    uint8_t data_type = 1, file_type = 1;
    uint16_t tinfo1 = 80, tinfo2 = 25;
    uint8_t comments = 0, flags = 0;
    std::string font;
};

// Builds the 128-byte record that split_sauce looks for at the end of a file. Fields not written
// stay zero, which is itself a case: the group name has to read back as "".
Bytes record_of(const Record& r) {
    Bytes b(128, 0);
    // The offsets come from the padding: 5 bytes of id, 2 of version, then a title field of 10 +
    // 25 = 35, so the author starts at byte 42. The title is thus padded with spaces and the
    // author with zeros, and the reader must trim both.
    std::string head = "SAUCE00Title here" + std::string(25, ' ') + "Author";
    std::copy(head.begin(), head.end(), b.begin());
    b[94] = r.data_type;
    // Low byte first: 0x0150 is stored as 50 01. The casts to uint8_t drop the high byte from the
    // first store of each pair.
    b[95] = r.file_type;
    b[96] = uint8_t(r.tinfo1), b[97] = uint8_t(r.tinfo1 >> 8);
    b[98] = uint8_t(r.tinfo2), b[99] = uint8_t(r.tinfo2 >> 8);
    b[104] = r.comments;
    b[105] = r.flags;
    // From byte 106 to the end of the record there is room for 22 characters, and the copy has no
    // check of its own, so a case must keep its font name within that.
    std::copy(r.font.begin(), r.font.end(), b.begin() + 106);
    return b;
}

// A list of Bytes lets a case write {0x1A} for a single end-of-file byte beside whole records; in
// braces the number is an element, not a length.
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// An id of 5 bytes, then 64 blanks a line, so two lines make 133 bytes. Passing another 5-letter
// id keeps the size and spoils only the mark the reader looks for.
Bytes comment_block(unsigned lines, const char* id = "COMNT") {
    Bytes b = bytes(id);
    b.resize(5 + 64 * lines, ' ');
    return b;
}

// Checks where the art stops, working back from the end of the file: the record, then its comment
// block if one is really there, then a single 1Ah.
TEST(SauceSplit, FindsTheRecordCommentsAndEndOfFileByte) {
    const Bytes art = bytes("ART!");
    Record two_comments;
    two_comments.comments = 2;
    // 200 comment lines would take 5 + 64 * 200 = 12805 bytes, far more than the 4 in front of the
    // record. The record must still count, with the comments taken as absent.
    Record too_many = two_comments;
    too_many.comments = 200;
    Bytes wrong_version = record_of({});
    // Byte 6 is the second digit of the version, so "00" becomes "01". All 4 + 128 = 132 bytes
    // then belong to the content.
    wrong_version[6] = '1';
    struct Case {
        const char* name;
        Bytes file;
        bool has_record;
        // The bytes left for the art. With the id spoilt to CXMNT the block is not skipped, so the
        // 1Ah in front of it is no longer next to the record and stays too: 4 + 1 + 133 = 138.
        size_t content_length;
    } cases[] = {
        {"no record", art, false, 4},
        {"shorter than a record", bytes("SAUCE00"), false, 7},
        {"version 01 is not a record", cat({art, wrong_version}), false, 132},
        {"record alone", record_of({}), true, 0},
        {"record after 1Ah", cat({art, {0x1A}, record_of({})}), true, 4},
        {"record without 1Ah", cat({art, record_of({})}), true, 4},
        {"only one 1Ah is the end", cat({art, {0x1A, 0x1A}, record_of({})}), true, 5},
        {"comments skipped", cat({art, {0x1A}, comment_block(2), record_of(two_comments)}), true,
         4},
        {"comment count without COMNT",
         cat({art, {0x1A}, comment_block(2, "CXMNT"), record_of(two_comments)}), true, 4 + 1 + 133},
        {"comment count past the file start", cat({art, record_of(too_many)}), true, 4},
    };
    for (const Case& c : cases) {
        SauceSplit s = split_sauce(c.file);
        EXPECT_EQ(s.sauce.has_value(), c.has_record) << c.name;
        EXPECT_EQ(s.content_length, c.content_length) << c.name;
    }
}

// The numbers have two different bytes each, so a reader that swapped them would be caught: 0x0150
// would come out as 0x5001.
TEST(SauceSplit, ReadsTheFieldsLittleEndianAndTrimmed) {
    Record r{5, 80, 0x0150, 0x0203, 0, 0x13, "IBM VGA 437"};
    Bytes rec = record_of(r);
    // record_of leaves these two bytes zero, so they are set by hand, low byte first, to read as
    // 0x1234.
    rec[100] = 0x34, rec[101] = 0x12;  // TInfo3
    auto s = split_sauce(rec).sauce;
    ASSERT_TRUE(s);
    EXPECT_EQ(s->data_type, 5);
    EXPECT_EQ(s->file_type, 80);
    EXPECT_EQ(s->tinfo1, 0x0150);
    EXPECT_EQ(s->tinfo2, 0x0203);
    EXPECT_EQ(s->tinfo3, 0x1234);
    EXPECT_EQ(s->flags, 0x13);
    // Space padding is trimmed here and zero padding on the next line; inner spaces, as in the
    // font name, have to stay.
    EXPECT_EQ(s->title, "Title here");
    EXPECT_EQ(s->author, "Author");
    EXPECT_EQ(s->group, "");
    EXPECT_EQ(s->font_name, "IBM VGA 437");
}

TEST(SauceColumns, ComeFromCharacterOrBinaryTextRecords) {
    struct Case {
        uint8_t data_type, file_type;
        uint16_t tinfo1;
        // 0 means the record gives no width. For data type 5 the width is twice the file type, 80
        // giving 160, and tinfo1 is not consulted: {5, 0, 80} gives 0.
        unsigned columns;
    } cases[] = {
        {1, 1, 80, 80},  {1, 0, 132, 132}, {1, 1, 0, 0},  // 0: not given
        {1, 3, 640, 0},                                   // RIPscript gives pixels
        {5, 80, 0, 160}, {5, 0, 80, 0},    {6, 0, 80, 0}, {0, 0, 80, 0},
    };
    for (const Case& c : cases) {
        Sauce s;
        s.data_type = c.data_type, s.file_type = c.file_type, s.tinfo1 = c.tinfo1;
        EXPECT_EQ(sauce_columns(s), c.columns)
            << "DataType " << int(c.data_type) << " FileType " << int(c.file_type);
    }
    Sauce wide;
    wide.data_type = 1, wide.tinfo1 = 65535;
    // Caught by hand, not with EXPECT_THROW, because the wording is tested as well. ADD_FAILURE
    // records a failure without throwing, so the handler below does not swallow it.
    try {
        sauce_columns(wide);
        ADD_FAILURE() << "65535 columns taken";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(),
                     "SAUCE says 65535 columns, more than any art this reads (at most 1024)");
    }
    // The limit itself is still accepted; only a width above it is an error.
    wide.tinfo1 = MAX_COLUMNS;
    EXPECT_EQ(sauce_columns(wide), MAX_COLUMNS);
}

// Each case changes one thing in a fresh Sauce and expects the other settings at zero. Bit 0 is
// iCE, bits 1 and 2 the letter spacing and bits 3 and 4 the aspect, so 0x11 is iCE with aspect 2.
TEST(SauceApply, FlagsAndFontNames) {
    struct Case {
        uint8_t data_type, flags;
        const char* font;
        bool ice;
        // Height and rows come from the font name, and 0 means it said nothing. A name may be
        // followed by a space and a code page ("IBM VGA50 850"), but other trailing letters make
        // it unknown, as "IBM VGA50X" does.
        unsigned spacing, aspect, height, rows;
    } cases[] = {
        {1, 0x01, "", true, 0, 0, 0, 0},
        {1, 0x02, "", false, 8, 0, 0, 0},
        {1, 0x04, "", false, 9, 0, 0, 0},
        {1, 0x06, "", false, 0, 0, 0, 0},  // 11: not defined
        {1, 0x08, "", false, 0, 1, 0, 0},
        {5, 0x11, "", true, 0, 2, 0, 0},
        {1, 0, "IBM VGA", false, 0, 0, 16, 25},
        {1, 0, "IBM VGA 437", false, 0, 0, 16, 25},
        {1, 0, "IBM VGA50", false, 0, 0, 8, 50},
        {1, 0, "IBM VGA50 850", false, 0, 0, 8, 50},
        {1, 0, "IBM VGA25G", false, 0, 0, 16, 25},
        {1, 0, "IBM EGA", false, 0, 0, 14, 25},
        {1, 0, "IBM EGA43 865", false, 0, 0, 8, 43},
        {1, 0, "IBM VGA50X", false, 0, 0, 0, 0},
        {1, 0, "Amiga Topaz 2+", false, 0, 0, 0, 0},
        {6, 0x01, "IBM VGA", false, 0, 0, 0, 0},  // XBin: its header says
    };
    for (const Case& c : cases) {
        Sauce s;
        s.data_type = c.data_type, s.flags = c.flags, s.font_name = c.font;
        // New for each case, so that a setting from one record cannot carry over into the next.
        TextArt art;
        apply_sauce(s, art);
        std::string name = "flags " + std::to_string(c.flags) + " font '" + c.font + "'";
        EXPECT_EQ(art.ice, c.ice) << name;
        EXPECT_EQ(art.letter_spacing, c.spacing) << name;
        EXPECT_EQ(art.aspect, c.aspect) << name;
        EXPECT_EQ(art.font_height, c.height) << name;
        EXPECT_EQ(art.font_rows, c.rows) << name;
    }
}

// ---- Code page 437 ----------------------------------------------------------------

TEST(Cp437Table, EveryByteRoundTripsThroughItsOwnCharacter) {
    // Characters met so far. The search through it is linear, which is cheap enough for 256
    // entries, and it names the byte that repeats an earlier character.
    std::vector<char32_t> seen;
    for (unsigned b = 0; b < 256; ++b) {
        char32_t u = unicode_from_cp437(uint8_t(b));
        EXPECT_EQ(cp437_from_unicode(u), std::optional<uint8_t>(uint8_t(b))) << "byte " << b;
        EXPECT_EQ(std::count(seen.begin(), seen.end(), u), 0) << "byte " << b << " repeats";
        seen.push_back(u);
    }
    // The loop above only proves that the two directions agree; a table with two entries swapped
    // in both would pass it. These fixed pairs pin the real positions. 0xFF is written as a number
    // because a no-break space can't be seen in the source.
    const std::pair<uint8_t, char32_t> known[] = {
        {0x01, U'☺'}, {0x03, U'♥'}, {0x0D, U'♪'}, {0x1A, U'→'}, {0x1B, U'←'}, {0x1F, U'▼'},
        {0x41, U'A'}, {0x7F, U'⌂'}, {0x80, U'Ç'}, {0x9E, U'₧'}, {0xA9, U'⌐'}, {0xB0, U'░'},
        {0xBA, U'║'}, {0xC4, U'─'}, {0xCE, U'╬'}, {0xDB, U'█'}, {0xDF, U'▀'}, {0xE1, U'ß'},
        {0xE6, U'µ'}, {0xEE, U'ε'}, {0xF9, U'∙'}, {0xFA, U'·'}, {0xFE, U'■'}, {0xFF, 0xA0},
    };
    for (auto [b, u] : known) EXPECT_EQ(unicode_from_cp437(b), u) << "byte " << int(b);
}

// Several characters may lead to one byte although the byte leads back to only one: β gives 0xE1,
// yet 0xE1 reads as ß. Likewise U+000D and ♪ both give 0x0D.
TEST(Cp437Table, ControlCodesLookAlikesAndCharactersItLacks) {
    const std::pair<char32_t, std::optional<uint8_t>> cases[] = {
        {0x0D, 0x0D},
        {0x1B, 0x1B},
        {0x7F, 0x7F},  // ASCII controls are themselves
        {U'β', 0xE1},
        {U'Ω', 0xEA},
        {0x2126, 0xEA},
        {U'∑', 0xE4},
        {U'☃', std::nullopt},
        {U'€', std::nullopt},
        {0x1F600, std::nullopt},
        {0x10263A, std::nullopt},  // a plane-16 character whose low bits match ☺
    };
    // std::hex affects only the message of this one assertion, since each assertion streams into a
    // message of its own.
    for (auto [u, b] : cases)
        EXPECT_EQ(cp437_from_unicode(u), b) << "U+" << std::hex << unsigned(u);
}

// On bad input next_utf8 gives nothing and moves on by a single byte, however long the sequence
// claimed to be. After E2 41 41 the next call therefore starts at the first 41, and the two
// letters are not lost.
TEST(Cp437Utf8, DecodesValidCharactersAndRejectsTheRest) {
    struct Case {
        // Turned into a std::string below, which stops at the first NUL, so U+0000 can't be tried
        // through this table.
        const char* bytes;
        std::optional<char32_t> c;
        size_t advance;
    } cases[] = {
        {"A", U'A', 1},
        {"\xC3\xA9", U'é', 2},
        {"\xE2\x82\xAC", U'€', 3},
        {"\xF0\x9F\x98\x80", 0x1F600, 4},
        {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
        {"\xC0\xAF", std::nullopt, 1},          // overlong '/'
        {"\xE0\x80\xAF", std::nullopt, 1},      // overlong
        {"\xED\xA0\x80", std::nullopt, 1},      // a surrogate
        {"\xF4\x90\x80\x80", std::nullopt, 1},  // past U+10FFFF
        {"\x80", std::nullopt, 1},              // a stray continuation
        {"\xE2\x82", std::nullopt, 1},          // cut short by the end
        {"\xE2\x41\x41", std::nullopt, 1},      // not a continuation
        {"\xFF", std::nullopt, 1},
    };
    for (const Case& c : cases) {
        std::string text = c.bytes;
        size_t at = 0;
        EXPECT_EQ(next_utf8(text, at), c.c) << "bytes of " << text.size();
        EXPECT_EQ(at, c.advance) << "bytes of " << text.size();
    }
}

// Keeps the bytes and drops the literal flag, so glyph → and a raw 1Ah would look alike here; the
// test of literals checks the flag itself.
std::string bytes_of(const std::vector<Cp437Char>& chars) {
    std::string s;
    for (Cp437Char c : chars) s += char(c.byte);
    return s;
}

// The whole text is judged at once: one bad sequence makes all of it code page 437 bytes. A byte
// order mark settles the matter for UTF-8 beforehand, so after it a stray DB becomes '?' instead
// of █.
TEST(Cp437Characters, Utf8OnlyWhenValidAndPastAscii) {
    struct Case {
        const char* name;
        // Literals are split after \x1A and \xBF because a hex escape runs on through following
        // hex digits: "\x1Acd" would be one escape, not three characters.
        std::string text;
        // Whether UTF-8 may be recognised at all. With false, é stays the two bytes C3 A9 that
        // encode it.
        bool utf8;
        std::string out;
    } cases[] = {
        {"ASCII", "ab\r\n", true, "ab\r\n"},
        {"UTF-8", "█▓ é", true, "\xDB\xB2 \x82"},
        {"UTF-8 not allowed", "é", false, "\xC3\xA9"},
        {"not UTF-8: 437 bytes", "\xDB\xB0\xC9", true, "\xDB\xB0\xC9"},
        {"1Ah ends it",
         "ab\x1A"
         "cd",
         true, "ab"},
        {"1Ah ends 437 bytes", "\xDB\x1A\xC3\xA9", true, "\xDB"},
        {"BOM dropped",
         "\xEF\xBB\xBF"
         "a",
         true, "a"},
        {"BOM: bytes that are not UTF-8 are '?'",
         "\xEF\xBB\xBF\xDB"
         "a",
         true, "?a"},
    };
    for (const Case& c : cases) {
        Warnings w;
        EXPECT_EQ(bytes_of(cp437_characters(bytes(c.text), c.utf8, w)), c.out) << c.name;
    }
}

// → and ♪ have the bytes 1Ah and 0Dh, which as raw bytes would end the art or return the cursor.
// The literal flag is what tells a reader to draw them.
TEST(Cp437Characters, GlyphsOfControlCodesAreLiteral) {
    Warnings w;
    // The middle character is a raw carriage return and the last a note glyph: one byte value,
    // 0Dh, with opposite flags.
    auto chars = cp437_characters(bytes("→\r♪"), true, w);
    ASSERT_EQ(chars.size(), 3u);
    EXPECT_TRUE(chars[0].literal && chars[0].byte == 0x1A);
    EXPECT_FALSE(chars[1].literal);
    EXPECT_TRUE(chars[2].literal && chars[2].byte == 0x0D);
}

TEST(Cp437Characters, OneWarningNamesTheFirstFewLacking) {
    Warnings w;
    // Every occurrence counts but each character is named once: two ☃, one € and one zero-width
    // space make 4 characters and three names. The last is named by number alone.
    auto chars = cp437_characters(bytes("☃a☃€\xE2\x80\x8B"), true, w);
    EXPECT_EQ(bytes_of(chars), "?a???");
    ASSERT_EQ(w.size(), 1u) << all(w);
    EXPECT_EQ(w[0],
              "4 characters have no code page 437 form, shown as '?': U+2603 ☃, U+20AC €, "
              "U+200B");

    // The reader adds to the list it is given, so without clearing it at(0) would still be the
    // previous warning.
    w.clear();
    cp437_characters(bytes("é☃"), true, w);
    EXPECT_EQ(w.at(0), "1 character has no code page 437 form, shown as '?': U+2603 ☃");

    w.clear();
    // Seven different characters without a form are more than the warning names, so the list has
    // to be cut off with dots.
    cp437_characters(bytes("€¤¦¨©®¯"), true, w);
    EXPECT_TRUE(w.at(0).ends_with(", ...")) << w[0];
}

// ---- ANSI: the cursor --------------------------------------------------------------

TEST(AnsiCursor, MovesClampAndPositions) {
    struct Case {
        const char* name;
        std::string art;
        // Where the X must land, counted from 0, while the sequences count from 1: CSI 5;10H is
        // row 4, column 9. The column limit is likewise 79 for a width of 80, and a tab from
        // column 77, whose next stop would be 80, halts there.
        unsigned row, column;
        // Left out by most cases, which then get 80. The wrap happens at the art's own width, as
        // the 40 and 132 column cases show.
        unsigned columns = 80;
    } cases[] = {
        {"forward", "ab" + csi("3C") + "X", 0, 5},
        {"forward default 1", "ab" + csi("C") + "X", 0, 3},
        {"forward 0 is 1", "ab" + csi("0C") + "X", 0, 3},
        {"forward clamps", csi("99999999C") + "X", 0, 79},
        {"back clamps", "ab" + csi("9D") + "X", 0, 0},
        {"up clamps", "\n\n" + csi("9A") + "X", 0, 0},
        {"up keeps the column", "\n\nabc" + csi("A") + "X", 1, 3},
        {"down", csi("3B") + "X", 3, 0},
        {"position", csi("5;10H") + "X", 4, 9},
        {"position f", csi("5;10f") + "X", 4, 9},
        {"position defaults", "abc\n" + csi("H") + "X", 0, 0},
        {"position row only", csi("3H") + "X", 2, 0},
        {"position column only", csi(";7H") + "X", 0, 6},
        {"position clamps the column", csi("2;9999H") + "X", 1, 79},
        {"save and restore", csi("3;4H") + csi("s") + csi("H") + "ab" + csi("u") + "X", 2, 3},
        {"tab", "ab\tX", 0, 8},
        {"tab at a stop", "abcdefgh\tX", 0, 16},
        {"tab near the end", csi("1;78H") + "\tX", 0, 79},
        {"CR", "abc\rX", 0, 0},
        {"LF is CR LF", "abc\nX", 1, 0},
        // Writing the last column takes the cursor to the next row at once.
        {"full row wraps", std::string(80, '.') + "X", 1, 0},
        {"full row then CR LF leaves an empty row", std::string(80, '.') + "\r\nX", 2, 0},
        {"full row then CR", std::string(80, '.') + "\rX", 1, 0},
        {"a move after a full row starts from the next", std::string(80, '.') + csi("A") + "X", 0,
         0},
        {"a character put in the last column wraps", csi("3;80H") + "aX", 3, 0},
        {"40 columns", std::string(40, '.') + "\r\nX", 2, 0, 40},
        {"132 columns", std::string(132, '.') + "\r\nX", 2, 0, 132},
        {"a tab after a full row", std::string(80, '.') + "\tX", 1, 8},
    };
    for (const Case& c : cases) {
        TextArt art = ansi(c.art, c.columns);
        // An ASSERT, since the next line would otherwise index a row the art does not have.
        ASSERT_GT(art.rows, c.row) << c.name;
        EXPECT_EQ(art.at(c.row, c.column).character, 'X')
            << c.name << ": row " << c.row << " is '" << row_text(art, c.row) << "'";
    }
}

// A row counts once something is drawn on it or below it, or a line feed leaves it; merely moving
// onto it is not enough. "abc" with three line ends therefore has 3 rows, not 4.
TEST(AnsiCursor, RowsCountedAsTheArtReachesThem) {
    struct Case {
        const char* name;
        std::string art;
        // With 80 dots and CR LF the wrap already put the cursor on the second row and the line
        // feed leaves that one, so the total is 2 although the second row is empty.
        unsigned total_rows;
    } cases[] = {
        {"one line", "abc", 1},
        {"a final line feed adds no row", "abc\r\n", 1},
        {"blank lines count", "abc\r\n\r\n\r\n", 3},
        {"a full last row", std::string(80, '.'), 1},
        {"a full last row then CR LF: the empty row counts", std::string(80, '.') + "\r\n", 2},
        {"position below", "a" + csi("10;1H") + "b", 10},
        {"a move alone draws nothing", "a" + csi("10;1H"), 1},
        {"erasing in default colours draws nothing", "a\r\n" + csi("K"), 1},
        {"erasing in colour draws", "a\r\n" + csi("44m") + csi("K"), 2},
        {"2J clears what came before", "a\r\nb\r\nc" + csi("2J") + "d", 1},
    };
    for (const Case& c : cases) EXPECT_EQ(ansi(c.art).total_rows, c.total_rows) << c.name;
}

// total_rows tells how tall the art is, rows how much of it is stored. The two part at MAX_ROWS,
// and the cell array grows only with the stored rows.
TEST(AnsiCursor, RowsPastTheLimitAreCountedNotKept) {
    std::string tall;
    for (unsigned i = 0; i < 300; ++i) tall += "line " + std::to_string(i) + "\r\n";
    TextArt art = ansi(tall);
    EXPECT_EQ(art.total_rows, 300u);
    EXPECT_EQ(art.rows, MAX_ROWS);
    EXPECT_EQ(art.cells.size(), size_t(MAX_ROWS) * 80);
    // Lines are numbered from 0, so the last one kept is 255: the rows kept are the first ones,
    // not the last.
    EXPECT_EQ(row_text(art, MAX_ROWS - 1), "line 255");

    // The row is far past what is stored, yet it counts as drawn. The column of 9999 is clamped to
    // the width first.
    EXPECT_EQ(ansi(csi("9999;9999H") + "X").total_rows, 9999u);
    TextArt far = ansi(csi("99999999B") + "X");
    // The count has a ceiling of its own: a move down by 99999999 rows stops where the total is
    // 65535.
    EXPECT_EQ(far.total_rows, 65535u);
    EXPECT_EQ(far.rows, MAX_ROWS);
}

TEST(AnsiCursor, EraseAndClear) {
    // Row 0: the cursor goes back to column 0, two steps forward, x replaces C, and CSI K wipes
    // from column 3 on. Row 1: three back from column 6 is column 3, and CSI 1K wipes columns 0 to
    // 3 with the cursor's own cell, leaving EF.
    TextArt art = ansi("ABCDEF\r" + csi("2C") + "x" + csi("K") + "\r\n" +  // forward keeps AB
                       "ABCDEF" + csi("3D") + csi("1K") + "\r\n" +         // erase to the cursor
                       "ABCDEF" + csi("44m") + csi("2K") + csi("0m") + "\r\nZ");
    EXPECT_EQ(row_text(art, 0), "ABx");
    EXPECT_EQ(row_text(art, 1), "    EF");
    EXPECT_EQ(row_text(art, 2), "");
    // Erased cells take the current colours, here grey on blue (0x17), and the erasure reaches the
    // last column. Cells nobody wrote to keep 0x07, as column 79 of row 1 does.
    EXPECT_EQ(art.at(2, 0).attribute, 0x17);
    EXPECT_EQ(art.at(2, 79).attribute, 0x17);
    EXPECT_EQ(art.at(1, 79).attribute, 0x07);

    // CSI 2J also takes the cursor home: "new" lands at row 0, column 0, not behind the second
    // "old", and the earlier rows no longer count.
    TextArt cleared = ansi("old\r\nold" + csi("2J") + "new");
    EXPECT_EQ(cleared.rows, 1u);
    EXPECT_EQ(row_text(cleared, 0), "new");
}

// ---- ANSI: colours -----------------------------------------------------------------

TEST(AnsiColours, SgrGivesPcAttributes) {
    struct Case {
        // SGR and the PC number colours differently, red being 1 in one and 4 in the other, so 31
        // gives 0x04 and 33;44 gives 0x16. Indexed colours below 16 are translated in the same
        // way: 38;5;12 gives 0x09.
        std::string sgr;
        // Background in the high four bits, foreground in the low. Reverse swaps the colours, then
        // bold and blink apply: 1;7;31;44 is red on blue, swapped to blue on red (0x41), then
        // brightened to 0x49. An unknown 38 form drops the rest of the sequence, so in 31;38;9;32
        // the 32 has no effect.
        uint8_t attribute;
    } cases[] = {
        {"", 0x07},          {"0", 0x07},           {"31", 0x04},        {"34", 0x01},
        {"33;44", 0x16},     {"1;31", 0x0C},        {"31;1", 0x0C},      {"5", 0x87},
        {"1;5;37;40", 0x8F}, {"31;44;7", 0x41},     {"1;7;31;44", 0x49}, {"5;7;31;44", 0xC1},
        {"31;22", 0x04},     {"1;22;31", 0x04},     {"5;25", 0x07},      {"7;27", 0x07},
        {"1;31;0", 0x07},    {"32;42;39;49", 0x07}, {"91", 0x0C},        {"94;104", 0x99},
        {"1;97", 0x0F},      {"38;5;1", 0x04},      {"38;5;12", 0x09},   {"48;5;6", 0x37},
        {"1;38;5;1", 0x0C},  {"53;31", 0x04},       {"38;5", 0x07},      {"31;38;9;32", 0x04},
        // Sub-parameters: 256 colours in the colon form; others taken by
        // their first number, a colour too short for its form set none.
        {"38:5:1", 0x04},    {"48:5:6", 0x37},      {"38:5:9;44", 0x1C}, {"4:3;31", 0x04},
        {"38:2:1:2;31", 0x04}, {"31;48:5", 0x04},
    };
    for (const Case& c : cases) {
        TextArt art = ansi(csi(c.sgr + "m") + "X");
        EXPECT_EQ(art.at(0, 0).attribute, c.attribute) << "SGR " << c.sgr;
        // These colours exist among the standard 16, so the art must not ask for a palette of its
        // own.
        EXPECT_FALSE(art.palette) << "SGR " << c.sgr;
    }
}

// The line end does not reset colours, and 32 replaces only the foreground: bold and the blue
// background stay, so 0x1E becomes 0x1A. On row 1, C and D fill columns 0 and 1, and three steps
// forward from column 2 put E in column 5.
TEST(AnsiColours, ColourStaysUntilChanged) {
    TextArt art = ansi(csi("1;33;44m") + "AB\r\nC" + csi("32m") + "D" + csi("3C") + "E");
    EXPECT_EQ(art.at(0, 1).attribute, 0x1E);
    EXPECT_EQ(art.at(1, 0).attribute, 0x1E);
    EXPECT_EQ(art.at(1, 1).attribute, 0x1A);
    EXPECT_EQ(art.at(1, 2).attribute, 0x07);  // skipped by the move: a fresh cell
    EXPECT_EQ(art.at(1, 5).attribute, 0x1A);
}

// ---- ANSI: what is not drawn, and hostile input ----------------------------------

TEST(AnsiSequences, SkippedOrEndingTheArt) {
    struct Case {
        const char* name;
        std::string art;
        // What row 0 must read. A CR inside an unfinished CSI still acts, so B overwrites A. The
        // floods of parameters and digits must neither overflow a number nor be refused: 100000
        // nines just clamp the cursor to column 79.
        std::string row0;
    } cases[] = {
        {"1Ah ends the art",
         "AB\x1A"
         "CD",
         "AB"},
        {"ESC ( B", "\x1b(BA", "A"},
        {"ESC 7",
         "\x1b"
         "7A",
         "A"},
        {"private mode", csi("?7h") + "A" + csi("?33l"), "A"},
        {"window report", csi("1;25;80t") + "A", "A"},
        {"unknown final", csi("5X") + "A", "A"},
        {"unended CSI ends the art", "A" + csi("1;2;3"), "A"},
        {"a control ends a CSI", "A\x1b[3\rB", "B"},
        {"ESC at the end", "A\x1b", "A"},
        {"glyphs of control codes", "\x01\x02\x07\x08\x7F", "\x01\x02\x07\x08\x7F"},
        {"a parameter flood", csi(std::string(100000, ';') + "31m") + "A", "A"},
        {"huge digits", csi(std::string(100000, '9') + "C") + "A", std::string(79, ' ') + "A"},
    };
    for (const Case& c : cases) {
        Warnings w;
        try {
            TextArt art = read_ansi(bytes(c.art), 80, w);
            EXPECT_EQ(row_text(art, 0), c.row0) << c.name;
        } catch (const Error& e) {
            // Art that can't be read is acceptable only where the expected row is empty. No case
            // here has that, so an Error fails the test.
            EXPECT_EQ(c.row0, "") << c.name << ": " << e.what();
        }
    }
}

TEST(AnsiSequences, NothingDrawnIsAnError) {
    // Four ways to draw nothing: no bytes at all, only colour and clear sequences, an end mark in
    // front of the letters, and a cursor move alone.
    for (std::string art : {std::string(), csi("0m") + csi("2J"),
                            std::string("\x1A"
                                        "AB"),
                            csi("10;10H")}) {
        Warnings w;
        try {
            read_ansi(bytes(art), 80, w);
            ADD_FAILURE() << "art of " << art.size() << " bytes read";
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(), "no art in the file");
        }
    }
    Warnings w;
    // Widths from 1 to MAX_COLUMNS are accepted. The value just above and 0 must be refused even
    // though the art itself is fine.
    EXPECT_THROW(read_ansi(bytes("A"), MAX_COLUMNS + 1, w), Error);
    EXPECT_THROW(read_ansi(bytes("A"), 0, w), Error);
}

// Random bytes rich in escape sequences: every one reads or fails cleanly,
// and a long run of clears and far moves costs no more than its length.
TEST(AnsiSequences, HostileBytesNeverCrash) {
    // Half-finished sequences, so that random joins often make something nearly valid. The arrays
    // hold 8 chars with the terminator, so a new piece can have at most 7.
    const char pieces[][8] = {"\x1b[", "\x1b",  ";",  "9999", "H",        "m",
                              "38;2;", "48;5;", "J",  "2J",   "K",        "s",
                              "u",     "\r\n",  "\t", "A",    "\xE2\x96", "\x1A",
                              ":",     "38:2::", "48:5:", "5;"};
    // A fixed seed, so that a failing round fails again on the next run.
    uint32_t seed = 12345;
    // Unsigned arithmetic wraps by definition. The upper 16 bits are handed out because the low
    // bits of such a generator repeat after few steps.
    auto next = [&seed] { return seed = seed * 1103515245 + 12345, seed >> 16; };
    for (unsigned round = 0; round < 300; ++round) {
        std::string art;
        for (unsigned i = 0; i < 200; ++i)
            art += next() % 3 ? std::string(pieces[next() % std::size(pieces)])
                              : std::string(1, char(next()));
        Warnings w;
        try {
            // The width runs from 1 to 200 and is never 0. Besides malformed bytes this covers art
            // both narrower and wider than the 132 columns it is reduced for below.
            TextArt a = read_ansi(bytes(art), 1 + next() % 200, w);
            // The invariant that at() rests on: exactly one cell for each stored row and column.
            ASSERT_EQ(a.cells.size(), size_t(a.rows) * a.columns);
            reduce_colours(a, 50, 132, w);
            ASSERT_TRUE(a.colours.empty());
        } catch (const Error&) {
        }
    }
    std::string clears;
    // Each turn draws at the bottom of a full grid and clears it. Touching all 256 * 1024 cells
    // every time would come to over 5 billion steps for 20000 turns, so a costly clear shows up as
    // a test that hardly ends.
    for (unsigned i = 0; i < 20000; ++i) clears += csi("2J") + csi("256;1H") + "X";
    TextArt a = ansi(clears, MAX_COLUMNS);
    // Only the last X survives the clears, and it sits in row 256 counted from 1.
    EXPECT_EQ(a.total_rows, 256u);
}

// The text is recognised as UTF-8 before the sequences are played. Each character fills one cell
// however many bytes it took, and the line end between the two rows still works.
TEST(AnsiUtf8, MapsToCodePage437) {
    Warnings w;
    TextArt art = read_ansi(bytes(csi("31m") + "█→▓\r\n☃é"), 80, w);
    EXPECT_EQ(row_text(art, 0), "\xDB\x1A\xB2");  // → draws; it does not end the art
    EXPECT_EQ(art.at(0, 1).attribute, 0x04);
    EXPECT_EQ(row_text(art, 1), "?\x82");
    EXPECT_TRUE(has_warning(w, "1 character has no code page 437 form")) << all(w);

    TextArt cp437 = ansi("\xDB\xB2\xC9\xCD");  // not UTF-8: the bytes stand
    EXPECT_EQ(row_text(cp437, 0), "\xDB\xB2\xC9\xCD");
}

// ---- ANSI: 256-colour and 24-bit colours into 16 -----------------------------------

Rgb6 shown(const TextArt& art, uint8_t slot) {
    // Without a palette of its own the art uses the standard colours. The mask lets callers pass a
    // whole attribute, or one shifted right by 4.
    return art.palette ? (*art.palette)[slot & 15] : STANDARD_COLOURS[slot & 15];
}

Rgb6 six(unsigned r, unsigned g, unsigned b) {
    // Scales 0..255 to 0..63, rounding to the nearest: 128 gives (8064 + 127) / 255 = 32, and 255
    // gives 63.
    auto s = [](unsigned v) { return uint8_t((v * 63 + 127) / 255); };
    return {s(r), s(g), s(b)};
}

std::string rgb_of(uint8_t r, uint8_t g, uint8_t b) {
    // to_string promotes the uint8_t values to int, so they come out as decimal digits, not as
    // characters.
    return std::to_string(r) + ";" + std::to_string(g) + ";" + std::to_string(b);
}

// Slots are in PC order with components from 0 to 63. Slot 6 is the odd one: brown has its green
// halved to 21, where a regular dark yellow would have 42.
TEST(AnsiPalette, StandardColoursAreThePcsSixteen) {
    EXPECT_EQ(STANDARD_COLOURS[0], (Rgb6{0, 0, 0}));
    EXPECT_EQ(STANDARD_COLOURS[1], (Rgb6{0, 0, 42}));
    EXPECT_EQ(STANDARD_COLOURS[6], (Rgb6{42, 21, 0}));
    EXPECT_EQ(STANDARD_COLOURS[7], (Rgb6{42, 42, 42}));
    EXPECT_EQ(STANDARD_COLOURS[8], (Rgb6{21, 21, 21}));
    EXPECT_EQ(STANDARD_COLOURS[14], (Rgb6{63, 63, 21}));
    EXPECT_EQ(STANDARD_COLOURS[15], (Rgb6{63, 63, 63}));
}

// ANSI art as a screen of rows x columns shows it: read, then its colours
// reduced to those that show there.
TextArt on_screen(const std::string& a, Warnings& w, bool ice = false, unsigned rows = 25,
                  unsigned columns = 80) {
    TextArt art = read_ansi(bytes(a), columns, w);
    // Must be set before the reduction, which goes by it to decide whether 8 or 16 slots can stand
    // behind a character.
    art.ice = ice;
    reduce_colours(art, rows, columns, w);
    // The full colours are gone after the reduction; from here on only attributes and the palette
    // describe the cells.
    EXPECT_TRUE(art.colours.empty());
    return art;
}

// The colour behind a cell: without iCE, bit 7 blinks and is no part of it.
Rgb6 behind(const TextArt& art, const Cell& cell) {
    // Attribute 0x97 has slot 1 behind it when bit 7 blinks, and slot 9 with iCE.
    return shown(art, uint8_t(cell.attribute >> 4 & (art.ice ? 15 : 7)));
}

// Sum of the differences in the three components, from 0 for equal colours to 189 for black
// against white. The bytes are promoted to int, so a negative difference does not wrap.
unsigned error(Rgb6 a, Rgb6 b) {
    return unsigned(std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b));
}

TEST(AnsiPalette, FewTrueColoursShowExactlyWithoutBlinking) {
    Warnings w;
    // Orange is in front of A and behind C, so it needs a slot below 8 to stand behind without
    // setting the blink bit. B changes only the foreground and keeps A's background.
    TextArt art = on_screen(csi("38;2;255;128;0;48;2;0;0;96m") + "A" + csi("38;2;10;200;30m") +
                                "B" + csi("0;48;2;255;128;0m") + "C" + csi("0m") + "\r\n" +
                                csi("31m") + "D" + csi("38;5;196m") + "E",
                            w);
    ASSERT_TRUE(art.palette);
    EXPECT_FALSE(art.colours_reduced);
    EXPECT_TRUE(w.empty()) << all(w);
    struct Want {
        unsigned row, column;
        Rgb6 fore, back;
    } cells[] = {
        {0, 0, six(255, 128, 0), six(0, 0, 96)},       {0, 1, six(10, 200, 30), six(0, 0, 96)},
        {0, 2, STANDARD_COLOURS[7], six(255, 128, 0)}, {0, 3, STANDARD_COLOURS[7], {0, 0, 0}},
        {1, 0, STANDARD_COLOURS[4], {0, 0, 0}},        {1, 1, {63, 0, 0}, {0, 0, 0}},
    };
    for (const Want& c : cells) {
        uint8_t attr = art.at(c.row, c.column).attribute;
        EXPECT_EQ(attr & 0x80, 0) << "cell " << c.column << " blinks";
        EXPECT_EQ(shown(art, attr & 15), c.fore) << "cell " << c.row << "," << c.column;
        // The plain shift suffices because bit 7 was just found clear, which keeps the result
        // below 8.
        EXPECT_EQ(shown(art, attr >> 4), c.back) << "cell " << c.row << "," << c.column;
    }
    // 16-colour SGRs and fresh cells keep their slots and standard colours.
    EXPECT_EQ(art.at(1, 0).attribute, 0x04);
    EXPECT_EQ(art.at(0, 10).attribute, 0x07);
    // Cells coloured by plain SGR keep their slot numbers, so slots in use by them must keep their
    // standard colours; only unused ones may be redefined.
    EXPECT_EQ((*art.palette)[0], STANDARD_COLOURS[0]);
    EXPECT_EQ((*art.palette)[4], STANDARD_COLOURS[4]);
    EXPECT_EQ((*art.palette)[7], STANDARD_COLOURS[7]);
}

TEST(AnsiPalette, ColonFormsSetTheColour) {
    const Rgb6 orange = six(255, 128, 0), grey = STANDARD_COLOURS[7], black = STANDARD_COLOURS[0];
    struct Case {
        // With colons a colour space may stand between the 2 and the components. 38:2:1:255:128:0
        // has four numbers after the 2, so the 1 is skipped; with just three, as in
        // 38:2:255:128:0, they are the components themselves.
        std::string sgr;
        Rgb6 fore, back;
    } cases[] = {
        {"38;2;255;128;0", orange, black},
        {"38:2::255:128:0", orange, black},  // the colour space left empty
        {"38:2:255:128:0", orange, black},
        {"38:2:1:255:128:0", orange, black},
        {"38:2::255:128:0:9:9", orange, black},  // more than the components: taken by position
        {"48:2::0:0:96", grey, six(0, 0, 96)},
        {"38:5:196", {63, 0, 0}, black},
        {"38:5:232;48:2::10:20:30", six(8, 8, 8), six(10, 20, 30)},
        {"38:2::255:128:0;44", orange, STANDARD_COLOURS[1]},
        {"44;38:2::255:128:0;1", orange, STANDARD_COLOURS[1]},  // bold leaves 24-bit colour be
        {"38:2::999:128:0", {63, 32, 0}, black},                 // components past 255 clamp
    };
    for (const Case& c : cases) {
        Warnings w;
        TextArt art = on_screen(csi(c.sgr + "m") + "X", w);
        uint8_t attr = art.at(0, 0).attribute;
        EXPECT_EQ(attr & 0x80, 0) << c.sgr;
        EXPECT_EQ(shown(art, attr & 15), c.fore) << c.sgr;
        EXPECT_EQ(behind(art, art.at(0, 0)), c.back) << c.sgr;
    }
}

TEST(AnsiPalette, BlinkSurvivesTrueColour) {
    // Without iCE blink is attribute bit 7 over the background's own colour;
    // with iCE it brightens a standard background, and 24-bit ones have no
    // bright form.
    struct Case {
        const char* name;
        std::string sgr;
        // ice is the screen setting given to on_screen, blinks whether bit 7 must be set in the
        // result.
        bool ice, blinks;
        Rgb6 back;
    } cases[] = {
        {"24-bit background", "5;48;2;0;0;96", false, true, six(0, 0, 96)},
        {"blink after the colour", "48;2;0;0;96;5", false, true, six(0, 0, 96)},
        {"the colon form", "5;48:2::0:0:96", false, true, six(0, 0, 96)},
        {"24-bit foreground on blue", "5;38;2;255;128;0;44", false, true, STANDARD_COLOURS[1]},
        {"reverse puts the 24-bit colour behind", "5;7;38;2;255;128;0", false, true,
         six(255, 128, 0)},
        {"blink ended", "5;48;2;0;0;96;25", false, false, six(0, 0, 96)},
        {"iCE: a bright standard background", "5;38;2;255;128;0;44", true, false,
         STANDARD_COLOURS[9]},
        {"iCE: no bright form of a 24-bit background", "5;48;2;0;0;96", true, false,
         six(0, 0, 96)},
    };
    for (const Case& c : cases) {
        Warnings w;
        TextArt art = on_screen(csi(c.sgr + "m") + "X", w, c.ice);
        const Cell& cell = art.at(0, 0);
        // In the iCE cases bit 7 has to be clear, even for bright blue behind. As the attribute
        // then names a slot below 8, that slot must hold bright blue's colour instead of its
        // standard one.
        EXPECT_EQ((cell.attribute & 0x80) != 0, c.blinks) << c.name;
        EXPECT_EQ(behind(art, cell), c.back) << c.name;
        EXPECT_TRUE(w.empty()) << c.name << ": " << all(w);
    }
}

TEST(AnsiPalette, OnlyColoursThatShowCount) {
    // 8 foregrounds on 8 backgrounds (black among them, as blank cells show
    // it) fill the 16 slots exactly: spaces in other foregrounds, a full
    // block on another background and rows past the screen show none of
    // theirs.
    std::string a;
    // The exact colours asked for in each of the first 8 cells, foreground first, already in the
    // palette's 6 bits.
    std::vector<std::pair<Rgb6, Rgb6>> want;
    for (unsigned i = 0; i < 8; ++i) {
        uint8_t g = uint8_t(i * 30), b = uint8_t(i * 30);
        a += csi("38;2;" + rgb_of(200, g, 50) + ";48;2;" + rgb_of(0, 0, b) + "m") + "X";
        want.push_back({six(200, g, 50), six(0, 0, b)});
    }
    // A space shows only what is behind it, and that is still the last background of the loop, so
    // this foreground must not take a slot.
    a += csi("38;2;1;2;3m") + "   ";
    // A full block hides its background. Its foreground equals that of the first cell, so the cell
    // adds no colour at all.
    a += csi("38;2;200;0;50;48;2;99;99;0m") + "\xDB";
    // Row 30 lies below the 25 rows the art is reduced for, so neither of its colours may count.
    a += csi("30;1H") + csi("38;2;7;77;7;48;2;77;7;7m") + "Z";
    Warnings w;
    TextArt art = on_screen(a, w);
    EXPECT_FALSE(art.colours_reduced);
    EXPECT_TRUE(w.empty()) << all(w);
    for (unsigned i = 0; i < want.size(); ++i) {
        EXPECT_EQ(shown(art, art.at(0, i).attribute & 15), want[i].first) << "cell " << i;
        EXPECT_EQ(behind(art, art.at(0, i)), want[i].second) << "cell " << i;
    }
}

TEST(AnsiPalette, BackgroundsReduceToEightWithoutIce) {
    // 12 reds behind spaces: 8 slots without iCE (none blinking), all 12
    // with it (bit 7 then brightens).
    std::string a;
    // Red goes from 0 to 220 in steps of 20, twelve values that stay distinct in 6 bits. The first
    // is black, which the untouched cells show as well, so these add no thirteenth.
    for (unsigned i = 0; i < 12; ++i) a += csi("48;2;" + rgb_of(uint8_t(i * 20), 0, 0) + "m") + " ";
    for (bool ice : {false, true}) {
        SCOPED_TRACE(ice ? "iCE" : "blinking");
        Warnings w;
        TextArt art = on_screen(a, w, ice);
        EXPECT_EQ(art.colours_reduced, !ice);
        unsigned bit7 = 0;
        for (unsigned i = 0; i < 12; ++i) {
            // The shift leaves 0 or 1, so this counts the cells that have bit 7 set.
            bit7 += art.at(0, i).attribute >> 7;
            // Neighbouring reds are 4 or 5 levels apart in 6 bits, so a cell may be off by one
            // step at most when two share a slot.
            EXPECT_LE(error(behind(art, art.at(0, i)), six(i * 20, 0, 0)), ice ? 0u : 5u)
                << "cell " << i;
        }
        if (ice) {
            EXPECT_TRUE(w.empty()) << all(w);
            // Twelve backgrounds fill the 8 lower slots and 4 of the upper ones, and each stands
            // behind one cell of the row.
            EXPECT_EQ(bit7, 4u);
        } else {
            EXPECT_EQ(bit7, 0u);
            EXPECT_EQ(w, Warnings{"colours reduced: the art shows 12 colours (0 in front, 12 "
                                  "behind), a text screen 16, 8 of them behind"});
        }
    }
}

TEST(AnsiPalette, ManyForegroundsReduceToTheSlotsTheBackgroundsLeave) {
    // A red-to-blue ramp in front of 7 greens (black the darkest), then
    // yellow on blue: the 8 backgrounds stay exact, the ramp shares what is left.
    std::string a;
    std::vector<std::pair<Rgb6, Rgb6>> want;
    for (unsigned i = 0; i < 56; ++i) {
        // i / 8 is an integer division, so the green behind rises by 10 after every 8 cells, from
        // 0 to 60: seven backgrounds, each under 8 colours of the ramp.
        uint8_t r = uint8_t(255 - i * 4), b = uint8_t(i * 4), bg = uint8_t(i / 8 * 10);
        a += csi("38;2;" + rgb_of(r, 40, b) + ";48;2;" + rgb_of(0, bg, 0) + "m") + "\xB1";  // both colours show
        want.push_back({six(r, 40, b), six(0, bg, 0)});
    }
    // Starts from a reset, so both colours are standard ones. Blue is the eighth background, and
    // yellow takes one of the 8 slots left for foregrounds.
    a += csi("0;1;33;44m") + "Y";
    Warnings w;
    TextArt art = on_screen(a, w);
    EXPECT_TRUE(art.colours_reduced);
    // Yellow and the ramp, distinct in 6 bits; none of them behind.
    std::set<std::tuple<int, int, int>> fronts = {{63, 63, 21}};
    // A set, because the warning counts colours after rounding to 6 bits, where two steps of the
    // ramp could fall together.
    for (const auto& [fore, back] : want) fronts.insert({fore.r, fore.g, fore.b});
    EXPECT_EQ(w, Warnings{"colours reduced: the art shows " + std::to_string(fronts.size() + 8) +
                          " colours (" + std::to_string(fronts.size()) +
                          " in front, 8 behind), a text screen 16, 8 of them behind"});
    for (unsigned i = 0; i < want.size(); ++i) {
        uint8_t attr = art.at(0, i).attribute;
        EXPECT_EQ(attr & 0x80, 0) << "cell " << i;
        // The ramp spans 112 levels; seven free slots leave about 8 either side.
        EXPECT_LE(error(shown(art, attr & 15), want[i].first), 10u) << "cell " << i;
        // Backgrounds must come out exact although foregrounds are merged: the 8 of them just fit
        // behind, so nothing is gained by changing one.
        EXPECT_EQ(behind(art, art.at(0, i)), want[i].second) << "cell " << i;
    }
    // Cell 56 is the Y just after the ramp. Its standard colours keep their exact values and are
    // not blended with the ramp.
    EXPECT_EQ(shown(art, art.at(0, 56).attribute & 15), STANDARD_COLOURS[14]);
    EXPECT_EQ(shown(art, art.at(0, 56).attribute >> 4), STANDARD_COLOURS[1]);
}

// The colour text colour i shows by a screen's palette image: its attribute
// register names the colour-table entry.
Rgb6 palette_colour(const Bytes& image, unsigned i) {
    // The colour table starts at byte 17 with three bytes an entry, so a register holding 20 leads
    // to byte 17 + 60 = 77. The mask keeps the 6 bits that name an entry, and at() throws if the
    // image is too short.
    size_t entry = 17 + 3 * size_t(image.at(i) & 0x3F);
    return {image.at(entry), image.at(entry + 1), image.at(entry + 2)};
}

TEST(AnsiPalette, TheScreenPastTheArtStaysBlack) {
    // One full row on backgrounds that are none of them black: the screen's
    // blank rows below keep black behind them, with 7 colours exact beside
    // it, with 8 one merged.
    for (unsigned colours : {7u, 8u}) {
        // Black takes one of the 8 places behind: 7 + 1 fit, while 8 + 1 force two colours
        // together.
        SCOPED_TRACE(std::to_string(colours) + " backgrounds");
        std::string a;
        for (unsigned i = 0; i < 80; ++i)
            a += csi("48;2;" + rgb_of(uint8_t(40 + i % colours * 25), 100, 0) + "m") + " ";
        // Goes through the whole maker, not just reader and reducer, because the rows below the
        // art exist only in the finished screen.
        Made made = make_from_art(bytes(a), "x.ans", {});
        const ScreenSpec& s = made.spec;
        ASSERT_EQ(s.line_count, 25u);
        ASSERT_TRUE(s.palette);
        EXPECT_EQ(has_warning(made.warnings, "colours reduced"), colours == 8) << all(made.warnings);
        // Begins at the first cell of row 1. A step of 77, three short of a row, visits a
        // different column each time.
        for (unsigned cell = 80; cell < 25 * 80; cell += 77) {
            // The picture stores character and attribute in turn, so a cell's attribute is the
            // second byte of its pair.
            uint8_t attr = s.picture[cell * 2 + 1];
            EXPECT_EQ(palette_colour(*s.palette, attr >> 4 & 7), STANDARD_COLOURS[0])
                << "cell " << cell << " attribute " << int(attr);
        }
        // The condition on colours makes this loop run only for 7, where each background must be
        // exact; with 8 one of them has been merged.
        for (unsigned i = 0; colours == 7 && i < 80; ++i)
            EXPECT_EQ(palette_colour(*s.palette, s.picture[i * 2 + 1] >> 4 & 7),
                      six(40 + i % colours * 25, 100, 0))
                << "cell " << i;
    }
}

// ---- Plain text ---------------------------------------------------------------------

TextArt text(const std::string& s, ReadOptions o = {}) {
    // As with ansi() above, warnings are dropped and an Error passes through. Default options mean
    // 80 columns.
    Warnings w;
    return read_text(bytes(s), o, w);
}

// A line end closes a row and opens none by itself: "ab\ncd\n" has two rows, and a lone "\n" one
// empty row. CR LF is a single end, but LF CR is two, which leaves an empty row between.
TEST(TextLines, EndingsTabsAndTheEndOfFileByte) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> rows;
    } cases[] = {
        {"CR LF", "ab\r\ncd", {"ab", "cd"}},
        {"LF", "ab\ncd\n", {"ab", "cd"}},
        {"lone CR", "ab\rcd\r", {"ab", "cd"}},
        {"LF CR is two ends", "ab\n\rcd", {"ab", "", "cd"}},
        {"blank lines count", "ab\n\n\n", {"ab", "", ""}},
        {"an empty line", "\n", {""}},
        {"tabs", "a\tb\tc\n\tx", {"a       b       c", "        x"}},
        {"1Ah ends",
         "ab\ncd\x1A"
         "ef\ngh",
         {"ab", "cd"}},
        {"other controls are glyphs", "\x01\x1B\x7F", {"\x01\x1B\x7F"}},
    };
    for (const Case& c : cases) {
        TextArt art = text(c.text);
        // Must hold before the loop, which uses art.rows to index the expected rows.
        ASSERT_EQ(art.rows, c.rows.size()) << c.name;
        EXPECT_EQ(art.total_rows, c.rows.size()) << c.name;
        for (unsigned r = 0; r < art.rows; ++r) EXPECT_EQ(row_text(art, r), c.rows[r]) << c.name;
    }
}

// The choice of encoding works as for ANSI art, but here the cp437 option can also forbid UTF-8,
// so é then fills two cells, C3 and A9.
TEST(TextLines, Utf8OrCodePage437) {
    Warnings w;
    TextArt art = read_text(bytes("\xEF\xBB\xBF┌─┐é\n→♪x\n☃"), {}, w);
    ASSERT_EQ(art.rows, 3u);
    EXPECT_EQ(row_text(art, 0), "\xDA\xC4\xBF\x82");
    EXPECT_EQ(row_text(art, 1), "\x1A\x0Dx");  // glyphs: neither ends the text or the line
    EXPECT_EQ(row_text(art, 2), "?");
    EXPECT_EQ(w, Warnings{"1 character has no code page 437 form, shown as '?': U+2603 ☃"});

    ReadOptions cp437;
    cp437.cp437 = true;
    EXPECT_EQ(row_text(text("é\xDB", cp437), 0), "\xC3\xA9\xDB");
    EXPECT_EQ(row_text(text("\xC9\xCD\xBB"), 0), "\xC9\xCD\xBB");  // not UTF-8: 437 as it stands
}

TEST(TextLines, WidthAttributeAndRows) {
    ReadOptions o;
    o.columns = 10;
    o.text_attribute = 0x1E;
    Warnings w;
    // Only text that is really lost is reported. The first line loses AB, and in the fourth three
    // tabs put "far" at column 24, outside the 10; the third loses mere blanks and is not counted.
    TextArt art = read_text(bytes("0123456789AB\nshort\n0123456789   \n\t\t\tfar\n"), o, w);
    EXPECT_EQ(art.columns, 10u);
    EXPECT_EQ(row_text(art, 0), "0123456789");
    EXPECT_EQ(row_text(art, 3), "");
    EXPECT_EQ(w, Warnings{"2 lines are longer than 10 columns: cut at the width"});
    // Four lines of 10 columns. Cells past the end of a short line must carry the chosen attribute
    // too, not the default 0x07.
    ASSERT_EQ(art.cells.size(), 40u);
    for (const Cell& c : art.cells) EXPECT_EQ(c.attribute, 0x1E);

    EXPECT_EQ(text("a").columns, 80u);
    std::string tall;
    for (unsigned i = 0; i < 300; ++i) tall += std::to_string(i) + "\n";
    TextArt t = text(tall);
    // Same rule as for ANSI art: the full height is counted, but only the first MAX_ROWS rows are
    // stored.
    EXPECT_EQ(t.total_rows, 300u);
    EXPECT_EQ(t.rows, MAX_ROWS);
    EXPECT_EQ(row_text(t, MAX_ROWS - 1), "255");
}

TEST(TextLines, NoTextIsAnError) {
    // An end mark or a byte order mark at the front leaves no text, just as an empty file does. A
    // lone line end is different: it gives one empty row.
    for (std::string s : {std::string(),
                          std::string("\x1A"
                                      "abc"),
                          std::string("\xEF\xBB\xBF")}) {
        Warnings w;
        try {
            read_text(bytes(s), {}, w);
            ADD_FAILURE() << "text of " << s.size() << " bytes read";
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(), "no text in the file");
        }
    }
    // The width limit of the ANSI reader holds for plain text too.
    ReadOptions wide;
    wide.columns = MAX_COLUMNS + 1;
    EXPECT_THROW(text("a", wide), Error);
}

}  // namespace
}  // namespace screenfile::art
