/*
 * Turns the packed file into a ProbeDump in two stages. The parser checks the mark, unpacks the
 * rest into one flat buffer of exactly TOTAL_BYTES, then copies fixed ranges of it into the
 * fields. Any problem found while unpacking ends the parse before a field is read, so the offsets
 * need no bounds checks of their own.
 */
#include "probe_dump.h"

#include <algorithm>

namespace pc {

namespace {

// Copies, so the result outlives the unpacked buffer. The range must lie within `bytes`, as
// subspan does not check it.
std::vector<uint8_t> slice(std::span<const uint8_t> bytes, size_t offset, size_t count) {
    auto part = bytes.subspan(offset, count);
    return {part.begin(), part.end()};
}

template <size_t N>
void copy_to(std::array<uint8_t, N>& out, std::span<const uint8_t> info, size_t offset) {
    std::copy_n(info.begin() + static_cast<std::ptrdiff_t>(offset), N, out.begin());
}

// The dump PROBE.COM packed (probe.S): after the mark, packets of a byte C
// and words: C < 128, C + 1 words as they are; else one word C - 126 times.
// Empty with `error` set when a packet is cut short or the words run past a
// whole dump.
std::vector<uint8_t> unpack(std::span<const uint8_t> packed, std::string* error) {
    std::vector<uint8_t> out;
    out.reserve(probe::TOTAL_BYTES);
    size_t at = 0;
    while (at < packed.size()) {
        unsigned c = packed[at++];
        // `words` counts the output, `bytes` the input. C = 2 takes 6 bytes and gives 3 words; C =
        // 130 takes 2 bytes and gives 130 - 126 = 4 words.
        size_t words = c < 128 ? c + 1 : c - 126, bytes = c < 128 ? 2 * words : 2;
        // `at` never passes the size, so the subtraction cannot wrap.
        if (packed.size() - at < bytes) {
            *error = "probe dump cut short in a packet at byte " + std::to_string(at - 1 + probe::MARK.size());
            return {};
        }
        // Tested before the insert, so `out` stays within its reserved size.
        if (out.size() + 2 * words > probe::TOTAL_BYTES) {
            *error = "probe dump unpacks to more than " + std::to_string(probe::TOTAL_BYTES) + " bytes";
            return {};
        }
        if (c < 128) {
            out.insert(out.end(), packed.begin() + long(at), packed.begin() + long(at + bytes));
        } else {
            for (size_t i = 0; i < words; ++i) out.insert(out.end(), {packed[at], packed[at + 1]});
        }
        at += bytes;
    }
    if (out.size() != probe::TOTAL_BYTES)
        *error = "probe dump unpacks to " + std::to_string(out.size()) + " bytes, not " +
                 std::to_string(probe::TOTAL_BYTES);
    return out;
}

}  // namespace

std::optional<ProbeDump> parse_probe_dump(std::span<const uint8_t> file, std::string* error) {
    std::string problem;
    std::vector<uint8_t> whole;
    if (file.size() < probe::MARK.size() || !std::equal(probe::MARK.begin(), probe::MARK.end(), file.begin()))
        problem = "not a probe dump (no PRB1 mark)";
    else
        whole = unpack(file.subspan(probe::MARK.size()), &problem);
    // Tested through a local string, so failure is noticed even when the caller passes no `error`.
    if (!problem.empty()) {
        if (error) *error = problem;
        return std::nullopt;
    }
    std::span<const uint8_t> bytes(whole);
    using namespace probe;
    ProbeDump d;
    d.video_b800 = slice(bytes, VIDEO_B800, VIDEO_BYTES);
    d.video_b000 = slice(bytes, VIDEO_B000, VIDEO_BYTES);
    d.bios_data = slice(bytes, BIOS_DATA, BIOS_DATA_BYTES);
    d.font_plane = slice(bytes, FONT_PLANE, FONT_PLANE_BYTES);

    auto info = bytes.subspan(INFO, INFO_BYTES);
    // Low byte first: 07h, 06h gives 0607h.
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
    // Relative to the info block, which it fills to the end: 80h + 768 = 380h.
    d.dac = slice(info, DAC, DAC_BYTES);
    return d;
}

}  // namespace pc
