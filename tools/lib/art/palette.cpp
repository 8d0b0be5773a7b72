#include "palette.h"

namespace screenfile::art {

Rgb6 ega_colour(uint8_t i) {
    auto level = [i](unsigned strong, unsigned weak) {
        return uint8_t(((i >> strong) & 1) * 42 + ((i >> weak) & 1) * 21);
    };
    return {level(2, 5), level(1, 4), level(0, 3)};
}

Bytes palette_image(const std::array<uint8_t, 16>& registers, std::span<const Rgb6> colours) {
    Bytes image(17 + 768, 0);
    for (unsigned r = 0; r < 16; ++r) image[r] = registers[r];
    auto put = [&image](unsigned entry, Rgb6 c) {
        image[17 + 3 * entry] = c.r;
        image[17 + 3 * entry + 1] = c.g;
        image[17 + 3 * entry + 2] = c.b;
    };
    for (unsigned e = 0; e < 64; ++e) put(e, ega_colour(uint8_t(e)));
    for (size_t i = 0; i < colours.size() && i < 16; ++i) put(registers[i] & 0x3F, colours[i]);
    return image;
}

}  // namespace screenfile::art
