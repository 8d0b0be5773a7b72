#include "sim/runner.h"

#include "run/state.h"

namespace sim {

namespace {

std::unique_ptr<Machine> build(const RunConfig& config, size_t file_size) {
    MachineConfig mc;
    mc.start_ticks = config.start_ticks;
    mc.companion = config.companion;
    mc.max_polls = config.max_polls;
    mc.max_time = config.max_time;
    mc.trace_ports = config.trace_ports;
    std::unique_ptr<VideoCard> card = config.card ? config.card() : make_card(CardConfig{});
    auto m = std::make_unique<Machine>(std::move(card), mc);
    m->on_interrupt = config.on_interrupt;
    m->on_write = config.on_write;
    m->keyboard.load(config.keys);
    m->dos.configure(config.dos, uint32_t(file_size));
    return m;
}

RunResult run_on(std::unique_ptr<Machine> machine, const RunConfig& config,
                 const std::vector<uint8_t>& screen_file, const std::string& tail,
                 const std::string& program_path) {
    RunResult result;
    result.machine = std::move(machine);
    Machine& m = *result.machine;
    std::string refused = m.dos.load(m, screen_file, tail, program_path);
    if (!refused.empty()) {
        result.failure = "DOS cannot run the file: " + refused;
        return result;
    }
    state = State{};
    current_machine = &m;
    if (config.program)
        m.start(config.program);
    else
        m.start([] { run_viewer(); });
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

RunResult run_next(RunResult& previous, const RunConfig& config, const std::vector<uint8_t>& file,
                   const std::string& tail) {
    std::unique_ptr<Machine> m = std::move(previous.machine);
    m->next_program();
    m->on_interrupt = config.on_interrupt;
    m->on_write = config.on_write;
    m->keyboard.load(config.keys, m->clock.now());
    return run_on(std::move(m), config, file, tail, config.dos.program_path);
}

RunResult run(const std::vector<uint8_t>& screen_file, const std::string& tail) {
    return run(RunConfig{}, screen_file, tail);
}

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
