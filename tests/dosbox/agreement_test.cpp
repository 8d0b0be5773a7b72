// The simulated PC held against a real PC: every machine case runs in DOSBox
// (or, built for QEMU, on QEMU's VGAs with their VGA BIOS) and in the
// simulated PC built as the same machine, and what each leaves behind is
// compared: exit code, output, video memory, the BIOS data fields of the
// display, and on a VGA the DAC and the fonts the screen loaded.
#include <future>
#include <iostream>
#include <span>
#include <sstream>

#include "machine_cases.h"
#include "sim/runner.h"

namespace {

using namespace machines;

// The simulated card for a DOSBox machine type, as dosbox.md measured them;
// for a QEMU VGA, a VGA whose BIOS applies AH=0Bh in every mode, with VBE but
// no VESA text modes.
sim::CardConfig card_for(const std::string& machine) {
    if (targets::ON_QEMU)
        return {.adapter = sim::Adapter::vga, .vesa = true, .vesa_modes = {}, .colour_select_every_mode = true};
    if (machine == "hercules") return {.adapter = sim::Adapter::hercules};
    if (machine == "cga") return {.adapter = sim::Adapter::cga};
    if (machine == "ega") return {.adapter = sim::Adapter::ega};
    // svga_s3 has a VBE 2.0 BIOS without text modes: 109h-10Ch are not listed.
    if (machine == "svga_s3") return {.adapter = sim::Adapter::vga, .vesa = true, .vesa_modes = {}};
    return {.adapter = sim::Adapter::vga};
}

sim::RunConfig config_for(const MachineCase& c) {
    sim::CardConfig card = card_for(c.machine);
    sim::RunConfig config;
    for (StartState state : c.start) switch (state) {
        case StartState::text_80x50: card.start_rows = 50; break;
        case StartState::text_80x28: card.start_rows = 28; break;
        // QEMU's BIOS has no 350-line text and no modes 54h/55h: those
        // start states leave 80 x 50 and 80 x 25.
        case StartState::text_80x43: card.start_rows = targets::ON_QEMU ? 50 : 43; break;
        case StartState::mode_7: card.start_mode = 7; break;
        case StartState::text_132x25: card.start_mode = targets::ON_QEMU ? 0xFF : 0x55; break;
        case StartState::text_132x43: card.start_mode = targets::ON_QEMU ? 0xFF : 0x54; break;
        case StartState::break_on: config.dos.break_state = 1; break;
        default: break;
    }
    config.card = sim::card_of_kind(card);
    config.dos.program_path = "C:\\" + program_name(c);
    return config;
}

// Fields where DOSBox is no faithful reference, by machine type: not compared.
struct Unfaithful {
    const char* machine;
    const char* field;
    const char* reason;
};
constexpr Unfaithful UNFAITHFUL[] = {
    {"hercules", "bda 84", "DOSBox writes rows - 1 on every machine; a Hercules BIOS leaves it alone"},
    {"hercules", "bda 85", "DOSBox writes a character height; a Hercules BIOS leaves it alone"},
    {"cga", "bda 84", "DOSBox writes rows - 1 on every machine; a CGA BIOS leaves it alone"},
    {"cga", "bda 85", "DOSBox writes a character height; a CGA BIOS leaves it alone"},
    {"hercules", "bda 66", "DOSBox leaves 0; a mode set of the PC BIOS writes 30h on every adapter"},
    {"cga", "video", "DOSBox gives the CGA 32 KB at 0B800h; the card has 16 KB, seen twice, so the "
                     "viewer's 32 KB copy puts its second half over the first"},
};

// Fields this BIOS family keeps its own way on every VGA, by field.
constexpr Unfaithful QEMU_BIOS_OWN[] = {
    {"every VGA", "bda 65", "this BIOS keeps no copy of the CGA mode-control register: 0 after every mode set"},
    {"every VGA", "bda 66", "this BIOS keeps no copy of the CGA colour select: 0 after every mode set and AH=0Bh"},
};

bool compared(const std::string& machine, const std::string& field) {
    if (targets::ON_QEMU) {
        for (const auto& u : QEMU_BIOS_OWN)
            if (field == u.field) return false;
        return true;
    }
    for (const auto& u : UNFAITHFUL)
        if (machine == u.machine && field == u.field) return false;
    return true;
}

const char* const PC = pc::pc_name(targets::ON_QEMU ? pc::Pc::qemu : pc::Pc::dosbox);

struct Comparison {
    std::vector<std::string> differences;
    void field(const std::string& machine, const std::string& name, long dosbox, long sim) {
        if (dosbox == sim || !compared(machine, name)) return;
        std::ostringstream s;
        s << name << ": " << PC << " " << std::hex << dosbox << "h, simulated " << sim << "h";
        differences.push_back(s.str());
    }
    void bytes(const std::string& name, const std::vector<uint8_t>& dosbox, const std::vector<uint8_t>& sim) {
        for (size_t i = 0; i < dosbox.size() && i < sim.size(); ++i)
            if (dosbox[i] != sim[i]) {
                std::ostringstream s;
                s << name << " at " << std::hex << i << "h: " << PC << " " << +dosbox[i] << "h, simulated " << +sim[i]
                  << "h";
                differences.push_back(s.str());
                return;
            }
    }
};

// The loaded font blocks as plane 2 holds them: h lines of each character.
std::vector<uint8_t> font_rows(const std::function<uint8_t(uint16_t)>& plane, const ScreenSpec& s) {
    std::vector<uint8_t> out;
    size_t h = s.font.size() / 256;
    for (uint16_t block : {uint16_t(0), uint16_t(0x4000)}) {
        if (block && s.font2.empty()) break;
        for (uint16_t ch = 0; ch < 256; ++ch)
            for (uint16_t line = 0; line < h; ++line) out.push_back(plane(uint16_t(block + 32 * ch + line)));
    }
    return out;
}

Comparison compare(const MachineCase& c, Kind kind, const pc::Result& r, int program, const ProbeDump& d,
                   const sim::RunResult& s) {
    Comparison cmp;
    const std::string& m = c.machine;
    if (s.failed()) {
        cmp.differences.push_back("the simulated run failed: " + s.failure);
        return cmp;
    }
    sim::Machine& pc = *s.machine;
    cmp.field(m, "exit code", r.exit_codes[program].value_or(-1), s.exit_code);
    if (r.output(program) != s.output)
        cmp.differences.push_back(std::string("output: ") + PC + " \"" + r.output(program) + "\", simulated \"" +
                                  s.output + "\"");
    for (uint16_t off : {0x49, 0x4A, 0x65, 0x66, 0x84, 0x85})
        cmp.field(m, "bda " + (std::ostringstream() << std::hex << off).str(), d.bios8(off), pc.memory.bda8(off));
    cmp.field(m, "bda 63", d.bios16(0x63), pc.memory.bda16(0x63));

    uint16_t segment = d.bios16(0x63) == 0x3B4 ? 0xB000 : 0xB800;
    if (!compared(m, "video")) return cmp;
    std::vector<uint8_t> video(pc::probe::VIDEO_BYTES);
    for (uint16_t off = 0; off < video.size(); ++off) video[off] = pc.read8(segment, off);
    cmp.bytes(segment == 0xB000 ? "video B000" : "video B800", segment == 0xB000 ? d.video_b000 : d.video_b800,
              video);

    if (d.vga_present) {
        std::vector<uint8_t> dac;
        const sim::Card& card = sim::card_of(pc.card());
        for (unsigned i = 0; i < 256; ++i) {
            sim::Rgb e = card.dac(uint8_t(i));
            dac.insert(dac.end(), {e.r, e.g, e.b});
        }
        cmp.bytes("DAC", d.dac, dac);
    }
    // Only a font the screen brought is the same in both: the ROM fonts differ.
    if (kind == Kind::leave && c.font_loaded) {
        const sim::Card& card = sim::card_of(pc.card());
        cmp.bytes("font plane", font_rows([&](uint16_t off) { return d.font_plane[off]; }, c.screen),
                  font_rows([&](uint16_t off) { return card.plane(2, off); }, c.screen));
    }
    return cmp;
}

TEST(Agreement, SimulatedPcMatchesTheRealPcOnEveryMachineCase) {
    SKIP_WITHOUT_PC();
    std::vector<std::shared_future<MachineRun>> sessions;
    std::vector<Kind> kinds;
    // On QEMU the standard VGA: the simulated VGA is set up as one BIOS of
    // that family, and the other two cards have agreed with it throughout.
    const std::vector<std::string> machines =
        targets::ON_QEMU ? std::vector<std::string>{"std"} : machine_types();
    for (const auto& machine : machines)
        for (Kind kind : {Kind::leave, Kind::restore}) {
            // On QEMU the machine tests of the same process share the runs.
            if (targets::ON_QEMU) {
                std::promise<MachineRun> shared;
                shared.set_value(machine_run(machine, kind));
                sessions.push_back(shared.get_future().share());
            } else {
                sessions.push_back(std::async(std::launch::async, [machine, kind] {
                    return run_machine(pc_table(), machine, kind);
                }).share());
            }
            kinds.push_back(kind);
        }

    int run_count = 0, equal = 0;
    std::vector<std::string> explained;
    for (size_t i = 0; i < sessions.size(); ++i) {
        const MachineRun& run = sessions[i].get();
        ASSERT_EQ(run.result.error, "") << run.result.log;
        ASSERT_FALSE(run.result.timed_out) << run.result.log;
        for (size_t k = 0; k < run.cases.size(); ++k) {
            const MachineCase& c = *run.cases[k];
            auto dump = read_dump(run.result, after_dump(c, kinds[i]));
            if (!dump) continue;
            auto simulated = sim::run(config_for(c), screen_file(c), tail_of(kinds[i]));
            Comparison cmp = compare(c, kinds[i], run.result, run.programs[k], *dump, simulated);
            ++run_count;
            std::string label = c.name + " (" + c.machine + ", " + tail_of(kinds[i]) + ")";
            // DOSBox's unfaithful cases must differ; what QEMU's BIOS does
            // differently may or may not reach what is compared.
            const char* why = targets::ON_QEMU ? c.qemu_bios : c.dosbox_differs;
            if (c.sim_differs) why = c.sim_differs;
            if (cmp.differences.empty()) {
                ++equal;
                EXPECT_FALSE(c.dosbox_differs && !targets::ON_QEMU)
                    << label << " agrees although DOSBox was said to differ";
                EXPECT_FALSE(c.sim_differs) << label << " agrees: drop its sim_differs note";
                continue;
            }
            std::string all;
            for (const auto& d : cmp.differences) all += "\n    " + d;
            if (c.sim_differs)
                explained.push_back(label + ": a known fault of the simulated PC: " + why + all);
            else if (why)
                explained.push_back(label + ": " + why + all);
            else
                ADD_FAILURE() << label << ":" << all;
        }
    }
    std::cout << "agreement: " << equal << " cases equal / " << run_count << " cases run\n";
    for (const auto& e : explained)
        std::cout << (targets::ON_QEMU ? "  differs, this BIOS's own way: " : "  differs, DOSBox not faithful: ") << e
                  << "\n";
    for (const auto& u : targets::ON_QEMU ? std::span<const Unfaithful>(QEMU_BIOS_OWN) : std::span<const Unfaithful>(UNFAITHFUL))
        std::cout << "  not compared on " << u.machine << ": " << u.field << " (" << u.reason << ")\n";
    RecordProperty("agreement", std::to_string(equal) + "/" + std::to_string(run_count));
}

}  // namespace
