/*
 * Turns a script of keys into two queues in arrival order: the bytes a program reads, and the
 * presses that raise the keyboard interrupt. Each queue has its own position, so reading or
 * flushing bytes does not use up presses. The key's index links them, letting drop withdraw the
 * bytes of a press.
 */
#include "sim/keyboard.h"

namespace sim {

Key key(uint8_t ch, uint64_t after) { return Key{ch, 0, false, after, false}; }
Key ext_key(uint8_t scan, uint64_t after) { return Key{0, scan, true, after, false}; }
Key key_at(uint8_t ch, uint64_t at) { return Key{ch, 0, false, at, true}; }
Key ext_key_at(uint8_t scan, uint64_t at) { return Key{0, scan, true, at, true}; }
Key shifted_key(uint8_t scan, uint8_t shifts, uint64_t after) {
    return Key{0, scan, true, after, false, scan, shifts};
}

void Keyboard::load(const std::vector<Key>& script, uint64_t start) {
    bytes_.clear();
    keys_.clear();
    next_ = next_press_ = 0;
    uint64_t previous = start;
    for (const Key& k : script) {
        // From start 0, a key after 500 ms arrives at 500; an absolute 200 ms is then raised to
        // 500, and a key 100 ms later arrives at 600.
        uint64_t at = k.absolute ? start + k.time : previous + k.time;
        // Keys arrive in typing order: an absolute time before the previous
        // key's means "right after it".
        if (at < previous) at = previous;
        size_t n = keys_.size();
        keys_.push_back({at, k.scan, k.shifts});
        bytes_.push_back({k.first, at, n});
        if (k.extended) bytes_.push_back({k.second, at, n});
        previous = at;
    }
}

void Keyboard::skip_dropped() {
    while (next_ < bytes_.size() && bytes_[next_].dropped) ++next_;
}

std::optional<uint8_t> Keyboard::take(uint64_t now) {
    skip_dropped();
    // Times never decrease, so testing the first remaining byte is enough.
    if (next_ == bytes_.size() || bytes_[next_].time > now) return std::nullopt;
    return bytes_[next_++].value;
}

void Keyboard::flush(uint64_t now) {
    while (next_ < bytes_.size() && bytes_[next_].time <= now) ++next_;
}

std::optional<uint64_t> Keyboard::next_arrival() const {
    for (size_t i = next_; i < bytes_.size(); ++i)
        if (!bytes_[i].dropped) return bytes_[i].time;
    return std::nullopt;
}

size_t Keyboard::left() const {
    size_t n = 0;
    for (size_t i = next_; i < bytes_.size(); ++i) n += !bytes_[i].dropped;
    return n;
}

std::optional<Keyboard::Press> Keyboard::next_press(uint64_t now) {
    if (next_press_ == keys_.size() || keys_[next_press_].time > now) return std::nullopt;
    const Arrival& a = keys_[next_press_];
    return Press{next_press_++, a.scan, a.shifts};
}

// Marks bytes instead of erasing them, so next_ stays valid; marking one already taken changes
// nothing.
void Keyboard::drop(size_t key) {
    for (Byte& b : bytes_)
        if (b.key == key) b.dropped = true;
}

}  // namespace sim
