/*
 * Builds the adapter a configuration names and hands it out as a plain VideoCard; card_of then
 * gets back to the Card behind it by a checked downcast, aborting on any other kind of card. Rows
 * of a text snapshot can be read as strings, a row past the end giving an empty one.
 */
#include "sim/video/cards.h"

#include <cstdio>
#include <cstdlib>

#include "sim/video/adapters.h"

namespace sim {

std::unique_ptr<VideoCard> make_card(const CardConfig& config) {
    switch (config.adapter) {
    case Adapter::mda: return make_mda(config);
    case Adapter::hercules: return make_hercules(config);
    case Adapter::cga: return make_cga(config);
    case Adapter::ega: return make_ega(config);
    case Adapter::vga: return make_vga(config);
    }
    // Reached only with a value outside the enumeration, which gets a VGA.
    return make_vga(config);
}

Card& card_of(VideoCard& card) {
    Card* c = dynamic_cast<Card*>(&card);
    if (!c) {
        std::fprintf(stderr, "video card %s was not made by make_card\n", card.name().c_str());
        std::abort();
    }
    return *c;
}

const Card& card_of(const VideoCard& card) { return card_of(const_cast<VideoCard&>(card)); }

std::string TextSnapshot::row_text(uint16_t row) const {
    std::string text;
    if (row >= rows) return text;
    for (uint16_t col = 0; col < columns; ++col) text += char(chars[size_t(row) * columns + col]);
    return text;
}

}  // namespace sim
