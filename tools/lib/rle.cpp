/*
 * Appends coded lines to a caller's buffer, reorders text rows between interleaved pairs and two
 * halves, and counts leading literals.
 */
#include "rle.h"

#include "screen/encoder.h"

namespace screenfile {

void encode_line(std::span<const uint8_t> line, std::vector<uint8_t>& out) {
    size_t at = out.size();
    // Room for the worst case comes first, because the encoder writes through a raw pointer; the
    // second resize trims to the length it returns.
    out.resize(at + rle::max_codes(uint32_t(line.size())));
    out.resize(at + rle::encode_line(line.data(), uint32_t(line.size()), out.data() + at));
}

void split_text_row(const uint8_t* pairs, size_t cells, uint8_t* stored) {
    for (size_t i = 0; i < cells; ++i) {
        stored[i] = pairs[2 * i];
        stored[cells + i] = pairs[2 * i + 1];
    }
}

void join_text_row(const uint8_t* stored, size_t cells, uint8_t* pairs) {
    for (size_t i = 0; i < cells; ++i) {
        pairs[2 * i] = stored[i];
        pairs[2 * i + 1] = stored[cells + i];
    }
}

size_t leading_literals(std::span<const uint8_t> codes) {
    size_t n = 0;
    while (n < codes.size() && codes[n] <= layout::RLE_LAST_LITERAL) ++n;
    return n;
}

}  // namespace screenfile
