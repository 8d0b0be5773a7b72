// Code page 437, the PC's character set, against Unicode.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "art.h"

namespace screenfile::art {

// The Unicode character code page 437 shows for a byte (01h-1Fh as the PC's
// glyphs: smileys, card suits, arrows ...; 00h is U+0000, which shows blank).
char32_t unicode_from_cp437(uint8_t byte);

// The byte that shows a Unicode character, when code page 437 has one.
// U+0000-U+007F are their own bytes; the glyphs of 01h-1Fh and 7Fh map there
// too, and a few look-alikes (β for ß, Ω for the ohm sign ...) where 437 has
// one glyph for both.
std::optional<uint8_t> cp437_from_unicode(char32_t c);

// The UTF-8 bytes of a character.
std::string utf8_of(char32_t c);

// Decodes one UTF-8 character at text[at], advancing at; nullopt (at moved
// by one byte) for a byte that does not begin a valid character: a stray
// continuation byte, an overlong form, a surrogate, past U+10FFFF, or a
// character cut short by the end.
std::optional<char32_t> next_utf8(std::string_view text, size_t& at);

// One character of text art as a code page 437 byte. literal: it came from a
// character past 7Fh, so it draws its glyph even where its byte is a control
// code (→ is 1Ah, ← is 1Bh, ♪ is 0Dh).
struct Cp437Char {
    uint8_t byte;
    bool literal;
};

// The characters of text art up to its first 1Ah byte. With utf8 allowed,
// text that begins with a byte-order mark (dropped), or that is valid UTF-8
// holding a character past 7Fh, is decoded and mapped to code page 437;
// characters 437 lacks (and, after a byte-order mark, bytes that are not
// UTF-8) become '?', counted and the first few named in one warning.
// Otherwise the bytes are code page 437 as they stand.
std::vector<Cp437Char> cp437_characters(const Bytes& content, bool utf8, Warnings& warnings);

}  // namespace screenfile::art
