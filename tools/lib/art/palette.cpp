#include "palette.h"

#include <algorithm>
#include <string>
#include <vector>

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

Rgb6 ega_colour(uint8_t i) {
    auto level = [i](unsigned strong, unsigned weak) {
        return uint8_t(((i >> strong) & 1) * 42 + ((i >> weak) & 1) * 21);
    };
    return {level(2, 5), level(1, 4), level(0, 3)};
}

Bytes palette_image(const std::array<uint8_t, 16>& registers, std::span<const Rgb6> colours) {
    Bytes image(17 + 768, 0);
    for (unsigned r = 0; r < 16; ++r) image[r] = registers[r];
    auto put = [&image](unsigned entry, Rgb6 c) {
        image[17 + 3 * entry] = c.r;
        image[17 + 3 * entry + 1] = c.g;
        image[17 + 3 * entry + 2] = c.b;
    };
    for (unsigned e = 0; e < 64; ++e) put(e, ega_colour(uint8_t(e)));
    for (size_t i = 0; i < colours.size() && i < 16; ++i) put(registers[i] & 0x3F, colours[i]);
    return image;
}

namespace {

constexpr unsigned SLOTS = 16;
constexpr unsigned BACKGROUND_SLOTS = 8;  // attribute bits 4-6; bit 7 blinks on DOS
constexpr unsigned KMEANS_ROUNDS = 24;

// Distance as the eye weighs it, roughly: green most, blue least.
unsigned distance(const Rgb6& a, const Rgb6& b) {
    int r = a.r - b.r, g = a.g - b.g, bl = a.b - b.b;
    return unsigned(2 * r * r + 4 * g * g + 3 * bl * bl);
}

size_t nearest(const Rgb6& c, std::span<const Rgb6> centres) {
    size_t best = 0;
    for (size_t i = 1; i < centres.size(); ++i)
        if (distance(c, centres[i]) < distance(c, centres[best])) best = i;
    return best;
}

// A colour as one number, 6 bits a component: cheaper to compare than Rgb6,
// which the loops over cells do for every cell.
uint32_t packed(const Rgb6& c) {
    return uint32_t(c.r) << 12 | uint32_t(c.g) << 6 | c.b;
}

// A colour that shows, with the cells that show it.
struct Used {
    Rgb6 colour;
    uint64_t weight = 0;
    bool standard = false;  // set by a 16-colour SGR (or a fresh cell)
};

// The colours that show in front or behind, each once, in the order first
// seen. The index is an open-addressed table kept at least twice as large
// as the colours in it, so a probe always meets a free slot; it grows with
// the colours the art has, not with the 2^18 there are.
class Tally {
public:
    // c shows in `cells` cells more.
    void add(const ArtColour& c, uint64_t cells = 1) {
        // Neighbouring cells mostly share their colours: the last one added
        // is looked up first.
        if (last_ == UINT32_MAX || packed(used_[last_].colour) != packed(c.rgb)) {
            if (2 * (used_.size() + 1) > index_.size()) grow();
            uint32_t& at = index_[slot(c.rgb)];
            if (at == UINT32_MAX) {
                at = uint32_t(used_.size());
                used_.push_back({c.rgb});
            }
            last_ = at;
        }
        used_[last_].weight += cells;
        used_[last_].standard |= c.standard != ArtColour::NOT_STANDARD;
    }
    bool has(const Rgb6& c) const { return index_[slot(c)] != UINT32_MAX; }
    const std::vector<Used>& used() const { return used_; }

private:
    // The slot holding c, or the free one where it would go.
    size_t slot(const Rgb6& c) const {
        size_t mask = index_.size() - 1;
        for (size_t i = (packed(c) * 0x9E3779B1u >> 8) & mask;; i = (i + 1) & mask) {
            uint32_t at = index_[i];
            if (at == UINT32_MAX || used_[at].colour == c) return i;
        }
    }
    void grow() {
        index_.assign(index_.size() * 2, UINT32_MAX);
        for (size_t i = 0; i < used_.size(); ++i) index_[slot(used_[i].colour)] = uint32_t(i);
    }
    std::vector<uint32_t> index_ = std::vector<uint32_t>(64, UINT32_MAX);
    // Room for as many colours as the first index holds, so that art of
    // few colours grows it never.
    std::vector<Used> used_ = [] {
        std::vector<Used> used;
        used.reserve(32);
        return used;
    }();
    uint32_t last_ = UINT32_MAX;  // index in used_ of the colour added last
};

// At most k colours to stand for the used ones: the fixed ones, then
// weighted k-means for the rest, started from the heaviest colours far from
// those chosen already. All of them when they fit.
std::vector<Rgb6> cluster(const std::vector<Used>& used, std::vector<Rgb6> centres, unsigned k) {
    std::vector<const Used*> loose;
    loose.reserve(used.size());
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
    std::vector<std::array<double, 4>> sums(centres.size());
    for (unsigned round = 0; round < KMEANS_ROUNDS; ++round) {
        bool moved = false;
        for (size_t i = 0; i < loose.size(); ++i) {
            size_t m = nearest(loose[i]->colour, centres);
            moved |= m != member[i];
            member[i] = m;
        }
        if (!moved) break;
        std::fill(sums.begin(), sums.end(), std::array<double, 4>{0, 0, 0, 0});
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
    standard.reserve(used.size());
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

// Characters whose glyph has no lit dot: their foreground never shows.
bool blank_glyph(uint8_t character) {
    return character == 0x00 || character == 0x20 || character == 0xFF;
}
// All dots lit: its background shows only in a blink's dark phase.
constexpr uint8_t FULL_BLOCK = 0xDB;

bool same(const ArtColour& a, const ArtColour& b) {
    return packed(a.rgb) == packed(b.rgb) && a.standard == b.standard;
}

bool same(const CellColours& a, const CellColours& b) {
    return same(a.foreground, b.foreground) && same(a.background, b.background) &&
           a.blink == b.blink;
}

// A cell's colours as DOS shows them. Without iCE a bright standard
// background is attribute bit 7: the cell blinks over the colour of bits 4-6.
// With iCE bit 7 brightens the background, which only a standard colour has
// a bright form for: blink on any other is not shown.
CellColours as_shown(CellColours c, bool ice) {
    ArtColour& back = c.background;
    bool standard = back.standard != ArtColour::NOT_STANDARD;
    if (!ice && standard && back.standard >= 8) {
        back.standard &= 7;
        back.rgb = STANDARD_COLOURS[back.standard];
        c.blink = true;
    }
    if (ice) c.blink = false;
    return c;
}

std::string plural(size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

uint8_t nearest_standard(const Rgb6& c, unsigned count) {
    return uint8_t(nearest(c, std::span(STANDARD_COLOURS).first(std::min(count, SLOTS))));
}

void reduce_colours(TextArt& art, unsigned rows, unsigned columns, Warnings& warnings) {
    if (art.colours.empty()) return;
    const CellColours fresh;
    auto colours_at = [&](size_t i) {
        return as_shown(i < art.colours.size() ? art.colours[i] : fresh, art.ice);
    };
    // Neighbouring cells mostly share their colours: the cells of a row are
    // taken a run of the same colours at a time.
    auto same_colours = [&](size_t i, size_t j) {
        if (i >= art.colours.size() || j >= art.colours.size())
            return i >= art.colours.size() && j >= art.colours.size();
        return same(art.colours[i], art.colours[j]);
    };
    Tally fronts, backs;
    for (unsigned r = 0; r < rows; ++r) {
        unsigned art_columns = r < art.rows ? std::min(art.columns, columns) : 0;
        size_t first = size_t(r) * art.columns;
        for (size_t run = first, end; run < first + art_columns; run = end) {
            CellColours shown = colours_at(run);
            unsigned in_front = 0, behind = 0;
            for (end = run; end < first + art_columns && same_colours(end, run); ++end) {
                uint8_t character = art.cells[end].character;
                in_front += !blank_glyph(character);
                behind += character != FULL_BLOCK || shown.blink;
            }
            if (in_front) fronts.add(shown.foreground, in_front);
            if (behind) backs.add(shown.background, behind);
        }
        // The screen past the art: blanks on black.
        if (art_columns < columns) backs.add(fresh.background, columns - art_columns);
    }

    // Backgrounds first, to the slots that show them steadily; foregrounds
    // then take them or the slots left.
    const unsigned back_room = art.ice ? SLOTS : BACKGROUND_SLOTS;
    const std::vector<Used>& behind_used = backs.used();
    std::vector<Rgb6> behind;
    behind.reserve(behind_used.size());
    for (const Used& u : behind_used) behind.push_back(u.colour);
    bool reduced = behind.size() > back_room;
    if (reduced)
        behind = cluster(behind_used, standard_ones(behind_used, {}, back_room), back_room);
    if (behind.empty()) behind.push_back(STANDARD_COLOURS[0]);  // no background shows anywhere
    size_t front_only = 0, loose = 0;
    for (const Used& u : fronts.used()) {
        front_only += !backs.has(u.colour);
        loose += std::find(behind.begin(), behind.end(), u.colour) == behind.end();
    }
    reduced |= behind.size() + loose > SLOTS;
    std::vector<Rgb6> chosen =
        cluster(fronts.used(), standard_ones(fronts.used(), behind, SLOTS), SLOTS);
    std::vector<bool> is_back(chosen.size(), false);
    std::fill(is_back.begin(), is_back.begin() + long(behind.size()), true);
    Slots slots = place(chosen, is_back);

    // Neighbouring cells mostly share their colours: each search is made
    // again only when the colour changes.
    auto slot_for = [&slots](const std::vector<Rgb6>& among) {
        return [&slots, &among, last = UINT32_MAX, slot = 0u](const Rgb6& c) mutable {
            if (packed(c) != last) {
                last = packed(c);
                slot = slots.slot_of[nearest(c, among)];
            }
            return slot;
        };
    };
    auto front_slot = slot_for(chosen), back_slot = slot_for(behind);
    uint8_t attribute = 0;
    for (size_t i = 0; i < art.cells.size(); ++i) {
        if (i == 0 || !same_colours(i, i - 1)) {
            CellColours shown = colours_at(i);
            unsigned fore = front_slot(shown.foreground.rgb);
            unsigned back = back_slot(shown.background.rgb);
            attribute = uint8_t(back << 4 | fore | (shown.blink ? 0x80 : 0));
        }
        art.cells[i].attribute = attribute;
    }
    art.palette = slots.palette;
    art.colours_reduced = reduced;
    art.colours.clear();
    art.colours.shrink_to_fit();
    if (reduced)
        warnings.push_back("colours reduced: the art shows " +
                           plural(behind_used.size() + front_only, "colour", "colours") + " (" +
                           std::to_string(fronts.used().size()) + " in front, " +
                           std::to_string(behind_used.size()) +
                           " behind), a text screen 16" +
                           (art.ice ? "" : std::string(", 8 of them behind")));
}

}  // namespace screenfile::art
