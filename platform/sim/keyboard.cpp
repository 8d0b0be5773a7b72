#include "sim/keyboard.h"

namespace sim {

Key key(uint8_t ch, uint64_t after) { return Key{ch, 0, false, after, false}; }
Key ext_key(uint8_t scan, uint64_t after) { return Key{0, scan, true, after, false}; }
Key key_at(uint8_t ch, uint64_t at) { return Key{ch, 0, false, at, true}; }
Key ext_key_at(uint8_t scan, uint64_t at) { return Key{0, scan, true, at, true}; }

void Keyboard::load(const std::vector<Key>& script) {
    bytes_.clear();
    next_ = 0;
    uint64_t previous = 0;
    for (const Key& k : script) {
        uint64_t at = k.absolute ? k.time : previous + k.time;
        // Keys arrive in typing order: an absolute time before the previous
        // key's means "right after it".
        if (at < previous) at = previous;
        bytes_.push_back({k.first, at});
        if (k.extended) bytes_.push_back({k.second, at});
        previous = at;
    }
}

std::optional<uint8_t> Keyboard::take(uint64_t now) {
    if (next_ == bytes_.size() || bytes_[next_].time > now) return std::nullopt;
    return bytes_[next_++].value;
}

void Keyboard::flush(uint64_t now) {
    while (next_ < bytes_.size() && bytes_[next_].time <= now) ++next_;
}

std::optional<uint64_t> Keyboard::next_arrival() const {
    if (next_ == bytes_.size()) return std::nullopt;
    return bytes_[next_].time;
}

}  // namespace sim
