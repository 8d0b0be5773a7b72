// The VGA: the EGA's planes and registers plus the DAC, readable registers,
// the 200/350/400-line choice, default palette loading, the display
// combination code, the 132-column BIOS modes and an optional VESA BIOS.
#include <array>

#include "sim/video/adapters.h"
#include "sim/video/planar_card.h"

namespace sim {
namespace {

using M = Model;

// Text modes with lines = 0 follow the scan-line choice.
constexpr ModeRecord VGA_MODES[] = {
    // number bios model cols rows h lines segment page mono gc6 attr mc cs palette
    {0x00, 0x00, M::text, 40, 25, 0, 0, 0xB800, 0x0800, false, 0x0E, 0x0C, 0x2C, 0x30, PALETTE_TEXT},
    {0x01, 0x01, M::text, 40, 25, 0, 0, 0xB800, 0x0800, false, 0x0E, 0x0C, 0x28, 0x30, PALETTE_TEXT},
    {0x02, 0x02, M::text, 80, 25, 0, 0, 0xB800, 0x1000, false, 0x0E, 0x0C, 0x2D, 0x30, PALETTE_TEXT},
    {0x03, 0x03, M::text, 80, 25, 0, 0, 0xB800, 0x1000, false, 0x0E, 0x0C, 0x29, 0x30, PALETTE_TEXT},
    {0x04, 0x04, M::cga4, 40, 25, 8, 200, 0xB800, 0x4000, false, 0x0F, 0x01, 0x2A, 0x30, PALETTE_CGA4},
    {0x05, 0x05, M::cga4, 40, 25, 8, 200, 0xB800, 0x4000, false, 0x0F, 0x01, 0x2E, 0x30, PALETTE_CGA4},
    {0x06, 0x06, M::cga2, 80, 25, 8, 200, 0xB800, 0x4000, false, 0x0D, 0x01, 0x1E, 0x3F, PALETTE_CGA2},
    {0x07, 0x07, M::text, 80, 25, 0, 0, 0xB000, 0x1000, true, 0x0A, 0x0E, 0x29, 0x30, PALETTE_MONO},
    {0x0D, 0x0D, M::planar, 40, 25, 8, 200, 0xA000, 0x2000, false, 0x05, 0x01, 0x29, 0x30, PALETTE_EGA200},
    {0x0E, 0x0E, M::planar, 80, 25, 8, 200, 0xA000, 0x4000, false, 0x05, 0x01, 0x29, 0x30, PALETTE_EGA200},
    {0x0F, 0x0F, M::planar, 80, 25, 14, 350, 0xA000, 0x8000, true, 0x05, 0x0B, 0x29, 0x30, PALETTE_350_MONO},
    {0x10, 0x10, M::planar, 80, 25, 14, 350, 0xA000, 0x8000, false, 0x05, 0x01, 0x29, 0x30, PALETTE_TEXT},
    {0x11, 0x11, M::planar, 80, 30, 16, 480, 0xA000, 0x9600, false, 0x05, 0x01, 0x29, 0x30, PALETTE_2COLOUR},
    {0x12, 0x12, M::planar, 80, 30, 16, 480, 0xA000, 0x9600, false, 0x05, 0x01, 0x29, 0x30, PALETTE_TEXT},
    {0x13, 0x13, M::linear256, 40, 25, 8, 200, 0xA000, 0xFA00, false, 0x05, 0x41, 0x29, 0x30, PALETTE_LINEAR},
    // 132-column BIOS modes.
    {0x54, 0x54, M::text, 132, 43, 16, 688, 0xB800, 0x2C58, false, 0x0E, 0x0C, 0x29, 0x30, PALETTE_TEXT},
    {0x55, 0x55, M::text, 132, 25, 16, 400, 0xB800, 0x19C8, false, 0x0E, 0x0C, 0x29, 0x30, PALETTE_TEXT},
    // VESA text modes; the BIOS data names the nearest BIOS mode. Where a
    // BIOS mode has the same geometry (109h and 55h, 10Ah and 54h) the VESA
    // mode is that mode, as on a real card: setting the mode the BIOS data
    // names gives the same display back.
    {0x109, 0x55, M::text, 132, 25, 16, 400, 0xB800, 0x19C8, false, 0x0E, 0x0C, 0x29, 0x30, PALETTE_TEXT},
    {0x10A, 0x54, M::text, 132, 43, 16, 688, 0xB800, 0x2C58, false, 0x0E, 0x0C, 0x29, 0x30, PALETTE_TEXT},
    {0x10B, 0x56, M::text, 132, 50, 8, 400, 0xB800, 0x3390, false, 0x0E, 0x0C, 0x29, 0x30, PALETTE_TEXT},
    {0x10C, 0x57, M::text, 132, 60, 8, 480, 0xB800, 0x3DE0, false, 0x0E, 0x0C, 0x29, 0x30, PALETTE_TEXT},
};

// VESA graphics modes a test may list: resolution and bits per pixel.
struct VesaGraphics {
    uint16_t number, width, height;
    uint8_t bits;
};
constexpr VesaGraphics VESA_GRAPHICS[] = {
    {0x100, 640, 400, 8}, {0x101, 640, 480, 8}, {0x102, 800, 600, 4},
    {0x103, 800, 600, 8}, {0x104, 1024, 768, 4}, {0x105, 1024, 768, 8},
};

constexpr uint16_t VESA_OEM_STRING = 0x0100;  // in the video ROM
constexpr uint16_t VESA_MODE_LIST = 0x0200;
constexpr uint16_t UNENDED_LIST = 0xE000;  // a segment of upper memory nothing else uses
constexpr char OEM_NAME[] = "Simulated VGA";

// A 6-bit rgbRGB colour (attribute value) as DAC levels.
Rgb ega_colour(uint8_t c) {
    auto level = [c](int primary, int secondary) {
        return uint8_t(((c >> primary) & 1) * 42 + ((c >> secondary) & 1) * 21);
    };
    return {level(2, 5), level(1, 4), level(0, 3)};
}

// The 200-line graphics modes: the CGA's colours, red, green and blue in
// bits 2-0 and intensity in bit 4 (bits 3 and 5 make no difference), brown
// at 6 as on the CGA's monitor.
Rgb cga_colour(uint8_t c) {
    uint8_t bright = (c & 0x10) ? 21 : 0;
    auto level = [c, bright](int bit) { return uint8_t(((c >> bit) & 1) * 42 + bright); };
    Rgb rgb{level(2), level(1), level(0)};
    if ((c & 0x17) == 0x06) rgb.g = 21;
    return rgb;
}

// Monochrome modes: attribute bit 3 video, bit 4 intensity of a lit dot;
// intensity alone stays dark.
Rgb mono_level(uint8_t c) {
    uint8_t v = (c & 0x08) ? ((c & 0x10) ? 63 : 42) : 0;
    return {v, v, v};
}

class VgaCard : public PlanarCard {
public:
    using PlanarCard::PlanarCard;
    std::string name() const override { return config_.vesa ? "VGA with VESA BIOS" : "VGA"; }
    Rgb dac(uint8_t i) const override { return dac_[i]; }
    uint8_t pel_mask() const override { return pel_mask_; }

protected:
    bool is_vga() const override { return true; }
    const FrameTiming& timing() const override { return VGA_TIMING; }
    std::span<const ModeRecord> modes() const override { return VGA_MODES; }

    uint16_t text_lines(const ModeRecord& mode) const override {
        if (mode.mono && scan_lines_ == 200) return 350;
        return scan_lines_;
    }

    uint8_t vga_flags() const override {
        uint8_t lines = scan_lines_ == 400 ? 0x10 : scan_lines_ == 200 ? 0x80 : 0x00;
        return uint8_t(0x01 | lines | (palette_loading_ ? 0 : 0x08));
    }

    void power_on() override {
        dac_.fill({});
        scan_lines_ = 400;
        palette_loading_ = true;
        write_vesa_tables();
        PlanarCard::power_on();
    }

    void load_default_palette(const ModeRecord& mode) override {
        if (!palette_loading_) return;
        PlanarCard::load_default_palette(mode);
        // The 256-colour mode loads the whole DAC; the others load the 64
        // entries an attribute value can name and leave the rest alone: the
        // 200-line graphics modes the CGA's colours, the others the 64
        // colours of the 6-bit palette values.
        unsigned entries = mode.model == Model::linear256 ? 256 : 64;
        for (unsigned i = 0; i < entries; ++i) dac_[i] = default_dac(mode, uint8_t(i));
    }

    static Rgb default_dac(const ModeRecord& mode, uint8_t i) {
        if (mode.model == Model::linear256) {
            if (i < 16) return ega_colour(PALETTE_TEXT[i]);
            if (i < 32) {
                uint8_t v = uint8_t((i - 16) * 4 + 3);
                return {v, v, v};
            }
            return {uint8_t((i * 7) & 63), uint8_t((i * 13) & 63), uint8_t((i * 29) & 63)};
        }
        if (mode.mono) return mono_level(i & 63);
        if (mode.model != Model::text && mode.lines == 200) return cga_colour(i & 63);
        return ega_colour(i & 63);
    }

    // AH = 0Bh in the family that applies it in every mode: BH = 0 the
    // colour (the CGA's form, intensity in bit 4) to palette register 0 and
    // the overscan register, BL bit 4 to bit 4 of registers 1-3; BH = 1 BL
    // bit 0 to bit 0 of registers 1-3. The BIOS data byte as elsewhere.
    void set_colour_palette(Regs& r) override {
        if (!config_.colour_select_every_mode) {
            PlanarCard::set_colour_palette(r);
            return;
        }
        if (!mode_) return;
        uint8_t select = mem().bda8(BDA_COLOUR_SELECT);
        if (r.bh == 0) {
            select = uint8_t((select & 0xE0) | (r.bl & 0x1F));
            uint8_t colour = PALETTE_EGA200[r.bl & 0x0F];
            set_attribute(0, colour);
            set_attribute(0x11, colour);
            for (uint8_t i = 1; i <= 3; ++i) set_attribute(i, uint8_t((attr_[i] & ~0x10) | (r.bl & 0x10)));
        } else if (r.bh == 1) {
            select = uint8_t((select & 0xDF) | ((r.bl & 1) << 5));
            for (uint8_t i = 1; i <= 3; ++i) set_attribute(i, uint8_t((attr_[i] & ~0x01) | (r.bl & 0x01)));
        } else {
            return;
        }
        mem().set_bda8(BDA_COLOUR_SELECT, select);
        display_on_after_palette();
    }

    // ---- DAC and the readable misc output ----

    bool read_dac_port(uint16_t port, uint8_t& v) override {
        switch (port) {
        case 0x3C6: v = pel_mask_; return true;
        case 0x3C7: v = dac_reading_ ? 0x03 : 0x00; return true;
        case 0x3C8: v = dac_write_; return true;
        case 0x3C9: v = next_component(dac_read_); return true;
        case 0x3CA: v = 0; return true;  // feature control
        case 0x3CC: v = misc_; return true;
        default: return false;
        }
    }

    bool write_dac_port(uint16_t port, uint8_t v) override {
        switch (port) {
        case 0x3C6: pel_mask_ = v; return true;
        // Set for reads, 3C8h shows one past the address given, and stays
        // there while the reads go on (measured on DOSBox).
        case 0x3C7: dac_read_ = v; dac_write_ = uint8_t(v + 1); dac_component_ = 0; dac_reading_ = true; return true;
        case 0x3C8: dac_write_ = v; dac_component_ = 0; dac_reading_ = false; return true;
        case 0x3C9: {
            Rgb& e = dac_[dac_write_];
            uint8_t level = v & 0x3F;
            (dac_component_ == 0 ? e.r : dac_component_ == 1 ? e.g : e.b) = level;
            if (++dac_component_ == 3) dac_component_ = 0, ++dac_write_;
            return true;
        }
        default: return false;
        }
    }

    uint8_t next_component(uint8_t& index) {
        const Rgb& e = dac_[index];
        uint8_t v = dac_component_ == 0 ? e.r : dac_component_ == 1 ? e.g : e.b;
        if (++dac_component_ == 3) dac_component_ = 0, ++index;
        return v;
    }

    // ---- INT 10h, the VGA's own ----

    void vga_palette_function(Regs& r) override {
        switch (r.al) {
        case 0x07: r.bh = attribute(r.bl); display_on_after_palette(); break;
        case 0x08: r.bh = attr_[0x11]; display_on_after_palette(); break;
        case 0x09: {
            uint32_t table = linear(r.es, r.dx);
            for (uint8_t i = 0; i < 16; ++i) mem().at(table + i) = attr_[i];
            mem().at(table + 16) = attr_[0x11];
            display_on_after_palette();
            break;
        }
        case 0x10: dac_[r.bl] = {uint8_t(r.dh & 63), uint8_t(r.ch & 63), uint8_t(r.cl & 63)}; break;
        case 0x12: {
            uint32_t table = linear(r.es, r.dx);
            for (unsigned i = 0; i < r.cx; ++i) {
                uint32_t at = table + 3 * i;
                dac_[uint8_t(r.bx + i)] = {uint8_t(mem().at(at) & 63), uint8_t(mem().at(at + 1) & 63),
                                           uint8_t(mem().at(at + 2) & 63)};
            }
            break;
        }
        case 0x15: {
            const Rgb& e = dac_[r.bl];
            r.dh = e.r, r.ch = e.g, r.cl = e.b;
            break;
        }
        case 0x17: {
            uint32_t table = linear(r.es, r.dx);
            for (unsigned i = 0; i < r.cx; ++i) {
                const Rgb& e = dac_[uint8_t(r.bx + i)];
                mem().at(table + 3 * i) = e.r;
                mem().at(table + 3 * i + 1) = e.g;
                mem().at(table + 3 * i + 2) = e.b;
            }
            break;
        }
        case 0x18: pel_mask_ = r.bl; break;
        case 0x19: r.bl = pel_mask_; break;
        default: break;
        }
    }

    // AH = 12h: 20h print screen, 30h scan lines at the next mode set,
    // 31h default palette loading, 32h-36h accepted.
    void vga_alternate_select(Regs& r) override {
        switch (r.bl) {
        case 0x30: {
            static constexpr uint16_t LINES[3] = {200, 350, 400};
            if (r.al > 2) return;
            scan_lines_ = LINES[r.al];
            break;
        }
        case 0x31:
            if (r.al > 1) return;
            palette_loading_ = r.al == 0;
            break;
        case 0x20: case 0x32: case 0x33: case 0x34: case 0x35: case 0x36: break;
        default: return;
        }
        mem().set_bda8(BDA_VGA_FLAGS, vga_flags());
        r.al = 0x12;
    }

    void display_combination(Regs& r) override {
        if (!config_.display_combination || r.al > 1) return;
        if (r.al == 0) {
            r.bl = mode_ && mode_->mono ? 0x07 : 0x08;  // VGA with analog mono / colour display
            r.bh = 0x00;
        }
        r.al = 0x1A;
    }

    // ---- VESA ----

    void write_vesa_tables() {
        if (!config_.vesa) return;
        for (unsigned i = 0; i < sizeof OEM_NAME; ++i)
            mem().at(VIDEO_ROM, uint16_t(VESA_OEM_STRING + i)) = uint8_t(OEM_NAME[i]);
        uint16_t at = mode_list_offset();
        for (const VesaModeEntry& m : config_.vesa_modes) {
            mem().set_word(linear(mode_list_segment(), at), m.number);
            at = uint16_t(at + 2);
        }
        if (!config_.vesa_list_unended) {
            mem().set_word(linear(VIDEO_ROM, at), 0xFFFF);
            return;
        }
        for (; at != 0; at = uint16_t(at + 2)) mem().set_word(linear(UNENDED_LIST, at), 0x0100);
    }

    uint16_t mode_list_segment() const {
        return config_.vesa_list_unended ? UNENDED_LIST : VIDEO_ROM;
    }
    uint16_t mode_list_offset() const { return config_.vesa_list_unended ? 0 : VESA_MODE_LIST; }

    const VesaModeEntry* listed(uint16_t number) const {
        for (const VesaModeEntry& m : config_.vesa_modes)
            if (m.number == number) return &m;
        return nullptr;
    }

    void vesa_function(Regs& r) override {
        if (!config_.vesa) return;
        switch (r.al) {
        case 0x00: vesa_controller_info(r); break;
        case 0x01: vesa_mode_info(r); break;
        case 0x02: vesa_set_mode(r); break;
        case 0x03: r.bx = current_mode_; r.ax = 0x004F; break;
        default: r.ax = 0x014F; break;
        }
    }

    void vesa_controller_info(Regs& r) {
        uint32_t block = linear(r.es, r.di);
        for (uint32_t i = 0; i < 256; ++i) mem().at(block + i) = 0;
        const char sig[] = "VESA";
        for (uint32_t i = 0; i < 4; ++i) mem().at(block + i) = uint8_t(sig[i]);
        mem().set_word(block + 0x04, 0x0200);  // version 2.0
        mem().set_word(block + 0x06, VESA_OEM_STRING);
        mem().set_word(block + 0x08, VIDEO_ROM);
        mem().set_word(block + 0x0E, mode_list_offset());
        mem().set_word(block + 0x10, mode_list_segment());
        mem().set_word(block + 0x12, 16);  // 1 MB in 64 KB units
        r.ax = 0x004F;
    }

    void vesa_mode_info(Regs& r) {
        const VesaModeEntry* entry = listed(r.cx & 0x1FF);
        if (!entry) {
            r.ax = 0x014F;
            return;
        }
        uint32_t block = linear(r.es, r.di);
        for (uint32_t i = 0; i < 256; ++i) mem().at(block + i) = 0;
        const ModeRecord* text = find_mode(entry->number);
        uint16_t attributes = uint16_t(0x000E | (entry->supported ? 1 : 0));  // info, BIOS output, colour
        uint16_t width = 0, height = 0, segment = 0xA000;
        uint8_t char_height = 16, planes = 1, bits = 8, model = 4;
        if (text) {
            width = text->columns;
            height = uint16_t(text->lines / text->char_height);
            char_height = text->char_height;
            segment = 0xB800, planes = 4, bits = 4, model = 0;
            mem().set_word(block + 0x10, uint16_t(width * 2));
        } else {
            attributes |= 0x10;  // graphics
            for (const VesaGraphics& g : VESA_GRAPHICS)
                if (g.number == entry->number) width = g.width, height = g.height, bits = g.bits;
            mem().set_word(block + 0x10, uint16_t(width * bits / 8));
        }
        mem().set_word(block + 0x00, attributes);
        mem().at(block + 0x02) = 0x07;          // window A: exists, readable, writable
        mem().set_word(block + 0x04, 64);       // granularity, KB
        mem().set_word(block + 0x06, 64);       // window size, KB
        mem().set_word(block + 0x08, segment);
        mem().set_word(block + 0x12, width);
        mem().set_word(block + 0x14, height);
        mem().at(block + 0x16) = 8;
        mem().at(block + 0x17) = char_height;
        mem().at(block + 0x18) = planes;
        mem().at(block + 0x19) = bits;
        mem().at(block + 0x1A) = 1;
        mem().at(block + 0x1B) = model;
        r.ax = 0x004F;
    }

    void vesa_set_mode(Regs& r) {
        uint16_t number = r.bx & 0x1FF;
        bool no_clear = r.bx & 0x8000;
        if (number < 0x100) {
            const ModeRecord* m = find_mode(number);
            if (!m) {
                r.ax = 0x014F;
                return;
            }
            apply_mode(*m, no_clear);
            r.ax = 0x004F;
            return;
        }
        const VesaModeEntry* entry = listed(number);
        const ModeRecord* m = find_mode(number);
        if (!entry || !entry->supported || (entry->set_works && !m)) {
            r.ax = 0x014F;
            return;
        }
        if (entry->set_works) apply_mode(*m, no_clear);
        r.ax = 0x004F;
    }

    std::array<Rgb, 256> dac_{};
    uint8_t dac_read_ = 0, dac_write_ = 0, dac_component_ = 0, pel_mask_ = 0xFF;
    bool dac_reading_ = false;
    uint16_t scan_lines_ = 400;  // text scan lines at the next mode set
    bool palette_loading_ = true;
};

}  // namespace

std::unique_ptr<Card> make_vga(const CardConfig& config) { return std::make_unique<VgaCard>(config); }

}  // namespace sim
