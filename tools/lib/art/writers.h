// Text art written as people use it: XBin, BIN and ANSI, the last two with a
// SAUCE record that says what the readers need to show them again.
#pragma once

#include <cstdint>
#include <string>

#include "art.h"

namespace screenfile::art {

// The SAUCE font name of characters font_height lines high on a screen of
// rows rows: "IBM VGA" (16, 25 rows), "IBM EGA" (14, 25), "IBM VGA50" (8, 50),
// "IBM EGA43" (8, 43). Empty for any other pair: a name implies its rows.
std::string sauce_font_name(unsigned font_height, unsigned rows);

// The 128-byte record for art of content_size bytes (the original file size
// field). Its title, author, group and date are about's, cut to their widths;
// the rest is about's fields as they stand. Throws Error for a font name
// longer than the 21 characters TInfoS holds.
Bytes sauce_record(const Sauce& about, uint32_t content_size);

// The art's SAUCE flags: non-blink for iCE colours, the letter spacing of 8
// or 9 pixels; the aspect as the art says it.
uint8_t sauce_flags(const TextArt& art);

// XBin: the header, the palette when the art has one, its font (512
// characters with the flag when the font holds two blocks), and the image
// compressed, each row in the shortest coding the four run types give. The
// font height is the art's (16 when it names none). The non-blink flag
// follows art.ice. Throws Error for art the header cannot describe.
Bytes write_xbin(const TextArt& art);

// BIN: the character/attribute pairs row after row, an end-of-file byte and a
// BinaryText record (FileType = columns / 2) with about's text fields. Throws
// Error for an odd width or one past 510 columns, which the record cannot say.
Bytes write_bin(const TextArt& art, const Sauce& about = {});

// ANSI: each row's cells with SGR colours (bold for bright foregrounds, blink
// for attribute bit 7), blanks in light grey on black left out at the row's
// end, CR LF after every row, a final reset, then an end-of-file byte and a
// Character/ANSI record with the width and lines. The characters are code
// page 437 bytes; a screen that holds the control codes ANSI acts on (TAB,
// LF, CR, 1Ah, ESC), or whose bytes would read as UTF-8, is written in UTF-8
// after a byte-order mark, every character as the glyph it shows.
Bytes write_ansi(const TextArt& art, const Sauce& about = {});

}  // namespace screenfile::art
