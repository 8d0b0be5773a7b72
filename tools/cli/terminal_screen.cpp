/*
 * Turns the cells of a text screen into lines of UTF-8 for a terminal, with or without colour
 * escapes. Each cell's character byte indexes a 256-entry table of strings, and the pieces are
 * gathered into one string for the caller to print. The colour decision stands apart: it looks at
 * the choice, the environment and standard output, and reaches the renderer only as the caller's
 * plain flag.
 */
#include "terminal_screen.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace screenfile::cli {
namespace {

// Code page 437 as UTF-8: the ROM font's pictures for the control codes,
// the graphic characters of 80h-FFh.
// clang-format off
constexpr const char* CP437[256] = {
    " ", "☺", "☻", "♥", "♦", "♣", "♠", "•", "◘", "○", "◙", "♂", "♀", "♪", "♫", "☼",  // 00h
    "►", "◄", "↕", "‼", "¶", "§", "▬", "↨", "↑", "↓", "→", "←", "∟", "↔", "▲", "▼",  // 10h
    " ", "!", "\"", "#", "$", "%", "&", "'", "(", ")", "*", "+", ",", "-", ".", "/",  // 20h
    "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", ":", ";", "<", "=", ">", "?",  // 30h
    "@", "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O",  // 40h
    "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z", "[", "\\", "]", "^", "_",  // 50h
    "`", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o",  // 60h
    "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z", "{", "|", "}", "~", "⌂",  // 70h
    "Ç", "ü", "é", "â", "ä", "à", "å", "ç", "ê", "ë", "è", "ï", "î", "ì", "Ä", "Å",  // 80h
    "É", "æ", "Æ", "ô", "ö", "ò", "û", "ù", "ÿ", "Ö", "Ü", "¢", "£", "¥", "₧", "ƒ",  // 90h
    "á", "í", "ó", "ú", "ñ", "Ñ", "ª", "º", "¿", "⌐", "¬", "½", "¼", "¡", "«", "»",  // A0h
    "░", "▒", "▓", "│", "┤", "╡", "╢", "╖", "╕", "╣", "║", "╗", "╝", "╜", "╛", "┐",  // B0h
    "└", "┴", "┬", "├", "─", "┼", "╞", "╟", "╚", "╔", "╩", "╦", "╠", "═", "╬", "╧",  // C0h
    "╨", "╤", "╥", "╙", "╘", "╒", "╓", "╫", "╪", "┘", "┌", "█", "▄", "▌", "▐", "▀",  // D0h
    "α", "ß", "Γ", "π", "Σ", "σ", "µ", "τ", "Φ", "Θ", "Ω", "δ", "∞", "φ", "ε", "∩",  // E0h
    "≡", "±", "≥", "≤", "⌠", "⌡", "÷", "≈", "°", "∙", "·", "√", "ⁿ", "²", "■", "\u00A0",  // F0h
};
// clang-format on

void append_colour(std::string& out, const char* which, const sim::Rgb& c) {
    // With components up to 255 the longest text is 38;2;255;255;255, 17 bytes with its
    // terminator.
    char text[32];
    std::snprintf(text, sizeof text, "%s;2;%u;%u;%u", which, c.r, c.g, c.b);
    out += text;
}

}  // namespace

const char* cp437_utf8(uint8_t ch) {
    return CP437[ch];
}

std::string render_text(const sim::ShownText& screen, bool plain) {
    std::string out;
    for (size_t row = 0; row < screen.rows; ++row) {
        const sim::ShownCell* shown = nullptr;  // the colours last set on this line
        for (size_t col = 0; col < screen.columns; ++col) {
            const sim::ShownCell& cell = screen.cells[row * screen.columns + col];
            // An escape is written only where colours or underline change. The first cell of a row
            // finds no earlier one and so sets its own.
            if (!plain && (!shown || cell.fg != shown->fg || cell.bg != shown->bg ||
                           cell.underline != shown->underline)) {
                out += "\x1b[";
                // New colours leave underline on, so 24 has to switch it off when an underlined
                // cell is followed by a plain one.
                if (shown && shown->underline && !cell.underline) out += "24;";
                append_colour(out, "38", cell.fg);
                out += ';';
                append_colour(out, "48", cell.bg);
                out += cell.underline ? ";4m" : "m";
                shown = &cell;
            }
            out += CP437[cell.ch];
        }
        // Without the reset the last background could run on past the line's end.
        if (!plain) out += "\x1b[0m";
        out += '\n';
    }
    return out;
}

bool colour_wanted(const std::string& choice) {
    if (choice == "always") return true;
    if (choice == "never") return false;
    const char* no_colour = std::getenv("NO_COLOR");
    const char* term = std::getenv("TERM");
    // An empty NO_COLOR counts as not set, and an unset TERM does not prevent colour.
    return isatty(STDOUT_FILENO) && !(no_colour && *no_colour) &&
           !(term && std::string(term) == "dumb");
}

}  // namespace screenfile::cli
