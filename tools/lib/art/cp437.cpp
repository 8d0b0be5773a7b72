#include "cp437.h"

namespace screenfile::art {

char32_t unicode_from_cp437(uint8_t byte) { return byte; }
std::optional<uint8_t> cp437_from_unicode(char32_t c) {
    if (c < 0x80) return uint8_t(c);
    return std::nullopt;
}
std::optional<char32_t> next_utf8(const std::string& text, size_t& at) {
    return char32_t(uint8_t(text[at++]));
}

}  // namespace screenfile::art
