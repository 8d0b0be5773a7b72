// Hostile screen files on the PC (DOSBox's machine types, or built for QEMU
// FreeDOS's real kernel on QEMU's VGA): valid files made by the library, then
// damaged in the header, the extras, the stream or the size. Whatever the
// damage, the viewer must end with 0 or 255, DOS must go on to run the next
// programs, and the chain of memory blocks must be as it was before the run.
// Each machine type runs its cases in a few long sessions side by side; a
// case that ends its session (the PC stops or hangs), breaks the chain or
// stops DOS running the next programs is a fault of its own, and the cases
// after it run in a fresh session.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "lib/geometry.h"
#include "lib/test_screens.h"
#include "session.h"
#include "targets.h"
#include "test_programs.h"
#include "viewer_stub.h"

namespace {

using screenfile::Bytes;
using screenfile::put16;

constexpr const char* VIEWER_TAIL = " /T1";

// File offsets of what the damage reaches.
constexpr size_t PAGES_AT = layout::FILE_CODE_START + layout::FILE_PAGES;
constexpr size_t HEADER_AT = layout::FILE_CODE_START + layout::SCREEN_HEADER;
constexpr size_t EXTRAS_AT = layout::FILE_CODE_START + layout::EXTRAS;
constexpr size_t LARGEST_FILE = layout::FILE_CODE_START + screenfile::LAST_SCREEN_OFFSET + 1;

// The text base holds every part of a stored screen: the header, a whole
// palette image, one font of 16 lines, then the stream.
constexpr size_t PALETTE_BYTES = 785;
constexpr unsigned FONT_LINES = 16;
constexpr size_t PALETTE_LENGTH_AT = EXTRAS_AT + 2;
constexpr size_t FONT_LENGTH_AT = EXTRAS_AT + 4 + PALETTE_BYTES;
constexpr size_t FONT_SELECTORS_AT = FONT_LENGTH_AT + 2;
constexpr size_t FONT_AT = FONT_LENGTH_AT + 4;
constexpr size_t STREAM_AT = FONT_AT + 256 * FONT_LINES;
// The graphics bases have no extras: their streams follow the header.
constexpr size_t GRAPHICS_STREAM_AT = EXTRAS_AT;

// Text screens are refused unless their rows can be shown, so the line
// counts reach the decoder through the graphics bases.
enum class Base {
    text,      // 80 x 25, every cell different, palette and font
    rows50,    // 80 x 50: a mode set on every adapter
    cga,       // CGA mode 6: a mode set where the adapter has it
    hercules,  // Hercules graphics
    stub,      // the viewer stub as the build makes it
};

Bytes base_file(Base base) {
    using namespace screenfile;
    switch (base) {
        case Base::text:
            return build_screen_file(
                viewer_stub(),
                patterned_text_screen(80, 25).with_palette(PALETTE_BYTES).with_font(FONT_LINES));
        case Base::rows50:
            return build_screen_file(viewer_stub(), text_screen(80, 50, 'R', 0x2E));
        case Base::cga:
            return build_screen_file(viewer_stub(), two_bank_screen(200, 80, 0x55));
        case Base::hercules:
            return build_screen_file(viewer_stub(), four_bank_screen(348, 90, 0x66));
        case Base::stub:
            break;
    }
    return viewer_stub();
}

// The MZ page count and file_pages as the library sets them for the file's size.
void set_pages(Bytes& f) {
    uint16_t pages = uint16_t((f.size() + screenfile::PAGE_BYTES - 1) / screenfile::PAGE_BYTES);
    put16(f, screenfile::MZ_PAGE_COUNT, pages);
    put16(f, PAGES_AT, pages);
}

using Damage = std::function<void(Bytes&)>;

Damage word(size_t at, uint16_t value) {
    return [=](Bytes& f) { put16(f, at, value); };
}
Damage header_word(uint16_t field, uint16_t value) {
    return word(HEADER_AT + field, value);
}
Damage header_byte(uint16_t field, uint8_t value) {
    return [=](Bytes& f) { f[HEADER_AT + field] = value; };
}
Damage both(Damage a, Damage b) {
    return [=](Bytes& f) {
        a(f);
        b(f);
    };
}

// Cut short; with `fix_pages` the header words say the new size, else they
// still say the whole file's, as after a copy that stopped early.
Damage cut_to(size_t size, bool fix_pages = false) {
    return [=](Bytes& f) {
        f.resize(size);
        if (fix_pages) set_pages(f);
    };
}
Damage cut_stream_in_half(bool fix_pages) {
    return [=](Bytes& f) {
        f.resize(STREAM_AT + (f.size() - STREAM_AT) / 2);
        if (fix_pages) set_pages(f);
    };
}
// Grown to `size` with bytes after the stream, header words for the size.
Damage grow_to(size_t size) {
    return [=](Bytes& f) {
        f.resize(size, 0xC5);
        set_pages(f);
    };
}
// The stream from `stream_at` as nothing but run counts 0FFh, up to `size`
// (0: as long as it was).
Damage runs_only(size_t stream_at, size_t size = 0) {
    return [=](Bytes& f) {
        if (size) f.resize(size);
        std::fill(f.begin() + stream_at, f.end(), 0xFF);
        set_pages(f);
    };
}
// Literals, and a run count as the very last byte the viewer takes from its
// pages: a file one byte short of whole pages, so the run's value is missing.
Damage run_count_at_the_end() {
    return [](Bytes& f) {
        size_t size = (STREAM_AT / 512 + 1) * 512 - 1;
        f.resize(size);
        std::fill(f.begin() + STREAM_AT, f.end(), 'A');
        f.back() = 0xFF;
        set_pages(f);
    };
}
// A font of `lines` lines (more than a font may have), whole in the file.
Damage font_of(unsigned lines) {
    return [=](Bytes& f) {
        Bytes font(256 * lines);
        for (size_t i = 0; i < font.size(); ++i) font[i] = uint8_t(i * 5);
        f.erase(f.begin() + FONT_AT, f.begin() + STREAM_AT);
        f.insert(f.begin() + FONT_AT, font.begin(), font.end());
        put16(f, FONT_LENGTH_AT, uint16_t(font.size()));
        set_pages(f);
    };
}

struct Case {
    const char* name;  // the program is NAME.EXE
    Base base;
    Damage damage;
    bool everywhere;  // also on cga, ega and hercules; else on vgaonly alone
    // The file holds less than the viewer reads, so the run takes whatever
    // memory holds past it: these run in a session of their own, on memory
    // that DOSBox cleared at its start rather than on the image that the
    // case before left, which would be another viewer's. They run in table
    // order, each loading no more than the one before it did.
    bool fresh_memory = false;
};

const std::vector<Case>& cases() {
    using namespace layout;
    const Damage counts_max =
        both(header_word(HDR_LINE_COUNT, 0xFFFF), header_word(HDR_BYTES_PER_LINE, 0xFFFF));
    static const std::vector<Case> table = {
        {"LINES0", Base::text, header_word(HDR_LINE_COUNT, 0), true},
        {"LINES1", Base::text, header_word(HDR_LINE_COUNT, 1), false},
        {"LINESMAX", Base::text, header_word(HDR_LINE_COUNT, 0xFFFF), true},
        {"BPL0", Base::text, header_word(HDR_BYTES_PER_LINE, 0), false},
        {"BPL1", Base::text, header_word(HDR_BYTES_PER_LINE, 1), false},
        {"BPLMAX", Base::text, header_word(HDR_BYTES_PER_LINE, 0xFFFF), true},
        {"CGALINES", Base::cga, header_word(HDR_LINE_COUNT, 0xFFFF), false},
        {"CGABPL0", Base::cga, header_word(HDR_BYTES_PER_LINE, 0), false},
        {"CGABPL", Base::cga, header_word(HDR_BYTES_PER_LINE, 0xFFFF), false},
        {"CGAMAX", Base::cga, counts_max, true},
        {"HGCMAX", Base::hercules, counts_max, true},
        {"CUTHALF", Base::text, cut_stream_in_half(false), true},
        {"CUTFIXED", Base::text, cut_stream_in_half(true), false},
        {"CUTRUN", Base::text, run_count_at_the_end(), false},
        {"RUNSONLY", Base::text, runs_only(STREAM_AT), true},
        {"RUNSBIG", Base::cga, both(runs_only(GRAPHICS_STREAM_AT, LARGEST_FILE), counts_max), true},
        {"HGCRUNS", Base::hercules, both(runs_only(GRAPHICS_STREAM_AT, LARGEST_FILE), counts_max),
         true},
        {"PAL0", Base::text, word(PALETTE_LENGTH_AT, 0), false},
        {"PALMAX", Base::text, word(PALETTE_LENGTH_AT, 0xFFFF), true},
        {"FONTODD", Base::text, word(FONT_LENGTH_AT, 0x1001), false},
        {"FONTFAR", Base::text, word(FONT_LENGTH_AT, 0x2000), true},
        {"FONT2FAR", Base::text,
         both(word(FONT_LENGTH_AT, 0x2000), word(FONT_SELECTORS_AT, 0x0100)), false},
        {"FONT33", Base::text, font_of(33), false},
        {"LAYOUT00", Base::text, header_byte(HDR_LAYOUT_TYPE, 0x00), false},
        {"LAYOUT44", Base::text, header_byte(HDR_LAYOUT_TYPE, 0x44), false},
        {"LAYOUTFF", Base::text, header_byte(HDR_LAYOUT_TYPE, 0xFF), true},
        {"MODEFN", Base::rows50, header_word(HDR_MODE_FUNCTION, 0x1234), true},
        {"VESA1FF", Base::rows50, header_word(HDR_VESA_MODE, 0x01FF), true},
        {"CGAFN", Base::cga, header_word(HDR_MODE_FUNCTION, 0x1234), false},
        {"CGAVESA", Base::cga, header_word(HDR_VESA_MODE, 0x01FF), true},
        {"PAGES0", Base::text, word(PAGES_AT, 0), true},
        {"PAGES1", Base::text, word(PAGES_AT, 1), false},
        {"PAGESMAX", Base::text, word(PAGES_AT, 0xFFFF), true},
        {"STUB", Base::stub, nullptr, true, true},
        {"STUBPAGE", Base::stub, cut_to(screenfile::STUB_BYTES, true), false, true},
        {"NOHEADER", Base::text, cut_to(screenfile::STUB_BYTES), true, true},
        {"MAXSIZE", Base::text, grow_to(LARGEST_FILE), true},
        {"PASTMAX", Base::text, grow_to(layout::FILE_CODE_START + 0x10000), false},
        {"OVER64K", Base::text, grow_to(0x18000), false},
    };
    return table;
}

Bytes hostile_file(const Case& c) {
    Bytes f = base_file(c.base);
    if (c.damage) c.damage(f);
    return f;
}

// The code EXITCODE gives after case i: a different one for every case, so
// that a run DOS left out cannot pass for the one before it.
int check_code(size_t i) {
    return int(10 + i);
}

// One session on `machine` for cases[from..]: a walk of the chain first, then
// per case the viewer, MCBWALK and EXITCODE, and at the end a walk with the
// upper memory blocks linked.
struct SessionRun {
    pc::Result result;
    int first_walk = 0;
    std::vector<std::array<int, 3>> programs;
    int upper_walk = 0;
};

SessionRun run_session(const std::string& machine, const std::vector<size_t>& picked, size_t from) {
    pc::Session s = targets::session(machine);
    // QEMU's runs slow down more than DOSBox's when the machine is busy.
    s.timeout = std::chrono::seconds(10 + (targets::ON_QEMU ? 6 : 3) * (picked.size() - from));
    s.add_file("MCBWALK.COM", test_program("MCBWALK.COM"));
    s.add_file("EXITCODE.COM", test_program("EXITCODE.COM"));
    SessionRun run;
    run.first_walk = s.run_program("MCBWALK");
    for (size_t k = from; k < picked.size(); ++k) {
        const Case& c = cases()[picked[k]];
        s.add_file(std::string(c.name) + ".EXE", hostile_file(c));
        run.programs.push_back(
            {s.run_program(c.name + std::string(VIEWER_TAIL)), s.run_program("MCBWALK"),
             s.run_program("EXITCODE " + std::to_string(check_code(picked[k])))});
    }
    run.upper_walk = s.run_program("MCBWALK U");
    run.result = pc::run(s);
    return run;
}

// DOSBox's log without the line it writes for every redirection.
std::string session_log(const pc::Result& r) {
    std::string kept, line;
    std::istringstream in(r.log);
    while (std::getline(in, line))
        if (line.rfind("SHELL:Redirect", 0) != 0) kept += line + "\n";
    return kept;
}

std::string code_text(const std::optional<int>& code) {
    return code ? std::to_string(*code) : "none (not reached)";
}

// What went wrong with one case, or "" when it held.
std::string case_fault(const pc::Result& r, const std::array<int, 3>& p, const Case& c,
                       int check, const std::string& chain) {
    std::string program = std::string(c.name) + ".EXE";
    auto viewer = r.exit_codes[p[0]];
    std::string printed = r.output(p[0]);
    if (viewer != 0 && viewer != 255) return "the viewer's exit code is " + code_text(viewer);
    if (viewer == 0 && !printed.empty()) return "exit code 0, yet it printed \"" + printed + "\"";
    if (viewer == 255 && printed.rfind("\r" + program + ": ", 0) != 0)
        return "exit code 255 without its one line, printed \"" + printed + "\"";
    if (r.exit_codes[p[1]] != 0 || r.output(p[1]) != chain)
        return "MCBWALK gave " + code_text(r.exit_codes[p[1]]) + " and printed \"" +
               r.output(p[1]) + "\", before the cases \"" + chain + "\"";
    if (r.exit_codes[p[2]] != check || r.output(p[2]) != "hi")
        return "EXITCODE " + std::to_string(check) + " gave " + code_text(r.exit_codes[p[2]]);
    return "";
}

struct Tally {
    std::string machine;
    size_t held = 0, run = 0, sessions = 0;
    double seconds = 0;  // the longest session
    std::vector<std::string> faults;
};

Tally run_machine(const std::string& machine, const std::vector<size_t>& picked) {
    Tally t;
    t.machine = machine;
    size_t from = 0;
    while (from < picked.size()) {
        SessionRun run = run_session(machine, picked, from);
        const pc::Result& r = run.result;
        ++t.sessions;
        t.seconds = std::max(t.seconds, r.wall_seconds);
        if (!r.error.empty()) {
            t.faults.push_back("the session could not run: " + r.error);
            return t;
        }
        std::string chain = r.output(run.first_walk);
        if (r.exit_codes[run.first_walk] != 0 || chain.rfind("chain ok ", 0) != 0) {
            t.faults.push_back("MCBWALK before the cases gave " +
                               code_text(r.exit_codes[run.first_walk]) + ", printed \"" + chain +
                               "\"\n" + session_log(r));
            return t;
        }
        size_t k = from;
        for (; k < picked.size(); ++k) {
            const Case& c = cases()[picked[k]];
            const auto& p = run.programs[k - from];
            std::string fault = case_fault(r, p, c, check_code(picked[k]), chain);
            ++t.run;
            if (fault.empty()) {
                ++t.held;
                continue;
            }
            std::string how = r.timed_out                    ? "the PC hung: the session timed out"
                              : !r.exit_codes[p[2]]          ? "the PC stopped at this case"
                              : r.exit_codes[run.upper_walk] ? "DOS went on to the session's end"
                                                             : "the PC stopped later";
            t.faults.push_back(std::string(c.name) + ": " + fault + "; " + how +
                               "\nsession log:\n" + session_log(r));
            break;  // the cases after it run in a fresh session
        }
        if (k == picked.size()) {
            if (r.exit_codes[run.upper_walk] != 0)
                t.faults.push_back("MCBWALK U after the last case gave " +
                                   code_text(r.exit_codes[run.upper_walk]) + ", printed \"" +
                                   r.output(run.upper_walk) + "\"");
            break;
        }
        from = k + 1;
    }
    return t;
}

// On QEMU the damage meets a real DOS kernel; its VGAs differ in nothing
// these cases reach, so the standard one runs them all.
std::vector<std::string> machines() {
    if (targets::ON_QEMU) return {"std"};
    return {"vgaonly", "cga", "ega", "hercules"};
}

// A run takes 2 to 3.5 s (the timer's second, the DAC saved and put back at
// the retrace, mode sets), so a machine's cases go into sessions of at most
// this many, which stay well under a minute, and all sessions run side by side.
constexpr size_t CASES_PER_SESSION = 14;

TEST(Hostile, DamagedFilesEndAndLeaveDosWhole) {
    SKIP_WITHOUT_PC();
    // The damage lands where the offsets say only if the base is laid out so.
    Bytes text = base_file(Base::text);
    ASSERT_EQ(screenfile::get16(text, EXTRAS_AT), layout::EXTRAS_MARKER);
    ASSERT_EQ(screenfile::get16(text, PALETTE_LENGTH_AT), PALETTE_BYTES);
    ASSERT_EQ(screenfile::get16(text, FONT_LENGTH_AT), 256 * FONT_LINES);
    ASSERT_GT(text.size(), STREAM_AT);
    for (Base graphics : {Base::cga, Base::hercules})
        ASSERT_NE(screenfile::get16(base_file(graphics), EXTRAS_AT), layout::EXTRAS_MARKER);

    std::vector<std::future<Tally>> sessions;
    for (const std::string& machine : machines()) {
        std::vector<size_t> fresh, picked;
        for (size_t i = 0; i < cases().size(); ++i)
            if (cases()[i].everywhere || targets::is_vga(machine))
                (cases()[i].fresh_memory ? fresh : picked).push_back(i);
        sessions.push_back(std::async(std::launch::async, run_machine, machine, fresh));
        size_t parts = (picked.size() + CASES_PER_SESSION - 1) / CASES_PER_SESSION;
        for (size_t part = 0; part < parts; ++part) {
            std::vector<size_t> share(picked.begin() + picked.size() * part / parts,
                                      picked.begin() + picked.size() * (part + 1) / parts);
            sessions.push_back(std::async(std::launch::async, run_machine, machine, share));
        }
    }
    std::vector<Tally> machines;
    for (auto& session : sessions) {
        Tally t = session.get();
        for (const auto& fault : t.faults) ADD_FAILURE() << t.machine << ": " << fault;
        auto same = std::find_if(machines.begin(), machines.end(),
                                 [&](const Tally& m) { return m.machine == t.machine; });
        if (same == machines.end()) {
            machines.push_back(t);
            continue;
        }
        same->held += t.held;
        same->run += t.run;
        same->sessions += t.sessions;
        same->seconds = std::max(same->seconds, t.seconds);
    }
    size_t held = 0, run = 0;
    std::string per_machine;
    for (const Tally& t : machines) {
        held += t.held;
        run += t.run;
        char text[96];
        std::snprintf(text, sizeof text, "%s%s %zu/%zu in %zu session%s of up to %.0f s",
                      per_machine.empty() ? "" : ", ", t.machine.c_str(), t.held, t.run, t.sessions,
                      t.sessions == 1 ? "" : "s", t.seconds);
        per_machine += text;
    }
    std::cout << "hostile screen files: " << held << " cases held / " << run << " cases run ("
              << per_machine << ")\n";
}

}  // namespace
