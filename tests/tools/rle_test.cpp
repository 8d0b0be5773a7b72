// The encoder gives the shortest stream the format allows, and a valid one.
#include "lib/rle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <optional>
#include <random>

namespace screenfile {
namespace {

using Bytes = std::vector<uint8_t>;

// Shortest possible codes for a line, by search over every valid split: a
// literal (bytes up to 0C0h) costs 1, a run of 1..63 equal bytes costs 2.
size_t shortest_possible(const Bytes& line) {
    std::vector<size_t> best(line.size() + 1, SIZE_MAX);
    best[0] = 0;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] <= 0xC0) best[i + 1] = std::min(best[i + 1], best[i] + 1);
        for (size_t k = 1; k <= 63 && i + k <= line.size() && line[i + k - 1] == line[i]; ++k)
            best[i + k] = std::min(best[i + k], best[i] + 2);
    }
    return best.back();
}

// Decodes one line's codes; nothing when a run would pass the line's end or
// the codes end inside it.
std::optional<Bytes> decode_one_line(const Bytes& codes, size_t length) {
    Bytes out;
    for (size_t i = 0; i < codes.size();) {
        uint8_t c = codes[i++];
        if (c <= 0xC0) {
            out.push_back(c);
        } else {
            if (i == codes.size()) return std::nullopt;
            out.insert(out.end(), c & 0x3F, codes[i++]);
        }
        if (out.size() > length) return std::nullopt;
    }
    if (out.size() != length) return std::nullopt;
    return out;
}

void expect_shortest_valid(const Bytes& line, const std::string& what) {
    Bytes codes;
    encode_line(line, codes);
    EXPECT_EQ(codes.size(), shortest_possible(line)) << what;
    EXPECT_EQ(decode_one_line(codes, line.size()), line) << what;
}

TEST(Encoder, RunsOfEveryLengthAreShortestAndDecodeBack) {
    // Bytes that may be literals (00h, 41h, the last literal 0C0h) and bytes
    // that may only be runs (0C1h, 0FFh).
    for (uint8_t value : {0x00, 0x41, 0xC0, 0xC1, 0xFF})
        for (size_t count = 1; count <= 130; ++count)
            expect_shortest_valid(Bytes(count, value), "value " + std::to_string(value) +
                                                           " count " + std::to_string(count));
}

TEST(Encoder, LoneBytesAreLiteralsUpToC0hAndRunsAbove) {
    Bytes codes;
    encode_line(Bytes{0xC0, 0xC1, 0x00}, codes);
    EXPECT_EQ(codes, (Bytes{0xC0, 0xC1, 0xC1, 0x00}));
}

TEST(Encoder, MixedLinesAreShortest) {
    std::mt19937 random(7);
    for (int trial = 0; trial < 300; ++trial) {
        // Few distinct values, so that runs of all lengths occur.
        Bytes line(1 + random() % 300);
        uint8_t values[] = {0x20, 0xC0, 0xC1, 0xDB, uint8_t(random())};
        for (size_t i = 0; i < line.size(); ++i)
            line[i] = i == 0 || random() % 4 == 0 ? values[random() % 5] : line[i - 1];
        expect_shortest_valid(line, "trial " + std::to_string(trial));
    }
}

TEST(Encoder, EmptyLineGivesNoCodes) {
    Bytes codes;
    encode_line(Bytes{}, codes);
    EXPECT_TRUE(codes.empty());
}

}  // namespace
}  // namespace screenfile
