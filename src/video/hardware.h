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

}  // namespace hw
