#include "ansi.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <span>
#include <tuple>
#include <type_traits>

#include "cp437.h"
#include "lib/error.h"
#include "palette.h"

namespace screenfile::art {

namespace {

// ---- Colours as the art sets them ---------------------------------------------

// A standard text colour 0-15 in PC attribute order, or with TRUE_COLOUR set,
// an 8-bit red, green, blue in bits 16-23, 8-15, 0-7.
using Colour = uint32_t;
constexpr Colour TRUE_COLOUR = 1u << 24;

constexpr Colour rgb(unsigned r, unsigned g, unsigned b) {
    return TRUE_COLOUR | r << 16 | g << 8 | b;
}

constexpr Colour DEFAULT_FOREGROUND = 7, DEFAULT_BACKGROUND = 0;
constexpr Colour BRIGHT = 8;

// ANSI colour n is PC colour ANSI_TO_PC[n].
constexpr uint8_t ANSI_TO_PC[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The xterm colour levels of 256-colour indices 16-231 (a 6 x 6 x 6 cube).
constexpr uint8_t CUBE_LEVELS[6] = {0, 95, 135, 175, 215, 255};

// 256-colour index n: 0-15 are the 16 standard colours (ANSI order), then
// the colour cube, then 24 greys.
Colour xterm_colour(unsigned n) {
    if (n < 8) return ANSI_TO_PC[n];
    if (n < 16) return ANSI_TO_PC[n - 8] | BRIGHT;
    if (n < 232) {
        n -= 16;
        return rgb(CUBE_LEVELS[n / 36], CUBE_LEVELS[n / 6 % 6], CUBE_LEVELS[n % 6]);
    }
    unsigned grey = 8 + 10 * (n - 232);
    return rgb(grey, grey, grey);
}

uint8_t six_bit(unsigned v) {
    return uint8_t((v * 63 + 127) / 255);
}

ArtColour art_colour(Colour c) {
    if (!(c & TRUE_COLOUR)) return {STANDARD_COLOURS[c & 15], uint8_t(c & 15)};
    return {{six_bit(c >> 16 & 0xFF), six_bit(c >> 8 & 0xFF), six_bit(c & 0xFF)}};
}

// A cell as drawn. Plain data without default values, so that rows of them
// are copied and moved as blocks of bytes; a cell nothing was drawn on is
// FRESH_CELL.
struct Drawn {
    uint8_t character;
    Colour foreground, background;
    bool blink;  // of a background that is not a standard colour
};
static_assert(std::is_trivial_v<Drawn>);

constexpr Drawn FRESH_CELL = {' ', DEFAULT_FOREGROUND, DEFAULT_BACKGROUND, false};

// What SGR has set, and the colours a character drawn now gets.
struct Rendition {
    Colour foreground = DEFAULT_FOREGROUND, background = DEFAULT_BACKGROUND;
    bool bold = false, blink = false, reverse = false;

    // Reverse swaps the colours; bold then brightens whatever shows in front
    // and blink marks whatever shows behind, as attribute bits 3 and 7 do.
    // A 256-colour or 24-bit background has no bright form: it keeps blink
    // as a mark of its own.
    Drawn shown(uint8_t character) const {
        Colour fore = reverse ? background : foreground;
        Colour back = reverse ? foreground : background;
        if (bold && fore < BRIGHT) fore |= BRIGHT;
        if (blink && back < BRIGHT) back |= BRIGHT;
        return {character, fore, back, blink && (back & TRUE_COLOUR)};
    }
};

// SGR numbers that set or clear one of the rendition's flags.
struct FlagSgr {
    int number;
    bool Rendition::*flag;
    bool on;
};

constexpr FlagSgr FLAG_SGRS[] = {
    {1, &Rendition::bold, true},      {22, &Rendition::bold, false},
    {5, &Rendition::blink, true},     {6, &Rendition::blink, true},  // rapid blink: blink
    {25, &Rendition::blink, false},   {7, &Rendition::reverse, true},
    {27, &Rendition::reverse, false},
};

// SGR numbers first..first+7 set the 8 ANSI colours; first+9 (39, 49) sets
// the default.
struct ColourSgr {
    int first;
    Colour Rendition::*colour;
    Colour bright;
    Colour reset;
};

constexpr ColourSgr COLOUR_SGRS[] = {
    {30, &Rendition::foreground, 0, DEFAULT_FOREGROUND},
    {40, &Rendition::background, 0, DEFAULT_BACKGROUND},
    {90, &Rendition::foreground, BRIGHT, DEFAULT_FOREGROUND},
    {100, &Rendition::background, BRIGHT, DEFAULT_BACKGROUND},
};

// ---- Playing the bytes ---------------------------------------------------------

constexpr uint8_t ESC = 0x1B, TAB = 0x09, LF = 0x0A, CR = 0x0D;
constexpr unsigned TAB_STOP = 8;

// The cursor goes no lower than the most rows a SAUCE record can state;
// rows past MAX_ROWS are counted, not kept.
constexpr unsigned ROW_LIMIT = 0xFFFF;
constexpr size_t MAX_PARAMETERS = 32;
constexpr int PARAMETER_CAP = 1'000'000;
constexpr int NO_PARAMETER = -1;

// A CSI parameter; after a colon it is a sub-parameter of the one before
// (38:2::R:G:B is one parameter with five).
struct Parameter {
    int value = NO_PARAMETER;
    bool sub = false;
};

class Player {
public:
    explicit Player(unsigned columns)
        : columns_(columns), fresh_row_(columns, FRESH_CELL) {}

    void play(const std::vector<Cp437Char>& text) {
        for (size_t at = 0; at < text.size();) {
            Cp437Char c = text[at++];
            if (c.literal) {
                put(c.byte);
                continue;
            }
            switch (c.byte) {
                case ESC:
                    at = escape(text, at);
                    break;
                case CR:
                    column_ = 0;
                    break;
                case LF:
                    line_feed();
                    break;
                case TAB:
                    tab();
                    break;
                default:
                    put(c.byte);
                    break;
            }
        }
    }

    unsigned total_rows() const { return total_rows_; }
    // Kept row r (below MAX_ROWS): its cells up to the last one drawn on;
    // the cells past them are fresh.
    std::span<const Drawn> row(unsigned r) const { return {row_at_[r], width_[r]}; }

private:
    void reach(unsigned row) { total_rows_ = std::max(total_rows_, row + 1); }

    // Cells from..to of a row; rows past MAX_ROWS are only counted.
    void draw(unsigned row, unsigned from, unsigned to, const Drawn& d) {
        reach(row);
        if (row >= MAX_ROWS) return;
        // A row gets its place when first drawn on, not all MAX_ROWS up front:
        // the next one in the blocks. Its cells are set as far as drawn on
        // (fresh cells copied from fresh_row_ up to `from`), so that wide art
        // costs what it draws.
        if (!row_at_[row]) {
            std::unique_ptr<Drawn[]>& block = blocks_[rows_drawn_ / ROWS_A_BLOCK];
            if (!block) block = std::make_unique_for_overwrite<Drawn[]>(ROWS_A_BLOCK * columns_);
            row_at_[row] = block.get() + rows_drawn_ % ROWS_A_BLOCK * columns_;
            ++rows_drawn_;
        }
        unsigned& width = width_[row];
        if (from > width)
            std::copy(fresh_row_.begin() + width, fresh_row_.begin() + from, row_at_[row] + width);
        std::fill_n(row_at_[row] + from, to - from + 1, d);
        width = std::max(width, to + 1);
    }

    // As DOS's console and scene viewers have it, a character in the last
    // column moves the cursor to the next row's first at once: a full row
    // and then CR LF leave an empty row between.
    void put(uint8_t character) {
        draw(row_, column_, column_, rendition_.shown(character));
        if (++column_ == columns_) {
            column_ = 0;
            row_ = std::min(row_ + 1, ROW_LIMIT - 1);
        }
    }

    void tab() { column_ = std::min((column_ / TAB_STOP + 1) * TAB_STOP, columns_ - 1); }

    // Art editors end lines with LF alone as well as CR LF: both start the next row.
    void line_feed() {
        reach(row_);
        row_ = std::min(row_ + 1, ROW_LIMIT - 1);
        column_ = 0;
    }

    void erase(unsigned row, unsigned from, unsigned to) {
        Drawn blank = rendition_.shown(' ');
        // Fresh blanks on a row not reached yet change nothing.
        if (row >= total_rows_ && blank.foreground == DEFAULT_FOREGROUND &&
            blank.background == DEFAULT_BACKGROUND)
            return;
        draw(row, from, to, blank);
    }

    // Every row fresh again.
    void clear() {
        row_at_.fill(nullptr);
        width_.fill(0);
        rows_drawn_ = 0;  // the blocks serve again
        total_rows_ = 0;
        row_ = column_ = 0;
    }

    // ESC and what follows it: a control sequence after '[', else an escape
    // sequence (intermediate bytes 20h-2Fh, one final byte) that is skipped.
    size_t escape(const std::vector<Cp437Char>& text, size_t at) {
        auto plain = [&](size_t i, uint8_t low, uint8_t high) {
            return i < text.size() && !text[i].literal && text[i].byte >= low &&
                   text[i].byte <= high;
        };
        if (plain(at, '[', '[')) return control_sequence(text, at + 1);
        while (plain(at, 0x20, 0x2F)) ++at;
        return plain(at, 0x30, 0x7E) ? at + 1 : at;
    }

    // CSI parameters; a private marker (<=>?) or an intermediate byte makes
    // it a sequence this does not act on. A byte no sequence holds ends the
    // sequence unacted, and is read as itself; a sequence the text ends in
    // ends the art.
    size_t control_sequence(const std::vector<Cp437Char>& text, size_t at) {
        Parameter parameters[MAX_PARAMETERS];
        size_t count = 0;
        Parameter current;
        bool acted = true;
        for (; at < text.size(); ++at) {
            if (text[at].literal) return at;
            uint8_t b = text[at].byte;
            if (b >= '0' && b <= '9') {
                int v = current.value == NO_PARAMETER ? 0 : current.value;
                current.value = std::min(v * 10 + (b - '0'), PARAMETER_CAP);
            } else if (b == ';' || b == ':') {
                if (count < MAX_PARAMETERS) parameters[count++] = current;
                current = {NO_PARAMETER, b == ':'};
            } else if (b >= 0x3C && b <= 0x3F) {
                acted = false;
            } else if (b >= 0x20 && b <= 0x2F) {
                acted = false;
            } else if (b >= 0x40 && b <= 0x7E) {
                if (count < MAX_PARAMETERS) parameters[count++] = current;
                if (acted) act(b, {parameters, count});
                return at + 1;
            } else {
                return at;
            }
        }
        return at;
    }

    void act(uint8_t final, std::span<const Parameter> all) {
        if (final == 'm') return select_graphic_rendition(all);
        // Other sequences take no sub-parameters: each counts as its first.
        int p[MAX_PARAMETERS];
        size_t n = 0;
        for (const Parameter& a : all)
            if (!a.sub) p[n++] = a.value;
        auto given = [&p, n](size_t i) { return i < n ? p[i] : NO_PARAMETER; };
        // Moves and positions count from 1; 0 or nothing means 1.
        auto count = [&given](size_t i) { return unsigned(std::max(given(i), 1)); };
        unsigned row = row_, column = column_;
        switch (final) {
            case 'A':
                row_ = row - std::min(count(0), row);
                column_ = column;
                break;
            case 'B':
                row_ = std::min(row + std::min(count(0), ROW_LIMIT), ROW_LIMIT - 1);
                column_ = column;
                break;
            case 'C':
                column_ = std::min(column + std::min(count(0), columns_), columns_ - 1);
                break;
            case 'D':
                column_ = column - std::min(count(0), column);
                break;
            case 'H':
            case 'f':
                row_ = std::min(count(0), ROW_LIMIT) - 1;
                column_ = std::min(count(1), columns_) - 1;
                break;
            case 's':
                saved_ = {row_, column_};
                break;
            case 'u':
                std::tie(row_, column_) = saved_;
                break;
            case 'J':
                if (given(0) == 2) clear();
                break;
            case 'K':
                if (given(0) == 1)
                    erase(row_, 0, column);
                else if (given(0) == 2)
                    erase(row_, 0, columns_ - 1);
                else if (given(0) <= 0)
                    erase(row_, column_, columns_ - 1);
                break;
            default:
                break;
        }
    }

    void select_graphic_rendition(std::span<const Parameter> p) {
        for (size_t i = 0; i < p.size(); ++i) {
            size_t end = i + 1;  // past the parameter's sub-parameters
            while (end < p.size() && p[end].sub) ++end;
            int n = std::max(p[i].value, 0);  // nothing is 0
            if (n == 0) rendition_ = Rendition{};
            for (const FlagSgr& f : FLAG_SGRS)
                if (n == f.number) rendition_.*f.flag = f.on;
            for (const ColourSgr& c : COLOUR_SGRS) {
                if (n >= c.first && n < c.first + 8)
                    rendition_.*c.colour = ANSI_TO_PC[n - c.first] | c.bright;
                if (n == c.first + 9 && !c.bright) rendition_.*c.colour = c.reset;
            }
            if (n == 38 || n == 48) {
                std::optional<Colour> colour;
                if (end > i + 1) {
                    colour = colon_colour(p.subspan(i + 1, end - i - 1));
                } else {
                    colour = semicolon_colour(p, end);
                    if (!colour) return;  // what follows is not SGR numbers
                }
                if (colour) (n == 38 ? rendition_.foreground : rendition_.background) = *colour;
            }
            i = end - 1;
        }
    }

    static unsigned component(int v) { return unsigned(std::clamp(v, 0, 255)); }

    // 38/48 ;5;n or ;2;r;g;b, the numbers from p[at] on; at moves past them.
    static std::optional<Colour> semicolon_colour(std::span<const Parameter> p, size_t& at) {
        auto value = [&p](size_t k) { return p[k].value; };
        if (at + 1 < p.size() && value(at) == 5) {
            at += 2;
            int n = value(at - 1);
            return n >= 0 && n <= 255 ? std::optional(xterm_colour(unsigned(n))) : std::nullopt;
        }
        if (at + 3 < p.size() && value(at) == 2) {
            at += 4;
            return rgb(component(value(at - 3)), component(value(at - 2)), component(value(at - 1)));
        }
        return std::nullopt;
    }

    // 38/48 with sub-parameters: :5:n, :2:r:g:b, or :2:space:r:g:b with the
    // colour space (often left empty) before the components. Anything else
    // sets no colour.
    static std::optional<Colour> colon_colour(std::span<const Parameter> sub) {
        auto value = [&sub](size_t k) { return k < sub.size() ? sub[k].value : NO_PARAMETER; };
        if (value(0) == 5 && value(1) >= 0 && value(1) <= 255)
            return xterm_colour(unsigned(value(1)));
        if (value(0) != 2 || sub.size() < 4) return std::nullopt;
        size_t first = sub.size() >= 5 ? 2 : 1;
        return rgb(component(value(first)), component(value(first + 1)),
                   component(value(first + 2)));
    }

    unsigned columns_;
    unsigned row_ = 0, column_ = 0;  // column_ < columns_ always: the wrap is at once
    std::pair<unsigned, unsigned> saved_{0, 0};
    Rendition rendition_;
    unsigned total_rows_ = 0;
    // The kept rows drawn on since the last clear, columns_ cells each, in
    // blocks of ROWS_A_BLOCK in the order first drawn on: a row drawn on
    // later moves no row before it, and one allocation serves several rows.
    static constexpr unsigned ROWS_A_BLOCK = 8;
    const std::vector<Drawn> fresh_row_;
    std::array<std::unique_ptr<Drawn[]>, MAX_ROWS / ROWS_A_BLOCK> blocks_;
    unsigned rows_drawn_ = 0;
    std::array<Drawn*, MAX_ROWS> row_at_{};  // each kept row's cells; null: fresh
    std::array<unsigned, MAX_ROWS> width_{};  // the cells set in each: as far as drawn on
};

// A colour as the standard colour it is, or the nearest of the first
// `count` to any other. The last other colour's answer is kept: neighbouring
// cells mostly share their colours.
class Standard {
public:
    explicit Standard(unsigned count) : count_(count) {}
    uint8_t operator()(Colour c) {
        if (!(c & TRUE_COLOUR)) return uint8_t(c);
        if (c != last_) {
            last_ = c;
            nearest_ = nearest_standard(art_colour(c).rgb, count_);
        }
        return nearest_;
    }

private:
    unsigned count_;
    Colour last_ = 0;  // not a 24-bit colour: none kept yet
    uint8_t nearest_ = 0;
};

// The attribute of a drawn cell: standard colours as they are, others as the
// standard colour nearest (reduce_colours gives them a palette of their own).
struct AttributeOf {
    Standard front{16}, back{8};
    uint8_t operator()(const Drawn& d) {
        uint8_t b = back(d.background) | (d.blink ? BRIGHT : 0);
        return uint8_t(b << 4 | front(d.foreground));
    }
};

}  // namespace

// Art that draws nothing (empty, or only escape sequences) is an error: a
// screen of blanks is not what anyone made the file for.
TextArt read_ansi(const Bytes& content, unsigned columns, Warnings& warnings, bool cp437) {
    if (columns == 0 || columns > MAX_COLUMNS)
        throw Error(std::to_string(columns) + " columns: art is 1 to " +
                    std::to_string(MAX_COLUMNS) + " columns wide");
    Player player(columns);
    player.play(cp437_characters(content, !cp437, warnings));

    TextArt art;
    art.columns = columns;
    art.total_rows = player.total_rows();
    art.rows = std::min(art.total_rows, MAX_ROWS);
    if (art.rows == 0) throw Error("no art in the file");
    // Cells nothing was drawn on (past the last drawn on in a row, and whole
    // rows) keep fresh cells: FRESH_CELL shows as a fresh Cell and fresh
    // CellColours.
    bool true_colour = false;
    for (unsigned r = 0; r < art.rows && !true_colour; ++r) {
        std::span<const Drawn> row = player.row(r);
        true_colour = std::any_of(row.begin(), row.end(), [](const Drawn& d) {
            return (d.foreground | d.background) & TRUE_COLOUR;
        });
    }
    art.cells.resize(size_t(art.rows) * columns);
    if (true_colour) art.colours.resize(art.cells.size());
    // Neighbouring cells mostly share their colours: a cell drawn as the one
    // before it gets the same attribute and colours.
    AttributeOf attribute_of;
    Drawn last = FRESH_CELL;
    uint8_t attribute = attribute_of(last);
    CellColours colours{art_colour(last.foreground), art_colour(last.background), last.blink};
    for (unsigned r = 0; r < art.rows; ++r) {
        std::span<const Drawn> row = player.row(r);
        size_t first = size_t(r) * columns;
        for (size_t c = 0; c < row.size(); ++c) {
            const Drawn& d = row[c];
            if (d.foreground != last.foreground || d.background != last.background ||
                d.blink != last.blink) {
                last = d;
                attribute = attribute_of(d);
                colours = {art_colour(d.foreground), art_colour(d.background), d.blink};
            }
            art.cells[first + c] = {d.character, attribute};
            if (true_colour) art.colours[first + c] = colours;
        }
    }
    return art;
}

}  // namespace screenfile::art
