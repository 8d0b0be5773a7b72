// A display adapter with its video BIOS, as the simulated PC sees it: ports,
// video-memory windows, INT 10h. Each adapter model (MDA, Hercules, CGA, EGA,
// VGA with or without a VESA BIOS) implements this interface.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "video/services.h"

namespace sim {

class Memory;
class Clock;

// A read of the CRT status port: the value, and the time it holds until.
// When `flip` is not zero, what follows is known too, so that a wait need
// not ask the card at each change: the value with those bits flipped for
// `next_ns`, flipped back for `then_ns`, and so on, the last stretch cut at
// `last` (a frame's lines, each ending in a blank, up to the frame's end).
struct StatusReading {
    uint8_t value = 0xFF;
    uint64_t until = 0;
    uint8_t flip = 0;
    uint64_t next_ns = 0, then_ns = 0;
    uint64_t last = 0;

    // The stretch that follows, from `until`; false when the card must be
    // asked for it.
    bool advance() {
        if (!flip || until >= last) return false;
        value ^= flip;
        until = std::min(last, until + next_ns);
        std::swap(next_ns, then_ns);
        return true;
    }
};

class VideoCard {
public:
    virtual ~VideoCard() = default;

    virtual std::string name() const = 0;

    // Power-on: program the start mode and write the BIOS data area.
    virtual void reset(Memory& memory, Clock& clock) = 0;

    // Port access. A port the card does not decode returns false (a read then
    // gives 0FFh on the bus).
    virtual bool read_port(uint16_t port, uint8_t& value) = 0;
    virtual bool write_port(uint16_t port, uint8_t value) = 0;

    // Video memory: true when the card decodes this linear address.
    virtual bool maps(uint32_t address) const = 0;
    virtual uint8_t read_memory(uint32_t address) = 0;
    virtual void write_memory(uint32_t address, uint8_t value) = 0;
    // A block moved from RAM into video memory, as by a string move; every
    // byte lies in the card's window. Cards may do it faster than per byte.
    virtual void write_block(uint32_t address, const uint8_t* bytes, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) write_memory(address + i, bytes[i]);
    }

    // The CRT status port, whose retrace and display-enable bits a program
    // reads over and over while it waits for one to change: true when the
    // card decodes `port` as that now. The machine then moves a wait on to
    // the time after `now` at which some status bit next changes.
    virtual bool is_status_port(uint16_t) const { return false; }
    virtual uint64_t next_status_change(uint64_t now) const { return now; }
    // A read of `port` when it is the status port, with the time its value
    // holds until (and what follows, when the card knows); false, and
    // nothing read, for any other port.
    virtual bool read_status(uint16_t port, uint64_t now, StatusReading& reading) {
        if (!is_status_port(port) || !read_port(port, reading.value)) return false;
        reading.until = next_status_change(now);
        reading.flip = 0;
        return true;
    }

    // INT 10h. Functions the card's BIOS does not have leave the registers
    // as they were.
    virtual void video_bios(Regs& r) = 0;
};

}  // namespace sim
