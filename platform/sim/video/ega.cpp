// The EGA: planes, sequencer, graphics and attribute controllers without the
// VGA's DAC; most registers are write-only (the attribute registers read
// back as 0FFh) and text runs at 350 lines with the 8x14 font.
#include "sim/video/adapters.h"
#include "sim/video/planar_card.h"

namespace sim {
namespace {

using M = Model;

constexpr ModeRecord EGA_MODES[] = {
    // number bios model cols rows h lines segment page mono gc6 attr mc cs palette
    {0x00, 0x00, M::text, 40, 25, 0, 0, 0xB800, 0x0800, false, 0x0E, 0x08, 0x2C, 0x30, PALETTE_TEXT},
    {0x01, 0x01, M::text, 40, 25, 0, 0, 0xB800, 0x0800, false, 0x0E, 0x08, 0x28, 0x30, PALETTE_TEXT},
    {0x02, 0x02, M::text, 80, 25, 0, 0, 0xB800, 0x1000, false, 0x0E, 0x08, 0x2D, 0x30, PALETTE_TEXT},
    {0x03, 0x03, M::text, 80, 25, 0, 0, 0xB800, 0x1000, false, 0x0E, 0x08, 0x29, 0x30, PALETTE_TEXT},
    {0x04, 0x04, M::cga4, 40, 25, 8, 200, 0xB800, 0x4000, false, 0x0F, 0x03, 0x2A, 0x30, PALETTE_CGA4},
    {0x05, 0x05, M::cga4, 40, 25, 8, 200, 0xB800, 0x4000, false, 0x0F, 0x03, 0x2E, 0x30, PALETTE_CGA4},
    {0x06, 0x06, M::cga2, 80, 25, 8, 200, 0xB800, 0x4000, false, 0x0D, 0x01, 0x1E, 0x3F, PALETTE_CGA2},
    {0x07, 0x07, M::text, 80, 25, 0, 0, 0xB000, 0x1000, true, 0x0A, 0x0E, 0x29, 0x30, PALETTE_MONO},
    {0x0D, 0x0D, M::planar, 40, 25, 8, 200, 0xA000, 0x2000, false, 0x05, 0x01, 0x29, 0x30, PALETTE_EGA200},
    {0x0E, 0x0E, M::planar, 80, 25, 8, 200, 0xA000, 0x4000, false, 0x05, 0x01, 0x29, 0x30, PALETTE_EGA200},
    {0x0F, 0x0F, M::planar, 80, 25, 14, 350, 0xA000, 0x8000, true, 0x05, 0x0B, 0x29, 0x30, PALETTE_350_MONO},
    {0x10, 0x10, M::planar, 80, 25, 14, 350, 0xA000, 0x8000, false, 0x05, 0x01, 0x29, 0x30, PALETTE_TEXT},
};

class EgaCard : public PlanarCard {
public:
    using PlanarCard::PlanarCard;
    std::string name() const override { return "EGA"; }
    Adapter adapter() const override { return Adapter::ega; }

protected:
    bool is_vga() const override { return false; }
    const FrameTiming& timing() const override { return EGA_TIMING; }
    std::span<const ModeRecord> modes() const override { return EGA_MODES; }
    // An enhanced colour display: every text mode at 350 lines.
    uint16_t text_lines(const ModeRecord&) const override { return 350; }
};

}  // namespace

std::unique_ptr<Card> make_ega(const CardConfig& config) { return std::make_unique<EgaCard>(config); }

}  // namespace sim
