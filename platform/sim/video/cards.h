// The simulated PC's display adapters: how to order one (CardConfig), how to
// build it (make_card) and how a test looks inside it (Card).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/video_card.h"

namespace sim {

enum class Adapter { mda, hercules, cga, ega, vga };

// One mode of the VESA BIOS's list.
struct VesaModeEntry {
    uint16_t number = 0;
    bool supported = true;  // attribute bit 0 of its mode information
    bool set_works = true;  // false: 4F02h answers 004Fh and changes nothing
};

struct CardConfig {
    Adapter adapter = Adapter::vga;

    // Power-on mode: 0FFh picks the adapter's own (7 on MDA and Hercules,
    // 3 elsewhere). A VESA number (100h and up) is set through the VESA BIOS.
    uint16_t start_mode = 0xFF;
    // Text rows wanted at power-on on an EGA or VGA: 0 keeps what the mode
    // gives; 28, 43 and 50 apply the BIOS font and scan-line set-ups.
    uint8_t start_rows = 0;

    // VESA BIOS on a VGA, with its mode list.
    bool vesa = false;
    std::vector<VesaModeEntry> vesa_modes = {{0x109}, {0x10A}, {0x10B}, {0x10C}};
    // A broken VESA BIOS: the mode list has no 0FFFFh end; it fills a segment
    // of its own with the word 0100h after the modes, round and round.
    bool vesa_list_unended = false;

    // BIOS abilities a test can take away.
    bool display_combination = true;  // VGA: AX = 1A00h answers

    // VGA BIOS: AH = 0Bh acts on the palette registers in every mode, text
    // modes too, as the VGA BIOS family of QEMU, Bochs and VirtualBox does:
    // BH = 0 writes palette register 0 (every black background) besides the
    // border, BH = 1 bit 0 of registers 1-3. Off, the text modes take BH = 0
    // as the border alone and BH = 1 as the BIOS data byte alone, as
    // DOSBox's BIOS does.
    bool colour_select_every_mode = false;

    // MDA or CGA with an EGA installed beside it but not active: 0040:0087h
    // bit 3 set. When ega_beside_answers is set the EGA BIOS still answers
    // AX = 1130h with the rows (the BIOS data says it is inactive).
    bool ega_beside = false;
    bool ega_beside_answers = false;

    // Hercules: status bit 7 stays put (a card that looks like an MDA).
    bool hercules_sync_frozen = false;
};

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

// The visible text screen: character and attribute of each cell.
struct TextSnapshot {
    uint16_t columns = 0;
    uint16_t rows = 0;
    std::vector<uint8_t> chars;
    std::vector<uint8_t> attrs;
    std::string row_text(uint16_t row) const;
};

// Every card made by make_card is a Card: the VideoCard interface plus what
// a test needs to look at. Accessors of registers a card does not have
// answer 0 (or an empty value).
class Card : public VideoCard {
public:
    // BIOS mode number of the last mode set (a VESA number after 4F02h).
    virtual uint16_t current_mode() const = 0;
    virtual TextSnapshot text_snapshot() const = 0;
    // Every card has a status port (VideoCard::is_status_port).
    bool is_status_port(uint16_t port) const override = 0;
    uint64_t next_status_change(uint64_t now) const override = 0;
    // Display shown: attribute index bit 5 (EGA/VGA), mode-control bit 3 else.
    virtual bool display_on() const = 0;

    virtual uint8_t plane(int, uint16_t) const { return 0; }
    // `count` bytes of plane p from `off` on, the offset wrapping at 64 KB.
    virtual void plane_bytes(int p, uint16_t off, unsigned count, uint8_t* out) const {
        for (unsigned i = 0; i < count; ++i) out[i] = plane(p, uint16_t(off + i));
    }
    // One scan line of a character of a font block in plane 2.
    virtual uint8_t font_byte(int, uint8_t, int) const { return 0; }
    // Its first `lines` scan lines.
    virtual void font_bytes(int block, uint8_t ch, unsigned lines, uint8_t* out) const {
        for (unsigned line = 0; line < lines; ++line) out[line] = font_byte(block, ch, int(line));
    }
    virtual Rgb dac(uint8_t) const { return {}; }
    virtual uint8_t attribute(uint8_t) const { return 0; }
    virtual uint8_t sequencer(uint8_t) const { return 0; }
    virtual uint8_t graphics(uint8_t) const { return 0; }
    virtual uint8_t misc_output() const { return 0; }
    virtual uint8_t crtc(uint8_t) const = 0;
    virtual uint8_t mode_control() const { return 0; }
    virtual uint8_t colour_select() const { return 0; }
    virtual uint8_t hercules_config() const { return 0; }

    // Read-only views for drawing the display (sim/video/monitor.h).
    // The adapter model; a card that is no model of its own answers vga.
    virtual Adapter adapter() const { return Adapter::vga; }
    // A 6845 card's video RAM by offset from its first byte, wrapping at its size.
    virtual uint8_t video_ram(uint32_t) const { return 0; }
    // `count` bytes of it from `offset` on, wrapping as video_ram does.
    virtual void video_ram_bytes(uint32_t offset, unsigned count, uint8_t* out) const {
        for (unsigned i = 0; i < count; ++i) out[i] = video_ram(offset + i);
    }
    // Each scan line of the mode shown twice (the VGA's 200-line modes).
    virtual bool double_scanned() const { return false; }
    // The DAC's pixel mask (3C6h).
    virtual uint8_t pel_mask() const { return 0xFF; }
};

std::unique_ptr<VideoCard> make_card(const CardConfig& config);

// The Card inside a VideoCard that make_card built.
Card& card_of(VideoCard& card);
const Card& card_of(const VideoCard& card);

}  // namespace sim
