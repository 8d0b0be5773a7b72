// screenfile show: runs a screen file in the simulated PC with scripted keys
// and prints the screen as it was shown when the viewer began to wait, then
// what the viewer printed and its exit code.
#include <cstdio>
#include <string>

#include "command.h"
#include "dos_text.h"
#include "key_names.h"
#include "lib/error.h"
#include "lib/files.h"
#include "lib/reader.h"
#include "sim/runner.h"
#include "terminal_screen.h"

namespace screenfile::cli {
namespace {

constexpr OptionSpec SHOW_OPTIONS[] = {
    {"--tail", true}, {"--keys", true}, {"--card", true}, {"--plain", false}};

struct CardName {
    const char* name;
    sim::Adapter adapter;
};
constexpr CardName CARDS[] = {{"vga", sim::Adapter::vga},
                              {"ega", sim::Adapter::ega},
                              {"cga", sim::Adapter::cga},
                              {"mda", sim::Adapter::mda},
                              {"hercules", sim::Adapter::hercules}};

// Each scripted key arrives this long after the one before it (the first
// after the start), well after the viewer has flushed the keyboard.
constexpr uint64_t KEY_INTERVAL = sim::seconds(1);

constexpr uint16_t VIDEO_MEMORY_FIRST_SEGMENT = 0xA000;

sim::Adapter adapter_named(const std::string& name) {
    for (const CardName& c : CARDS)
        if (name == c.name) return c.adapter;
    throw InputError("--card", "unknown card '" + name + "' (vga, ega, cga, mda or hercules)");
}

std::vector<sim::Key> scripted_keys(const std::string& list) {
    std::vector<sim::Key> keys;
    for (const NamedKey& k : parse_key_list(list))
        keys.push_back(k.extended() ? sim::ext_key(k.scan, KEY_INTERVAL)
                                    : sim::key(k.character, KEY_INTERVAL));
    return keys;
}

// The calls with which the viewer waits: the BIOS tick count, or DOS
// console input (06h direct, 07h without echo, 0Ch flush then 07h).
bool is_wait(uint8_t vector, const Regs& in) {
    if (vector == 0x1A) return true;
    return vector == 0x21 && (in.ah == 0x06 || in.ah == 0x07 || in.ax == 0x0C07);
}

// Watches a run for the first wait after the picture went into video
// memory, and keeps the screen as it was then.
struct ScreenWatch {
    bool is_vga = false;
    size_t scanned = 0;  // trace records already looked at for the copy
    bool copied = false;
    bool taken = false;
    sim::TextSnapshot text;
    TextColours colours{};

    void on_interrupt(sim::Machine& m, uint8_t vector, const Regs& in) {
        if (taken) return;
        for (; !copied && scanned < m.trace.size(); ++scanned) {
            const sim::Record& r = m.trace[scanned];
            copied = r.event == sim::Event::copy && r.seg >= VIDEO_MEMORY_FIRST_SEGMENT;
        }
        if (!copied || !is_wait(vector, in)) return;
        const sim::Card& card = sim::card_of(m.card());
        text = card.text_snapshot();
        colours = is_vga ? vga_colours(card) : CGA_COLOURS;
        taken = true;
    }
};

std::string graphics_note(const Bytes& file) {
    try {
        ScreenFileInfo info = read_screen_file(file);
        unsigned pixels_per_byte = info.screen_mode == 4 || info.screen_mode == 5 ? 4 : 8;
        return "graphics screen " + std::to_string(info.bytes_per_line * pixels_per_byte) + "x" +
               std::to_string(info.line_count) + ": not shown in the terminal";
    } catch (const Error&) {
        return "graphics screen: not shown in the terminal";
    }
}

}  // namespace

int show_command(Args args) {
    ParsedArgs parsed = parse_args(args, SHOW_OPTIONS);
    if (parsed.positional.size() != 1) throw UsageError("show takes one FILE");
    const std::string& path = parsed.positional[0];

    sim::CardConfig card;
    if (parsed.has("--card")) card.adapter = adapter_named(parsed.values.at("--card"));
    sim::RunConfig config;
    config.card = sim::card_of_kind(card);
    config.dos.program_path = "C:\\" + dos_program_name(path);
    if (parsed.has("--keys")) config.keys = scripted_keys(parsed.values.at("--keys"));
    ScreenWatch watch;
    watch.is_vga = card.adapter == sim::Adapter::vga;
    config.on_interrupt = [&watch](sim::Machine& m, uint8_t vector, const Regs& in) {
        watch.on_interrupt(m, vector, in);
    };
    // COMMAND.COM passes the tail with the blank that follows the program name.
    std::string tail = parsed.has("--tail") ? " " + parsed.values.at("--tail") : "";

    Bytes file;
    try {
        file = read_file(path);
    } catch (const Error& e) {
        throw InputError(path, e.what());
    }
    sim::RunResult result = sim::run(config, file, tail);
    if (result.failed())
        throw InputError(path, "the simulated PC stopped the run: " + result.failure);

    if (watch.taken && watch.text.columns != 0)
        std::fputs(render_text(watch.text, watch.colours, parsed.has("--plain")).c_str(), stdout);
    else if (watch.taken)
        std::printf("%s\n", graphics_note(file).c_str());
    std::fputs(dos_text_lines(result.output).c_str(), stdout);
    std::printf("exit code %u\n", result.exit_code);
    return 0;
}

}  // namespace screenfile::cli
