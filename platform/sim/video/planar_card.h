// The EGA and VGA: four 64 KB planes behind the sequencer and graphics
// controller, the attribute controller, the CRTC, and the BIOS that programs
// them from one mode table. The VGA adds its DAC and BIOS functions on top.
#pragma once

#include <algorithm>
#include <array>
#include <cstring>
#include <cstdint>
#include <span>

#include "sim/video/bios_card.h"

namespace sim {

enum class Model : uint8_t {
    text,       // character/attribute pairs in planes 0/1, font in plane 2
    cga4,       // 320 x 200 x 4, CGA-compatible odd/even at B800h
    cga2,       // 640 x 200 x 2, plane 0 at B800h
    planar,     // 16 colours, four planes at A000h
    linear256,  // 320 x 200 x 256, chained planes at A000h
};

// One video mode. Text modes with lines = 0 take the scan lines chosen by
// AX = 12xxh BL = 30h (VGA) or 350 (EGA), and the font height that goes
// with them; rows are then scan lines / height.
struct ModeRecord {
    uint16_t number;      // BIOS mode, or VESA mode number (100h and up)
    uint8_t bios_mode;    // byte left at 0040:0049h
    Model model;
    uint8_t columns;
    uint8_t rows;         // graphics modes; text modes with fixed lines
    uint8_t char_height;  // 0: from the scan lines
    uint16_t lines;       // displayed scan lines; 0: the text choice
    uint16_t segment;     // video memory window
    uint16_t page_size;
    bool mono;            // CRTC at 3B4h
    uint8_t gc_misc;      // graphics controller 06h: memory map, graphics bit
    uint8_t attr_mode;    // attribute 10h
    uint8_t mode_control; // 0040:0065h: the CGA/MDA mode-control equivalent
    uint8_t colour_select;// 0040:0066h
    const uint8_t* palette;  // attribute registers 00h-0Fh
};

extern const uint8_t PALETTE_TEXT[16];
extern const uint8_t PALETTE_CGA4[16];
extern const uint8_t PALETTE_CGA2[16];
extern const uint8_t PALETTE_MONO[16];
extern const uint8_t PALETTE_EGA200[16];
extern const uint8_t PALETTE_350_MONO[16];
extern const uint8_t PALETTE_2COLOUR[16];
extern const uint8_t PALETTE_LINEAR[16];

// The four 64 KB planes, cleared lazily: a clear to one value is only noted,
// and each 1 KB stretch of a plane takes the value when it is first written.
class Planes {
public:
    static constexpr uint32_t PLANE = 0x10000;
    static constexpr uint32_t STRETCH_SHIFT = 10;

    Planes() : buffer_(4 * PLANE), bytes_(buffer_.data()) { stale_.fill(~0ull); }

    uint8_t get(int p, uint32_t off) const {
        off &= PLANE - 1;
        return (stale_[p] >> (off >> STRETCH_SHIFT) & 1) ? fill_[p] : bytes_[p * PLANE + off];
    }
    // `count` bytes of plane p from `off` on, the offset wrapping at the
    // plane's end: a stretch at a time.
    void get(int p, uint32_t off, uint32_t count, uint8_t* out) const {
        while (count) {
            off &= PLANE - 1;
            uint32_t stretch = off >> STRETCH_SHIFT;
            uint32_t n = std::min(count, ((stretch + 1) << STRETCH_SHIFT) - off);
            if (stale_[p] >> stretch & 1)
                std::memset(out, fill_[p], n);
            else
                std::memcpy(out, bytes_ + p * PLANE + off, n);
            out += n, off += n, count -= n;
        }
    }
    // `count` bytes of plane p from `off` (which they may not wrap), to write.
    uint8_t* span(int p, uint32_t off, uint32_t count) {
        for (uint32_t s = off >> STRETCH_SHIFT, last = (off + count - 1) >> STRETCH_SHIFT; s <= last; ++s)
            if (stale_[p] >> s & 1) {
                std::memset(bytes_ + p * PLANE + (s << STRETCH_SHIFT), fill_[p], 1u << STRETCH_SHIFT);
                stale_[p] &= ~(1ull << s);
            }
        return bytes_ + p * PLANE + off;
    }
    uint8_t& at(int p, uint32_t off) { return *span(p, off & (PLANE - 1), 1); }
    void fill(int p, uint8_t value) {
        fill_[p] = value;
        stale_[p] = ~0ull;
    }

private:
    // Never read before a stretch is written, so the buffer's old contents
    // do not matter and it is not marked.
    PageBuffer buffer_;
    uint8_t* bytes_;
    std::array<uint8_t, 4> fill_{};
    std::array<uint64_t, 4> stale_{};  // a bit a stretch: it still holds fill_
};

class PlanarCard : public BiosCard {
public:
    explicit PlanarCard(const CardConfig& config) : config_(config) {}

    bool read_port(uint16_t port, uint8_t& value) override;
    bool write_port(uint16_t port, uint8_t value) override;
    bool maps(uint32_t address) const override;
    uint8_t read_memory(uint32_t address) override;
    void write_memory(uint32_t address, uint8_t value) override;
    void write_block(uint32_t address, const uint8_t* bytes, uint32_t count) override;
    uint32_t write_target(uint32_t address, uint8_t& planes_on) const;

    uint16_t current_mode() const override { return current_mode_; }
    TextSnapshot text_snapshot() const override;
    bool is_status_port(uint16_t port) const override {
        return (port == 0x3BA || port == 0x3DA) && crtc_port_is(port & 0xFFF0);
    }
    bool display_on() const override { return attr_index_ & 0x20; }
    uint8_t plane(int p, uint16_t off) const override { return planes_.get(p & 3, off); }
    void plane_bytes(int p, uint16_t off, unsigned count, uint8_t* out) const override {
        planes_.get(p & 3, off, count, out);
    }
    uint8_t font_byte(int block, uint8_t ch, int line) const override;
    void font_bytes(int block, uint8_t ch, unsigned lines, uint8_t* out) const override;
    uint8_t attribute(uint8_t i) const override { return i < attr_.size() ? attr_[i] : 0; }
    uint8_t sequencer(uint8_t i) const override { return i < seq_.size() ? seq_[i] : 0; }
    uint8_t graphics(uint8_t i) const override { return i < gc_.size() ? gc_[i] : 0; }
    uint8_t crtc(uint8_t i) const override { return i < crtc_.size() ? crtc_[i] : 0; }
    uint8_t misc_output() const override { return misc_; }
    uint8_t mode_control() const override { return mem().bda8(BDA_MODE_CONTROL); }
    uint8_t colour_select() const override { return mem().bda8(BDA_COLOUR_SELECT); }
    bool double_scanned() const override { return double_scan_; }

protected:
    // What tells the EGA and the VGA apart.
    virtual bool is_vga() const = 0;
    virtual std::span<const ModeRecord> modes() const = 0;
    // Displayed scan lines of a text mode without fixed lines.
    virtual uint16_t text_lines(const ModeRecord& mode) const = 0;
    // Default palette into the attribute registers (and DAC), unless off.
    virtual void load_default_palette(const ModeRecord& mode);
    virtual bool read_dac_port(uint16_t, uint8_t&) { return false; }
    virtual bool write_dac_port(uint16_t, uint8_t) { return false; }
    virtual void vga_palette_function(Regs&) {}
    virtual void vga_alternate_select(Regs&) {}
    virtual uint8_t vga_flags() const { return 0; }

    void power_on() override;
    void write_crtc(uint8_t index, uint8_t value) override;
    bool in_text_mode() const override { return !(gc_[6] & 1); }

    void set_mode(Regs& r) override;
    void set_colour_palette(Regs& r) override;
    void palette_function(Regs& r) override;
    void font_function(Regs& r) override;
    void alternate_select(Regs& r) override;

    // Programs every register for the mode, clears memory unless told not
    // to, loads the default palette and the ROM font, writes the BIOS data.
    void apply_mode(const ModeRecord& mode, bool no_clear);
    const ModeRecord* find_mode(uint16_t number) const;
    void set_attribute(uint8_t index, uint8_t value);
    void display_on_after_palette() { attr_flip_ = false; attr_index_ = 0x20; }
    void load_font(uint8_t block, uint16_t first, uint16_t count, uint8_t height, uint32_t source);
    void recalculate_rows(uint8_t height);
    uint32_t block_offset(uint8_t block) const;
    bool crtc_port_is(uint16_t base) const { return (misc_ & 1) ? base == 0x3D0 : base == 0x3B0; }
    uint8_t status_value() override;
    // Write mode 0 with no set/reset, rotation, logical function or bit mask,
    // as the BIOS leaves text and most graphics modes: bytes go to the
    // enabled planes as they are.
    bool plain_writes() const { return (gc_[5] & 3) == 0 && gc_[1] == 0 && gc_[3] == 0 && gc_[8] == 0xFF; }

    CardConfig config_;
    Planes planes_;
    std::array<uint8_t, 4> latch_{};
    std::array<uint8_t, 5> seq_{};
    std::array<uint8_t, 9> gc_{};
    std::array<uint8_t, 25> crtc_{};
    std::array<uint8_t, 21> attr_{};
    uint8_t seq_index_ = 0, gc_index_ = 0, crtc_index_ = 0;
    uint8_t attr_index_ = 0;  // with bit 5, palette address source (display on)
    bool attr_flip_ = false;  // false: the next 3C0h write is an index
    uint8_t misc_ = 0;

    const ModeRecord* mode_ = nullptr;
    uint16_t current_mode_ = 0;
    uint16_t lines_ = 0;       // displayed scan lines of the current mode
    bool double_scan_ = false;

private:
    uint32_t plane_offset(uint32_t address, int& plane_for_read) const;
};

}  // namespace sim
