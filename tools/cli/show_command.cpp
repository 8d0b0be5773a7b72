// screenfile show: runs a screen file in the simulated PC with scripted keys
// and prints the screen as it was shown when the viewer began to wait (or
// draws it into a PNG), then what the viewer printed and its exit code. When
// the viewer waits for a key and no scripted key is left, Esc is pressed, as
// a person would to see the screen and go on.
#include <CLI/CLI.hpp>
#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "batch.h"
#include "command.h"
#include "command_files.h"
#include "dos_text.h"
#include "drawn_screen.h"
#include "key_names.h"
#include "lib/art/picture.h"
#include "lib/error.h"
#include "lib/files.h"
#include "lib/geometry.h"
#include "lib/reader.h"
#include "sim/runner.h"
#include "sim/video/monitor.h"
#include "terminal_screen.h"

namespace screenfile::cli {
namespace {

struct ShowArgs {
    std::string path;  // the one file being shown
    std::vector<std::string> paths;
    std::string out_dir;
    unsigned jobs = 0;
    std::string tail;
    std::string keys;
    std::string card;
    uint32_t start_mode = 0;
    uint32_t start_rows = 0;
    std::string png;
    uint32_t dots = 0;
    bool aspect = false;
    bool plain = false;
    std::string colour = "auto";
    bool trace = false;
    bool many = false;  // one of many files: each line says which
    CLI::App* app = nullptr;
    bool given(const char* option) const { return app->count(option) > 0; }
};

struct CardName {
    const char* name;
    sim::Adapter adapter;
    bool vesa;
};
constexpr CardName CARDS[] = {
    {"vga", sim::Adapter::vga, false}, {"svga", sim::Adapter::vga, true},
    {"ega", sim::Adapter::ega, false}, {"cga", sim::Adapter::cga, false},
    {"mda", sim::Adapter::mda, false}, {"hercules", sim::Adapter::hercules, false}};

// Text rows an EGA or VGA can be left in before the run (the BIOS set-ups).
constexpr uint32_t START_ROWS[] = {25, 28, 43, 50};

// Each scripted key arrives this long after the one before it (the first
// after the start), well after the viewer has flushed the keyboard.
constexpr uint64_t KEY_INTERVAL = sim::seconds(1);

constexpr uint16_t VIDEO_MEMORY_FIRST_SEGMENT = 0xA000;

constexpr uint8_t ESC = 0x1B;
constexpr uint8_t CTRL_C = 0x03;

const CardName& card_named(const std::string& name) {
    for (const CardName& c : CARDS)
        if (name == c.name) return c;
    throw InputError("--adapter",
                     "unknown adapter '" + name + "' (mda, hercules, cga, ega, vga or svga)");
}

// The machine the run starts on: the adapter (by default the one the stored
// screen needs), the mode and rows it is left in.
sim::CardConfig card_config(const ShowArgs& a, const ScreenFileInfo& info) {
    sim::CardConfig card = card_for(info);
    if (a.given("--adapter")) {
        const CardName& c = card_named(a.card);
        card.adapter = c.adapter;
        card.vesa = c.vesa;
    }
    if (a.given("--start-mode")) card.start_mode = uint16_t(a.start_mode);
    if (a.given("--start-rows")) {
        bool known = false;
        for (uint32_t rows : START_ROWS) known = known || rows == a.start_rows;
        if (!known) throw InputError("--start-rows", "rows must be 25, 28, 43 or 50");
        bool planar = card.adapter == sim::Adapter::ega || card.adapter == sim::Adapter::vga;
        if (!planar && a.start_rows != 25)
            throw InputError("--start-rows", "only an EGA or VGA shows other than 25 rows");
        if (card.adapter == sim::Adapter::ega && (a.start_rows == 28 || a.start_rows == 50))
            throw InputError("--start-rows", "an EGA shows 25 or 43 rows");
        card.start_rows = a.start_rows == 25 ? 0 : uint8_t(a.start_rows);
    }
    return card;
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
    sim::DrawOptions draw;
    bool drawing = false;  // --png: the picture instead of the text
    size_t scanned = 0;    // trace records already looked at for the copy
    bool copied = false;
    bool taken = false;
    sim::ShownText text;          // for the terminal
    sim::IndexedPicture picture;  // when drawing

    void on_interrupt(sim::Machine& m, uint8_t vector, const Regs& in) {
        if (taken) return;
        for (; !copied && scanned < m.trace.size(); ++scanned) {
            const sim::Record& r = m.trace[scanned];
            copied = r.event == sim::Event::copy && r.seg >= VIDEO_MEMORY_FIRST_SEGMENT;
        }
        if (!copied || !is_wait(vector, in)) return;
        if (drawing)
            picture = sim::draw_display_indexed(m.card(), draw);
        else
            text = sim::shown_text(m.card());
        taken = true;
    }
};

// Stands in for the person at the keyboard once the scripted keys are used
// up: at a key wait with nothing left to read it presses Esc, and when the
// viewer waits again (a key list without Esc) Ctrl-C.
struct KeyStandIn {
    unsigned pressed = 0;  // keys pressed for the script

    void on_interrupt(sim::Machine& m, uint8_t vector, const Regs& in) {
        bool key_wait = vector == 0x21 && (in.ah == 0x07 || in.ax == 0x0C07);
        if (!key_wait || m.keyboard.left() != 0 || pressed == 2) return;
        // After the flush of 0Ch: the key arrives while the viewer reads.
        m.keyboard.load({sim::key(pressed == 0 ? ESC : CTRL_C, KEY_INTERVAL)}, m.clock.now());
        ++pressed;
    }
};

// The run's interrupt calls and port accesses, one a line.
std::string trace_lines(const sim::Trace& trace) {
    std::string text;
    for (const sim::Record& r : trace)
        if (r.event == sim::Event::interrupt || r.event == sim::Event::port_read ||
            r.event == sim::Event::port_write)
            text += sim::describe(r) + "\n";
    return text;
}

void write_picture(const std::string& path, sim::IndexedPicture&& picture) {
    art::PictureArt art = picture_art(std::move(picture));
    try {
        write_file_atomic(path, art::write_png(std::move(art)));
    } catch (const Error& e) {
        throw InputError(path, e.what());
    }
}

// Why the viewer showed nothing: what it printed, and the adapter the stored
// screen needs when the run had another.
std::string nothing_shown(const sim::RunResult& result, const ScreenFileInfo& info,
                          const sim::CardConfig& card) {
    std::string said = dos_text_lines(result.output);
    while (!said.empty() && said.back() == '\n') said.pop_back();
    for (char& c : said)
        if (c == '\n') c = ' ';
    std::string why = "the viewer showed no screen" + (said.empty() ? "" : ": " + said);
    sim::CardConfig needed = card_for(info);
    if (card.adapter != needed.adapter || card.vesa != needed.vesa)
        why += std::string(" (try --adapter ") + adapter_name(needed) + ")";
    return why;
}

// The machine runs go on while a KeepMachine lives; none: a new one each.
sim::KeptMachine* kept_machine = nullptr;

struct Watched {
    sim::RunResult result;
    unsigned stand_in_keys = 0;  // keys pressed once the script ran out
};

// Runs the file as C:\NAME in the simulated PC with the watch on; a run the
// simulated PC stops, or one that draws nothing the watch was to draw, throws
// InputError naming path.
Watched run_watched(const std::string& path, const Bytes& file, const ScreenFileInfo& info,
                    const std::string& tail, sim::RunConfig config, const sim::CardConfig& card,
                    ScreenWatch& watch) {
    config.dos.program_path = "C:\\" + dos_program_name(path);
    config.card = sim::card_of_kind(card);
    KeyStandIn stand_in;
    config.on_interrupt = [&watch, &stand_in](sim::Machine& m, uint8_t vector, const Regs& in) {
        watch.on_interrupt(m, vector, in);
        stand_in.on_interrupt(m, vector, in);
    };
    sim::RunResult result =
        kept_machine ? kept_machine->run(config, file, tail) : sim::run(config, file, tail);
    if (kept_machine) kept_machine->take_back(result);
    if (result.failed())
        throw InputError(path, "the simulated PC stopped the run: " + result.failure);
    if (watch.drawing && !watch.taken) throw InputError(path, nothing_shown(result, info, card));
    return {std::move(result), stand_in.pressed};
}

}  // namespace

std::string graphics_note(const ScreenFileInfo& info) {
    unsigned pixels_per_byte = info.screen_mode == 4 || info.screen_mode == 5 ? 4 : 8;
    return "graphics screen " + std::to_string(info.bytes_per_line * pixels_per_byte) + "x" +
           std::to_string(info.line_count) + ": not shown in the terminal";
}

sim::CardConfig card_for(const ScreenFileInfo& info) {
    sim::CardConfig card;
    if (info.layout_type == layout::LAYOUT_FOUR_BANK) card.adapter = sim::Adapter::hercules;
    card.vesa = info.vesa_mode != 0 || info.screen_mode == 0x54 || info.screen_mode == 0x55;
    return card;
}

const char* adapter_name(const sim::CardConfig& card) {
    for (const CardName& c : CARDS)
        if (c.adapter == card.adapter && c.vesa == card.vesa) return c.name;
    return "vga";
}

namespace {

int show(const ShowArgs& a) {
    const std::string& path = a.path;
    if (a.given("--dots") && a.dots != 8 && a.dots != 9)
        throw InputError("--dots", "a character cell is 8 or 9 dots wide");

    sim::RunConfig config;
    if (a.given("--keys")) config.keys = scripted_keys(a.keys);
    // Port accesses are traced only to be printed.
    config.trace_ports = a.trace;
    ScreenWatch watch;
    watch.drawing = !a.png.empty();
    watch.draw = {.dots = a.dots, .aspect = a.aspect};
    // COMMAND.COM passes the tail with the blank that follows the program name.
    std::string tail = a.given("--tail") ? " " + a.tail : "";

    Bytes file = read_input(path);
    ScreenFileInfo info = read_screen(path, file);
    sim::CardConfig card = card_config(a, info);
    auto [result, stand_in_keys] = run_watched(path, file, info, tail, config, card, watch);
    if (stand_in_keys == 2)
        warn(path, "Esc does not end the wait for its key list: Ctrl-C ended it");
    if (watch.drawing) write_picture(a.png, std::move(watch.picture));
    if (a.trace) std::fputs(trace_lines(result.trace).c_str(), stdout);
    const std::string prefix = a.many ? path + ": " : "";
    if (watch.taken && !watch.drawing) {
        if (a.many) std::printf("%s\n", path.c_str());
        if (watch.text.columns != 0)
            std::fputs(render_text(watch.text, a.plain || !colour_wanted(a.colour)).c_str(), stdout);
        else
            std::printf("%s\n", graphics_note(info).c_str());
    }
    std::string printed = dos_text_lines(result.output);
    for (size_t at = 0; at < printed.size();) {
        size_t end = printed.find('\n', at);
        if (end == std::string::npos) end = printed.size() - 1;
        std::printf("%s%s", prefix.c_str(), printed.substr(at, end + 1 - at).c_str());
        at = end + 1;
    }
    std::printf("%sexit code %u\n", prefix.c_str(), result.exit_code);
    return 0;
}

// One file as given, or many: with --out-dir each file's picture goes to
// DIR/NAME.png, the files shared among worker processes.
int show_files(const ShowArgs& given) {
    if (given.paths.empty()) throw UsageError("show takes a FILE");
    if (given.paths.size() > 1 && given.given("--png"))
        throw UsageError("--png names one picture: give --out-dir DIR for many files");
    if (!given.out_dir.empty()) make_folder(given.out_dir);
    // Each file's arguments are these with its own path: the list stays out
    // of the copy, which would otherwise cost every file the whole list.
    ShowArgs each = given;
    each.paths.clear();
    each.many = given.paths.size() > 1 || !given.out_dir.empty();
    KeepMachine keep;
    return for_each_file(given.paths, given.jobs, [&each](const std::string& file) {
        ShowArgs one = each;
        one.path = file;
        if (!each.out_dir.empty()) one.png = output_path(file, each.out_dir, ".png");
        show(one);
    });
}

}  // namespace

KeepMachine::KeepMachine() : before_(kept_machine) { kept_machine = &machine_; }
KeepMachine::~KeepMachine() { kept_machine = before_; }

namespace {

// A run watched for its screen alone: no port accesses in the trace, which
// nothing here reads.
sim::RunConfig untraced() {
    sim::RunConfig config;
    config.trace_ports = false;
    return config;
}

sim::IndexedPicture drawn(const std::string& path, const Bytes& file, const ScreenFileInfo& info,
                          const sim::CardConfig& card, const sim::DrawOptions& draw) {
    ScreenWatch watch;
    watch.drawing = true;
    watch.draw = draw;
    run_watched(path, file, info, " /N", untraced(), card, watch);
    return std::move(watch.picture);
}

}  // namespace

sim::IndexedPicture draw_screen(const std::string& path, const Bytes& file,
                                const sim::CardConfig& card, const sim::DrawOptions& draw) {
    return drawn(path, file, read_screen(path, file), card, draw);
}

void draw_screen_file(const std::string& path, const Bytes& file, const ScreenFileInfo& info,
                      const sim::CardConfig& card, const std::string& png,
                      const sim::DrawOptions& draw) {
    write_picture(png, drawn(path, file, info, card, draw));
}

bool esc_ends_key_wait(const std::string& path, const Bytes& file, const ScreenFileInfo& info,
                       const std::string& tail) {
    ScreenWatch watch;
    try {
        Watched run = run_watched(path, file, info, " " + tail, untraced(), card_for(info), watch);
        return run.stand_in_keys < 2;  // Esc, and no Ctrl-C after it
    } catch (const InputError&) {
        return true;  // the simulated PC cannot tell: the wait is taken to end as most do
    }
}

art::PictureArt picture_art(sim::IndexedPicture&& picture) {
    art::PictureArt art;
    art.width = picture.width;
    art.height = picture.height;
    art.pixels = std::move(picture.pixels);
    for (const sim::Rgb& c : picture.colours) art.colours.push_back({c.r, c.g, c.b});
    return art;
}

Command add_show_command(CLI::App& app) {
    auto a = std::make_shared<ShowArgs>();
    a->app = app.add_subcommand(
        "show", "run a screen file in the simulated PC and print its screen and exit code");
    a->app->add_option("FILE", a->paths, "screen files");
    a->app->add_option("--out-dir", a->out_dir, "draw each file's screen into DIR/NAME.png")
        ->type_name("DIR");
    a->app->add_option("-j,--jobs", a->jobs, "files at a time (default: all cores)");
    a->app->add_option("--tail", a->tail, "the command line after the program name (/K123Q)")
        ->type_name("TAIL");
    a->app->add_option("--keys", a->keys, "the keys typed, one a second (a comma-separated list)")
        ->type_name("LIST");
    a->app
        ->add_option(
            "--adapter,--card", a->card,
            "the adapter: vga, svga (VGA with VESA), ega, cga, mda, hercules (default: the "
            "one the stored screen needs)")
        ->type_name("NAME");
    add_number(*a->app, "--start-mode", a->start_mode, 0x1FF,
               "the mode the adapter is in when the run starts (3 or 7 unless given)");
    add_number(*a->app, "--start-rows", a->start_rows, 50,
               "the text rows an EGA or VGA starts with: 25, 28, 43 or 50");
    a->app
        ->add_option("--png", a->png, "draw the screen shown into this PNG instead of the terminal")
        ->type_name("OUT.png");
    add_number(*a->app, "--dots", a->dots, 9,
               "with --png: text cells 8 or 9 dots wide (default: as the adapter draws them)");
    a->app->add_flag("--aspect", a->aspect, "with --png: stretch the picture to a 4:3 frame");
    a->app->add_flag("--plain", a->plain, "the screen's characters without their colours");
    a->app
        ->add_option("--colour,--color", a->colour,
                     "the terminal view's colours: auto (only to a terminal, not with NO_COLOR "
                     "or TERM=dumb), always, never")
        ->check(CLI::IsMember({"auto", "always", "never"}).description(""))
        ->type_name("auto|always|never");
    a->app->add_flag("--trace", a->trace,
                     "print the run's interrupt calls and port accesses first");
    a->app->footer(
        std::string("Examples:\n"
                    "  screenfile show MENU.EXE\n"
                    "  screenfile show MENU.EXE --tail /K123Q --keys 2\n"
                    "  screenfile show MENU.EXE --tail /T1 --adapter ega --png MENU.PNG\n"
                    "  screenfile show --tail /T1 --dots 8 --out-dir pictures archive/*.EXE\n"
                    "When the viewer waits for a key and no scripted key is left, Esc is pressed\n"
                    "(then Ctrl-C, when its key list passes Esc over).\n"
                    "LIST: comma-separated keys: ") +
        KEY_NAME_HELP + "\n" + NUMBER_HELP);
    return {a->app, [a] { return show_files(*a); }};
}

}  // namespace screenfile::cli
