#include "cp437.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace screenfile::art {

namespace {

// What the PC's ROM font shows for each byte, 16 to a line.
constexpr std::array<char16_t, 256> CP437 = {
    // 00h-1Fh: the glyphs the ROM font has for the control codes.
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // ☺☻♥♦♣♠•
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // ◘○◙♂♀♪♫☼
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // ►◄↕‼¶§▬↨
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // ↑↓→←∟↔▲▼
    // 20h-7Eh: ASCII; 7Fh: a house.
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027, 0x0028, 0x0029, 0x002A, 0x002B,
    0x002C, 0x002D, 0x002E, 0x002F, 0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F, 0x0040, 0x0041, 0x0042, 0x0043,
    0x0044, 0x0045, 0x0046, 0x0047, 0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A, 0x005B,
    0x005C, 0x005D, 0x005E, 0x005F, 0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F, 0x0070, 0x0071, 0x0072, 0x0073,
    0x0074, 0x0075, 0x0076, 0x0077, 0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E,
    0x2302,  // ⌂
    // 80h-AFh: accented letters, currency, punctuation.
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // Çüéâäàåç
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // êëèïîìÄÅ
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // ÉæÆôöòûù
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // ÿÖÜ¢£¥₧ƒ
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // áíóúñÑªº
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // ¿⌐¬½¼¡«»
    // B0h-DFh: shades, box drawing, blocks.
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // ░▒▓│┤╡╢╖
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // ╕╣║╗╝╜╛┐
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // └┴┬├─┼╞╟
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // ╚╔╩╦╠═╬╧
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // ╨╤╥╙╘╒╓╫
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // ╪┘┌█▄▌▐▀
    // E0h-FFh: Greek and mathematics; FFh is a no-break space.
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // αßΓπΣσµτ
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // ΦΘΩδ∞φε∩
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // ≡±≥≤⌠⌡÷≈
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // °∙·√ⁿ²■
};

struct Mapping {
    char16_t unicode;
    uint8_t byte;
    constexpr bool operator<(const Mapping& o) const { return unicode < o.unicode; }
};

// Characters that the 437 glyph of another stands for as well.
constexpr Mapping LOOK_ALIKES[] = {
    {0x03B2, 0xE1},  // β: 437's E1h serves as ß and β
    {0x03BC, 0xE6},  // μ (Greek) as µ (micro)
    {0x2126, 0xEA},  // Ω (ohm sign)
    {0x2211, 0xE4},  // ∑ (n-ary sum)
    {0x2205, 0xED},  // ∅
    {0x03D5, 0xED},  // ϕ
    {0x2208, 0xEE},  // ∈
    {0x25B6, 0x10},  // ▶
    {0x25C0, 0x11},  // ◀
};

// Unicode to byte, sorted for a binary search. The ASCII controls take their
// own bytes; their glyphs (U+263A ...) are in CP437's entries.
constexpr auto BY_UNICODE = [] {
    std::array<Mapping, 256 + std::size(LOOK_ALIKES)> table{};
    for (unsigned b = 0; b < 256; ++b)
        table[b] = {b < 0x20 || b == 0x7F ? char16_t(b) : CP437[b], uint8_t(b)};
    size_t n = 256;
    for (const Mapping& m : LOOK_ALIKES) table[n++] = m;
    std::sort(table.begin(), table.end());
    return table;
}();

// Glyphs of 01h-1Fh and 7Fh, reached from their pictures rather than codes.
constexpr auto CONTROL_GLYPHS = [] {
    std::array<Mapping, 32> table{};
    for (unsigned b = 1; b < 0x20; ++b) table[b - 1] = {CP437[b], uint8_t(b)};
    table[31] = {CP437[0x7F], 0x7F};
    std::sort(table.begin(), table.end());
    return table;
}();

template <size_t N>
std::optional<uint8_t> find(const std::array<Mapping, N>& table, char32_t c) {
    if (c > 0xFFFF) return std::nullopt;
    auto it = std::lower_bound(table.begin(), table.end(), Mapping{char16_t(c), 0});
    if (it == table.end() || it->unicode != c) return std::nullopt;
    return it->byte;
}

bool continuation(uint8_t b) {
    return (b & 0xC0) == 0x80;
}

// The first bytes of a multi-byte character: its length, the bits it
// carries, and the least character that length may hold.
struct Lead {
    uint8_t mask, value;
    unsigned length;
    char32_t least;
};

constexpr Lead UTF8_LEADS[] = {
    {0xE0, 0xC0, 2, 0x80},
    {0xF0, 0xE0, 3, 0x800},
    {0xF8, 0xF0, 4, 0x10000},
};

// ---- Characters with no 437 form ------------------------------------------------

constexpr char32_t REPLACEMENT = 0xFFFD;
constexpr size_t NAMED_UNMAPPED = 4;

}  // namespace

std::string utf8_of(char32_t c) {
    std::string s;
    if (c < 0x80) {
        s += char(c);
    } else if (c < 0x800) {
        s += char(0xC0 | c >> 6);
        s += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        s += char(0xE0 | c >> 12);
        s += char(0x80 | (c >> 6 & 0x3F));
        s += char(0x80 | (c & 0x3F));
    } else {
        s += char(0xF0 | c >> 18);
        s += char(0x80 | (c >> 12 & 0x3F));
        s += char(0x80 | (c >> 6 & 0x3F));
        s += char(0x80 | (c & 0x3F));
    }
    return s;
}

namespace {

// Characters a terminal shows as nothing, or that would join the text
// around them: named by number only.
bool invisible(char32_t c) {
    return c < 0xA0 || (c >= 0x0300 && c <= 0x036F) || (c >= 0x200B && c <= 0x200F) ||
           (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) ||
           (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF || c >= 0xE0000;
}

std::string name_of(char32_t c) {
    char number[16];
    std::snprintf(number, sizeof number, "U+%04X", unsigned(c));
    return invisible(c) ? number : number + (" " + utf8_of(c));
}

class Unmapped {
public:
    void add(char32_t c) {
        ++count_;
        if (named_.size() <= NAMED_UNMAPPED &&
            std::find(named_.begin(), named_.end(), c) == named_.end())
            named_.push_back(c);
    }
    void report(Warnings& warnings) const {
        if (count_ == 0) return;
        std::string line = std::to_string(count_) +
                           (count_ == 1 ? " character has" : " characters have") +
                           " no code page 437 form, shown as '?': ";
        for (size_t i = 0; i < named_.size() && i < NAMED_UNMAPPED; ++i)
            line += (i ? ", " : "") + name_of(named_[i]);
        if (named_.size() > NAMED_UNMAPPED) line += ", ...";
        warnings.push_back(line);
    }

private:
    size_t count_ = 0;
    std::vector<char32_t> named_;  // distinct, one more than named when there are more
};

// Valid UTF-8 with at least one character past 7Fh.
bool utf8_art(std::string_view text) {
    bool beyond_ascii = false;
    for (size_t at = 0; at < text.size();) {
        auto c = next_utf8(text, at);
        if (!c) return false;
        beyond_ascii |= *c > 0x7F;
    }
    return beyond_ascii;
}

constexpr uint8_t END_OF_FILE = 0x1A;
constexpr char BYTE_ORDER_MARK[] = "\xEF\xBB\xBF";

}  // namespace

char32_t unicode_from_cp437(uint8_t byte) {
    return CP437[byte];
}

std::optional<uint8_t> cp437_from_unicode(char32_t c) {
    if (c < 0x80) return uint8_t(c);  // ASCII and its controls take their own bytes
    if (auto b = find(BY_UNICODE, c)) return b;
    return find(CONTROL_GLYPHS, c);
}

std::optional<char32_t> next_utf8(std::string_view text, size_t& at) {
    if (at >= text.size()) {
        ++at;
        return std::nullopt;
    }
    size_t start = at++;
    uint8_t first = uint8_t(text[start]);
    if (first < 0x80) return first;
    for (const Lead& lead : UTF8_LEADS) {
        if ((first & lead.mask) != lead.value) continue;
        if (text.size() - start < lead.length) return std::nullopt;
        char32_t c = first & uint8_t(~lead.mask);
        for (unsigned i = 1; i < lead.length; ++i) {
            uint8_t b = uint8_t(text[start + i]);
            if (!continuation(b)) return std::nullopt;
            c = c << 6 | (b & 0x3F);
        }
        if (c < lead.least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
        at = start + lead.length;
        return c;
    }
    return std::nullopt;
}

std::vector<Cp437Char> cp437_characters(const Bytes& content, bool utf8, Warnings& warnings) {
    // 1Ah ends the art; in UTF-8 it can only be U+001A, so the cut is the same.
    auto end = std::find(content.begin(), content.end(), END_OF_FILE);
    std::string_view text(reinterpret_cast<const char*>(content.data()),
                          size_t(end - content.begin()));
    std::vector<Cp437Char> out;
    out.reserve(text.size());
    bool marked = text.starts_with(BYTE_ORDER_MARK);
    if (!utf8 || (!marked && !utf8_art(text))) {
        out.resize(text.size());
        for (size_t i = 0; i < text.size(); ++i) out[i] = {uint8_t(text[i]), false};
        return out;
    }
    Unmapped unmapped;
    for (size_t at = marked ? 3 : 0; at < text.size();) {
        char32_t c = next_utf8(text, at).value_or(REPLACEMENT);
        auto byte = cp437_from_unicode(c);
        if (!byte) unmapped.add(c);
        out.push_back({byte.value_or(uint8_t('?')), c > 0x7F});
    }
    unmapped.report(warnings);
    return out;
}

}  // namespace screenfile::art
