// One megabyte of real-mode memory. Video windows are decoded by the video
// card; everything else is plain RAM.
#pragma once

#include <array>
#include <cstdint>

namespace sim {

constexpr uint32_t linear(uint16_t seg, uint16_t off) {
    return ((uint32_t(seg) << 4) + off) & 0xFFFFF;
}

constexpr uint16_t BIOS_DATA = 0x0040;

class Memory {
public:
    uint8_t& at(uint32_t address) { return bytes_[address & 0xFFFFF]; }
    uint8_t at(uint32_t address) const { return bytes_[address & 0xFFFFF]; }
    uint8_t& at(uint16_t seg, uint16_t off) { return at(linear(seg, off)); }

    uint16_t word(uint32_t address) const {
        return uint16_t(at(address) | (at(address + 1) << 8));
    }
    void set_word(uint32_t address, uint16_t value) {
        at(address) = uint8_t(value);
        at(address + 1) = uint8_t(value >> 8);
    }

    // BIOS data area at 0040:0000.
    uint8_t bda8(uint16_t off) const { return at(linear(BIOS_DATA, off)); }
    uint16_t bda16(uint16_t off) const { return word(linear(BIOS_DATA, off)); }
    void set_bda8(uint16_t off, uint8_t v) { at(linear(BIOS_DATA, off)) = v; }
    void set_bda16(uint16_t off, uint16_t v) { set_word(linear(BIOS_DATA, off), v); }

    void clear() { bytes_.fill(0); }

private:
    std::array<uint8_t, 0x100000> bytes_{};
};

}  // namespace sim
