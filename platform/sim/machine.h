// The simulated PC: one megabyte of memory, the virtual clock, a pluggable
// video card, the scripted keyboard, its BIOS and DOS, and the trace of what
// the program did. Time moves only when the program polls (see poll_*).
#pragma once

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "sim/clock.h"
#include "sim/dos.h"
#include "sim/keyboard.h"
#include "sim/memory.h"
#include "sim/trace.h"
#include "sim/video_card.h"

namespace sim {

// The resident companion: a keyboard-service extension that reports a video
// mode and a mode-set function when asked with AX = 'VQ', BX = 0, DL = 0FFh.
struct Companion {
    uint8_t mode = 0x03;       // returned in DL
    uint16_t version = 0x0630; // returned in BX
    uint16_t function = 0;     // returned in CX
};

struct MachineConfig {
    uint32_t start_ticks = 0x000F0000;  // BIOS tick count at power-on
    std::optional<Companion> companion;
    uint64_t max_polls = 50'000'000;    // a run polling more than this has hung
    uint64_t max_time = seconds(4 * 3600);  // nor may virtual time pass this
    // The trace keeps port accesses and BIOS data writes too; without them it
    // has the interrupts, block copies and fills and printed text.
    bool trace_ports = true;
};

// Virtual-time costs of the bus: a port read takes PORT_READ_NS. When the
// card's status port is read twice in a row with nothing else between and
// gives the same value, the program is waiting for a bit to change: if it
// reads it a third time straight away, every read until the next change
// would give that value again, so that read is made at the change. A wait
// thus costs two reads for each change of the status bits and lasts as long
// as on the machine. A port nobody decodes read twice in a row waits for
// nothing; both count as polls. Reads of other ports (the DAC, the
// registers) are no waiting.
constexpr uint64_t PORT_READ_NS = us(1);
constexpr uint64_t IO_DELAY_NS = us(1);
// A sector read through INT 13h takes this long, the BIOS waiting for the
// disk with interrupts on.
constexpr uint64_t DISK_SECTOR_NS = ms(100);

// Code of a resident program that runs on the host: an interrupt whose
// vector leads to its entry runs it with the caller's registers.
using HostCode = std::function<void(Machine&, Regs&)>;

// Where the vectors of the BIOS's and DOS's own handlers point: F000:E000h + n.
constexpr uint16_t BUILT_IN_SEGMENT = 0xF000;
constexpr uint16_t BUILT_IN_OFFSET = 0xE000;

// How a run ended.
enum class Ending : uint8_t { running, exit, failure };

class Machine {
public:
    Machine(std::unique_ptr<VideoCard> card, const MachineConfig& config = {});

    // The machine as Machine(card, config) builds it, from one that ran
    // programs before: memory cleared (only the pages written cost time),
    // the clock, BIOS and DOS as at power-on, no resident programs, no
    // hooks, the trace and output empty, the new card powered on. Every
    // member a run can change is put back here.
    void reset(std::unique_ptr<VideoCard> card, const MachineConfig& config = {});

    Memory memory;
    Clock clock;
    Trace trace;
    Keyboard keyboard;
    Dos dos;
    std::string output;  // DOS standard output

    VideoCard& card() { return *card_; }
    bool interrupts_enabled = true;

    // The bus: memory the card maps goes to the card, the rest is RAM. Reads
    // of the BIOS tick count see the clock's value.
    uint8_t read8(uint32_t address) {
        address &= 0xFFFFF;
        if (address >= PLAIN_RAM_FROM && address < ADAPTERS_FROM) return memory.get(address);
        return read8_any(address);
    }
    void write8(uint32_t address, uint8_t value);
    uint8_t read8(uint16_t seg, uint16_t off) { return read8(linear(seg, off)); }
    uint16_t read16(uint16_t seg, uint16_t off);
    void write8(uint16_t seg, uint16_t off, uint8_t value) { write8(linear(seg, off), value); }
    void write16(uint16_t seg, uint16_t off, uint16_t value);

    // The program's own accesses: like the bus, but traced where the trace
    // wants them (BIOS data writes) and counted as polls where they are
    // (the tick count).
    uint8_t peek8(uint16_t seg, uint16_t off) {
        // Plain RAM with interrupts on, the most common read, without the
        // checks of the general path.
        uint32_t a = linear(seg, off);
        if (interrupts_enabled && a >= PLAIN_RAM_FROM && a < ADAPTERS_FROM) return memory.get(a);
        return peek8_any(seg, off);
    }
    uint16_t peek16(uint16_t seg, uint16_t off);
    void poke8(uint16_t seg, uint16_t off, uint8_t value) {
        // RAM below the adapters with no write hook and no trace: the most
        // common write, stored straight away.
        uint32_t a = linear(seg, off);
        if (a < ADAPTERS_FROM && !on_write && !config_.trace_ports) {
            memory.at(a) = value;
            return;
        }
        poke8_any(seg, off, value);
    }
    void poke16(uint16_t seg, uint16_t off, uint16_t value);
    void fill16(uint16_t seg, uint16_t off, uint16_t value, uint16_t words);
    void copy16(uint16_t dst_seg, uint16_t dst_off, uint16_t src_seg, uint16_t src_off,
                uint16_t words);

    // Ports, traced. A port nobody decodes reads 0FFh.
    uint8_t in8(uint16_t port) {
        // Most reads are those of a wait on the status port, one straight
        // after another within a stretch of one beam state, or at the start
        // of the stretch the card said follows: answered here from the value
        // kept, as the general path below would.
        if (port != status_port_ || last_port_ != port || config_.trace_ports) return read_port(port);
        uint64_t before = clock.now(), at = before + PORT_READ_NS;
        if (waiting_) {
            // The read made at the change the wait is for, when that is the
            // end of the stretch kept.
            if (before >= status_.until) return read_port(port);
            at = std::max(at, status_.until);
        }
        if (at >= status_.until && (at != status_.until || !status_.advance()))
            return read_new_stretch(port, at);
        clock.advance_to(at);
        return finish_read(port, status_.value, true, true);
    }
    // The end of a read: a repeat of the read before it is a poll when it
    // is of the status port (a wait) or of a port nobody decodes.
    uint8_t finish_read(uint16_t port, uint8_t value, bool status, bool decoded) {
        bool same = last_port_ == port && last_port_value_ == value;
        waiting_ = same && status;
        if (waiting_ || (same && !decoded)) count_poll();
        last_port_ = port;
        last_port_value_ = value;
        return value;
    }
    void out8(uint16_t port, uint8_t value);
    void out16(uint16_t port, uint16_t value);
    void io_delay() {
        last_port_ = -1;  // a read after it is no tight wait
        clock.advance(IO_DELAY_NS);
    }

    // INT n, traced with the registers in and out: through the vector, to
    // the built-in handler or to a resident program's host code.
    void interrupt(uint8_t vector, Regs& r);
    // Goes on from a resident handler to the handler at seg:off that was in
    // the vector before it (a far jump or call, not traced as an INT).
    void chain(uint8_t vector, uint16_t seg, uint16_t off, Regs& r);
    // Resident host code at seg:off.
    void install_host_code(uint16_t seg, uint16_t off, HostCode code);
    bool has_host_code() const { return !host_code_.empty(); }
    // Host-side data a program's platform part keeps, by the program's PSP:
    // a resident program's state lives on in it after the program ended.
    std::map<uint16_t, std::shared_ptr<void>> program_data;

    // Hardware interrupts, while a resident program has hooked them: a key
    // that arrives raises INT 9 (port 60h holds its scan code, 0040:0017h
    // its shift flags), each new clock tick INT 8. Raised at the program's
    // polls, with interrupts enabled, never inside one another.
    void raise_hardware_interrupts();
    // INT 28h, which DOS raises while it waits for a key.
    void raise_idle();
    // Called on every INT n before it is served, so a caller can look at the
    // machine at that moment (the screen as shown when a wait begins).
    std::function<void(Machine&, uint8_t vector, const Regs& in)> on_interrupt;
    // INT 21h function 09h for one of the program's own texts.
    void print_own(const char* text);

    // Called for every memory write the program makes through its door
    // (poke, fill, copy, its own code segment) with the linear bytes written,
    // before they are: one call per stretch that neither wraps its segment
    // nor the megabyte. Writes the simulated BIOS and DOS make themselves
    // are not reported. Unset, a write costs one test.
    std::function<void(Machine&, uint32_t address, uint32_t bytes)> on_write;
    // Reports bytes from seg:off as the program's write to on_write.
    void note_write(uint16_t seg, uint16_t off, uint32_t bytes) {
        if (on_write) report_write(seg, off, bytes);
    }

    // Polls. Each counts toward the bound; one that sees no change moves time
    // to the next change.
    uint32_t poll_ticks();                  // the BIOS tick count
    std::optional<uint8_t> poll_keyboard(); // a key byte that has arrived, if any
    uint8_t wait_key();                     // waits for the next key byte
    void count_poll() {
        if (!host_code_.empty()) raise_hardware_interrupts();
        if (++polls_ > config_.max_polls || clock.now() > config_.max_time) poll_bound_passed();
    }

    // The two ways a run ends; both return to the point set by start().
    [[noreturn]] void exit(uint8_t code);
    // Takes the message by value and moves it on: the jump out skips the
    // destructors of the caller's temporaries, so none may keep memory.
    [[noreturn]] void fail(std::string message);

    // Runs the program until it exits or fails.
    template <class F>
    void start(F&& program);
    // Makes the machine ready for the next program: the run's trace, output
    // and ending go; memory, clock, files and resident programs stay.
    void next_program();

    Ending ending() const { return ending_; }
    uint8_t exit_code() const { return exit_code_; }
    const std::string& failure() const { return failure_; }
    uint64_t polls() const { return polls_; }
    // The most memory reads the program made in a row with interrupts off:
    // each time it turns them on the count starts again.
    uint32_t longest_masked_reads() const { return longest_masked_reads_; }
    void interrupts_turned_on() {
        interrupts_enabled = true;
        masked_reads_ = 0;
    }

private:
    void power_on();
    void serve(uint8_t vector, Regs& r);
    void built_in(uint8_t vector, Regs& r);
    void raise(uint8_t vector);
    void int16(Regs& r);
    void int1a(Regs& r);
    void int13(Regs& r);
    void count_masked_read();
    void refresh_ticks();
    bool plain_ram(uint16_t seg, uint16_t off, uint32_t bytes) const;
    [[noreturn]] void halt();
    void record_bios_data(uint16_t seg, uint16_t off, uint16_t value, uint8_t bits);
    void report_write(uint16_t seg, uint16_t off, uint32_t bytes);
    [[noreturn]] void poll_bound_passed();
    uint8_t read8_any(uint32_t address);
    uint8_t peek8_any(uint16_t seg, uint16_t off);
    void poke8_any(uint16_t seg, uint16_t off, uint8_t value);
    // Display adapters decode addresses from A0000h up; below, past the BIOS
    // tick count and its midnight flag, memory is plain RAM.
    static constexpr uint32_t ADAPTERS_FROM = 0xA0000;
    static constexpr uint32_t PLAIN_RAM_FROM = linear(BIOS_DATA, 0x71);
    uint8_t read_port(uint16_t port);
    uint8_t read_new_stretch(uint16_t port, uint64_t at);

    std::unique_ptr<VideoCard> card_;
    MachineConfig config_;
    std::map<uint32_t, HostCode> host_code_;  // by linear address
    bool in_hardware_interrupt_ = false;
    uint32_t ticks_raised_ = 0;  // the tick count the last INT 8 was raised for
    uint8_t keyboard_port_ = 0;  // port 60h
    uint8_t system_control_ = 0; // port 61h
    bool bios_took_key_ = false; // the BIOS's INT 9 handler was reached
    std::jmp_buf halt_;
    bool running_ = false;  // start() is on the stack: halt_ is live
    Ending ending_ = Ending::running;
    uint8_t exit_code_ = 0;
    std::string failure_;
    uint64_t polls_ = 0;
    uint32_t masked_reads_ = 0, longest_masked_reads_ = 0;
    std::optional<uint32_t> last_ticks_;  // the tick count the last tick poll saw
    bool last_poll_empty_key_ = false;    // the last poll was a keyboard poll that found nothing
    int32_t last_port_ = -1;              // the port of the previous port read, if it was the last bus event
    uint8_t last_port_value_ = 0;
    bool waiting_ = false;  // that read repeated the one before it on the status port
    // The card's status port, when the last port read was of it: the value
    // read, the time it holds until and what follows.
    int32_t status_port_ = -1;
    StatusReading status_{.value = 0};
};

template <class F>
void Machine::start(F&& program) {
    running_ = true;
    if (setjmp(halt_) == 0) {
        program();
        fail("the program returned without ending through DOS");
    }
    running_ = false;
}

// The machine the door (src/video/services.h) works on during a run.
extern Machine* current_machine;

}  // namespace sim
