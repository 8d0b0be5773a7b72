// The file PROBE.COM writes (dos/probe.S documents the same layout), and a
// reader that splits it into its parts for tests.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace pc {

namespace probe {

// The file begins with this mark; the dump follows, packed (probe.S).
constexpr std::array<uint8_t, 4> MARK = {'P', 'R', 'B', '1'};

// The dump's layout once unpacked.
constexpr size_t VIDEO_B800 = 0x00000;  // 0B800:0000-7FFF
constexpr size_t VIDEO_B000 = 0x08000;  // 0B000:0000-7FFF
constexpr size_t VIDEO_BYTES = 0x8000;
constexpr size_t BIOS_DATA = 0x10000;   // 0040:0000-00FF
constexpr size_t BIOS_DATA_BYTES = 0x100;
constexpr size_t INFO = 0x10100;
constexpr size_t INFO_BYTES = 0x380;
constexpr size_t FONT_PLANE = 0x10480;  // plane 2 at 0A000:0000, 64 KB
constexpr size_t FONT_PLANE_BYTES = 0x10000;
constexpr size_t TOTAL_BYTES = 0x20480;

// Offsets in the info block.
constexpr size_t CURSOR_SHAPE = 0x00;     // INT 10h AH=03h CX
constexpr size_t CURSOR_POSITION = 0x02;  // INT 10h AH=03h DX (row high, column low)
constexpr size_t MODE = 0x04;             // INT 10h AH=0Fh AL
constexpr size_t COLUMNS = 0x05;          // INT 10h AH=0Fh AH
constexpr size_t PAGE = 0x06;             // INT 10h AH=0Fh BH
constexpr size_t BREAK_STATE = 0x07;      // INT 21h AX=3300h DL
constexpr size_t EGA_PRESENT = 0x08;      // the register fields below were read
constexpr size_t VGA_PRESENT = 0x09;      // the DAC was read
constexpr size_t MISC_OUTPUT = 0x0A;      // port 3CCh
constexpr size_t FONT_ROWS = 0x0B;        // INT 10h AX=1130h BH=0: DL (rows - 1; 0 without the function)
constexpr size_t FONT_HEIGHT = 0x0C;      // and CX (character height)
constexpr size_t ATTRIBUTE = 0x10;        // registers 00h-14h
constexpr size_t SEQUENCER = 0x30;        // 0-4
constexpr size_t GRAPHICS = 0x38;         // 0-8
constexpr size_t CRTC = 0x48;             // 0-18h
constexpr size_t DAC = 0x80;              // 256 x red, green, blue

constexpr size_t ATTRIBUTE_COUNT = 0x15;
constexpr size_t SEQUENCER_COUNT = 5;
constexpr size_t GRAPHICS_COUNT = 9;
constexpr size_t CRTC_COUNT = 0x19;
constexpr size_t DAC_BYTES = 768;

}  // namespace probe

struct ProbeDump {
    std::vector<uint8_t> video_b800;
    std::vector<uint8_t> video_b000;
    std::vector<uint8_t> bios_data;
    uint16_t cursor_shape = 0;
    uint8_t cursor_row = 0, cursor_column = 0;
    uint8_t mode = 0, columns = 0, page = 0;
    uint8_t break_state = 0;
    bool ega_present = false, vga_present = false;
    uint8_t misc_output = 0;
    uint8_t font_rows = 0;       // DL of AX=1130h: rows - 1 as the font service tells it
    uint16_t font_height = 0;    // CX of AX=1130h
    std::array<uint8_t, probe::ATTRIBUTE_COUNT> attribute{};
    std::array<uint8_t, probe::SEQUENCER_COUNT> sequencer{};
    std::array<uint8_t, probe::GRAPHICS_COUNT> graphics{};
    std::array<uint8_t, probe::CRTC_COUNT> crtc{};
    std::vector<uint8_t> dac;         // 768 bytes
    std::vector<uint8_t> font_plane;  // 64 KB

    uint8_t bios8(uint16_t offset) const { return bios_data.at(offset); }
    uint16_t bios16(uint16_t offset) const {
        return static_cast<uint16_t>(bios_data.at(offset) | bios_data.at(offset + 1u) << 8);
    }
    // Text rows as the BIOS data area says (0040:0084h holds rows - 1).
    unsigned rows() const { return bios8(0x84) + 1u; }
};

// The dump, or nullopt with `error` set when the file is not a whole packed dump.
std::optional<ProbeDump> parse_probe_dump(std::span<const uint8_t> bytes, std::string* error = nullptr);

}  // namespace pc
