/*
 * Turns plain text into a grid of character cells. The content is first converted to code page 437
 * characters, then a single pass places them by row and column. Rows past MAX_ROWS are still
 * counted, so total_rows gives the full length while rows and cells stop at the limit.
 */
#include "text.h"

#include <algorithm>

#include "cp437.h"
#include "lib/error.h"

namespace screenfile::art {

namespace {

constexpr uint8_t TAB = 0x09, LF = 0x0A, CR = 0x0D;
constexpr unsigned TAB_STOP = 8;
constexpr unsigned DEFAULT_COLUMNS = 80;

// A literal character is drawn even when its byte equals a control code.
bool control(const Cp437Char& c, uint8_t byte) {
    return !c.literal && c.byte == byte;
}

}  // namespace

// Text with no line at all (empty, or 1Ah or a byte-order mark alone) is an
// error; a file of empty lines is blank rows.
TextArt read_text(const Bytes& content, const ReadOptions& options, Warnings& warnings) {
    TextArt art;
    art.columns = options.columns ? options.columns : DEFAULT_COLUMNS;
    if (art.columns > MAX_COLUMNS)
        throw Error(std::to_string(art.columns) + " columns: text is at most " +
                    std::to_string(MAX_COLUMNS) + " columns wide");
    const Cell blank{' ', options.text_attribute};
    art.blank = blank;
    std::vector<Cp437Char> text = cp437_characters(content, !options.cp437, warnings);

    unsigned row = 0, cut = 0;
    size_t column = 0;
    bool open = false, cut_here = false;  // a line begun; a character past the width in it
    auto end_line = [&] {
        cut += cut_here;
        cut_here = open = false;
        column = 0;
        ++row;
    };
    for (size_t at = 0; at < text.size(); ++at) {
        const Cp437Char& c = text[at];
        if (control(c, CR) || control(c, LF)) {
            // CR LF ends one line, but LF CR ends two.
            if (control(c, CR) && at + 1 < text.size() && control(text[at + 1], LF)) ++at;
            end_line();
            continue;
        }
        open = true;
        if (control(c, TAB)) {
            // Column 3 goes to 8, and 8 goes to 16. The skipped cells keep the blank they were
            // created with.
            column = (column / TAB_STOP + 1) * TAB_STOP;
            continue;
        }
        if (column < art.columns && row < MAX_ROWS) {
            art.cells.resize(std::max(art.cells.size(), size_t(row + 1) * art.columns), blank);
            art.at(row, unsigned(column)) = {c.byte, options.text_attribute};
        }
        // Blanks past the width lose nothing, so they do not mark the line as cut.
        cut_here |= column >= art.columns && c.byte != ' ';
        ++column;
    }
    // Counts a last line that has no line end; text ending in one gains no extra row.
    if (open) end_line();

    if (row == 0) throw Error("no text in the file");
    art.total_rows = row;
    art.rows = std::min(row, MAX_ROWS);
    // Empty rows at the end have stored no cells yet.
    art.cells.resize(size_t(art.rows) * art.columns, blank);
    if (cut)
        warnings.push_back(std::to_string(cut) + (cut == 1 ? " line is" : " lines are") +
                           " longer than " + std::to_string(art.columns) +
                           " columns: cut at the width");
    return art;
}

}  // namespace screenfile::art
