// The resident part of the door for the capture program on the simulated
// PC. Its entries are host code at offsets past the program's image; each
// program keeps what its DOS build keeps in its own memory (the old
// vectors, whether a body runs, and, once it stays resident, its state) in
// the machine's program data, so a resident copy and a second run of the
// program each work on their own.
#include <memory>

#include "capture/snap.h"
#include "sim/machine.h"
#include "video/calls.h"
#include "video/services.h"

using sim::current_machine;
using sim::Machine;

namespace {

constexpr uint16_t ENTRY_BASE = 0xFF00;  // the entries' offsets: ENTRY_BASE + 10h * hook

struct Program {
    uint16_t psp = 0;
    uint16_t cs = 0;
    uint16_t stack_top = 0;
    uint32_t chain[HOOK_COUNT] = {};
    bool busy = false;
    bool resident = false;
    snap::SnapState state;  // while resident: the copy's own state
};

// The program the door works for: the one a body runs for, else the one
// DOS runs.
Program& running_program() {
    Machine& m = *current_machine;
    for (auto& [psp, data] : m.program_data) {
        auto p = std::static_pointer_cast<Program>(data);
        if (p->busy) return *p;
    }
    uint16_t psp = m.dos.program().psp;
    std::shared_ptr<void>& data = m.program_data[psp];
    if (!data) {
        auto p = std::make_shared<Program>();
        p->psp = psp;
        p->cs = m.dos.program().cs;
        p->stack_top = m.dos.program().sp;
        data = p;
    }
    return *std::static_pointer_cast<Program>(data);
}

uint16_t entry_offset(Hook hook) { return uint16_t(ENTRY_BASE + 0x10 * uint8_t(hook)); }

// Runs a body for the program: its own state swapped in while it is
// resident, and never two bodies at once.
template <class Body>
void run_body(Program& p, Body&& body) {
    p.busy = true;
    if (p.resident) {
        snap::SnapState outer = snap::snap_state;
        snap::snap_state = p.state;
        body();
        p.state = snap::snap_state;
        snap::snap_state = outer;
    } else {
        body();
    }
    p.busy = false;
}

// The entry of one hook, as the DOS build's entries behave.
void entry(Program& p, Hook hook, uint8_t vector, Machine& m, Regs& r) {
    uint32_t old = p.chain[uint8_t(hook)];
    auto go_on = [&] { m.chain(vector, uint16_t(old >> 16), uint16_t(old), r); };
    switch (hook) {
        case Hook::keyboard: {
            bool taken = false;
            if (!p.busy) run_body(p, [&] { taken = snap::on_keyboard(); });
            if (!taken) go_on();
            break;
        }
        case Hook::timer:
        case Hook::idle:
            go_on();
            if (!p.busy) run_body(p, [&] { hook == Hook::timer ? snap::on_timer() : snap::on_idle(); });
            break;
        case Hook::multiplex: {
            bool taken = false;
            Regs answer = r;
            if (!p.busy) run_body(p, [&] { taken = snap::on_multiplex(answer); });
            if (taken)
                r = answer;
            else
                go_on();
            break;
        }
        case Hook::critical_error: r.al = 3; break;
        case Hook::ctrl_break: break;
    }
}

}  // namespace

void hook_vector(Hook hook, uint8_t vector) {
    Program& p = running_program();
    const Regs& old = dos_call(uint16_t(0x3500 | vector));
    p.chain[uint8_t(hook)] = uint32_t(old.es) << 16 | old.bx;
    Machine& m = *current_machine;
    std::shared_ptr<void> keep = m.program_data[p.psp];
    m.install_host_code(p.cs, entry_offset(hook), [keep, hook, vector](Machine& machine, Regs& r) {
        entry(*std::static_pointer_cast<Program>(keep), hook, vector, machine, r);
    });
    Regs& r = call_record(uint16_t(0x2500 | vector), 0, 0, entry_offset(hook));
    r.ds = p.cs;
    dos(r);
}

void unhook_vector(Hook hook, uint8_t vector) {
    uint32_t old = running_program().chain[uint8_t(hook)];
    Regs& r = call_record(uint16_t(0x2500 | vector), 0, 0, uint16_t(old));
    r.ds = uint16_t(old >> 16);
    dos(r);
}

bool vector_is_hooked(Hook hook, uint8_t vector) {
    const Program& p = running_program();
    const Regs& now = dos_call(uint16_t(0x3500 | vector));
    return now.es == p.cs && now.bx == entry_offset(hook);
}

uint16_t resident_paragraphs() {
    return uint16_t(0x10 + (uint32_t(running_program().stack_top) + 15) / 16);
}

void stay_resident(uint16_t paragraphs) {
    Program& p = running_program();
    p.state = snap::snap_state;
    p.resident = true;
    Regs r{};
    r.ax = 0x3100;
    r.dx = paragraphs;
    dos(r);
    current_machine->fail("INT 21h function 31h returned");
}
