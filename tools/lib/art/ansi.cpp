#include "ansi.h"

#include <algorithm>
#include <optional>
#include <span>
#include <tuple>

#include "cp437.h"
#include "lib/error.h"

namespace screenfile::art {

// The VGA's default text colours, 6 bits a component.
const std::array<Rgb6, 16> STANDARD_COLOURS = {{
    {0, 0, 0},     // 0 black
    {0, 0, 42},    // 1 blue
    {0, 42, 0},    // 2 green
    {0, 42, 42},   // 3 cyan
    {42, 0, 0},    // 4 red
    {42, 0, 42},   // 5 magenta
    {42, 21, 0},   // 6 brown
    {42, 42, 42},  // 7 light grey
    {21, 21, 21},  // 8 dark grey
    {21, 21, 63},  // 9 bright blue
    {21, 63, 21},  // A bright green
    {21, 63, 63},  // B bright cyan
    {63, 21, 21},  // C bright red
    {63, 21, 63},  // D bright magenta
    {63, 63, 21},  // E yellow
    {63, 63, 63},  // F white
}};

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

Rgb6 rgb6(Colour c) {
    if (!(c & TRUE_COLOUR)) return STANDARD_COLOURS[c & 15];
    return {six_bit(c >> 16 & 0xFF), six_bit(c >> 8 & 0xFF), six_bit(c & 0xFF)};
}

// What SGR has set, and the colours a character drawn now gets.
struct Rendition {
    Colour foreground = DEFAULT_FOREGROUND, background = DEFAULT_BACKGROUND;
    bool bold = false, blink = false, reverse = false;

    // Reverse swaps the colours; bold then brightens whatever shows in front
    // and blink marks whatever shows behind, as attribute bits 3 and 7 do.
    std::pair<Colour, Colour> shown() const {
        Colour fore = reverse ? background : foreground;
        Colour back = reverse ? foreground : background;
        if (bold && fore < BRIGHT) fore |= BRIGHT;
        if (blink && back < BRIGHT) back |= BRIGHT;
        return {fore, back};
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

struct Drawn {
    uint8_t character = ' ';
    Colour foreground = DEFAULT_FOREGROUND, background = DEFAULT_BACKGROUND;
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

class Player {
public:
    explicit Player(unsigned columns)
        : columns_(columns), cells_(size_t(MAX_ROWS) * columns), written_(MAX_ROWS, false) {}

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
    // The kept rows, MAX_ROWS at most, fresh cells where nothing was drawn.
    std::vector<Drawn> cells() {
        cells_.resize(size_t(std::min(total_rows_, MAX_ROWS)) * columns_);
        return std::move(cells_);
    }

private:
    // The cursor's column with a wrap still pending (column_ == columns_)
    // taken back to the last column, as cursor moves see it.
    unsigned visible_column() const { return std::min(column_, columns_ - 1); }

    void reach(unsigned row) { total_rows_ = std::max(total_rows_, row + 1); }

    // Cells from..to of a row; rows past MAX_ROWS are only counted.
    void draw(unsigned row, unsigned from, unsigned to, const Drawn& d) {
        reach(row);
        if (row >= MAX_ROWS) return;
        written_[row] = true;
        std::fill_n(cells_.begin() + long(size_t(row) * columns_ + from), to - from + 1, d);
    }

    // The cursor moves on after the last column only when the next character
    // comes, so that a full row and then CR LF leave no blank row between.
    void put(uint8_t character) {
        if (column_ >= columns_) {
            column_ = 0;
            row_ = std::min(row_ + 1, ROW_LIMIT - 1);
        }
        auto [fore, back] = rendition_.shown();
        draw(row_, column_, column_, {character, fore, back});
        ++column_;
    }

    void tab() { column_ = std::min((visible_column() / TAB_STOP + 1) * TAB_STOP, columns_ - 1); }

    // Art editors end lines with LF alone as well as CR LF: both start the next row.
    void line_feed() {
        reach(row_);
        row_ = std::min(row_ + 1, ROW_LIMIT - 1);
        column_ = 0;
    }

    void erase(unsigned row, unsigned from, unsigned to) {
        auto [fore, back] = rendition_.shown();
        Drawn blank{' ', fore, back};
        // Fresh blanks on a row not reached yet change nothing.
        if (row >= total_rows_ && fore == DEFAULT_FOREGROUND && back == DEFAULT_BACKGROUND) return;
        draw(row, from, to, blank);
    }

    // Only the rows written since the last clear need blanking: a clear costs
    // no more than the drawing before it.
    void clear() {
        for (unsigned r = 0; r < MAX_ROWS; ++r)
            if (written_[r]) {
                std::fill_n(cells_.begin() + long(size_t(r) * columns_), columns_, Drawn{});
                written_[r] = false;
            }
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
        int parameters[MAX_PARAMETERS];
        size_t count = 0;
        int current = NO_PARAMETER;
        bool acted = true;
        for (; at < text.size(); ++at) {
            if (text[at].literal) return at;
            uint8_t b = text[at].byte;
            if (b >= '0' && b <= '9') {
                current = std::min((current == NO_PARAMETER ? 0 : current) * 10 + (b - '0'),
                                   PARAMETER_CAP);
            } else if (b == ';' || b == ':') {
                if (count < MAX_PARAMETERS) parameters[count++] = current;
                current = NO_PARAMETER;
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

    void act(uint8_t final, std::span<const int> p) {
        auto given = [&p](size_t i) { return i < p.size() ? p[i] : NO_PARAMETER; };
        // Moves and positions count from 1; 0 or nothing means 1.
        auto count = [&given](size_t i) { return unsigned(std::max(given(i), 1)); };
        unsigned row = row_, column = visible_column();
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
                else if (given(0) <= 0 && column_ < columns_)
                    erase(row_, column_, columns_ - 1);
                break;
            case 'm':
                select_graphic_rendition(p);
                break;
            default:
                break;
        }
    }

    void select_graphic_rendition(std::span<const int> p) {
        for (size_t i = 0; i < p.size(); ++i) {
            int n = std::max(p[i], 0);  // nothing is 0
            if (n == 0) rendition_ = Rendition{};
            for (const FlagSgr& f : FLAG_SGRS)
                if (n == f.number) rendition_.*f.flag = f.on;
            for (const ColourSgr& c : COLOUR_SGRS) {
                if (n >= c.first && n < c.first + 8)
                    rendition_.*c.colour = ANSI_TO_PC[n - c.first] | c.bright;
                if (n == c.first + 9 && !c.bright) rendition_.*c.colour = c.reset;
            }
            if (n == 38 || n == 48) {
                auto colour = extended_colour(p, i);
                if (!colour) return;  // what follows is not SGR numbers
                (n == 38 ? rendition_.foreground : rendition_.background) = *colour;
            }
        }
    }

    // 38/48 ;5;n or ;2;r;g;b at p[i], moving i to its last number.
    static std::optional<Colour> extended_colour(std::span<const int> p, size_t& i) {
        auto value = [&p](size_t k) { return unsigned(std::clamp(p[k], 0, 255)); };
        if (i + 2 < p.size() && p[i + 1] == 5) {
            i += 2;
            return p[i] >= 0 && p[i] <= 255 ? std::optional(xterm_colour(value(i))) : std::nullopt;
        }
        if (i + 4 < p.size() && p[i + 1] == 2) {
            i += 4;
            return rgb(value(i - 2), value(i - 1), value(i));
        }
        return std::nullopt;
    }

    unsigned columns_;
    unsigned row_ = 0, column_ = 0;  // column_ == columns_: a wrap is pending
    std::pair<unsigned, unsigned> saved_{0, 0};
    Rendition rendition_;
    unsigned total_rows_ = 0;
    std::vector<Drawn> cells_;   // MAX_ROWS rows
    std::vector<bool> written_;  // per row: drawn on since the last clear
};

// ---- Colours into 16 ----------------------------------------------------------------

constexpr unsigned SLOTS = 16;
constexpr unsigned BACKGROUND_SLOTS = 8;  // attribute bits 4-6; bit 7 blinks on DOS
constexpr unsigned KMEANS_ROUNDS = 24;

// Distance as the eye weighs it, roughly: green most, blue least.
unsigned distance(const Rgb6& a, const Rgb6& b) {
    int r = a.r - b.r, g = a.g - b.g, bl = a.b - b.b;
    return unsigned(2 * r * r + 4 * g * g + 3 * bl * bl);
}

unsigned key_of(const Rgb6& c) {
    return unsigned(c.r) << 12 | unsigned(c.g) << 6 | c.b;
}

// A colour the art uses, with the cells that use it.
struct Used {
    Rgb6 colour;
    uint64_t weight = 0;
    bool standard = false;  // set by a 16-colour SGR (or a fresh cell)
};

size_t nearest(const Rgb6& c, const std::vector<Rgb6>& centres) {
    size_t best = 0;
    for (size_t i = 1; i < centres.size(); ++i)
        if (distance(c, centres[i]) < distance(c, centres[best])) best = i;
    return best;
}

// At most k colours to stand for the used ones: the fixed ones, then
// weighted k-means for the rest, started from the heaviest colours far from
// those chosen already. All of them when they fit.
std::vector<Rgb6> cluster(const std::vector<Used>& used, std::vector<Rgb6> centres, unsigned k) {
    std::vector<const Used*> loose;
    for (const Used& u : used)
        if (std::find(centres.begin(), centres.end(), u.colour) == centres.end())
            loose.push_back(&u);
    size_t fixed = centres.size();
    if (fixed + loose.size() <= k) {
        for (const Used* u : loose) centres.push_back(u->colour);
        return centres;
    }
    while (centres.size() < k) {
        const Used* pick = nullptr;
        uint64_t farthest = 0;
        for (const Used* u : loose) {
            uint64_t d =
                centres.empty() ? 1 : distance(u->colour, centres[nearest(u->colour, centres)]);
            if (d * u->weight > farthest) farthest = d * u->weight, pick = u;
        }
        if (!pick) break;
        centres.push_back(pick->colour);
    }
    std::vector<size_t> member(loose.size(), SIZE_MAX);
    for (unsigned round = 0; round < KMEANS_ROUNDS; ++round) {
        bool moved = false;
        for (size_t i = 0; i < loose.size(); ++i) {
            size_t m = nearest(loose[i]->colour, centres);
            moved |= m != member[i];
            member[i] = m;
        }
        if (!moved) break;
        std::vector<std::array<double, 4>> sums(centres.size(), {0, 0, 0, 0});
        for (size_t i = 0; i < loose.size(); ++i) {
            double w = double(loose[i]->weight);
            auto& s = sums[member[i]];
            s[0] += w * loose[i]->colour.r, s[1] += w * loose[i]->colour.g;
            s[2] += w * loose[i]->colour.b, s[3] += w;
        }
        for (size_t c = fixed; c < centres.size(); ++c)
            if (sums[c][3] > 0)
                centres[c] = {uint8_t(sums[c][0] / sums[c][3] + 0.5),
                              uint8_t(sums[c][1] / sums[c][3] + 0.5),
                              uint8_t(sums[c][2] / sums[c][3] + 0.5)};
    }
    return centres;
}

// The standard colours the art sets through 16-colour SGRs, heaviest first:
// they keep their exact colour while there is room.
std::vector<Rgb6> standard_ones(const std::vector<Used>& used, const std::vector<Rgb6>& already,
                                unsigned room) {
    std::vector<const Used*> standard;
    for (const Used& u : used)
        if (u.standard && std::find(already.begin(), already.end(), u.colour) == already.end())
            standard.push_back(&u);
    std::stable_sort(standard.begin(), standard.end(),
                     [](const Used* a, const Used* b) { return a->weight > b->weight; });
    std::vector<Rgb6> out = already;
    for (const Used* u : standard)
        if (out.size() < room) out.push_back(u->colour);
    return out;
}

// Places the chosen colours in the 16 slots: a standard colour in its own
// slot where it may go, background colours in slots 0-7 while they fit.
// Slots left over keep their standard colour.
struct Slots {
    std::array<Rgb6, SLOTS> palette = STANDARD_COLOURS;
    std::vector<unsigned> slot_of;  // per chosen colour
};

Slots place(const std::vector<Rgb6>& chosen, const std::vector<bool>& behind) {
    Slots s;
    s.slot_of.assign(chosen.size(), SLOTS);
    std::array<bool, SLOTS> taken{};
    unsigned backgrounds = unsigned(std::count(behind.begin(), behind.end(), true));
    unsigned background_slots = backgrounds <= BACKGROUND_SLOTS ? BACKGROUND_SLOTS : SLOTS;
    auto put = [&](size_t i, unsigned slot) {
        s.slot_of[i] = slot;
        taken[slot] = true;
        s.palette[slot] = chosen[i];
        if (behind[i]) --backgrounds;
    };
    auto standard_slot = [](const Rgb6& c) {
        auto it = std::find(STANDARD_COLOURS.begin(), STANDARD_COLOURS.end(), c);
        return unsigned(it - STANDARD_COLOURS.begin());
    };
    auto free_low = [&] {
        return unsigned(std::count(taken.begin(), taken.begin() + BACKGROUND_SLOTS, false));
    };
    for (size_t i = 0; i < chosen.size(); ++i) {
        unsigned slot = standard_slot(chosen[i]);
        if (behind[i] && slot < background_slots && !taken[slot]) put(i, slot);
    }
    for (size_t i = 0; i < chosen.size(); ++i) {
        unsigned slot = standard_slot(chosen[i]);
        if (behind[i] || slot >= SLOTS || taken[slot]) continue;
        if (slot >= BACKGROUND_SLOTS || background_slots == SLOTS || free_low() > backgrounds)
            put(i, slot);
    }
    for (size_t i = 0; i < chosen.size(); ++i)
        for (unsigned slot = 0; behind[i] && s.slot_of[i] == SLOTS && slot < SLOTS; ++slot)
            if (!taken[slot]) put(i, slot);
    for (size_t i = 0; i < chosen.size(); ++i)
        for (unsigned slot = SLOTS; s.slot_of[i] == SLOTS && slot-- > 0;)
            if (!taken[slot]) put(i, slot);
    return s;
}

std::string plural(size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Art with 256-colour or 24-bit colours: the 16 colours that serve it best
// as the palette, and every cell's attribute indexing it.
void choose_palette(const std::vector<Drawn>& cells, TextArt& art, Warnings& warnings) {
    // Colours by their 6-bit key: where each stands in the lists of used ones.
    std::vector<uint32_t> in_front(1u << 18, UINT32_MAX), behind(1u << 18, UINT32_MAX);
    std::vector<Used> fronts, backs;
    auto count = [](std::vector<uint32_t>& index, std::vector<Used>& used, Colour c) {
        Rgb6 colour = rgb6(c);
        uint32_t& at = index[key_of(colour)];
        if (at == UINT32_MAX) {
            at = uint32_t(used.size());
            used.push_back({colour});
        }
        ++used[at].weight;
        used[at].standard |= !(c & TRUE_COLOUR);
    };
    for (const Drawn& d : cells) {
        count(in_front, fronts, d.foreground);
        count(behind, backs, d.background);
    }
    size_t distinct = backs.size();
    for (const Used& u : fronts) distinct += behind[key_of(u.colour)] == UINT32_MAX;

    // Backgrounds first, 8 at most when there are more colours than slots;
    // foregrounds then take them or the slots left.
    std::vector<Rgb6> back_colours, chosen;
    if (distinct <= SLOTS) {
        for (const Used& u : backs) back_colours.push_back(u.colour);
        chosen = cluster(fronts, back_colours, SLOTS);
    } else {
        back_colours = cluster(backs, standard_ones(backs, {}, BACKGROUND_SLOTS), BACKGROUND_SLOTS);
        chosen = cluster(fronts, standard_ones(fronts, back_colours, SLOTS), SLOTS);
        art.colours_reduced = true;
        warnings.push_back("colours reduced: the art uses " + std::to_string(distinct) +
                           " colours, a text screen shows 16");
    }
    std::vector<bool> is_back(chosen.size(), false);
    std::fill(is_back.begin(), is_back.begin() + long(back_colours.size()), true);
    Slots slots = place(chosen, is_back);

    std::vector<uint8_t> front_slot(fronts.size()), back_slot(backs.size());
    for (size_t i = 0; i < fronts.size(); ++i)
        front_slot[i] = uint8_t(slots.slot_of[nearest(fronts[i].colour, chosen)]);
    for (size_t i = 0; i < backs.size(); ++i)
        back_slot[i] = uint8_t(slots.slot_of[nearest(backs[i].colour, back_colours)]);

    size_t blinking = 0;
    for (size_t i = 0; i < cells.size(); ++i) {
        const Drawn& d = cells[i];
        uint8_t fore = front_slot[in_front[key_of(rgb6(d.foreground))]];
        uint8_t back = back_slot[behind[key_of(rgb6(d.background))]];
        art.cells[i] = {d.character, uint8_t(back << 4 | fore)};
        blinking += back >= BACKGROUND_SLOTS;
    }
    art.palette = slots.palette;
    if (blinking)
        warnings.push_back("the art uses " + std::to_string(back_colours.size()) +
                           " background colours, more than the 8 that DOS shows steadily: " +
                           plural(blinking, "cell blinks", "cells blink") + " on DOS");
}

}  // namespace

// Art that draws nothing (empty, or only escape sequences) is an error: a
// screen of blanks is not what anyone made the file for.
TextArt read_ansi(const Bytes& content, unsigned columns, Warnings& warnings) {
    if (columns == 0 || columns > MAX_COLUMNS)
        throw Error(std::to_string(columns) + " columns: art is 1 to " +
                    std::to_string(MAX_COLUMNS) + " columns wide");
    Player player(columns);
    player.play(cp437_characters(content, true, warnings));

    TextArt art;
    art.columns = columns;
    art.total_rows = player.total_rows();
    art.rows = std::min(art.total_rows, MAX_ROWS);
    if (art.rows == 0) throw Error("no art in the file");
    std::vector<Drawn> cells = player.cells();
    art.cells.resize(cells.size());
    bool true_colour = std::any_of(cells.begin(), cells.end(), [](const Drawn& d) {
        return (d.foreground | d.background) & TRUE_COLOUR;
    });
    if (true_colour) {
        choose_palette(cells, art, warnings);
        return art;
    }
    for (size_t i = 0; i < cells.size(); ++i)
        art.cells[i] = {cells[i].character,
                        uint8_t(cells[i].background << 4 | cells[i].foreground)};
    return art;
}

}  // namespace screenfile::art
