#include "terminal_screen.h"

#include <cstdio>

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

// Attribute-controller registers that choose the DAC entry of a palette value.
constexpr uint8_t ATTR_MODE_CONTROL = 0x10;
constexpr uint8_t ATTR_COLOUR_SELECT = 0x14;
constexpr uint8_t PALETTE_BITS_54_SELECT = 0x80;  // mode control bit 7: bits 5-4 from colour select

uint8_t widen(uint8_t six_bits) {
    return uint8_t((six_bits & 0x3F) * 255 / 63);
}

void append_colour(std::string& out, const char* which, const sim::Rgb& c) {
    char text[32];
    std::snprintf(text, sizeof text, "%s;2;%u;%u;%u", which, c.r, c.g, c.b);
    out += text;
}

}  // namespace

// clang-format off
const TextColours CGA_COLOURS = {{
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
}};
// clang-format on

TextColours vga_colours(const sim::Card& card) {
    uint8_t select = card.attribute(ATTR_COLOUR_SELECT);
    bool bits_54_selected = card.attribute(ATTR_MODE_CONTROL) & PALETTE_BITS_54_SELECT;
    TextColours colours;
    for (uint8_t i = 0; i < 16; ++i) {
        uint8_t value = card.attribute(i);
        uint8_t index = bits_54_selected ? uint8_t((select & 0x03) << 4 | (value & 0x0F))
                                         : uint8_t(value & 0x3F);
        index = uint8_t((select & 0x0C) << 4 | index);
        sim::Rgb dac = card.dac(index);
        colours[i] = {widen(dac.r), widen(dac.g), widen(dac.b)};
    }
    return colours;
}

const char* cp437_utf8(uint8_t ch) {
    return CP437[ch];
}

std::string render_text(const sim::TextSnapshot& screen, const TextColours& colours, bool plain) {
    std::string out;
    for (size_t row = 0; row < screen.rows; ++row) {
        int shown = -1;  // the attribute colours last set on this line
        for (size_t col = 0; col < screen.columns; ++col) {
            size_t cell = row * screen.columns + col;
            uint8_t attr = screen.attrs[cell];
            int wanted = attr & 0x7F;  // bit 7 (blink or bright background) is left out
            if (!plain && wanted != shown) {
                out += "\x1b[";
                append_colour(out, "38", colours[attr & 0x0F]);
                out += ';';
                append_colour(out, "48", colours[(attr >> 4) & 0x07]);
                out += 'm';
                shown = wanted;
            }
            out += CP437[screen.chars[cell]];
        }
        if (!plain) out += "\x1b[0m";
        out += '\n';
    }
    return out;
}

}  // namespace screenfile::cli
