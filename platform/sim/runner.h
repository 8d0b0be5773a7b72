// One run of a screen file on the simulated PC: build the machine as the
// configuration says, let DOS load the file with its command tail, run the
// viewer (or a stand-in program) until it exits or fails, and hand back what
// happened.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/machine.h"
#include "sim/video/cards.h"

namespace sim {

using CardFactory = std::function<std::unique_ptr<VideoCard>()>;

// A factory for the card make_card builds from `config`:
//     config.card = card_of_kind({.adapter = Adapter::cga});
CardFactory card_of_kind(const CardConfig& config);

struct RunConfig {
    // The video card; empty: a VGA as make_card builds it by default.
    CardFactory card;
    DosConfig dos;  // version, free memory, failing allocation, Ctrl-Break, file system
    std::vector<Key> keys;
    std::optional<Companion> companion;
    uint32_t start_ticks = 0x000F0000;
    uint64_t max_polls = 50'000'000;
    uint64_t max_time = seconds(4 * 3600);
    // The trace with the port accesses and BIOS data writes (what tests look
    // at); off, it keeps only the interrupts, copies, fills and printed text.
    bool trace_ports = true;
    // Runs in place of the viewer when set; it ends through dos_exit as the
    // viewer does. It must not hold objects with destructors across that
    // call, which does not return.
    std::function<void()> program;
    // Called on every interrupt before it is served (Machine::on_interrupt).
    std::function<void(Machine&, uint8_t vector, const Regs& in)> on_interrupt;
    // Called on every memory write the program makes (Machine::on_write).
    std::function<void(Machine&, uint32_t address, uint32_t bytes)> on_write;
};

struct RunResult {
    bool ended_normally = false;  // through INT 21h function 4Ch
    uint8_t exit_code = 0;
    std::string failure;          // why the run failed, when it did
    std::string output;           // DOS standard output
    Trace trace;
    std::unique_ptr<Machine> machine;  // the machine as the run left it

    bool failed() const { return !ended_normally; }
    uint8_t break_state() const { return machine->dos.break_state(); }
    // A short account for assertion messages.
    std::string summary() const;
};

RunResult run(const RunConfig& config, const std::vector<uint8_t>& screen_file,
              const std::string& tail = "");
// The same on the default machine: a VGA, DOS 5, no keys.
RunResult run(const std::vector<uint8_t>& screen_file, const std::string& tail = "");
// The next program on the machine an earlier run left, as after a DOS
// prompt: memory, clock, files and resident programs stay. Of `config` it
// takes the keys (timed from now), the program, the hooks and
// dos.program_path.
RunResult run_next(RunResult& previous, const RunConfig& config, const std::vector<uint8_t>& file,
                   const std::string& tail = "");

// One machine for run after run, as a batch of files keeps one: each run
// finds it as run() would build it (Machine::reset), at less cost. The
// result of a run holds the machine; take_back returns it for the next run
// (without it the next run builds a new one).
class KeptMachine {
public:
    RunResult run(const RunConfig& config, const std::vector<uint8_t>& screen_file,
                  const std::string& tail = "");
    void take_back(RunResult& result) {
        if (result.machine) machine_ = std::move(result.machine);
    }

private:
    std::unique_ptr<Machine> machine_;
};

}  // namespace sim
