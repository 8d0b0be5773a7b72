// The CGA: 16 KB at B800h (seen twice in its 32 KB window), mode control
// 3D8h, colour select 3D9h, status 3DAh, BIOS modes 0-6.
#include "sim/video/adapters.h"
#include "sim/video/crtc_card.h"

namespace sim {
namespace {

// 6845 register sets for 40- and 80-column text and 200-line graphics.
constexpr std::array<uint8_t, 16> CRTC_40 = {0x38, 0x28, 0x2D, 0x0A, 0x1F, 0x06, 0x19, 0x1C,
                                             0x02, 0x07, 0x06, 0x07, 0x00, 0x00, 0x00, 0x00};
constexpr std::array<uint8_t, 16> CRTC_80 = {0x71, 0x50, 0x5A, 0x0A, 0x1F, 0x06, 0x19, 0x1C,
                                             0x02, 0x07, 0x06, 0x07, 0x00, 0x00, 0x00, 0x00};
// Register 6 counts 100 rows (64h) of two scan lines each, as register 9 holds 1, which gives 200
// lines. Register 1 stays 40 even for mode 6: at two bytes a character that is 80 bytes a line,
// 320 dots at four a byte or 640 at eight.
constexpr std::array<uint8_t, 16> CRTC_GRAPHICS = {0x38, 0x28, 0x2D, 0x0A, 0x7F, 0x06, 0x64, 0x70,
                                                   0x02, 0x01, 0x06, 0x07, 0x00, 0x00, 0x00, 0x00};

// Mode-control bit 1 has to agree with the graphics column: the monitor goes by the register,
// text_snapshot by the column.
constexpr CrtcMode CGA_MODES[] = {
    // mode cols graphics page mode-control colour-select height cursor crtc
    {0x00, 40, false, 0x0800, 0x2C, 0x30, 8, 0x0607, CRTC_40},
    {0x01, 40, false, 0x0800, 0x28, 0x30, 8, 0x0607, CRTC_40},
    {0x02, 80, false, 0x1000, 0x2D, 0x30, 8, 0x0607, CRTC_80},
    {0x03, 80, false, 0x1000, 0x29, 0x30, 8, 0x0607, CRTC_80},
    {0x04, 40, true, 0x4000, 0x2A, 0x30, 8, 0x0607, CRTC_GRAPHICS},
    {0x05, 40, true, 0x4000, 0x2E, 0x30, 8, 0x0607, CRTC_GRAPHICS},
    {0x06, 80, true, 0x4000, 0x1E, 0x3F, 8, 0x0607, CRTC_GRAPHICS},
};

class CgaCard : public CrtcCard {
public:
    explicit CgaCard(const CardConfig& config) : CrtcCard(config, 0x4000) {}
    std::string name() const override { return config_.ega_beside ? "CGA beside an inactive EGA" : "CGA"; }
    bool maps(uint32_t address) const override { return address >= 0xB8000 && address < 0xC0000; }
    Adapter adapter() const override { return Adapter::cga; }
    uint8_t colour_select() const override { return colour_select_; }

protected:
    uint16_t crtc_base() const override { return 0x3D4; }
    const FrameTiming& timing() const override { return CGA_TIMING; }
    std::span<const CrtcMode> modes() const override { return CGA_MODES; }
    // The mask must match the 4000h bytes given to the constructor, since the result indexes the
    // RAM unchecked; B8123h and BC123h both give 0123h.
    uint32_t ram_offset(uint32_t address) const override { return address & 0x3FFF; }
    uint8_t default_mode() const override { return 3; }

    // A mode set also comes through here, with crtc_base() + 4 and + 5 as the ports, so these
    // cases must stay in step with the base.
    bool write_own_port(uint16_t port, uint8_t v) override {
        switch (port) {
        case 0x3D8: mode_control_ = v; return true;
        case 0x3D9: colour_select_ = v; return true;
        default: return false;
        }
    }

    // AH = 0Bh: BH = 0 border/background colour (bits 0-4), BH = 1 the
    // 320 x 200 palette (bit 5).
    void set_colour_palette(Regs& r) override {
        // The port does not read back, so the BIOS data byte supplies the bits to keep. From 30h,
        // BH = 1 with BL = 0 gives 10h; BH = 0 with BL = 1 gives 21h, which also clears the
        // palette intensity in bit 4.
        uint8_t select = mem().bda8(BDA_COLOUR_SELECT);
        if (r.bh == 0)
            select = uint8_t((select & 0xE0) | (r.bl & 0x1F));
        else if (r.bh == 1)
            select = uint8_t((select & 0xDF) | ((r.bl & 1) << 5));
        else
            return;
        mem().set_bda8(BDA_COLOUR_SELECT, select);
        write_own_port(0x3D9, select);
    }

    uint8_t colour_select_ = 0;
};

}  // namespace

std::unique_ptr<Card> make_cga(const CardConfig& config) { return std::make_unique<CgaCard>(config); }

}  // namespace sim
