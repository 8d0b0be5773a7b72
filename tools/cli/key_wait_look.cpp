#include "key_wait_look.h"

#include <cctype>

#include "drawn_screen.h"
#include "embedded_stub.h"
#include "lib/geometry.h"
#include "probe_dump.h"
#include "terminal_screen.h"

namespace screenfile::cli {
namespace {

// The 16 colours of a CGA's RGBI monitor, brown at 6.
constexpr sim::Rgb CGA_COLOURS[16] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};
constexpr sim::Rgb MONO_OFF{0x00, 0x00, 0x00};
constexpr sim::Rgb MONO_NORMAL{0xAA, 0xAA, 0xAA};
constexpr sim::Rgb MONO_BRIGHT{0xFF, 0xFF, 0xFF};

// Attribute controller registers and mode-control bits read here.
constexpr size_t ATTR_MODE = 0x10;
constexpr size_t ATTR_PLANE_ENABLE = 0x12;
constexpr size_t ATTR_COLOUR_SELECT = 0x14;
constexpr uint8_t ATTR_BLINK = 0x08;
constexpr uint8_t ATTR_P54S = 0x80;
constexpr uint8_t MC_BLINK = 0x20;  // 6845 mode control, kept at 0040:0065h

// BIOS data: mode, columns, regen start, mode control.
constexpr uint16_t BIOS_MODE = 0x49, BIOS_COLUMNS = 0x4A, BIOS_PAGE_START = 0x4E,
                   BIOS_MODE_CONTROL = 0x65;

// An EGA's palette registers after a text mode set: the CGA's colours as
// rgbRGB values, brown at 6.
constexpr uint8_t EGA_TEXT_PALETTE[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                          0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};

// A 4-bit text colour as the dumped adapter shows it: through the palette
// registers and the DAC on a VGA, the palette registers' rgbRGB on an EGA,
// the RGBI colours elsewhere. An EGA's registers cannot be read back: they
// hold what the viewer loaded, the screen's own palette, or what the mode
// set left.
sim::Rgb colour(const pc::ProbeDump& d, const ScreenFileInfo& info, uint8_t value) {
    if (!d.ega_present) return CGA_COLOURS[value & 0x0F];
    if (!d.vga_present) {
        uint8_t palette =
            info.palette.size() >= 16 ? info.palette[value & 0x0F] : EGA_TEXT_PALETTE[value & 0x0F];
        auto level = [palette](int primary, int secondary) {
            return uint8_t(((palette >> primary) & 1) * 0xAA + ((palette >> secondary) & 1) * 0x55);
        };
        return {level(2, 5), level(1, 4), level(0, 3)};
    }
    uint8_t palette = d.attribute[value & d.attribute[ATTR_PLANE_ENABLE] & 0x0F] & 0x3F;
    uint8_t select = d.attribute[ATTR_COLOUR_SELECT];
    uint8_t index = (d.attribute[ATTR_MODE] & ATTR_P54S)
                        ? uint8_t((select & 0x03) << 4 | (palette & 0x0F))
                        : palette;
    index = uint8_t((select & 0x0C) << 4 | index);
    const uint8_t* rgb = &d.dac[size_t(index) * 3];
    return {sim::dac_level(rgb[0]), sim::dac_level(rgb[1]), sim::dac_level(rgb[2])};
}

// A monochrome cell: reverse video (70h, its background bright when bit 7
// does not blink), not shown, or lit, bright with bit 3.
void mono_cell(uint8_t attr, bool blink, sim::ShownCell& cell) {
    if ((attr & 0x77) == 0x70) {
        cell.fg = MONO_OFF;
        cell.bg = !blink && (attr & 0x80) ? MONO_BRIGHT : MONO_NORMAL;
    } else if ((attr & 0x07) == 0) {
        cell.fg = cell.bg = MONO_OFF;
    } else {
        cell.fg = (attr & 0x08) ? MONO_BRIGHT : MONO_NORMAL;
        cell.bg = MONO_OFF;
        cell.underline = (attr & 0x07) == 0x01;
    }
}

sim::ShownText shown_text(const pc::ProbeDump& d, const ScreenFileInfo& info) {
    sim::ShownText text;
    bool mono = d.bios8(BIOS_MODE) == 7;
    text.columns = d.bios16(BIOS_COLUMNS);
    text.rows = uint16_t(d.ega_present ? d.rows() : 25);
    bool blink = d.vga_present ? (d.attribute[ATTR_MODE] & ATTR_BLINK) != 0
                               : (d.bios8(BIOS_MODE_CONTROL) & MC_BLINK) != 0;
    const std::vector<uint8_t>& memory = mono ? d.video_b000 : d.video_b800;
    size_t at = d.bios16(BIOS_PAGE_START);
    for (unsigned n = 0; n < unsigned(text.columns) * text.rows; ++n, at += 2) {
        sim::ShownCell cell;
        if (at + 1 < memory.size()) {
            cell.ch = memory[at];
            cell.attr = memory[at + 1];
        }
        if (mono) {
            mono_cell(cell.attr, blink, cell);
        } else {
            cell.fg = colour(d, info, cell.attr & 0x0F);
            cell.bg = colour(d, info, uint8_t(blink ? (cell.attr >> 4) & 0x07 : cell.attr >> 4));
        }
        text.cells.push_back(cell);
    }
    return text;
}

}  // namespace

const char* const LOOK_DUMP = "LOOK.DMP";

bool waits_for_key(const std::string& tail) {
    for (size_t i = 0; i + 1 < tail.size(); ++i)
        if (tail[i] == '/' && (std::toupper(static_cast<unsigned char>(tail[i + 1])) == 'T' ||
                               std::toupper(static_cast<unsigned char>(tail[i + 1])) == 'N'))
            return false;
    return true;
}

int add_screen_look(pc::Session& session, const std::string& program, const std::string& tail) {
    std::span<const uint8_t> probe = embedded_probe();
    session.add_file("PROBE.COM", {probe.begin(), probe.end()});
    int look = session.run_program(program + " /N" + (tail.empty() ? "" : " " + tail));
    session.batch.push_back(std::string("PROBE ") + LOOK_DUMP);
    return look;
}

std::string looked_screen(const pc::Result& result, int look, const ScreenFileInfo& info) {
    if (result.exit_codes.size() <= size_t(look) || result.exit_codes[size_t(look)] != 0) return "";
    const std::vector<uint8_t>* bytes = result.file(LOOK_DUMP);
    if (!bytes) return "";
    std::optional<pc::ProbeDump> dump = pc::parse_probe_dump(*bytes);
    if (!dump) return "";
    if (info.layout_type != layout::LAYOUT_TEXT) return graphics_note(info) + "\n";
    return render_text(shown_text(*dump, info), !colour_wanted("auto"));
}

}  // namespace screenfile::cli
