// Virtual time. Nothing in the simulated PC runs by itself: time moves when
// the program polls. A poll that sees no change moves time on to the next
// change, so long waits cost few host operations.
#pragma once

#include <cstdint>

namespace sim {

class Clock {
public:
    static constexpr uint64_t NS_PER_TICK = 54925494;  // 1 / 18.2065 Hz

    uint64_t now() const { return now_ns_; }
    void advance(uint64_t ns) { now_ns_ += ns; }
    void advance_to(uint64_t ns) {
        if (ns > now_ns_) now_ns_ = ns;
    }
    // BIOS tick count since midnight at the current time.
    uint32_t ticks() const { return start_ticks_ + uint32_t(now_ns_ / NS_PER_TICK); }
    uint64_t next_tick_time() const { return (now_ns_ / NS_PER_TICK + 1) * NS_PER_TICK; }
    void set_start_ticks(uint32_t t) { start_ticks_ = t; }
    void reset() { now_ns_ = 0; }

private:
    uint64_t now_ns_ = 0;
    uint32_t start_ticks_ = 0x000F0000;
};

}  // namespace sim
