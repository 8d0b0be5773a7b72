// One megabyte of real-mode memory. Video windows are decoded by the video
// card; everything else is plain RAM.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

namespace sim {

constexpr uint32_t linear(uint16_t seg, uint16_t off) {
    return ((uint32_t(seg) << 4) + off) & 0xFFFFF;
}

constexpr uint16_t BIOS_DATA = 0x0040;

// Zeroed host buffers that outlive their user: a buffer given back is kept,
// with a note of which of its pages were written, and the next one asked
// for gets it back with only those pages cleared. A test process or a fuzzer
// builds a machine per run; this spares it a fresh megabyte each time.
// Buffers are kept per thread.
class PageBuffer {
public:
    static constexpr uint32_t PAGE_SHIFT = 10;  // 1 KB pages

    explicit PageBuffer(uint32_t bytes);
    ~PageBuffer();
    PageBuffer(const PageBuffer&) = delete;
    PageBuffer& operator=(const PageBuffer&) = delete;

    uint8_t* data() { return bytes_; }
    const uint8_t* data() const { return bytes_; }
    // Pages from `first` to `last` (byte offsets, both included) will be written.
    void mark(uint32_t first, uint32_t last) {
        for (uint32_t p = first >> PAGE_SHIFT; p <= last >> PAGE_SHIFT; ++p) dirty_[p] = 1;
    }
    void mark(uint32_t at) { dirty_[at >> PAGE_SHIFT] = 1; }
    // Zero again: the pages written are cleared and no longer marked.
    void clear_written();

private:
    uint32_t size_;
    uint8_t* bytes_;
    uint8_t* dirty_;  // one flag a page
};

class Memory {
public:
    static constexpr uint32_t SIZE = 0x100000;

    Memory() : buffer_(SIZE), bytes_(buffer_.data()) {}

    // The writable reference marks its page as written.
    uint8_t& at(uint32_t address) {
        address &= 0xFFFFF;
        buffer_.mark(address);
        return bytes_[address];
    }
    uint8_t at(uint32_t address) const { return bytes_[address & 0xFFFFF]; }
    uint8_t& at(uint16_t seg, uint16_t off) { return at(linear(seg, off)); }
    // A read, whatever the constness of the caller.
    uint8_t get(uint32_t address) const { return bytes_[address & 0xFFFFF]; }

    uint16_t word(uint32_t address) const {
        return uint16_t(get(address) | (get(address + 1) << 8));
    }
    void set_word(uint32_t address, uint16_t value) {
        at(address) = uint8_t(value);
        at(address + 1) = uint8_t(value >> 8);
    }

    // Blocks of linear bytes that neither wrap the megabyte nor are empty.
    void write_block(uint32_t address, const uint8_t* source, uint32_t count) {
        if (!count) return;
        buffer_.mark(address, address + count - 1);
        std::memcpy(bytes_ + address, source, count);
    }
    void fill_block(uint32_t address, uint8_t value, uint32_t count) {
        if (!count) return;
        buffer_.mark(address, address + count - 1);
        std::memset(bytes_ + address, value, count);
    }
    void move_block(uint32_t to, uint32_t from, uint32_t count) {
        if (!count) return;
        buffer_.mark(to, to + count - 1);
        std::memmove(bytes_ + to, bytes_ + from, count);
    }
    const uint8_t* block(uint32_t address) const { return bytes_ + address; }

    // BIOS data area at 0040:0000.
    uint8_t bda8(uint16_t off) const { return get(linear(BIOS_DATA, off)); }
    uint16_t bda16(uint16_t off) const { return word(linear(BIOS_DATA, off)); }
    void set_bda8(uint16_t off, uint8_t v) { at(linear(BIOS_DATA, off)) = v; }
    void set_bda16(uint16_t off, uint16_t v) { set_word(linear(BIOS_DATA, off), v); }

    void clear() { fill_block(0, 0, SIZE); }
    // All zero again, as new memory is, at the cost of the pages written.
    void clear_written() { buffer_.clear_written(); }

private:
    PageBuffer buffer_;
    uint8_t* bytes_;
};

}  // namespace sim
