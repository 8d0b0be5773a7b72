// Addresses and register values of the PC display hardware shared by the
// video code.
#pragma once

#include <stdint.h>

namespace hw {

constexpr uint16_t BIOS_DATA = 0x0040;  // segment of the BIOS data area
constexpr uint16_t MONO_CRTC = 0x3B4;
constexpr uint16_t COLOUR_CRTC = 0x3D4;
constexpr uint16_t ATTRIBUTE_INDEX = 0x3C0;  // index and data writes alike
constexpr uint8_t DISPLAY_ON = 0x20;         // attribute index bit 5
constexpr uint16_t ATTRIBUTE_READ = 0x3C1;
constexpr uint8_t OVERSCAN = 0x11;           // attribute register: the border colour
constexpr uint16_t DAC_READ_INDEX = 0x3C7;
constexpr uint16_t DAC_WRITE_INDEX = 0x3C8;
constexpr uint16_t DAC_DATA = 0x3C9;
constexpr uint16_t FONT_PLANE = 0xA000;      // segment of plane 2 when mapped for fonts
constexpr uint16_t PALETTE_IMAGE_BYTES = 17 + 768;  // 16 registers, overscan, the DAC

}  // namespace hw
