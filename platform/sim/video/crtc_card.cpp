#include "sim/video/crtc_card.h"

#include <algorithm>
#include <cstring>

namespace sim {

bool CrtcCard::read_port(uint16_t port, uint8_t& v) {
    uint16_t base = crtc_base();
    if (port == base) return false;  // the 6845 index register is write-only
    if (port == base + 1) {
        // Only the cursor and light-pen registers read back.
        v = (crtc_index_ >= 0x0E && crtc_index_ < crtc_.size()) ? crtc_[crtc_index_] : 0x00;
        return true;
    }
    if (port == base + 6) {
        v = status_value();
        return true;
    }
    return read_own_port(port, v);
}

bool CrtcCard::write_port(uint16_t port, uint8_t v) {
    uint16_t base = crtc_base();
    if (port == base) {
        crtc_index_ = v & 0x1F;
        return true;
    }
    if (port == base + 1) {
        write_crtc(crtc_index_, v);
        return true;
    }
    return write_own_port(port, v);
}

TextSnapshot CrtcCard::text_snapshot() const {
    TextSnapshot s;
    if (!in_text_mode()) return s;
    s.columns = mode_->columns;
    s.rows = 25;
    uint32_t start = uint32_t(crtc_[0x0C] << 8 | crtc_[0x0D]) * 2;
    uint32_t segment = uint32_t(crtc_base() == 0x3B4 ? 0xB0000 : 0xB8000);
    for (unsigned i = 0; i < unsigned(s.columns) * s.rows; ++i) {
        s.chars.push_back(ram_[ram_offset(segment + ((start + 2 * i) & 0x7FFF))]);
        s.attrs.push_back(ram_[ram_offset(segment + ((start + 2 * i + 1) & 0x7FFF))]);
    }
    return s;
}

const CrtcMode* CrtcCard::mode_for(uint8_t requested) const {
    for (const CrtcMode& m : modes())
        if (m.mode == requested) return &m;
    return nullptr;
}

void CrtcCard::power_on() {
    std::fill(ram_.begin(), ram_.end(), 0);
    Regs r{};
    r.al = uint8_t(config_.start_mode);
    if (config_.start_mode > 0x7F || !mode_for(r.al)) r.al = default_mode();
    set_mode(r);
}

namespace {

// Every cell of a text screen's RAM a blank of attribute `attr`: the first
// cell written, then what is written doubled until the RAM is full.
void fill_cells(std::vector<uint8_t>& ram, uint8_t ch, uint8_t attr) {
    size_t size = ram.size() & ~size_t(1);
    if (size == 0) return;
    ram[0] = ch;
    ram[1] = attr;
    for (size_t done = 2; done < size; done *= 2)
        std::memcpy(&ram[done], &ram[0], std::min(done, size - done));
}

}  // namespace

void CrtcCard::set_mode(Regs& r) {
    const CrtcMode* m = mode_for(r.al & 0x7F);
    if (!m) return;
    mode_ = m;
    for (size_t i = 0; i < m->crtc.size(); ++i) crtc_[i] = m->crtc[i];
    mode_control_ = m->mode_control;
    write_own_port(uint16_t(crtc_base() + 4), m->mode_control);
    write_own_port(uint16_t(crtc_base() + 5), m->colour_select);
    bool no_clear = r.al & 0x80;
    if (!no_clear) {
        if (m->graphics)
            std::fill(ram_.begin(), ram_.end(), 0);
        else
            fill_cells(ram_, 0x20, 0x07);
    }
    ModeSetData d;
    d.mode = m->mode;
    d.columns = m->columns;
    d.page_size = m->page_size;
    d.crtc_port = crtc_base();
    d.mode_control = m->mode_control;
    d.colour_select = m->colour_select;
    d.rows = 25;
    d.char_height = m->char_height;
    d.cursor_shape = m->cursor_shape;
    d.ega_info = config_.ega_beside ? 0x68 : 0x60;  // bit 3: an EGA that is not the active display
    d.no_clear = no_clear;
    write_mode_set_data(mem(), d);
}

// AX = 1130h: only the BIOS of an EGA installed beside this card answers.
void CrtcCard::font_function(Regs& r) {
    if (!config_.ega_beside || !config_.ega_beside_answers || r.al != 0x30) return;
    r.cx = mem().bda16(BDA_CHAR_HEIGHT);
    r.dl = mem().bda8(BDA_ROWS);
}

}  // namespace sim
