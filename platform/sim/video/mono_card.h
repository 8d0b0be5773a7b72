// The monochrome display adapter: 4 KB at B000h (seen throughout its 32 KB
// window), CRTC 3B4h/3B5h, mode control 3B8h, status 3BAh, BIOS mode 7.
// The Hercules card builds on it.
#pragma once

#include "sim/video/crtc_card.h"

namespace sim {

class MdaCard : public CrtcCard {
public:
    explicit MdaCard(const CardConfig& config, size_t ram_size = 0x1000) : CrtcCard(config, ram_size) {}
    std::string name() const override { return config_.ega_beside ? "MDA beside an inactive EGA" : "MDA"; }
    bool maps(uint32_t address) const override { return address >= 0xB0000 && address < 0xB8000; }
    Adapter adapter() const override { return Adapter::mda; }

protected:
    uint16_t crtc_base() const override { return 0x3B4; }
    const FrameTiming& timing() const override { return MDA_TIMING; }
    std::span<const CrtcMode> modes() const override;
    uint32_t ram_offset(uint32_t address) const override { return address & 0x0FFF; }
    // Bits 4-7 read as ones and never change.
    uint8_t status_extra(const BeamState&) const override { return 0xF0; }
    // The BIOS of a monochrome system sets mode 7 whatever is asked.
    const CrtcMode* mode_for(uint8_t) const override { return &modes().front(); }
    uint8_t default_mode() const override { return 7; }

    bool write_own_port(uint16_t port, uint8_t v) override {
        if (port != 0x3B8) return false;
        mode_control_ = v;
        return true;
    }
};

}  // namespace sim
