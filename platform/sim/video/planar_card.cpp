#include "sim/video/planar_card.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "sim/video/rom_fonts.h"

namespace sim {

// Attribute palette registers 00h-0Fh as the BIOS loads them per mode
// family. Values are 6-bit rgbRGB colours (or DAC indexes on a VGA).
const uint8_t PALETTE_TEXT[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                  0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};
const uint8_t PALETTE_CGA4[16] = {0x00, 0x13, 0x15, 0x17, 0x02, 0x04, 0x06, 0x07,
                                  0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17};
const uint8_t PALETTE_CGA2[16] = {0x00, 0x17, 0x17, 0x17, 0x17, 0x17, 0x17, 0x17,
                                  0x17, 0x17, 0x17, 0x17, 0x17, 0x17, 0x17, 0x17};
const uint8_t PALETTE_MONO[16] = {0x00, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08,
                                  0x10, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18};
const uint8_t PALETTE_EGA200[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                                    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17};
const uint8_t PALETTE_350_MONO[16] = {0x00, 0x08, 0x00, 0x00, 0x18, 0x18, 0x00, 0x00,
                                      0x00, 0x08, 0x00, 0x00, 0x00, 0x18, 0x00, 0x00};
const uint8_t PALETTE_2COLOUR[16] = {0x00, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F,
                                     0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F};
const uint8_t PALETTE_LINEAR[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                                    0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F};

namespace {

// Registers that follow from the memory model alone.
struct ModelRegisters {
    uint8_t map_mask;     // sequencer 02h
    uint8_t memory_mode;  // sequencer 04h: bit 2 odd/even off, bit 3 chain-4
    uint8_t gc_mode;      // graphics 05h: bit 4 odd/even reads, bit 5/6 shift
    uint8_t crtc_mode;    // CRTC 17h
};

constexpr ModelRegisters MODEL_REGISTERS[] = {
    {0x03, 0x02, 0x10, 0xA3},  // text
    {0x03, 0x02, 0x30, 0xA2},  // cga4
    {0x01, 0x06, 0x00, 0xC2},  // cga2
    {0x0F, 0x06, 0x00, 0xE3},  // planar
    {0x0F, 0x0E, 0x40, 0xA3},  // linear256
};

const ModelRegisters& model_registers(Model m) { return MODEL_REGISTERS[int(m)]; }

// Horizontal CRTC timing by character columns: total, displayed, blank
// start, blank end, retrace start, retrace end.
struct HorizontalTiming {
    uint8_t columns;
    uint8_t regs[6];
};

constexpr HorizontalTiming HORIZONTAL[] = {
    {40, {0x2D, 0x27, 0x28, 0x90, 0x2B, 0xA0}},
    {80, {0x5F, 0x4F, 0x50, 0x82, 0x55, 0x81}},
    {132, {0x9F, 0x83, 0x84, 0x82, 0x8A, 0x9E}},
};

// Sync polarity bits of the misc output register for the displayed lines.
uint8_t misc_polarity(uint16_t lines) {
    switch (lines) {
    case 200: return 0x00;
    case 350: return 0x80;
    case 400: return 0x40;
    default: return 0xC0;
    }
}


// CRTC registers: horizontal timing by columns, vertical timing from the
// displayed scan lines, character height, cursor, offset and mode.
std::array<uint8_t, 25> crtc_for(const ModeRecord& mode, uint16_t physical, uint8_t height, bool double_scan) {
    bool text = mode.model == Model::text;
    std::array<uint8_t, 25> c{};
    const HorizontalTiming* h = &HORIZONTAL[1];
    for (const HorizontalTiming& t : HORIZONTAL)
        if (t.columns == mode.columns) h = &t;
    for (int i = 0; i < 6; ++i) c[i] = h->regs[i];
    unsigned vtotal = physical + 47u, retrace = physical + 12u, shown = physical - 1u, blank = physical + 6u;
    c[0x06] = uint8_t(vtotal);
    c[0x07] = uint8_t((vtotal >> 8 & 1) | (shown >> 7 & 2) | (retrace >> 6 & 4) | (blank >> 5 & 8) | 0x10 |
                      (vtotal >> 4 & 0x20) | (shown >> 3 & 0x40) | (retrace >> 2 & 0x80));
    c[0x09] = uint8_t(0x40 | (blank >> 4 & 0x20) | (text ? height - 1 : double_scan ? 1 : 0));
    c[0x0A] = text ? uint8_t(height > 8 ? height - 3 : 6) : 0;
    c[0x0B] = text ? uint8_t(height > 8 ? height - 2 : 7) : 0;
    c[0x10] = uint8_t(retrace);
    c[0x11] = uint8_t(0x80 | ((physical + 14) & 0x0F));
    c[0x12] = uint8_t(shown);
    c[0x13] = uint8_t(mode.model == Model::linear256 ? mode.columns : mode.columns / 2);
    c[0x14] = text ? (mode.mono ? 0x0D : 0x1F) : mode.model == Model::linear256 ? 0x40 : 0x00;
    c[0x15] = uint8_t(blank);
    c[0x16] = uint8_t(physical + 41);
    c[0x17] = model_registers(mode.model).crtc_mode;
    c[0x18] = 0xFF;
    return c;
}
}  // namespace

// ---- Ports -------------------------------------------------------------------

uint8_t PlanarCard::status_value() {
    attr_flip_ = false;  // a status read puts the attribute controller at its index
    BeamState beam = beam_.at(frame_timing(), now());
    return uint8_t((beam.blank ? 0x01 : 0) | (beam.retrace ? 0x08 : 0));
}

bool PlanarCard::read_port(uint16_t port, uint8_t& v) {
    if (port == 0x3DA || port == 0x3BA) {  // the status port, read most
        if (!crtc_port_is(port & 0xFFF0)) return false;
        v = status_value();
        return true;
    }
    uint16_t base = port & 0xFFF0;
    if ((base == 0x3B0 || base == 0x3D0) && (port & 0x0F) >= 4) {
        if (!crtc_port_is(base)) return false;
        switch (port & 0x0F) {
        case 0x4: v = is_vga() ? crtc_index_ : 0xFF; return true;
        case 0x5:
            if (is_vga() && crtc_index_ == 0x24) {
                v = attr_flip_ ? 0x80 : 0x00;  // the attribute flip-flop: data next
                return true;
            }
            if (is_vga() || (crtc_index_ >= 0x0C && crtc_index_ <= 0x0F))
                v = crtc_index_ < crtc_.size() ? crtc_[crtc_index_] : 0xFF;
            else
                v = 0xFF;  // write-only on the EGA
            return true;
        case 0xA: v = status_value(); return true;
        default: return false;
        }
    }
    switch (port) {
    case 0x3C0: v = is_vga() ? attr_index_ : 0xFF; return true;
    case 0x3C1: v = (is_vga() && (attr_index_ & 0x1F) < attr_.size()) ? attr_[attr_index_ & 0x1F] : 0xFF; return true;
    case 0x3C2: v = 0x10; return true;  // input status 0: switch sense
    case 0x3C4: v = is_vga() ? seq_index_ : 0xFF; return true;
    case 0x3C5: v = (is_vga() && seq_index_ < seq_.size()) ? seq_[seq_index_] : 0xFF; return true;
    case 0x3CE: v = is_vga() ? gc_index_ : 0xFF; return true;
    case 0x3CF: v = (is_vga() && gc_index_ < gc_.size()) ? gc_[gc_index_] : 0xFF; return true;
    default: return read_dac_port(port, v);
    }
}

bool PlanarCard::write_port(uint16_t port, uint8_t v) {
    uint16_t base = port & 0xFFF0;
    if ((base == 0x3B0 || base == 0x3D0) && (port & 0x0F) >= 4) {
        if (!crtc_port_is(base)) return false;
        switch (port & 0x0F) {
        case 0x4: crtc_index_ = v; return true;
        case 0x5: write_crtc(crtc_index_, v); return true;
        case 0xA: return true;  // feature control
        default: return false;
        }
    }
    switch (port) {
    case 0x3C0:
        if (!attr_flip_) {
            attr_index_ = v & 0x3F;
        } else if ((attr_index_ & 0x1F) < attr_.size()) {
            attr_[attr_index_ & 0x1F] = v;
        }
        attr_flip_ = !attr_flip_;
        return true;
    case 0x3C2: misc_ = v; return true;
    case 0x3C4: seq_index_ = v; return true;
    case 0x3C5: if (seq_index_ < seq_.size()) seq_[seq_index_] = v; return true;
    case 0x3CE: gc_index_ = v; return true;
    case 0x3CF: if (gc_index_ < gc_.size()) gc_[gc_index_] = v; return true;
    default: return write_dac_port(port, v);
    }
}

void PlanarCard::write_crtc(uint8_t index, uint8_t value) {
    if (index < crtc_.size()) crtc_[index] = value;
}

// ---- Memory ------------------------------------------------------------------

namespace {

// Memory map select, graphics controller 06h bits 3-2.
struct Window {
    uint32_t base, size;
};
constexpr Window WINDOWS[4] = {{0xA0000, 0x20000}, {0xA0000, 0x10000}, {0xB0000, 0x8000}, {0xB8000, 0x8000}};

}  // namespace

bool PlanarCard::maps(uint32_t address) const {
    const Window& w = WINDOWS[(gc_[6] >> 2) & 3];
    return address >= w.base && address < w.base + w.size;
}

// Host offset to plane offset, per the sequencer's chain-4 and odd/even
// bits; `plane_for_read` is the plane a read returns.
uint32_t PlanarCard::plane_offset(uint32_t address, int& plane_for_read) const {
    uint32_t off = (address - WINDOWS[(gc_[6] >> 2) & 3].base) & 0xFFFF;
    if (seq_[4] & 0x08) {
        plane_for_read = int(off & 3);
        return off & ~3u;
    }
    if (gc_[5] & 0x10) {
        plane_for_read = int((gc_[4] & 2) | (off & 1));
    } else {
        plane_for_read = gc_[4] & 3;
    }
    return (seq_[4] & 0x04) ? off : (off & ~1u);
}

uint8_t PlanarCard::read_memory(uint32_t address) {
    int plane = 0;
    uint32_t off = plane_offset(address, plane);
    for (int p = 0; p < 4; ++p) latch_[p] = planes_.get(p, off);
    if (gc_[5] & 0x08) {  // read mode 1: colour compare
        uint8_t match = 0xFF;
        for (int p = 0; p < 4; ++p) {
            if (!(gc_[7] & (1 << p))) continue;
            uint8_t want = (gc_[2] & (1 << p)) ? 0xFF : 0x00;
            match &= uint8_t(~(latch_[p] ^ want));
        }
        return match;
    }
    return latch_[plane];
}

// The plane offset a write goes to and the planes it reaches, per the map
// mask and the sequencer's chain-4 and odd/even bits.
uint32_t PlanarCard::write_target(uint32_t address, uint8_t& planes_on) const {
    uint32_t off = (address - WINDOWS[(gc_[6] >> 2) & 3].base) & 0xFFFF;
    planes_on = seq_[2] & 0x0F;
    if (seq_[4] & 0x08) {
        planes_on &= uint8_t(1 << (off & 3));
        return off & ~3u;
    }
    if (!(seq_[4] & 0x04)) {
        planes_on &= (off & 1) ? 0x0A : 0x05;
        return off & ~1u;
    }
    return off;
}

void PlanarCard::write_memory(uint32_t address, uint8_t value) {
    uint8_t planes_on = 0;
    uint32_t poff = write_target(address, planes_on);
    if (plain_writes()) {
        for (int p = 0; p < 4; ++p)
            if (planes_on & (1 << p)) planes_.at(p, poff) = value;
        return;
    }
    uint8_t rotate = gc_[3] & 7;
    uint8_t rotated = uint8_t((value >> rotate) | (value << ((8 - rotate) & 7)));
    uint8_t bit_mask = gc_[8];
    uint8_t write_mode = gc_[5] & 3;
    for (int p = 0; p < 4; ++p) {
        if (!(planes_on & (1 << p))) continue;
        uint8_t set_reset = (gc_[0] & (1 << p)) ? 0xFF : 0x00;
        uint8_t data = 0, mask = bit_mask;
        switch (write_mode) {
        case 0: data = (gc_[1] & (1 << p)) ? set_reset : rotated; break;
        case 1: planes_.at(p, poff) = latch_[p]; continue;
        case 2: data = (value & (1 << p)) ? 0xFF : 0x00; break;
        case 3: data = set_reset; mask = uint8_t(bit_mask & rotated); break;
        }
        switch ((gc_[3] >> 3) & 3) {  // logical function with the latch
        case 1: data &= latch_[p]; break;
        case 2: data |= latch_[p]; break;
        case 3: data ^= latch_[p]; break;
        default: break;
        }
        planes_.at(p, poff) = uint8_t((data & mask) | (latch_[p] & ~mask));
    }
}

namespace {

// from[0], from[2], ... into to[0], to[2], ..., `count` of them; the bytes
// between stay. Eight bytes at a time where both have them.
void copy_alternate(uint8_t* to, const uint8_t* from, uint32_t count) {
    static_assert(std::endian::native == std::endian::little);
    constexpr uint64_t EVEN = 0x00FF00FF00FF00FFull;
    uint32_t k = 0;
    for (; k + 4 < count; k += 4) {
        uint64_t s = 0, t = 0;
        std::memcpy(&s, from + 2 * k, 8);
        std::memcpy(&t, to + 2 * k, 8);
        t = (s & EVEN) | (t & ~EVEN);
        std::memcpy(to + 2 * k, &t, 8);
    }
    for (; k < count; ++k) to[2 * k] = from[2 * k];
}

}  // namespace

// With write mode 0 and no set/reset, rotation, logical function or bit mask
// (as the BIOS leaves text and most graphics modes) a byte goes to the
// enabled planes unchanged, and a block goes in one pass per plane; any other
// set-up takes the general path byte by byte.
void PlanarCard::write_block(uint32_t address, const uint8_t* bytes, uint32_t count) {
    if (!plain_writes()) {
        for (uint32_t i = 0; i < count; ++i) write_memory(address + i, bytes[i]);
        return;
    }
    uint8_t map_mask = seq_[2] & 0x0F;
    uint32_t base = WINDOWS[(gc_[6] >> 2) & 3].base;
    while (count) {
        // Offsets wrap at 64 KB within a 128 KB window: one stretch at a time.
        uint32_t off = (address - base) & 0xFFFF;
        uint32_t n = std::min(count, 0x10000 - off);
        uint32_t last = off + n - 1;
        if (seq_[4] & 0x08) {
            // Chain-4: byte i to plane i AND 3, at its offset with bits 0-1 clear.
            for (int p = 0; p < 4; ++p) {
                uint32_t o = (off & ~3u) + uint32_t(p);
                if (o < off) o += 4;
                if (!(map_mask & (1 << p)) || o > last) continue;
                uint8_t* d = planes_.span(p, o & ~3u, (last & ~3u) - (o & ~3u) + 1);
                const uint8_t* from = bytes + (o - off);
                for (uint32_t k = 0, quads = (last - o) / 4 + 1; k < quads; ++k) d[4 * k] = from[4 * k];
            }
        } else if (!(seq_[4] & 0x04)) {
            // Odd/even: even bytes to planes 0 and 2, odd ones to 1 and 3, at
            // the even offset.
            for (int p = 0; p < 4; ++p) {
                uint32_t o = (off & ~1u) + uint32_t(p & 1);
                if (o < off) o += 2;
                if (!(map_mask & (1 << p)) || o > last) continue;
                uint8_t* d = planes_.span(p, o & ~1u, (last & ~1u) - (o & ~1u) + 1);
                copy_alternate(d, bytes + (o - off), (last - o) / 2 + 1);
            }
        } else {
            for (int p = 0; p < 4; ++p)
                if (map_mask & (1 << p)) std::memcpy(planes_.span(p, off, n), bytes, n);
        }
        address += n;
        bytes += n;
        count -= n;
    }
}

// ---- Inspection --------------------------------------------------------------

uint32_t PlanarCard::block_offset(uint8_t block) const {
    uint32_t off = (block & 3u) * 0x4000;
    if (is_vga() && (block & 4)) off += 0x2000;
    return off;
}

uint8_t PlanarCard::font_byte(int block, uint8_t ch, int line) const {
    return planes_.get(2, (block_offset(uint8_t(block)) + ch * 32u + unsigned(line)) & 0xFFFF);
}

void PlanarCard::font_bytes(int block, uint8_t ch, unsigned lines, uint8_t* out) const {
    planes_.get(2, block_offset(uint8_t(block)) + ch * 32u, lines, out);
}

TextSnapshot PlanarCard::text_snapshot() const {
    TextSnapshot s;
    if (!mode_ || !in_text_mode()) return s;
    s.columns = mem().bda8(BDA_COLUMNS);
    s.rows = uint16_t(mem().bda8(BDA_ROWS) + 1);
    uint16_t start = uint16_t(crtc_[0x0C] << 8 | crtc_[0x0D]);
    for (unsigned i = 0; i < unsigned(s.columns) * s.rows; ++i) {
        uint16_t off = uint16_t((start + i) * 2);
        s.chars.push_back(planes_.get(0, off));
        s.attrs.push_back(planes_.get(1, off));
    }
    return s;
}

// ---- Mode set ------------------------------------------------------------------

const ModeRecord* PlanarCard::find_mode(uint16_t number) const {
    for (const ModeRecord& m : modes())
        if (m.number == number) return &m;
    return nullptr;
}

void PlanarCard::power_on() {
    for (int p = 0; p < 4; ++p) planes_.fill(p, 0);
    write_rom_fonts(mem());
    uint16_t start = config_.start_mode;
    if (start == 0xFF) start = 3;
    const ModeRecord* m = find_mode(start);
    if (!m) m = find_mode(3);
    // The row set-ups a user program would have made: scan lines, mode, font.
    Regs r{};
    switch (config_.start_rows) {
    case 43: r.ax = 0x1201; r.bl = 0x30; video_bios(r); break;
    case 28:
    case 50: r.ax = 0x1202; r.bl = 0x30; video_bios(r); break;
    default: break;
    }
    apply_mode(*m, false);
    uint16_t font_call = config_.start_rows == 28 ? 0x1111 : (config_.start_rows == 43 || config_.start_rows == 50) ? 0x1112 : 0;
    if (font_call) {
        r = Regs{};
        r.ax = font_call;
        video_bios(r);
    }
}

void PlanarCard::load_default_palette(const ModeRecord& mode) {
    for (uint8_t i = 0; i < 16; ++i) attr_[i] = mode.palette[i];
    attr_[0x11] = 0;
}

void PlanarCard::apply_mode(const ModeRecord& mode, bool no_clear) {
    bool text = mode.model == Model::text;
    uint16_t lines = mode.lines ? mode.lines : text_lines(mode);
    uint8_t height = mode.char_height ? mode.char_height : uint8_t(lines >= 400 ? 16 : lines >= 350 ? 14 : 8);
    double_scan_ = is_vga() && lines == 200;
    uint16_t physical = double_scan_ ? 400 : lines;
    uint8_t rows = text ? uint8_t(lines / height) : mode.rows;
    const ModelRegisters& mr = model_registers(mode.model);

    misc_ = uint8_t(misc_polarity(physical) | 0x22 | (mode.mono ? 0 : 1) |
                    (text && mode.columns == 80 && physical == 400 ? 0x04 : 0) | (mode.columns == 132 ? 0x0C : 0));

    seq_ = {0x03, 0x01, mr.map_mask, 0x00, mr.memory_mode};
    if (mode.columns == 40) seq_[1] |= 0x08;  // half dot clock
    if (text && mode.columns == 80 && physical == 400) seq_[1] = 0x00;  // 9-dot characters

    gc_ = {0, 0, 0, 0, 0, mr.gc_mode, mode.gc_misc, 0x0F, 0xFF};

    crtc_ = crtc_for(mode, physical, height, double_scan_);

    attr_[0x10] = mode.attr_mode;
    attr_[0x12] = 0x0F;
    attr_[0x13] = (text && mode.columns == 80 && physical == 400) ? 0x08 : 0x00;
    attr_[0x14] = 0x00;
    load_default_palette(mode);

    if (!no_clear) {
        if (text) {
            planes_.fill(0, 0x20);
            planes_.fill(1, 0x07);
        } else {
            for (int p = 0; p < 4; ++p) planes_.fill(p, 0);
        }
    }
    if (text) load_font(0, 0, 256, height, 0);

    attr_flip_ = false;
    attr_index_ = 0x20;
    mode_ = &mode;
    current_mode_ = mode.number;
    lines_ = lines;

    uint16_t cursor = mode.mono ? 0x0B0C : 0x0607;
    ModeSetData d;
    d.mode = mode.bios_mode;
    d.columns = mode.columns;
    d.page_size = mode.page_size;
    d.crtc_port = mode.mono ? 0x3B4 : 0x3D4;
    d.mode_control = mode.mode_control;
    d.colour_select = mode.colour_select;
    d.rows = rows;
    d.char_height = height;
    d.cursor_shape = cursor;
    d.no_clear = no_clear;
    d.switches = 0x09;
    d.vga = is_vga();
    d.vga_flags = vga_flags();
    write_mode_set_data(mem(), d);

    // INT 43h: the graphics character table of this height.
    mem().set_word(0x43 * 4, rom_font_offset(height));
    mem().set_word(0x43 * 4 + 2, VIDEO_ROM);
}

void PlanarCard::set_mode(Regs& r) {
    const ModeRecord* m = find_mode(r.al & 0x7F);
    if (m && m->number < 0x100) apply_mode(*m, r.al & 0x80);
}

// ---- Palette -------------------------------------------------------------------

void PlanarCard::set_attribute(uint8_t index, uint8_t value) {
    if (index < attr_.size()) attr_[index] = value;
}

// AH = 0Bh: BH = 0 border (text) or background (graphics) from BL bits
// 0-4; BH = 1 the 320 x 200 palette from BL bit 0.
void PlanarCard::set_colour_palette(Regs& r) {
    if (!mode_) return;
    uint8_t select = mem().bda8(BDA_COLOUR_SELECT);
    if (r.bh == 0) {
        select = uint8_t((select & 0xE0) | (r.bl & 0x1F));
        // Text and 350-line modes name the colour as their palette does; the
        // 200-line graphics modes in the CGA's form, intensity in bit 4.
        bool text = mode_->model == Model::text;
        bool cga_form = !text && mode_->lines <= 200;
        uint8_t colour = (cga_form ? PALETTE_EGA200 : PALETTE_TEXT)[r.bl & 0x0F];
        set_attribute(0x11, colour);
        if (!text) set_attribute(0, colour);
    } else if (r.bh == 1) {
        select = uint8_t((select & 0xDF) | ((r.bl & 1) << 5));
    } else {
        return;
    }
    mem().set_bda8(BDA_COLOUR_SELECT, select);
    if (mode_->model == Model::cga4) {
        uint8_t first = (select & 0x20) ? 3 : 2;
        uint8_t intensity = (select & 0x10) ? 0x10 : 0;
        for (uint8_t i = 1; i <= 3; ++i) set_attribute(i, uint8_t((first + 2 * (i - 1)) | intensity));
    }
    display_on_after_palette();
}

void PlanarCard::palette_function(Regs& r) {
    switch (r.al) {
    case 0x00: set_attribute(r.bl, r.bh); break;
    case 0x01: set_attribute(0x11, r.bh); break;
    case 0x02: {
        uint32_t table = linear(r.es, r.dx);
        for (uint8_t i = 0; i < 16; ++i) set_attribute(i, mem().at(table + i));
        set_attribute(0x11, mem().at(table + 16));
        break;
    }
    case 0x03:
        attr_[0x10] = uint8_t(r.bl ? (attr_[0x10] | 0x08) : (attr_[0x10] & ~0x08));
        break;
    default: vga_palette_function(r); return;
    }
    display_on_after_palette();
}

// ---- Fonts ---------------------------------------------------------------------

// Characters into plane 2: 32 bytes a slot, `height` lines each, from memory
// at `source` or, when it is 0, from the ROM patterns.
void PlanarCard::load_font(uint8_t block, uint16_t first, uint16_t count, uint8_t height, uint32_t source) {
    uint32_t base = block_offset(block);
    std::span<const uint8_t> rom = rom_font(height);
    unsigned set = rom_font_height(height), lines = std::min<unsigned>(height, 32);
    unsigned from_rom = std::min(lines, set);  // the glyph's lines; the rest of the slot is 0
    for (uint16_t i = 0; i < count; ++i) {
        uint8_t ch = uint8_t(first + i);
        uint8_t* slot = planes_.span(2, (base + ch * 32u) & 0xFFFF, 32);
        if (source) {
            for (unsigned line = 0; line < lines; ++line)
                slot[line] = mem().get(source + uint32_t(i) * height + line);
            continue;
        }
        std::memcpy(slot, rom.data() + ch * set, from_rom);
        std::memset(slot + from_rom, 0, 32 - from_rom);
    }
}

// After a font load with recalculation: rows from the scan lines, the CRTC
// character height and cursor, the BIOS data.
void PlanarCard::recalculate_rows(uint8_t height) {
    if (!mode_ || mode_->model != Model::text || height == 0 || height > 32) return;
    uint8_t rows = uint8_t(lines_ / height);
    crtc_[0x09] = uint8_t((crtc_[0x09] & 0xE0) | (height - 1));
    crtc_[0x0A] = uint8_t(height - 2);
    crtc_[0x0B] = uint8_t(height - 1);
    unsigned shown = unsigned(rows) * height * (double_scan_ ? 2 : 1) - 1;
    crtc_[0x12] = uint8_t(shown);
    crtc_[0x07] = uint8_t((crtc_[0x07] & ~0x42) | (shown >> 7 & 2) | (shown >> 3 & 0x40));
    uint16_t page_size = uint16_t(rows * mode_->columns * 2);
    write_text_geometry(mem(), rows, height, page_size, uint16_t((height - 2) << 8 | (height - 1)));
}

void PlanarCard::font_function(Regs& r) {
    bool recalc = r.al & 0x10;
    switch (r.al) {
    case 0x00:
    case 0x10:
        load_font(r.bl, r.dx, r.cx, r.bh, linear(r.es, r.bp));
        if (recalc) recalculate_rows(r.bh);
        break;
    case 0x01: case 0x11:
    case 0x02: case 0x12:
    case 0x04: case 0x14: {
        uint8_t height = (r.al & 0x0F) == 1 ? 14 : (r.al & 0x0F) == 2 ? 8 : 16;
        if (height == 16 && !is_vga()) return;  // the EGA has no 8x16 font
        load_font(r.bl, 0, 256, height, 0);
        if (recalc) recalculate_rows(height);
        break;
    }
    case 0x03: seq_[3] = uint8_t(r.bl & (is_vga() ? 0x3F : 0x0F)); break;
    case 0x30: {
        static constexpr uint16_t ROM_POINTERS[8] = {0, 0, ROM_FONT_8x14, ROM_FONT_8x8, ROM_FONT_8x8 + 128 * 8,
                                                      ROM_FONT_8x14, ROM_FONT_8x16, ROM_FONT_8x16};
        uint8_t which = r.bh & 7;
        if (which < 2) {
            uint32_t vector = which == 0 ? 0x1F * 4 : 0x43 * 4;
            r.bp = mem().word(vector);
            r.es = mem().word(vector + 2);
        } else {
            r.bp = ROM_POINTERS[which];
            r.es = VIDEO_ROM;
        }
        r.cx = mem().bda16(BDA_CHAR_HEIGHT);
        r.dl = mem().bda8(BDA_ROWS);
        break;
    }
    default: break;
    }
}

// AH = 12h: BL = 10h EGA information; the rest is the VGA's.
void PlanarCard::alternate_select(Regs& r) {
    if (r.bl == 0x10) {
        r.bh = mode_ && mode_->mono ? 1 : 0;
        r.bl = 0x03;  // 256 KB
        r.ch = 0x00;
        r.cl = 0x09;  // switches: enhanced colour display
        return;
    }
    vga_alternate_select(r);
}

}  // namespace sim
