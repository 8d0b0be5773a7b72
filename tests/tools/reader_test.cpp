// The reader: where lines land, the original layout, and broken files
// reported without a crash.
#include "lib/reader.h"

#include <gtest/gtest.h>

#include "lib/error.h"
#include "lib/geometry.h"
#include "lib/test_screens.h"

namespace screenfile {
namespace {

using layout::FILE_CODE_START;

// A match on part of a text lets a test pin the telling phrase and leave the order and the full
// wording of the list open.
bool mentions(const std::vector<std::string>& texts, const std::string& part) {
    for (const auto& t : texts)
        if (t.find(part) != std::string::npos) return true;
    return false;
}

TEST(Geometry, LinesLandWhereTheDecoderPutsThem) {
    struct Case {
        uint8_t type;
        uint16_t n, line, offset;
    };
    const Case cases[] = {
        {layout::LAYOUT_TEXT, 80, 24, 0x0F00},
        {layout::LAYOUT_TWO_BANK, 80, 1, 0x2000},
        {layout::LAYOUT_TWO_BANK, 80, 2, 80},
        {layout::LAYOUT_TWO_BANK, 80, 199, 0x3EF0},
        {layout::LAYOUT_FOUR_BANK, 90, 5, 0x205A},
        {layout::LAYOUT_FOUR_BANK, 90, 347, 0x7E3C},
        {0x44, 90, 5, 0x205A},                // unknown types decode as four banks
        {layout::LAYOUT_TEXT, 0x8000, 1, 0},  // 16-bit products wrap
    };
    for (const Case& c : cases)
        EXPECT_EQ(line_offset(c.type, c.line, c.n), c.offset)
            << "type " << int(c.type) << " N " << c.n << " line " << c.line;
}

TEST(Reader, FindsTheHeaderOfTheOriginalLayout) {
    ScreenSpec spec = patterned_text_screen(80, 25).with_font(14);
    ScreenFileInfo info = read_screen_file(original_layout_file(spec));
    EXPECT_TRUE(info.original_layout);
    EXPECT_EQ(info.header_offset, layout::CLASSIC_SCREEN_HEADER);
    // The font lies before the stream, so its 256 * 14 = 3584 bytes push the stream from 1048h to
    // 1E48h.
    EXPECT_EQ(info.rle_position, 0x1040 + 8 + 256 * 14);
    EXPECT_TRUE(info.decodes_exactly) << info.decode_problem;
    EXPECT_TRUE(info.limits_broken.empty());
    EXPECT_EQ(info.picture, spec.picture);
}

// file_pages is the viewer's word at code offset 3 in every layout: one that
// disagrees with the MZ page count is a broken limit in both.
TEST(Reader, FilePagesThatDisagreeAreReportedInEveryLayout) {
    ScreenSpec spec = text_screen(80, 25);
    for (Bytes file : {original_layout_file(spec), build_screen_file(fake_stub(), spec)}) {
        // The same offset serves both files because the word is counted from the start of the
        // code, not from the screen header.
        put16(file, FILE_CODE_START + 3, 0xFFFF);
        ScreenFileInfo info = read_screen_file(file);
        // This one has to be fatal: the next check indexes the list, and exactly one entry shows
        // that the change broke no second limit.
        ASSERT_EQ(info.limits_broken.size(), 1u) << info.original_layout;
        EXPECT_EQ(info.limits_broken[0].find("file_pages 65535 differs from the MZ page count"), 0u)
            << info.limits_broken[0];
    }
}

TEST(Reader, RefusesWhatIsNoScreenFile) {
    // The added 200 bytes are zeros, so this file has a valid stub and room after it, but no
    // screen header.
    Bytes no_header = fake_stub();
    no_header.resize(no_header.size() + 200);
    Bytes not_mz = build_screen_file(fake_stub(), text_screen(80, 25));
    // One changed byte in a file that otherwise reads well shows that the signature alone is
    // enough for a refusal.
    not_mz[0] = 'X';
    for (const Bytes& file : {Bytes{}, Bytes(3000, 0x20), no_header, not_mz})
        EXPECT_THROW(read_screen_file(file), Error);
}

// A two-bank screen with N = 4 whose stream the test writes by hand.
Bytes hand_stream(uint16_t lines, const Bytes& stream) {
    ScreenSpec spec = two_bank_screen(lines, 4);
    spec.empty_extras = true;
    Bytes file = build_screen_file(fake_stub(), spec);
    // A run takes two bytes, so 2 * lines bytes come off the end. This holds only while the stream
    // is the last thing in the file and each built line is four equal bytes.
    file.resize(file.size() - 2 * lines);  // the built stream: one run per line
    file.insert(file.end(), stream.begin(), stream.end());
    return file;
}

TEST(Reader, DecodesARunPastItsLineWholeAsTheViewerDoes) {
    // Line 0: a run of 6 over a line of 4; line 1 (bank 2000h): 4 literals.
    ScreenFileInfo info = read_screen_file(hand_stream(2, {0xC6, 0x11, 1, 2, 3, 4, 0}));
    // C6h is a run of C6h & 3Fh = 6 bytes, two more than N. The codes C6 11 1 2 3 4 make up the
    // stream length of 6; the 0 after them stays unread, and the problem named is the overrun, not
    // that spare byte.
    EXPECT_FALSE(info.decodes_exactly);
    EXPECT_EQ(info.decode_problem, "line 0 ends 2 bytes past its end");
    EXPECT_EQ(info.lines_decoded, 2u);
    EXPECT_EQ(info.stream_length, 6u);
    const Bytes& image = info.work_image;
    // The seventh byte is still 0, so the run wrote its six bytes and no more.
    EXPECT_EQ(Bytes(image.begin(), image.begin() + 7),
              (Bytes{0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0}));
    EXPECT_EQ(Bytes(image.begin() + 0x2000, image.begin() + 0x2004), (Bytes{1, 2, 3, 4}));
}

TEST(Reader, ReportsBytesLeftAfterTheLastLine) {
    ScreenFileInfo info = read_screen_file(hand_stream(1, {0xC4, 9, 0xEE, 0xEE}));
    EXPECT_FALSE(info.decodes_exactly);
    // C4h 9 fills the only line with four nines. The EEh bytes would be run codes too, but with no
    // line left they are counted, not decoded.
    EXPECT_EQ(info.decode_problem, "2 bytes follow the last line");
}

TEST(Reader, ReportsBrokenFilesWithoutFailing) {
    Bytes good = build_screen_file(fake_stub(), patterned_text_screen(80, 25));
    size_t line_count_at = FILE_CODE_START + layout::SCREEN_HEADER + layout::HDR_LINE_COUNT;

    Bytes huge = good;
    put16(huge, line_count_at, 0xFFFF);
    ScreenFileInfo info = read_screen_file(huge);
    EXPECT_FALSE(info.decodes_exactly);
    EXPECT_EQ(info.lines_decoded, 25u);
    EXPECT_EQ(info.decode_problem, "stream ends in line 25 of 65535");
    EXPECT_TRUE(mentions(info.limits_broken, "text rows take"));

    Bytes short_file = good;
    short_file.resize(good.size() - 10);
    info = read_screen_file(short_file);
    EXPECT_FALSE(info.decodes_exactly);
    EXPECT_LT(info.lines_decoded, 25u);
    EXPECT_TRUE(info.decode_problem.starts_with("stream ends in line 24")) << info.decode_problem;

    // A header far outside the limits, with N that wraps 16-bit sums.
    Bytes wild = good;
    // Doubled for text cells, 8000h becomes 0 in 16 bits, so a check made on the wrapped sum would
    // let this N pass.
    put16(wild, FILE_CODE_START + layout::SCREEN_HEADER + layout::HDR_BYTES_PER_LINE, 0x8000);
    info = read_screen_file(wild);
    EXPECT_FALSE(info.decodes_exactly);
    EXPECT_FALSE(info.limits_broken.empty());
}

TEST(Reader, ListsTheLimitsAFileBreaks) {
    Bytes file = build_screen_file(fake_stub(), text_screen(80, 25).with_font(8));
    size_t header = FILE_CODE_START + layout::SCREEN_HEADER;
    file[header + layout::HDR_LAYOUT_TYPE] = 0x44;
    // Several fields are spoilt at once to show that the reader goes on past the first broken
    // limit. The page count breaks two: its own, and the match with file_pages, which is left
    // untouched here. A font of 8 lines has 256 * 8 = 2048 bytes, so 2049 is one too many.
    put16(file, header + layout::HDR_LINE_COUNT, 0);
    put16(file, 0x04, 99);                            // MZ page count
    put16(file, header + 0x80 + 4 + 0, 256 * 8 + 1);  // font_length
    ScreenFileInfo info = read_screen_file(file);
    for (const char* part : {"layout_type 0044h", "line_count is 0", "MZ page count 99",
                             "file_pages", "font_length 2049"})
        EXPECT_TRUE(mentions(info.limits_broken, part)) << part;
}

}  // namespace
}  // namespace screenfile
