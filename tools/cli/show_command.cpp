// screenfile show: runs a screen file in the simulated PC with scripted keys
// and prints the screen as it was shown when the viewer began to wait, then
// what the viewer printed and its exit code.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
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

struct ShowArgs {
    std::string path;
    std::string tail;
    std::string keys;
    std::string card;
    bool plain = false;
    CLI::App* app = nullptr;
    bool given(const char* option) const { return app->count(option) > 0; }
};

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

int show(const ShowArgs& a) {
    if (a.path.empty()) throw UsageError("show takes one FILE");
    const std::string& path = a.path;

    sim::CardConfig card;
    if (a.given("--card")) card.adapter = adapter_named(a.card);
    sim::RunConfig config;
    config.card = sim::card_of_kind(card);
    config.dos.program_path = "C:\\" + dos_program_name(path);
    if (a.given("--keys")) config.keys = scripted_keys(a.keys);
    ScreenWatch watch;
    watch.is_vga = card.adapter == sim::Adapter::vga;
    config.on_interrupt = [&watch](sim::Machine& m, uint8_t vector, const Regs& in) {
        watch.on_interrupt(m, vector, in);
    };
    // COMMAND.COM passes the tail with the blank that follows the program name.
    std::string tail = a.given("--tail") ? " " + a.tail : "";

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
        std::fputs(render_text(watch.text, watch.colours, a.plain).c_str(), stdout);
    else if (watch.taken)
        std::printf("%s\n", graphics_note(file).c_str());
    std::fputs(dos_text_lines(result.output).c_str(), stdout);
    std::printf("exit code %u\n", result.exit_code);
    return 0;
}

}  // namespace

Command add_show_command(CLI::App& app) {
    auto a = std::make_shared<ShowArgs>();
    a->app = app.add_subcommand(
        "show", "run a screen file in the simulated PC and print its screen and exit code");
    a->app->add_option("FILE", a->path, "the screen file");
    a->app->add_option("--tail", a->tail, "the command line after the program name (/K123Q)")
        ->type_name("TAIL");
    a->app->add_option("--keys", a->keys, "the keys typed, one a second (a comma-separated list)")
        ->type_name("LIST");
    a->app->add_option("--card", a->card, "the adapter: vga (default), ega, cga, mda, hercules")
        ->type_name("CARD");
    a->app->add_flag("--plain", a->plain, "the screen's characters without their colours");
    a->app->footer(std::string("Example:\n"
                               "  screenfile show MENU.EXE --tail /K123Q --keys 2\n"
                               "LIST: comma-separated keys: ") +
                   KEY_NAME_HELP);
    return {a->app, [a] { return show(*a); }};
}

}  // namespace screenfile::cli
