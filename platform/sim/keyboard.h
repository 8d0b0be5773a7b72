// The scripted keyboard: keys typed at set virtual times. A key is one byte,
// or two for an extended key (00h, then its scan code), as DOS delivers them.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace sim {

// Virtual-time units, in nanoseconds.
constexpr uint64_t ms(uint64_t n) { return n * 1000000; }
constexpr uint64_t seconds(uint64_t n) { return n * 1000000000; }
constexpr uint64_t us(uint64_t n) { return n * 1000; }

struct Key {
    uint8_t first = 0;
    uint8_t second = 0;      // the scan code of an extended key
    bool extended = false;
    uint64_t time = ms(500); // arrival: after the previous key, or absolute
    bool absolute = false;
    uint8_t scan = 0;        // the make code port 60h shows for it (0: not modelled)
    uint8_t shifts = 0;      // the shift flags (0040:0017h) held with it
};

// An ordinary key arriving `after` the previous one (the first key: after the start).
Key key(uint8_t ch, uint64_t after = ms(500));
// An extended key (00h, scan) arriving `after` the previous one.
Key ext_key(uint8_t scan, uint64_t after = ms(500));
// The same, at an absolute virtual time.
Key key_at(uint8_t ch, uint64_t at);
Key ext_key_at(uint8_t scan, uint64_t at);
// A key pressed with shift keys held (bits of 0040:0017h: 04h Ctrl, 08h
// Alt), which the BIOS gives as 00h and its scan code.
Key shifted_key(uint8_t scan, uint8_t shifts, uint64_t after = ms(500));

class Keyboard {
public:
    // The script's times count from `start`.
    void load(const std::vector<Key>& script, uint64_t start = 0);

    // The next byte of a key that has arrived by `now`, taken out.
    std::optional<uint8_t> take(uint64_t now);
    // Discards every byte that has arrived by `now`.
    void flush(uint64_t now);
    // The arrival time of the next byte not taken, if any.
    std::optional<uint64_t> next_arrival() const;
    size_t left() const;

    // The keyboard interrupt: the first key that has arrived by `now` and
    // has not raised one yet, marked as raised; its make code and shifts.
    struct Press {
        size_t key;
        uint8_t scan, shifts;
    };
    std::optional<Press> next_press(uint64_t now);
    // Takes a key's bytes away: a handler kept it from the BIOS.
    void drop(size_t key);

private:
    struct Byte {
        uint8_t value;
        uint64_t time;
        size_t key;
        bool dropped = false;
    };
    struct Arrival {
        uint64_t time;
        uint8_t scan, shifts;
    };
    void skip_dropped();
    std::vector<Byte> bytes_;  // in arrival order
    std::vector<Arrival> keys_;
    size_t next_ = 0;
    size_t next_press_ = 0;
};

}  // namespace sim
