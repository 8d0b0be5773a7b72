#include "rle.h"

#include "screen/encoder.h"

namespace screenfile {

void encode_line(std::span<const uint8_t> line, std::vector<uint8_t>& out) {
    size_t at = out.size();
    out.resize(at + rle::max_codes(uint32_t(line.size())));
    out.resize(at + rle::encode_line(line.data(), uint32_t(line.size()), out.data() + at));
}

}  // namespace screenfile
