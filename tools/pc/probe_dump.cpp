#include "probe_dump.h"

#include <algorithm>

namespace pc {

namespace {

std::vector<uint8_t> slice(std::span<const uint8_t> bytes, size_t offset, size_t count) {
    auto part = bytes.subspan(offset, count);
    return {part.begin(), part.end()};
}

template <size_t N>
void copy_to(std::array<uint8_t, N>& out, std::span<const uint8_t> info, size_t offset) {
    std::copy_n(info.begin() + static_cast<std::ptrdiff_t>(offset), N, out.begin());
}

}  // namespace

std::optional<ProbeDump> parse_probe_dump(std::span<const uint8_t> bytes, std::string* error) {
    if (bytes.size() != probe::TOTAL_BYTES) {
        if (error)
            *error = "probe dump holds " + std::to_string(bytes.size()) + " bytes, not " +
                     std::to_string(probe::TOTAL_BYTES);
        return std::nullopt;
    }
    using namespace probe;
    ProbeDump d;
    d.video_b800 = slice(bytes, VIDEO_B800, VIDEO_BYTES);
    d.video_b000 = slice(bytes, VIDEO_B000, VIDEO_BYTES);
    d.bios_data = slice(bytes, BIOS_DATA, BIOS_DATA_BYTES);
    d.font_plane = slice(bytes, FONT_PLANE, FONT_PLANE_BYTES);

    auto info = bytes.subspan(INFO, INFO_BYTES);
    d.cursor_shape = static_cast<uint16_t>(info[CURSOR_SHAPE] | info[CURSOR_SHAPE + 1] << 8);
    d.cursor_column = info[CURSOR_POSITION];
    d.cursor_row = info[CURSOR_POSITION + 1];
    d.mode = info[MODE];
    d.columns = info[COLUMNS];
    d.page = info[PAGE];
    d.break_state = info[BREAK_STATE];
    d.ega_present = info[EGA_PRESENT] != 0;
    d.vga_present = info[VGA_PRESENT] != 0;
    d.misc_output = info[MISC_OUTPUT];
    d.font_rows = info[FONT_ROWS];
    d.font_height = static_cast<uint16_t>(info[FONT_HEIGHT] | info[FONT_HEIGHT + 1] << 8);
    copy_to(d.attribute, info, ATTRIBUTE);
    copy_to(d.sequencer, info, SEQUENCER);
    copy_to(d.graphics, info, GRAPHICS);
    copy_to(d.crtc, info, CRTC);
    d.dac = slice(info, DAC, DAC_BYTES);
    return d;
}

}  // namespace pc
