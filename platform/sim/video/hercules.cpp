// The Hercules card: an MDA with 64 KB, a configuration switch (3BFh: bit 0
// allows graphics, bit 1 maps page 1 at B800h), mode-control bit 1 graphics
// and bit 7 page 1, and status bit 7 that follows the vertical sync.
#include "sim/video/adapters.h"
#include "sim/video/mono_card.h"

namespace sim {
namespace {

class HerculesCard : public MdaCard {
public:
    explicit HerculesCard(const CardConfig& config) : MdaCard(config, 0x10000) {}
    std::string name() const override { return config_.hercules_sync_frozen ? "Hercules (sync bit frozen)" : "Hercules"; }
    bool maps(uint32_t address) const override {
        uint32_t end = (config_switch_ & 0x02) ? 0xC0000 : 0xB8000;
        return address >= 0xB0000 && address < end;
    }
    Adapter adapter() const override { return Adapter::hercules; }
    uint8_t hercules_config() const override { return config_switch_; }
    TextSnapshot text_snapshot() const override {
        return graphics_shown() ? TextSnapshot{} : MdaCard::text_snapshot();
    }

protected:
    uint32_t ram_offset(uint32_t address) const override { return (address - 0xB0000) & 0xFFFF; }
    bool in_text_mode() const override { return !graphics_shown(); }
    bool graphics_shown() const { return (config_switch_ & 0x01) && (mode_control_ & 0x02); }

    // Bit 7 is low during the vertical sync; bits 4-6 (the card's id) 0.
    uint8_t status_extra(const BeamState& beam) const override {
        if (config_.hercules_sync_frozen) return 0x80;
        return beam.retrace ? 0x00 : 0x80;
    }

    bool write_own_port(uint16_t port, uint8_t v) override {
        if (port == 0x3BF) {
            config_switch_ = v & 0x03;
            return true;
        }
        return MdaCard::write_own_port(port, v);
    }

    void power_on() override {
        config_switch_ = 0;
        MdaCard::power_on();
    }

    uint8_t config_switch_ = 0;
};

}  // namespace

std::unique_ptr<Card> make_hercules(const CardConfig& config) { return std::make_unique<HerculesCard>(config); }

}  // namespace sim
