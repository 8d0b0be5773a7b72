/*
 * Feeds hand-built byte strings to the BIN and XBin readers and checks the cells, sizes, palette,
 * font and warnings that come back. BIN has no header, so those tests pass the width themselves;
 * XBin tests get theirs from a header that one helper puts in front of a body of palette, font and
 * image, in that order. Good input is checked through the returned art and a fresh warning list,
 * and refused input through the text of the error the reader throws. Row limits come from the
 * library's own constants, so most sizes here follow them if they change.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "art_support.h"
#include "lib/art/bin.h"
#include "lib/error.h"

namespace screenfile::art {
namespace {

using test::error_of;

// Takes ints so that character literals, numbers and computed values can share one list without
// narrowing errors; each is cut to its low 8 bits.
Bytes bytes(std::initializer_list<int> values) {
    Bytes b;
    for (int v : values) b.push_back(uint8_t(v));
    return b;
}

// The left operand is taken by value and grown, so the caller's pieces stay intact and can be
// compared with the result later, as the font is.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// ---- BIN ----------------------------------------------------------------------

TEST(BinRead, CellsRowAfterRow) {
    Warnings warnings;
    TextArt art = read_bin(bytes({'a', 1, 'b', 2, 'c', 3, 'd', 4, 'e', 5, 'f', 6}), 3, warnings);
    EXPECT_EQ(art.columns, 3u);
    EXPECT_EQ(art.rows, 2u);
    EXPECT_EQ(art.total_rows, 2u);
    EXPECT_EQ(art.at(0, 0), (Cell{'a', 1}));
    EXPECT_EQ(art.at(1, 0), (Cell{'d', 4}));
    EXPECT_EQ(art.at(1, 2), (Cell{'f', 6}));
    EXPECT_FALSE(art.ice);
    EXPECT_TRUE(warnings.empty());
}

TEST(BinRead, LastRowPaddedWithBlanks) {
    Warnings warnings;
    // Five cells at 3 columns make one full row and 2 cells of a second, so one blank, a space
    // with attribute 07h, has to be added.
    TextArt art = read_bin(bytes({'a', 1, 'b', 2, 'c', 3, 'd', 4, 'e', 5}), 3, warnings);
    ASSERT_EQ(art.rows, 2u);
    EXPECT_EQ(art.at(1, 1), (Cell{'e', 5}));
    EXPECT_EQ(art.at(1, 2), (Cell{' ', 0x07}));
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("2 cells of 3"), std::string::npos) << warnings[0];
}

TEST(BinRead, KeepsMaxRowsAndCountsAll) {
    Warnings warnings;
    // A row is 2 cells of 2 bytes, so this is MAX_ROWS + 5 full rows. The one cell added below
    // starts another, which gives the total of MAX_ROWS + 6.
    Bytes content(size_t(MAX_ROWS + 5) * 2 * 2, 'x');
    content.push_back('y');  // half a row more
    content.push_back(0x1F);
    TextArt art = read_bin(content, 2, warnings);
    EXPECT_EQ(art.rows, MAX_ROWS);
    EXPECT_EQ(art.total_rows, MAX_ROWS + 6);
    EXPECT_EQ(art.cells.size(), size_t(MAX_ROWS) * 2);
    EXPECT_TRUE(warnings.empty()) << "the padded row is not kept";
}

TEST(BinRead, RefusesWhatIsNotBin) {
    struct Case {
        const char* name;
        Bytes content;
        unsigned columns;
        const char* message;
    } cases[] = {
        {"empty", {}, 160, "no BIN art"},
        {"odd", bytes({'a', 1, 'b'}), 160, "3 bytes, an odd count"},
        {"no width", bytes({'a', 1}), 0, "0 columns wide"},
        {"too wide", bytes({'a', 1}), MAX_COLUMNS + 1, "1025 columns wide"},
    };
    // Looking for only part of the message leaves its wording free while still telling one refusal
    // from another. The text 1025 does tie the table to a MAX_COLUMNS of 1024.
    for (const Case& c : cases) {
        Warnings warnings;
        std::string message = error_of([&] { read_bin(c.content, c.columns, warnings); });
        EXPECT_NE(message.find(c.message), std::string::npos) << c.name << ": " << message;
    }
}

// ---- XBin ---------------------------------------------------------------------

constexpr uint8_t PALETTE = 0x01, FONT = 0x02, COMPRESSED = 0x04, NON_BLINK = 0x08,
                  CHARS_512 = 0x10;

// Lays out the 11-byte header: signature and 1Ah, width and height with the low byte first, font
// height, flags. Nothing checks that flags and body agree, which lets the refusal cases describe
// files that contradict themselves.
Bytes xbin(unsigned width, unsigned height, unsigned font_height, uint8_t flags,
           const Bytes& body = {}) {
    return bytes({'X', 'B', 'I', 'N', 0x1A, int(width & 0xFF), int(width >> 8),
                  int(height & 0xFF), int(height >> 8), int(font_height), flags}) +
           body;
}

TEST(XbinRead, PlainImageWithPaletteAndFont) {
    Bytes palette(48);
    // Values run from 10 to 57, below 64, so none is masked and no warning is due. Entry 15 starts
    // at byte 45, hence 55, 56, 57.
    for (size_t i = 0; i < palette.size(); ++i) palette[i] = uint8_t(i + 10);
    Bytes font(256 * 8);
    for (size_t i = 0; i < font.size(); ++i) font[i] = uint8_t(i * 7);
    Bytes image = bytes({'A', 0x1F, 'B', 0x2E, 'C', 0x8F, 'D', 0x07});
    Bytes after = bytes({0x1A, 'S', 'A', 'U'});  // ignored
    Warnings warnings;
    TextArt art = read_xbin(xbin(2, 2, 8, PALETTE | FONT | NON_BLINK, palette + font + image + after),
                            warnings);
    EXPECT_EQ(art.columns, 2u);
    EXPECT_EQ(art.rows, 2u);
    EXPECT_EQ(art.total_rows, 2u);
    EXPECT_EQ(art.at(0, 1), (Cell{'B', 0x2E}));
    // The top attribute bit must survive as stored; how it is to be shown is told by the ice flag
    // alone.
    EXPECT_EQ(art.at(1, 0), (Cell{'C', 0x8F}));
    EXPECT_TRUE(art.ice);
    ASSERT_TRUE(art.palette);
    EXPECT_EQ((*art.palette)[0], (Rgb6{10, 11, 12}));
    EXPECT_EQ((*art.palette)[15], (Rgb6{55, 56, 57}));
    EXPECT_EQ(art.font, font);
    EXPECT_EQ(art.font_height, 8u);
    EXPECT_TRUE(warnings.empty());
}

TEST(XbinRead, FontOf512AndFontHeightWithoutFont) {
    Warnings warnings;
    Bytes font(512 * 14, 0x55);
    // The cell sits right after 512 x 14 font bytes, so a reader that skipped only 256 characters
    // would take font bytes for it.
    TextArt big = read_xbin(xbin(1, 1, 14, FONT | CHARS_512, font + bytes({'x', 7})), warnings);
    EXPECT_EQ(big.font.size(), 512u * 14);
    EXPECT_EQ(big.at(0, 0), (Cell{'x', 7}));

    TextArt plain = read_xbin(xbin(1, 1, 16, 0, bytes({'y', 7})), warnings);
    EXPECT_TRUE(plain.font.empty());
    EXPECT_EQ(plain.font_height, 16u) << "the height the art asks for";
    EXPECT_FALSE(plain.palette);
    EXPECT_FALSE(plain.ice);
    EXPECT_TRUE(warnings.empty());
}

TEST(XbinRead, PaletteValuesAboveSixBitsMasked) {
    Bytes palette(48, 0);
    palette[0] = 0xFF;
    // Byte 4 is the green of entry 1. 64 has only bit 6 set, so masking to six bits leaves 0,
    // while FFh becomes 63. The two values share one warning.
    palette[4] = 64;
    Warnings warnings;
    TextArt art = read_xbin(xbin(1, 1, 16, PALETTE, palette + bytes({'a', 7})), warnings);
    EXPECT_EQ((*art.palette)[0], (Rgb6{63, 0, 0}));
    EXPECT_EQ((*art.palette)[1], (Rgb6{0, 0, 0}));
    EXPECT_EQ(warnings.size(), 1u);
}

TEST(XbinRead, CompressedRunsOfEachType) {
    // Row 1: two literal pairs, then one pair three times. Row 2: one
    // character with five attributes. Row 3: one attribute with five characters.
    Bytes body = bytes({0x01, 'a', 1, 'b', 2,  0xC2, 'c', 3,
                        0x44, 'd', 1, 2, 3, 4, 5,
                        0x84, 9, 'v', 'w', 'x', 'y', 'z'});
    Warnings warnings;
    TextArt art = read_xbin(xbin(5, 3, 16, COMPRESSED, body), warnings);
    const std::vector<Cell> expected = {
        {'a', 1}, {'b', 2}, {'c', 3}, {'c', 3}, {'c', 3},
        {'d', 1}, {'d', 2}, {'d', 3}, {'d', 4}, {'d', 5},
        {'v', 9}, {'w', 9}, {'x', 9}, {'y', 9}, {'z', 9},
    };
    EXPECT_EQ(art.cells, expected);
    EXPECT_TRUE(warnings.empty());
}

TEST(XbinRead, TallImageKeepsMaxRowsButChecksAll) {
    unsigned height = MAX_ROWS + 3;
    Bytes rows;
    // Each row is one run of 3 bytes, C1h repeating a pair twice. The attribute carries the row
    // number modulo 128, so a row kept in the wrong place would usually show.
    for (unsigned r = 0; r < height; ++r) rows.insert(rows.end(), {0xC1, 'r', uint8_t(r & 0x7F)});
    Warnings warnings;
    TextArt art = read_xbin(xbin(2, height, 16, COMPRESSED, rows), warnings);
    EXPECT_EQ(art.rows, MAX_ROWS);
    EXPECT_EQ(art.total_rows, height);
    EXPECT_EQ(art.cells.size(), size_t(MAX_ROWS) * 2);
    EXPECT_EQ(art.at(MAX_ROWS - 1, 1), (Cell{'r', uint8_t((MAX_ROWS - 1) & 0x7F)}));

    // This takes the attribute from the last run, leaving height - 1 whole rows. The error proves
    // that rows beyond MAX_ROWS are still decoded, not just counted from the header.
    rows.pop_back();  // the last row, past what is kept, cut short
    std::string message = error_of([&] { read_xbin(xbin(2, height, 16, COMPRESSED, rows), warnings); });
    EXPECT_EQ(message, "the image ends after " + std::to_string(height - 1) + " of " +
                           std::to_string(height) + " rows");
}

TEST(XbinRead, RefusesBrokenFiles) {
    // Four bytes a row: the cut case below drops 5 of the 12, and the 7 left hold one whole row,
    // hence 1 of 3.
    Bytes image_2x3 = bytes({'a', 7, 'b', 7, 'c', 7, 'd', 7, 'e', 7, 'f', 7});
    struct Case {
        const char* name;
        Bytes content;
        const char* message;
    } cases[] = {
        {"short header", bytes({'X', 'B', 'I', 'N', 0x1A, 1, 0}), "not an XBin file"},
        {"wrong signature", bytes({'X', 'B', 'I', 'N', ' ', 1, 0, 1, 0, 16, 0, 'a', 7}),
         "not an XBin file"},
        {"width 0", xbin(0, 1, 16, 0), "is 0 x 1"},
        {"height 0", xbin(1, 0, 16, 0), "is 1 x 0"},
        {"too wide", xbin(MAX_COLUMNS + 1, 1, 16, 0), "1025 columns wide"},
        {"font height 0", xbin(1, 1, 0, 0, bytes({'a', 7})), "font height is 0"},
        {"font height 33", xbin(1, 1, 33, 0, bytes({'a', 7})), "font height is 33"},
        {"palette cut", xbin(1, 1, 16, PALETTE, Bytes(47)), "ends in the XBin palette"},
        {"font cut", xbin(1, 1, 8, FONT, Bytes(256 * 8 - 1)), "ends in the XBin font"},
        {"512 font cut", xbin(1, 1, 8, FONT | CHARS_512, Bytes(256 * 8 + 2)),
         "ends in the XBin font"},
        {"plain image cut", xbin(2, 3, 16, 0, Bytes(image_2x3.begin(), image_2x3.end() - 5)),
         "the image ends after 1 of 3 rows"},
        {"plain image missing", xbin(2, 3, 16, 0), "the image ends after 0 of 3 rows"},
        {"run past its row", xbin(2, 3, 16, COMPRESSED, bytes({0xC1, 'a', 7, 0xC2, 'b', 7})),
         "compressed row 2 runs past the end of its row"},
        {"run past the row in a row", xbin(2, 1, 16, COMPRESSED, bytes({0x00, 'a', 7, 0xC1, 'b', 7})),
         "compressed row 1 runs past the end of its row"},
        {"literal run past the file", xbin(2, 2, 16, COMPRESSED, bytes({0x01, 'a', 7, 'b'})),
         "the image ends after 0 of 2 rows"},
        {"character run past the file", xbin(4, 1, 16, COMPRESSED, bytes({0x43, 'a', 1, 2})),
         "the image ends after 0 of 1 row"},
        {"pair run past the file", xbin(2, 2, 16, COMPRESSED, bytes({0xC1, 'a', 7, 0xC1, 'b'})),
         "the image ends after 1 of 2 rows"},
        {"rows missing", xbin(2, 25, 16, COMPRESSED, bytes({0xC1, 'a', 7})),
         "the image ends after 1 of 25 rows"},
    };
    for (const Case& c : cases) {
        Warnings warnings;
        // Several header cases have no body at all, yet expect the header's message, so size
        // checks must come before the image is read. Likewise the 512-character font case has
        // enough bytes for a 256-character font and a cell, and fails only because of its flag.
        std::string message = error_of([&] { read_xbin(c.content, warnings); });
        EXPECT_NE(message.find(c.message), std::string::npos) << c.name << ": " << message;
    }
}

}  // namespace
}  // namespace screenfile::art
