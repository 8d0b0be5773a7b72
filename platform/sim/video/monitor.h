// The monitor on a simulated adapter: the picture the card sends out now,
// drawn from its own state alone. Text from video memory at the CRTC's start
// address in the font the card holds (the font plane of an EGA or VGA, the
// character ROM of a 6845 card), colours through the attribute registers and
// DAC, the colour-select register or the monochrome rules; graphics from
// video memory as the mode lays it out.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/video/cards.h"

namespace sim {

struct DrawOptions {
    // Text cells 8 or 9 dots wide; 0: as the adapter draws them (the VGA by
    // its clocking mode, 9 on the MDA and Hercules, 8 on the EGA and CGA).
    // Graphics modes ignore it.
    unsigned dots = 0;
    // Stretched to a 4:3 frame (720 x 400 becomes 720 x 540), nearest pixel.
    bool aspect = false;
};

// 8 bits a channel.
struct Picture {
    unsigned width = 0, height = 0;
    std::vector<uint8_t> rgb;  // width * height * 3: red, green, blue, row after row

    Rgb pixel(unsigned x, unsigned y) const {
        const uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
        return {p[0], p[1], p[2]};
    }
};

// The same picture as palette indices: each pixel an entry of colours, which
// holds each colour once. A text screen has at most 16 colours (3 on a
// monochrome card), graphics at most 256: a PNG takes it as it is.
struct IndexedPicture {
    unsigned width = 0, height = 0;
    std::vector<uint8_t> pixels;  // width * height, row after row
    std::vector<Rgb> colours;     // 1 to 256

    Picture rgb() const;
};

// One pixel row per scan line of the mode (a VGA's doubled 200-line modes
// as their 200), one pixel per dot: 80 x 25 text with a 16-line font is
// 720 x 400 at 9 dots, 640 x 400 at 8; CGA mode 4 is 320 x 200; Hercules
// graphics 720 x 348 of the page shown. Blinking characters in their visible
// phase; no cursor. A display switched off is black. `card` must be one
// make_card built.
Picture draw_display(const VideoCard& card, const DrawOptions& options = {});
IndexedPicture draw_display_indexed(const VideoCard& card, const DrawOptions& options = {});

// A text cell as the monitor shows it: its colours in 8 bits a channel.
struct ShownCell {
    uint8_t ch = 0, attr = 0;
    Rgb fg, bg;
    bool underline = false;  // monochrome underline (attribute 01h, 09h)
};

struct ShownText {
    uint16_t columns = 0, rows = 0;  // 0 in graphics modes
    std::vector<ShownCell> cells;    // row after row
};

// The text screen the monitor shows, with the same colours draw_display uses.
ShownText shown_text(const VideoCard& card);

// A 6-bit DAC level in 8 bits: the top bits repeated into the bottom.
constexpr uint8_t dac_level(uint8_t six_bits) {
    uint8_t v = six_bits & 0x3F;
    return uint8_t(v << 2 | v >> 4);
}

}  // namespace sim
