// One factory per adapter model; make_card picks among them.
#pragma once

#include <memory>

#include "sim/video/cards.h"

namespace sim {

std::unique_ptr<Card> make_vga(const CardConfig& config);
std::unique_ptr<Card> make_ega(const CardConfig& config);
std::unique_ptr<Card> make_cga(const CardConfig& config);
std::unique_ptr<Card> make_mda(const CardConfig& config);
std::unique_ptr<Card> make_hercules(const CardConfig& config);

}  // namespace sim
