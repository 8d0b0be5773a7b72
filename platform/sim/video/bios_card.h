// What every simulated adapter shares: the beam timing behind the status
// ports, the BIOS data written after a mode set, the ROM font patterns, and
// the INT 10h dispatcher with the text services every video BIOS has.
#pragma once

#include <algorithm>
#include <cstdint>

#include "sim/clock.h"
#include "sim/memory.h"
#include "sim/video/cards.h"

namespace sim {

// ---- Beam timing -----------------------------------------------------------

// One frame: vertical retrace at its start, then lines that end in a
// horizontal blank.
struct FrameTiming {
    uint64_t frame_ns;
    uint64_t retrace_ns;
    uint64_t line_ns;
    uint64_t hblank_ns;
};

constexpr FrameTiming VGA_TIMING{14285714, 714285, 31778, 6356};   // 70 Hz, 449 lines
constexpr FrameTiming EGA_TIMING{16666666, 833333, 45760, 9152};   // 60 Hz, 364 lines
constexpr FrameTiming CGA_TIMING{16666666, 833333, 63613, 12722};  // 60 Hz, 262 lines
constexpr FrameTiming MDA_TIMING{20000000, 1000000, 54253, 10850}; // 50 Hz, 370 lines

struct BeamState {
    bool retrace;  // vertical retrace
    bool blank;    // no picture: horizontal blank or vertical retrace
};

BeamState beam_at(const FrameTiming& timing, uint64_t now);
uint64_t next_beam_change(const FrameTiming& timing, uint64_t now);

// The beam state, worked out once for each stretch in which it holds (a
// program waiting on the status port reads it again and again), from the
// start of the current frame, which is kept.
class Beam {
public:
    BeamState at(const FrameTiming& t, uint64_t now) {
        if (now >= from_ && now < until_) return state_;
        if (now == until_ && from_ < until_ && !state_.retrace && until_ != frame_ + t.frame_ns) {
            // The very change the stretch ran to, as a wait reads it: a line's
            // blank begins or ends, worked out from the stretch without a
            // division. (Lines are counted from the start of the frame.)
            from_ = now;
            state_.blank = !state_.blank;
            until_ = std::min(frame_ + t.frame_ns, now + (state_.blank ? t.hblank_ns : t.line_ns - t.hblank_ns));
            return state_;
        }
        if (now < frame_ || now - frame_ >= t.frame_ns) frame_ = now - now % t.frame_ns;
        uint64_t in_frame = now - frame_;
        from_ = now;
        if (in_frame < t.retrace_ns) {
            state_ = {true, true};
            until_ = frame_ + t.retrace_ns;
            return state_;
        }
        uint64_t in_line = in_frame % t.line_ns, blank_at = t.line_ns - t.hblank_ns;
        bool hblank = in_line >= blank_at;
        state_ = {false, hblank};
        until_ = std::min(frame_ + t.frame_ns, now + (hblank ? t.line_ns - in_line : blank_at - in_line));
        return state_;
    }
    uint64_t next_change(const FrameTiming& t, uint64_t now) {
        at(t, now);
        return until_;
    }
    // The end of the stretch the last at() fell in.
    uint64_t until() const { return until_; }
    // The stretches after that one, as at() would work them out: in the
    // lines of a frame, the blank bit flips at each line's edge up to the
    // frame's end; in the vertical retrace nothing is known ahead.
    void following(const FrameTiming& t, uint8_t blank_bit, StatusReading& r) const {
        r.until = until_;
        r.flip = state_.retrace ? 0 : blank_bit;
        r.next_ns = state_.blank ? t.line_ns - t.hblank_ns : t.hblank_ns;
        r.then_ns = state_.blank ? t.hblank_ns : t.line_ns - t.hblank_ns;
        r.last = frame_ + t.frame_ns;
    }

private:
    BeamState state_{};
    uint64_t from_ = 1, until_ = 0;  // empty: nothing worked out yet
    uint64_t frame_ = 0;             // start of the frame last looked at
};

// ---- BIOS data area --------------------------------------------------------

// Everything a mode set leaves in the BIOS data area.
struct ModeSetData {
    uint8_t mode = 0;
    uint16_t columns = 0;
    uint16_t page_size = 0;
    uint16_t crtc_port = 0;
    uint8_t mode_control = 0;   // 0065h, the CGA/MDA mode-control shadow
    uint8_t colour_select = 0;  // 0066h
    uint8_t rows = 25;
    uint16_t char_height = 0;
    uint16_t cursor_shape = 0;
    uint8_t ega_info = 0x60;    // 0087h without the no-clear bit
    bool no_clear = false;      // 0087h bit 7: memory kept at the mode set
    uint8_t switches = 0;       // 0088h; 0 = left alone
    bool vga = false;           // 0089h holds the VGA flags
    uint8_t vga_flags = 0;
};

// The one place a mode set writes the BIOS data area: 0049h-0066h,
// 0084h-0089h. Cursor positions and the page go to 0.
void write_mode_set_data(Memory& memory, const ModeSetData& data);

// A font load that recalculates the rows: 004Ch, 0060h, 0084h, 0085h.
void write_text_geometry(Memory& memory, uint8_t rows, uint8_t char_height,
                         uint16_t page_size, uint16_t cursor_shape);

// BIOS data offsets read by the services.
constexpr uint16_t BDA_MODE = 0x49;
constexpr uint16_t BDA_COLUMNS = 0x4A;
constexpr uint16_t BDA_PAGE_SIZE = 0x4C;
constexpr uint16_t BDA_PAGE_START = 0x4E;
constexpr uint16_t BDA_CURSOR_POS = 0x50;
constexpr uint16_t BDA_CURSOR_SHAPE = 0x60;
constexpr uint16_t BDA_PAGE = 0x62;
constexpr uint16_t BDA_CRTC_PORT = 0x63;
constexpr uint16_t BDA_MODE_CONTROL = 0x65;
constexpr uint16_t BDA_COLOUR_SELECT = 0x66;
constexpr uint16_t BDA_ROWS = 0x84;
constexpr uint16_t BDA_CHAR_HEIGHT = 0x85;
constexpr uint16_t BDA_EGA_INFO = 0x87;
constexpr uint16_t BDA_SWITCHES = 0x88;
constexpr uint16_t BDA_VGA_FLAGS = 0x89;

// ---- ROM fonts -------------------------------------------------------------

// The video ROM at C000h: its fonts (and the VESA tables of a VGA) live in
// ordinary memory there, where far pointers can reach them.
constexpr uint16_t VIDEO_ROM = 0xC000;
constexpr uint16_t ROM_FONT_8x8 = 0x1000;
constexpr uint16_t ROM_FONT_8x14 = 0x1800;
constexpr uint16_t ROM_FONT_8x16 = 0x2800;

// One scan line of a ROM glyph (sim/video/rom_fonts.h): the 8x8, 8x14 or
// 8x16 set as the height picks it; 0 below the set's last line.
uint8_t rom_glyph(uint8_t height, uint8_t ch, uint8_t line);
uint16_t rom_font_offset(uint8_t height);
void write_rom_fonts(Memory& memory);

// ---- The BIOS ---------------------------------------------------------------

class BiosCard : public Card {
public:
    void reset(Memory& memory, Clock& clock) override;
    void video_bios(Regs& r) override;
    uint64_t next_status_change(uint64_t t) const override {
        return beam_.next_change(frame_timing(), t);
    }
    bool read_status(uint16_t port, uint64_t, StatusReading& reading) override {
        if (!is_status_port(port)) return false;
        reading.value = status_value();
        beam_.following(frame_timing(), STATUS_BLANK, reading);
        return true;
    }

protected:
    virtual const FrameTiming& timing() const = 0;
    // The timing, asked for once: the status port is read thousands of times a run.
    const FrameTiming& frame_timing() const {
        if (!timing_) timing_ = &timing();
        return *timing_;
    }
    // What the status port reads now: STATUS_BLANK set in a horizontal blank
    // or the vertical retrace, the other bits the same all through a frame's
    // lines.
    virtual uint8_t status_value() = 0;
    static constexpr uint8_t STATUS_BLANK = 0x01;

    Memory& mem() { return *memory_; }
    const Memory& mem() const { return *memory_; }
    uint64_t now() const { return clock_ ? clock_->now() : 0; }

    // Power-on work after the memory and clock are known.
    virtual void power_on() = 0;
    virtual void write_crtc(uint8_t index, uint8_t value) = 0;

    // INT 10h handlers, one per function; the base gives the text services
    // every BIOS has, and no-ops for the EGA/VGA/VESA families.
    virtual void set_mode(Regs& r) = 0;
    virtual void set_cursor_shape(Regs& r);
    virtual void set_cursor_position(Regs& r);
    virtual void get_cursor(Regs& r);
    virtual void select_page(Regs& r);
    virtual void scroll(Regs& r, bool up);
    virtual void set_colour_palette(Regs&) {}
    virtual void get_mode(Regs& r);
    virtual void palette_function(Regs&) {}
    virtual void font_function(Regs&) {}
    virtual void alternate_select(Regs&) {}
    virtual void display_combination(Regs&) {}
    virtual void vesa_function(Regs&) {}

    // Text geometry as the BIOS data gives it.
    uint8_t bios_columns() const { return mem().bda8(BDA_COLUMNS); }
    uint8_t bios_rows() const { return uint8_t(mem().bda8(BDA_ROWS) + 1); }
    uint16_t text_segment() const {
        return mem().bda16(BDA_CRTC_PORT) == 0x3B4 ? 0xB000 : 0xB800;
    }
    virtual bool in_text_mode() const = 0;
    void put_cell(uint8_t page, uint8_t row, uint8_t col, uint8_t ch, uint8_t attr);
    uint16_t get_cell(uint8_t page, uint8_t row, uint8_t col);
    void move_cursor_register(uint16_t position_word);

    mutable Beam beam_;

private:
    Memory* memory_ = nullptr;
    Clock* clock_ = nullptr;
    mutable const FrameTiming* timing_ = nullptr;
};

}  // namespace sim
