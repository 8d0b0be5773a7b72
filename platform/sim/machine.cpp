#include "sim/machine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace sim {

Machine* current_machine = nullptr;

namespace {

// BIOS data area offsets the machine itself keeps.
constexpr uint16_t BDA_MEMORY_SIZE = 0x13;  // conventional memory in KB
constexpr uint16_t BDA_TICKS = 0x6C;        // tick count since midnight, dword
constexpr uint16_t BDA_MIDNIGHT = 0x70;     // set when the count passed midnight
constexpr uint32_t TICKS_FIRST = linear(BIOS_DATA, BDA_TICKS);
constexpr uint32_t TICKS_END = linear(BIOS_DATA, BDA_MIDNIGHT + 1);
constexpr uint32_t BDA_FIRST = linear(BIOS_DATA, 0);
constexpr uint32_t BDA_END = linear(BIOS_DATA, 0x100);
// Display adapters decode addresses from A0000h up (their windows and ROM);
// conventional memory below is plain RAM and needs no question to the card.
constexpr uint32_t ADAPTER_SPACE = 0xA0000;

constexpr uint16_t COMPANION_QUERY = 0x5651;  // 'V', 'Q'
constexpr uint16_t KEYBOARD_DATA = 0x60;
constexpr uint16_t SYSTEM_CONTROL = 0x61;  // the speaker's gate and the keyboard's acknowledge, as written
constexpr uint16_t BDA_SHIFT_FLAGS = 0x17;

}  // namespace

Machine::Machine(std::unique_ptr<VideoCard> card, const MachineConfig& config)
    : card_(std::move(card)), config_(config) {
    trace.reserve(config.trace_ports ? 8192 : 256);  // a whole run, so the trace is allocated once
    power_on();
}

void Machine::reset(std::unique_ptr<VideoCard> card, const MachineConfig& config) {
    memory.clear_written();
    clock = Clock{};
    trace.clear();
    trace.reserve(config.trace_ports ? 8192 : 256);
    keyboard = Keyboard{};
    dos = Dos{};
    output.clear();
    program_data.clear();
    on_interrupt = nullptr;
    on_write = nullptr;
    card_ = std::move(card);
    config_ = config;
    host_code_.clear();
    in_hardware_interrupt_ = false;
    keyboard_port_ = 0;
    system_control_ = 0;
    bios_took_key_ = false;
    running_ = false;
    last_port_value_ = 0;
    waiting_ = false;
    status_port_ = -1;
    status_ = {.value = 0};
    next_program();  // the run's ending, its counts and the last polls
    power_on();
}

// Memory is zero here: new, or cleared by reset.
void Machine::power_on() {
    clock.reset();
    clock.set_start_ticks(config_.start_ticks);
    for (uint32_t v = 0; v < 256; ++v) {
        memory.set_word(v * 4, uint16_t(BUILT_IN_OFFSET + v));
        memory.set_word(v * 4 + 2, BUILT_IN_SEGMENT);
    }
    memory.set_bda16(BDA_MEMORY_SIZE, 640);
    refresh_ticks();
    if (card_) card_->reset(memory, clock);
    ticks_raised_ = clock.ticks();
}

void Machine::next_program() {
    trace.clear();
    output.clear();
    ending_ = Ending::running;
    exit_code_ = 0;
    failure_.clear();
    polls_ = 0;
    masked_reads_ = longest_masked_reads_ = 0;
    last_ticks_.reset();
    last_poll_empty_key_ = false;
    last_port_ = -1;
    interrupts_enabled = true;
}

// ---- the bus ----

void Machine::refresh_ticks() {
    uint32_t t = clock.ticks();
    memory.set_bda16(BDA_TICKS, uint16_t(t));
    memory.set_bda16(BDA_TICKS + 2, uint16_t(t >> 16));
    memory.set_bda8(BDA_MIDNIGHT, 0);
}

uint8_t Machine::read8_any(uint32_t address) {
    if (address >= ADAPTER_SPACE && card_ && card_->maps(address))
        return card_->read_memory(address);
    if (address >= TICKS_FIRST && address < TICKS_END) refresh_ticks();
    return memory.get(address);
}

void Machine::write8(uint32_t address, uint8_t value) {
    address &= 0xFFFFF;
    if (address >= ADAPTER_SPACE && card_ && card_->maps(address))
        card_->write_memory(address, value);
    else
        memory.at(address) = value;
}

// Word accesses wrap within the segment, as the offset register does.
uint16_t Machine::read16(uint16_t seg, uint16_t off) {
    return uint16_t(read8(seg, off) | (read8(seg, uint16_t(off + 1)) << 8));
}

void Machine::write16(uint16_t seg, uint16_t off, uint16_t value) {
    write8(seg, off, uint8_t(value));
    write8(seg, uint16_t(off + 1), uint8_t(value >> 8));
}

// ---- the program's memory accesses ----

void Machine::count_masked_read() {
    if (!interrupts_enabled) longest_masked_reads_ = std::max(longest_masked_reads_, ++masked_reads_);
}

uint8_t Machine::peek8_any(uint16_t seg, uint16_t off) {
    static_assert(ADAPTERS_FROM == ADAPTER_SPACE && PLAIN_RAM_FROM == TICKS_END);
    count_masked_read();
    uint32_t a = linear(seg, off);
    if (a == TICKS_FIRST) return uint8_t(poll_ticks());
    if (a >= TICKS_END && a < ADAPTER_SPACE) return memory.get(a);  // plain RAM
    return read8(a);
}

uint16_t Machine::peek16(uint16_t seg, uint16_t off) {
    count_masked_read();
    if (linear(seg, off) == TICKS_FIRST) return uint16_t(poll_ticks());
    return read16(seg, off);
}

void Machine::record_bios_data(uint16_t seg, uint16_t off, uint16_t value, uint8_t bits) {
    uint32_t a = linear(seg, off);
    if (a < BDA_FIRST || a >= BDA_END) return;
    Record r;
    r.event = Event::bios_data;
    r.off = uint16_t(a - BDA_FIRST);
    r.value = value;
    r.bits = bits;
    trace.push_back(r);
}

// Splits the stretch where the offset wraps to 0 and where the address wraps
// past the megabyte, so each call covers consecutive linear bytes.
void Machine::report_write(uint16_t seg, uint16_t off, uint32_t bytes) {
    while (bytes) {
        uint32_t a = linear(seg, off);
        uint32_t n = std::min({bytes, 0x10000u - off, 0x100000u - a});
        on_write(*this, a, n);
        bytes -= n;
        off = uint16_t(off + n);
    }
}

void Machine::poke8_any(uint16_t seg, uint16_t off, uint8_t value) {
    note_write(seg, off, 1);
    uint32_t a = linear(seg, off);
    if (a < ADAPTER_SPACE)
        memory.at(a) = value;  // RAM: no question to the card
    else
        write8(a, value);
    if (config_.trace_ports) record_bios_data(seg, off, value, 8);
}

void Machine::poke16(uint16_t seg, uint16_t off, uint16_t value) {
    note_write(seg, off, 2);
    write16(seg, off, value);
    if (config_.trace_ports) record_bios_data(seg, off, value, 16);
}

// True when `bytes` from seg:off are RAM below the adapters and the offset
// does not wrap: such blocks are moved without asking the card per byte.
bool Machine::plain_ram(uint16_t seg, uint16_t off, uint32_t bytes) const {
    return off + bytes <= 0x10000 && linear(seg, off) + bytes <= ADAPTER_SPACE;
}

void Machine::fill16(uint16_t seg, uint16_t off, uint16_t value, uint16_t words) {
    Record r;
    r.event = Event::fill;
    r.seg = seg;
    r.off = off;
    r.value = value;
    r.count = words;
    trace.push_back(r);
    note_write(seg, off, 2u * words);
    if (plain_ram(seg, off, 2u * words)) {
        uint32_t a = linear(seg, off);
        if (uint8_t(value) == value >> 8) {
            memory.fill_block(a, uint8_t(value), 2u * words);
            return;
        }
        for (uint32_t end = a + 2u * words; a < end; a += 2) memory.set_word(a, value);
        return;
    }
    for (uint16_t i = 0; i < words; ++i) write16(seg, uint16_t(off + 2 * i), value);
}

// Word by word upwards, as a string move does, overlapping blocks included.
void Machine::copy16(uint16_t dst_seg, uint16_t dst_off, uint16_t src_seg, uint16_t src_off,
                     uint16_t words) {
    Record r;
    r.event = Event::copy;
    r.seg = dst_seg;
    r.off = dst_off;
    r.src_seg = src_seg;
    r.src_off = src_off;
    r.count = words;
    trace.push_back(r);
    note_write(dst_seg, dst_off, 2u * words);
    refresh_ticks();
    bool src_plain = plain_ram(src_seg, src_off, 2u * words);
    uint32_t d = linear(dst_seg, dst_off), s = linear(src_seg, src_off), bytes = 2u * words;
    if (src_plain && plain_ram(dst_seg, dst_off, bytes)) {
        // A move upwards into its own source repeats what it has moved
        // already; any other goes in one.
        if (d <= s || d >= s + bytes) {
            memory.move_block(d, s, bytes);
            return;
        }
        for (uint32_t i = 0; i < bytes; i += 2) memory.set_word(d + i, memory.word(s + i));
        return;
    }
    if (src_plain && words && dst_off + bytes <= 0x10000 && d >= ADAPTER_SPACE && card_ &&
        card_->maps(d) && card_->maps(d + bytes - 1)) {
        card_->write_block(d, memory.block(s), bytes);
        return;
    }
    for (uint16_t i = 0; i < words; ++i) {
        uint16_t step = uint16_t(2 * i);
        uint16_t value = src_plain ? memory.word(linear(src_seg, uint16_t(src_off + step)))
                                   : read16(src_seg, uint16_t(src_off + step));
        write16(dst_seg, uint16_t(dst_off + step), value);
    }
}

// ---- ports ----

uint8_t Machine::read_port(uint16_t port) {
    uint64_t before = clock.now();
    clock.advance(PORT_READ_NS);
    bool repeat = last_port_ == port;
    if (waiting_ && repeat)
        clock.advance_to(before < status_.until ? status_.until : card_->next_status_change(before));
    uint8_t value = 0xFF;
    bool decoded = true, status = true;
    if (repeat && port == status_port_ && clock.now() < status_.until) {
        // The status port read again within the stretch of the beam state
        // the read before it saw: the card would give the same value, and
        // its read has no other effect the read before it did not have.
        value = status_.value;
    } else {
        status = false;
        if (port == KEYBOARD_DATA)
            value = keyboard_port_;
        else if (port == SYSTEM_CONTROL)
            value = system_control_;
        else if (card_ && card_->read_status(port, clock.now(), status_))
            value = status_.value, status = true;
        else
            decoded = card_ && card_->read_port(port, value);
        if (!decoded) value = 0xFF;
        // A status value holds until the beam state next changes: kept with
        // that time, for the reads of a wait that follow it.
        status_port_ = status ? port : -1;
        status_.value = value;
    }
    bool same = repeat && last_port_value_ == value;
    waiting_ = same && status;
    if (waiting_ || (same && !decoded)) count_poll();
    last_port_ = port;
    last_port_value_ = value;
    if (!config_.trace_ports) return value;
    if (same && !trace.empty() && trace.back().event == Event::port_read &&
        trace.back().port == port) {
        ++trace.back().repeat;
    } else {
        Record r;
        r.event = Event::port_read;
        r.port = port;
        r.value = value;
        trace.push_back(r);
    }
    return value;
}

// A status read at `at` that no stretch kept answers: the card is asked (an
// interrupt between the reads leaves nothing kept, and the general path asks
// it).
uint8_t Machine::read_new_stretch(uint16_t port, uint64_t at) {
    if (status_.until == 0) return read_port(port);
    clock.advance_to(at);
    if (!card_->read_status(port, at, status_)) {
        status_port_ = -1;  // no longer the status port: read as any other
        uint8_t value = 0xFF;
        bool decoded = card_->read_port(port, value);
        return finish_read(port, decoded ? value : 0xFF, false, decoded);
    }
    return finish_read(port, status_.value, true, true);
}

void Machine::out8(uint16_t port, uint8_t value) {
    last_port_ = -1;
    if (config_.trace_ports) {
        Record r;
        r.event = Event::port_write;
        r.port = port;
        r.value = value;
        trace.push_back(r);
    }
    if (port == SYSTEM_CONTROL) system_control_ = value;
    if (card_) card_->write_port(port, value);
}

void Machine::out16(uint16_t port, uint16_t value) {
    last_port_ = -1;
    if (config_.trace_ports) {
        Record r;
        r.event = Event::port_write;
        r.port = port;
        r.value = value;
        r.bits = 16;
        trace.push_back(r);
    }
    if (card_) {
        card_->write_port(port, uint8_t(value));
        card_->write_port(uint16_t(port + 1), uint8_t(value >> 8));
    }
}

// ---- interrupts ----

void Machine::interrupt(uint8_t vector, Regs& r) {
    last_port_ = -1;
    status_.until = 0;  // what it runs may read the card too: the next read asks it again
    size_t at = trace.size();
    Record rec;
    rec.event = Event::interrupt;
    rec.vector = vector;
    rec.in = r;
    rec.out = r;
    trace.push_back(rec);
    if (on_interrupt) on_interrupt(*this, vector, r);
    serve(vector, r);
    trace[at].out = r;
}

void Machine::serve(uint8_t vector, Regs& r) {
    if (host_code_.empty()) return built_in(vector, r);
    chain(vector, memory.word(vector * 4u + 2), memory.word(vector * 4u), r);
}

void Machine::chain(uint8_t vector, uint16_t seg, uint16_t off, Regs& r) {
    auto code = host_code_.find(linear(seg, off));
    if (code != host_code_.end()) {
        // Called in place: a copy would outlive a run that ends inside it.
        // The code may install more entries meanwhile, never its own.
        code->second(*this, r);
        return;
    }
    built_in(vector, r);
}

void Machine::install_host_code(uint16_t seg, uint16_t off, HostCode code) {
    host_code_[linear(seg, off)] = std::move(code);
}

void Machine::built_in(uint8_t vector, Regs& r) {
    switch (vector) {
        case 0x10:
            if (card_) card_->video_bios(r);
            break;
        case 0x13: int13(r); break;
        case 0x16: int16(r); break;
        case 0x1A: int1a(r); break;
        case 0x21: dos.call(*this, r); break;
        case 0x09: bios_took_key_ = true; break;  // the BIOS's handler puts the key in its buffer
        default: break;  // INT 8, 23h, 24h, 28h, 2Fh: nothing more to do here
    }
}

// ---- hardware interrupts ----

// Raised like INT n, traced the same way; the program's registers are not
// the handler's business, so it gets a record of zeros.
void Machine::raise(uint8_t vector) {
    Regs r{};
    interrupt(vector, r);
}

void Machine::raise_hardware_interrupts() {
    if (host_code_.empty() || in_hardware_interrupt_ || !interrupts_enabled) return;
    in_hardware_interrupt_ = true;
    while (std::optional<Keyboard::Press> press = keyboard.next_press(clock.now())) {
        uint8_t shifts = memory.bda8(BDA_SHIFT_FLAGS);
        keyboard_port_ = press->scan;
        memory.set_bda8(BDA_SHIFT_FLAGS, press->shifts);
        // The key reaches the BIOS only when the handlers end in the BIOS's own.
        bios_took_key_ = false;
        raise(0x09);
        if (!bios_took_key_) keyboard.drop(press->key);
        memory.set_bda8(BDA_SHIFT_FLAGS, shifts);
    }
    if (clock.ticks() != ticks_raised_) {
        ticks_raised_ = clock.ticks();
        raise(0x08);
    }
    in_hardware_interrupt_ = false;
}

void Machine::raise_idle() {
    if (host_code_.empty() || in_hardware_interrupt_) return;
    in_hardware_interrupt_ = true;
    raise(0x28);
    in_hardware_interrupt_ = false;
}

void Machine::print_own(const char* text) {
    last_port_ = -1;
    dos.print_host(*this, text);
}

// INT 16h: only the resident companion's query is answered; without the
// companion, or for any other call, the registers stay as they were.
void Machine::int16(Regs& r) {
    if (!config_.companion || r.ax != COMPANION_QUERY || r.bx != 0 || r.dl != 0xFF) return;
    r.dl = config_.companion->mode;
    r.bx = config_.companion->version;
    r.cx = config_.companion->function;
}

// INT 13h: AH = 02h reads AL sectors, DISK_SECTOR_NS each, while the
// clock goes on and its interrupts are raised; the data are not modelled.
void Machine::int13(Regs& r) {
    if (r.ah != 0x02) return;
    uint64_t until = clock.now() + uint64_t(r.al) * DISK_SECTOR_NS;
    while (clock.now() < until) {
        clock.advance_to(std::min(until, clock.next_tick_time()));
        raise_hardware_interrupts();
    }
    r.ah = 0;
    r.carry = 0;
}

// INT 1Ah: AH = 00h reads the tick count (CX high, DX low; AL the midnight flag).
void Machine::int1a(Regs& r) {
    if (r.ah != 0x00) return;
    uint32_t t = poll_ticks();
    r.cx = uint16_t(t >> 16);
    r.dx = uint16_t(t);
    r.al = 0;
}

// ---- polls and virtual time ----

void Machine::poll_bound_passed() {
    if (polls_ > config_.max_polls)
        fail("the program polled " + std::to_string(config_.max_polls) +
             " times without ending (a wait that never ends)");
    fail("virtual time passed " + std::to_string(config_.max_time / seconds(1)) +
         " s (a wait that never ends)");
}

// A read that gives the same count as the one before is a wait for the next
// tick: it returns the count, and time moves on to the next tick, which the
// following read sees. A wait for one tick change thus takes two reads.
uint32_t Machine::poll_ticks() {
    count_poll();
    last_poll_empty_key_ = false;
    uint32_t t = clock.ticks();
    bool unchanged = last_ticks_ && *last_ticks_ == t;
    last_ticks_ = t;
    refresh_ticks();
    if (unchanged) clock.advance_to(clock.next_tick_time());
    return t;
}

std::optional<uint8_t> Machine::poll_keyboard() {
    count_poll();
    std::optional<uint8_t> b = keyboard.take(clock.now());
    if (!b && last_poll_empty_key_) {
        // Nothing else is being watched: move on to the next key.
        if (std::optional<uint64_t> next = keyboard.next_arrival()) clock.advance_to(*next);
    }
    last_poll_empty_key_ = !b;
    return b;
}

uint8_t Machine::wait_key() {
    last_poll_empty_key_ = false;
    for (;;) {
        count_poll();
        if (std::optional<uint8_t> b = keyboard.take(clock.now())) return *b;
        raise_idle();
        if (std::optional<uint8_t> b = keyboard.take(clock.now())) return *b;
        std::optional<uint64_t> next = keyboard.next_arrival();
        if (!next) fail("the program waits for a key, and the key script has none left");
        clock.advance_to(*next);
    }
}

// ---- the end of a run ----

void Machine::halt() {
    if (running_) std::longjmp(halt_, 1);
    std::fprintf(stderr, "simulated PC: the run ended outside Machine::start: %s\n",
                 failure_.c_str());
    std::abort();
}

void Machine::exit(uint8_t code) {
    ending_ = Ending::exit;
    exit_code_ = code;
    halt();
}

void Machine::fail(std::string message) {
    ending_ = Ending::failure;
    // halt() jumps past the caller's copy of the message, which is then never
    // destroyed: it must be left without a buffer. A move into failure_ could
    // hand it failure_'s old one (a kept machine's last failure; emptying
    // keeps the buffer), so a temporary takes that away first, and the two
    // are swapped.
    std::string().swap(failure_);
    failure_.swap(message);
    halt();
}

}  // namespace sim
