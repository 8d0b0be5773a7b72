/*
 * Runs a program on a simulated machine and gathers how it ended into a result. The machine is
 * newly built, reset from a kept one, or taken out of a previous result with its memory and clock
 * carried on. These paths meet in run_on, which loads the file, starts the program and leaves the
 * machine owned by the result.
 */
#include "sim/runner.h"

#include "run/state.h"

namespace sim {

namespace {

MachineConfig machine_config(const RunConfig& config) {
    MachineConfig mc;
    mc.start_ticks = config.start_ticks;
    mc.companion = config.companion;
    mc.max_polls = config.max_polls;
    mc.max_time = config.max_time;
    mc.trace_ports = config.trace_ports;
    return mc;
}

std::unique_ptr<VideoCard> card_of(const RunConfig& config) {
    return config.card ? config.card() : make_card(CardConfig{});
}

// What the run's configuration sets on a machine as built.
void prepare(Machine& m, const RunConfig& config, size_t file_size) {
    m.on_interrupt = config.on_interrupt;
    m.on_write = config.on_write;
    m.keyboard.load(config.keys);
    m.dos.configure(config.dos, uint32_t(file_size));
}

std::unique_ptr<Machine> build(const RunConfig& config, size_t file_size) {
    auto m = std::make_unique<Machine>(card_of(config), machine_config(config));
    prepare(*m, config, file_size);
    return m;
}

RunResult run_on(std::unique_ptr<Machine> machine, const RunConfig& config,
                 const std::vector<uint8_t>& screen_file, const std::string& tail,
                 const std::string& program_path) {
    RunResult result;
    result.machine = std::move(machine);
    Machine& m = *result.machine;
    std::string refused = m.dos.load(m, screen_file, tail, program_path);
    // A refused load starts nothing, yet the result still holds the machine.
    if (!refused.empty()) {
        result.failure = "DOS cannot run the file: " + refused;
        return result;
    }
    // This global outlives a run, so without the reset one run's values would leak into the next.
    state = State{};
    current_machine = &m;
    if (config.program)
        m.start(config.program);
    else
        m.start([] { run_viewer(); });
    // Reached after an exit and a failure alike, since both jump back into start().
    current_machine = nullptr;
    result.ended_normally = m.ending() == Ending::exit;
    result.exit_code = m.exit_code();
    result.failure = m.failure();
    result.output = std::move(m.output);
    result.trace = std::move(m.trace);
    return result;
}

}  // namespace

RunResult run(const RunConfig& config, const std::vector<uint8_t>& screen_file,
              const std::string& tail) {
    return run_on(build(config, screen_file.size()), config, screen_file, tail, "");
}

// The previous result must still hold its machine and loses it here. Of the configuration, only
// the hooks, keys, program and dos.program_path are used; the card, start ticks, limits and
// trace_ports are not read.
RunResult run_next(RunResult& previous, const RunConfig& config, const std::vector<uint8_t>& file,
                   const std::string& tail) {
    std::unique_ptr<Machine> m = std::move(previous.machine);
    m->next_program();
    m->on_interrupt = config.on_interrupt;
    m->on_write = config.on_write;
    m->keyboard.load(config.keys, m->clock.now());
    return run_on(std::move(m), config, file, tail, config.dos.program_path);
}

// The machine moves on into the result, so machine_ is empty afterwards and a call that finds it
// so builds a new one.
RunResult KeptMachine::run(const RunConfig& config, const std::vector<uint8_t>& screen_file,
                           const std::string& tail) {
    if (!machine_) return sim::run(config, screen_file, tail);
    machine_->reset(card_of(config), machine_config(config));
    prepare(*machine_, config, screen_file.size());
    return run_on(std::move(machine_), config, screen_file, tail, "");
}

RunResult run(const std::vector<uint8_t>& screen_file, const std::string& tail) {
    return run(RunConfig{}, screen_file, tail);
}

// The lambda holds its own copy of the configuration, so the factory may outlive the caller's.
CardFactory card_of_kind(const CardConfig& config) {
    return [config] { return make_card(config); };
}

std::string RunResult::summary() const {
    std::string s = ended_normally ? "exit code " + std::to_string(exit_code)
                                   : "failed: " + failure;
    if (!output.empty()) s += "; output \"" + output + "\"";
    return s;
}

}  // namespace sim
