#include "rle.h"

#include <algorithm>

#include "screen/layout.h"

namespace screenfile {

namespace {

constexpr size_t MAX_RUN = layout::RLE_COUNT_MASK;  // 63
constexpr uint8_t RUN_CODE = 0xC0;                  // code = 0C0h + count

// Equal bytes: a run costs two bytes, a literal one; so one or two bytes that
// can be literals go out as literals, anything longer as runs of up to 63.
void encode_equal(uint8_t value, size_t count, std::vector<uint8_t>& out) {
    bool literal_ok = value <= layout::RLE_LAST_LITERAL;
    while (count > 0) {
        if (literal_ok && count <= 2) {
            out.insert(out.end(), count, value);
            return;
        }
        size_t run = std::min(count, MAX_RUN);
        out.push_back(uint8_t(RUN_CODE + run));
        out.push_back(value);
        count -= run;
    }
}

}  // namespace

void encode_line(std::span<const uint8_t> line, std::vector<uint8_t>& out) {
    size_t i = 0;
    while (i < line.size()) {
        size_t j = i + 1;
        while (j < line.size() && line[j] == line[i]) ++j;
        encode_equal(line[i], j - i, out);
        i = j;
    }
}

}  // namespace screenfile
