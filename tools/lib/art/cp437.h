// Code page 437, the PC's character set, against Unicode.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace screenfile::art {

// The Unicode character code page 437 shows for a byte (0-1Fh as the PC's
// glyphs: smileys, card suits, arrows ...).
char32_t unicode_from_cp437(uint8_t byte);

// The byte that shows a Unicode character, when code page 437 has one.
std::optional<uint8_t> cp437_from_unicode(char32_t c);

// Decodes one UTF-8 character at text[at], advancing at; nullopt (at moved
// by one byte) for a byte that does not begin a valid character.
std::optional<char32_t> next_utf8(const std::string& text, size_t& at);

}  // namespace screenfile::art
