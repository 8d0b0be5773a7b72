#include "sim/video/adapters.h"
#include "sim/video/mono_card.h"

namespace sim {
namespace {

constexpr CrtcMode MDA_MODES[] = {
    // mode 7: 80 x 25, 9 x 14 cells; mode control 29h = high resolution,
    // video on, blink.
    {0x07, 80, false, 0x1000, 0x29, 0x30, 14, 0x0B0C,
     {0x61, 0x50, 0x52, 0x0F, 0x19, 0x06, 0x19, 0x19, 0x02, 0x0D, 0x0B, 0x0C, 0x00, 0x00, 0x00, 0x00}},
};

}  // namespace

std::span<const CrtcMode> MdaCard::modes() const { return MDA_MODES; }

std::unique_ptr<Card> make_mda(const CardConfig& config) { return std::make_unique<MdaCard>(config); }

}  // namespace sim
