#include "video/palette_font.h"

#include "run/state.h"
#include "screen/screen_file.h"
#include "video/calls.h"
#include "video/hardware.h"
#include "video/primitives.h"

namespace {

using hw::ATTRIBUTE_INDEX;
using hw::ATTRIBUTE_READ;
using hw::DAC_DATA;
using hw::DAC_READ_INDEX;
using hw::DAC_WRITE_INDEX;
using hw::DISPLAY_ON;
using hw::FONT_PLANE;
using hw::OVERSCAN;
using hw::PALETTE_IMAGE_BYTES;

constexpr uint16_t SAVED_PALETTE_PARAGRAPHS = 0x33;
constexpr uint8_t MAX_SAVED_CHAR_HEIGHT = 32;

// Register tables for reaching the font plane: two sequencer pairs, then three
// graphics-controller pairs, each (index, value).
struct PlaneRegisters {
    uint8_t pairs[5][2];
};
constexpr PlaneRegisters FONT_PLANE_ACCESS = {{{0x02, 0x04}, {0x04, 0x07},
                                               {0x05, 0x00}, {0x06, 0x04}, {0x04, 0x02}}};
constexpr PlaneRegisters COLOUR_TEXT_ACCESS = {{{0x02, 0x03}, {0x04, 0x03},
                                                {0x05, 0x10}, {0x06, 0x0E}, {0x04, 0x00}}};
constexpr PlaneRegisters MONO_TEXT_ACCESS = {{{0x02, 0x03}, {0x04, 0x03},
                                              {0x05, 0x10}, {0x06, 0x0A}, {0x04, 0x00}}};

void set_plane_registers(const PlaneRegisters& t) {
    for (uint8_t i = 0; i < 5; ++i)
        out16(i < 2 ? 0x3C4 : 0x3CE, uint16_t(t.pairs[i][0] | t.pairs[i][1] << 8));
}

uint16_t allocate(uint16_t paragraphs) {
    const Regs& r = dos_call(0x4800, paragraphs);
    return r.carry ? 0 : r.ax;
}

// Waits, with the status bit itself, for a vertical retrace before a batch of
// eight DAC entries.
void wait_dac_batch() {
    while (!(in8(state.video.status_port) & 0x08)) {
    }
}

void save_user_palette(uint16_t seg) {
    uint16_t status = state.video.status_port;
    uint16_t off = 0;
    interrupts_off();
    for (uint8_t r = 0; r <= OVERSCAN; ++r) {
        if (r == 0x10) continue;  // the mode register is not part of the image
        in8(status);
        out8(ATTRIBUTE_INDEX, r);
        io_delay();
        poke8(seg, off++, in8(ATTRIBUTE_READ));
    }
    in8(status);
    out8(ATTRIBUTE_INDEX, DISPLAY_ON);
    out8(DAC_READ_INDEX, 0);
    for (uint8_t batch = 0; batch < 32; ++batch) {
        wait_dac_batch();
        for (uint8_t i = 0; i < 24; ++i) poke8(seg, off++, in8(DAC_DATA) & 0x3F);
    }
    interrupts_on();
}

// Writes a palette image: as many of the 16 palette registers and the
// overscan register as the image holds, and on a VGA the DAC when the image
// holds all of it.
void load_palette(uint16_t seg, uint16_t off, uint16_t length) {
    uint16_t status = state.video.status_port;
    interrupts_off();
    for (uint8_t r = 0; r < 16 && r < length; ++r) {
        in8(status);
        out8(ATTRIBUTE_INDEX, r);
        out8(ATTRIBUTE_INDEX, peek8(seg, uint16_t(off + r)) & 0x3F);
    }
    if (length > 16) {
        in8(status);
        out8(ATTRIBUTE_INDEX, OVERSCAN);
        out8(ATTRIBUTE_INDEX, peek8(seg, uint16_t(off + 16)));
    }
    in8(status);
    out8(ATTRIBUTE_INDEX, DISPLAY_ON);
    if (state.video.vga_present && length >= PALETTE_IMAGE_BYTES) {
        out8(DAC_WRITE_INDEX, 0);
        off = uint16_t(off + 17);
        for (uint8_t batch = 0; batch < 32; ++batch) {
            wait_dac_batch();
            for (uint8_t i = 0; i < 24; ++i) out8(DAC_DATA, peek8(seg, off++));
        }
    }
    interrupts_on();
}

void copy_font_block(uint16_t plane_off, uint8_t height, uint16_t saved_off) {
    uint16_t saved = state.saved.saved_font_segment;
    for (uint16_t c = 0; c < 256; ++c)
        for (uint8_t line = 0; line < height; ++line)
            poke8(saved, saved_off++, peek8(FONT_PLANE, uint16_t(plane_off + c * 32 + line)));
}

void save_user_font() {
    uint8_t h = state.video.original_char_height;
    const PlaneRegisters& text =
        state.video.crtc_port == hw::MONO_CRTC ? MONO_TEXT_ACCESS : COLOUR_TEXT_ACCESS;
    uint8_t blocks = two_font_blocks() ? 2 : 1;
    for (uint8_t b = 0; b < blocks; ++b) {
        interrupts_off();
        set_plane_registers(FONT_PLANE_ACCESS);
        copy_font_block(b ? 0x4000 : 0x0000, h, uint16_t(b * 256 * h));
        set_plane_registers(text);
        interrupts_on();
    }
}

void load_font_block(uint8_t block, uint8_t height, uint16_t seg, uint16_t off) {
    // User font, rows recalculated: BH lines a character, BL the block.
    Regs& r = call_record(0x1110, uint16_t(height << 8 | block), 256);
    r.es = seg;
    r.bp = off;
    video_bios(r);
}

}  // namespace

void save_display_state() {
    const VideoState& v = state.video;
    if (!v.ega_present) return;
    if (v.vga_present) {
        uint16_t seg = allocate(SAVED_PALETTE_PARAGRAPHS);
        if (!seg) return;
        state.saved.saved_palette_segment = seg;
        save_user_palette(seg);
    }
    if (!state.screen.font_length) return;
    // The saved copy holds characters of up to 32 lines; a taller user font
    // is not kept, so the screen's font is not loaded over it either.
    if (v.original_char_height > MAX_SAVED_CHAR_HEIGHT) return;
    uint16_t size = two_font_blocks() ? 0x4000 : 0x2000;
    uint16_t seg = allocate(uint16_t(size / 16 + 2));
    if (!seg) return;
    state.saved.saved_font_segment = seg;
    save_user_font();
}

void load_screen_font() {
    if (!state.saved.saved_font_segment) return;
    const ScreenData& d = state.screen;
    uint8_t h = uint8_t(d.font_length >> 8);
    if (uint16_t(h * state.video.rows) > 350 && !state.video.vga_present) {
        state.saved.saved_font_segment = 0;  // too tall for 350 lines: the mode's font stays
        return;
    }
    bool two = two_font_blocks();
    video_call(0x1103, two ? 0x0004 : 0x0000);  // character map: bit 3 picks block 1, or block 0 only
    load_font_block(0, h, code_segment(), d.font_offset);
    if (two) {
        load_font_block(1, h, code_segment(), uint16_t(d.font_offset + d.font_length));
        video_call(0x1000, 0x0712);  // colour plane enable 07h: bit 3 selects the font only
    }
}

void load_screen_palette() {
    const ScreenData& d = state.screen;
    if (d.palette_offset) load_palette(code_segment(), d.palette_offset, d.palette_length);
}

void restore_user_font() {
    const VideoState& v = state.video;
    uint16_t saved = state.saved.saved_font_segment;
    if (!saved) return;
    if (v.char_height != v.original_char_height) return;
    bool two = two_font_blocks();
    load_font_block(0, v.char_height, saved, 0);
    if (two) load_font_block(1, v.char_height, saved, uint16_t(256 * v.original_char_height));
    video_call(0x1103, v.original_char_map);
    // Leave the attribute controller as it was at start: palette register 7,
    // and after a two-block screen the colour plane enable of a text mode.
    video_call(0x1000, uint16_t(v.original_palette7 << 8 | 0x07));
    if (two) video_call(0x1000, 0x0F12);
}

void restore_user_palette() {
    uint16_t seg = state.saved.saved_palette_segment;
    if (seg) load_palette(seg, 0, PALETTE_IMAGE_BYTES);
}
