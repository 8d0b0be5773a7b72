// The 6845 adapters (MDA, Hercules, CGA): a CRTC, a mode-control register,
// a status port, plain video RAM, and the BIOS of the original PC.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "sim/video/bios_card.h"

namespace sim {

// One BIOS mode of a 6845 adapter.
struct CrtcMode {
    uint8_t mode;
    uint8_t columns;
    bool graphics;
    uint16_t page_size;
    uint8_t mode_control;   // port 3x8h and 0040:0065h
    uint8_t colour_select;  // port 3D9h (CGA) and 0040:0066h
    uint8_t char_height;    // 0040:0085h
    uint16_t cursor_shape;
    std::array<uint8_t, 16> crtc;  // registers 0-15
};

class CrtcCard : public BiosCard {
public:
    explicit CrtcCard(const CardConfig& config, size_t ram_size) : config_(config), ram_(ram_size) {}

    bool read_port(uint16_t port, uint8_t& value) override;
    bool write_port(uint16_t port, uint8_t value) override;
    uint8_t read_memory(uint32_t address) override { return ram_[ram_offset(address)]; }
    void write_memory(uint32_t address, uint8_t value) override { ram_[ram_offset(address)] = value; }
    // A card's offsets run on with the address, wrapping at its RAM's size.
    void write_block(uint32_t address, const uint8_t* bytes, uint32_t count) override {
        size_t at = ram_offset(address);
        for (uint32_t i = 0; i < count; ++i) {
            ram_[at] = bytes[i];
            if (++at == ram_.size()) at = 0;
        }
    }

    uint16_t current_mode() const override { return mode_ ? mode_->mode : 0; }
    TextSnapshot text_snapshot() const override;
    bool is_status_port(uint16_t port) const override { return port == crtc_base() + 6; }
    bool display_on() const override { return mode_control_ & 0x08; }
    uint8_t crtc(uint8_t i) const override { return i < crtc_.size() ? crtc_[i] : 0; }
    uint8_t mode_control() const override { return mode_control_; }
    uint8_t video_ram(uint32_t offset) const override { return ram_[offset % ram_.size()]; }
    void video_ram_bytes(uint32_t offset, unsigned count, uint8_t* out) const override {
        size_t at = offset % ram_.size();
        for (unsigned i = 0; i < count; ++i) {
            out[i] = ram_[at];
            if (++at == ram_.size()) at = 0;
        }
    }

protected:
    virtual uint16_t crtc_base() const = 0;  // 3B4h or 3D4h
    virtual std::span<const CrtcMode> modes() const = 0;
    virtual uint32_t ram_offset(uint32_t address) const = 0;
    uint8_t status_value() override {
        BeamState beam = beam_.at(frame_timing(), now());
        return uint8_t((beam.blank ? 0x01 : 0) | (beam.retrace ? 0x08 : 0) | status_extra(beam));
    }
    // Status bits beyond retrace (bit 3) and blank (bit 0).
    virtual uint8_t status_extra(const BeamState&) const { return 0; }
    // The adapter's other ports (mode control, colour select, ...).
    virtual bool read_own_port(uint16_t, uint8_t&) { return false; }
    virtual bool write_own_port(uint16_t port, uint8_t value) = 0;
    // The mode a request turns into; null: the request is ignored.
    virtual const CrtcMode* mode_for(uint8_t requested) const;
    virtual uint8_t default_mode() const = 0;  // the power-on mode

    void power_on() override;
    void write_crtc(uint8_t index, uint8_t value) override {
        if (index < crtc_.size()) crtc_[index] = value;
    }
    bool in_text_mode() const override { return mode_ && !mode_->graphics; }
    void set_mode(Regs& r) override;
    void font_function(Regs& r) override;

    CardConfig config_;
    std::vector<uint8_t> ram_;
    std::array<uint8_t, 18> crtc_{};
    uint8_t crtc_index_ = 0;
    uint8_t mode_control_ = 0;
    const CrtcMode* mode_ = nullptr;
};

}  // namespace sim
