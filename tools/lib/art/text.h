// Plain text menus and notes: one text row a line.
#pragma once

#include "art.h"

namespace screenfile::art {

// UTF-8 mapped to code page 437 unless options.cp437 (text that is not
// UTF-8 is code page 437 already); characters with no 437 form become '?'
// with one warning naming the first few. Every cell gets
// options.text_attribute. Tabs go to the next multiple of 8; CR LF, LF and
// CR end lines; 1Ah ends the text. columns: 80 unless options.columns;
// longer lines are cut there, with one warning. Throws Error for text with
// no line at all and for a width past MAX_COLUMNS.
TextArt read_text(const Bytes& content, const ReadOptions& options, Warnings& warnings);

}  // namespace screenfile::art
