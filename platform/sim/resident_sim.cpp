// The resident part of the door for the capture program on the simulated
// PC. Its entries are host code at offsets past the program's image; each
// program keeps what its DOS build keeps in its own memory (the old
// vectors, whether a body runs, and, once it stays resident, its state) in
// the machine's program data, so a resident copy and a second run of the
// program each work on their own.
#include <memory>

#include "capture/snap.h"
#include "sim/machine.h"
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
    bool busy = false;          // a body runs
    bool pending = false;       // the timer and idle bodies have work
    uint8_t bios_calls = 0;     // counted calls in progress
    uint8_t retries_left = 0;   // Retry answers INT 24h may still give
    uint8_t critical_allowed = 0;  // actions taken as allowed whatever AH says
    bool resident = false;
    snap::SnapState state;  // while resident: the copy's own state
};

void entry(Program& p, Hook hook, Machine& m, Regs& r);
uint16_t entry_offset(Hook hook) { return uint16_t(ENTRY_BASE + 0x10 * uint8_t(hook)); }

// The program the door works for: the one a body runs for, else the one
// DOS runs, whose entries the machine gets on its first use of the door.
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
        for (uint8_t h = 0; h < HOOK_COUNT; ++h)
            m.install_host_code(p->cs, entry_offset(Hook(h)), [p, h](Machine& machine, Regs& r) {
                entry(*p, Hook(h), machine, r);
            });
    }
    return *std::static_pointer_cast<Program>(data);
}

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
void entry(Program& p, Hook hook, Machine& m, Regs& r) {
    uint8_t vector = HOOK_VECTORS[uint8_t(hook)];
    uint32_t old = p.chain[uint8_t(hook)];
    auto go_on = [&] { m.chain(vector, uint16_t(old >> 16), uint16_t(old), r); };
    switch (hook) {
        case Hook::keyboard: {
            bool taken = false;
            if (!p.busy && m.in8(0x60) == HOOK_KEY_SCAN) run_body(p, [&] { taken = snap::on_keyboard(); });
            if (!taken) go_on();
            break;
        }
        case Hook::timer:
        case Hook::idle:
            go_on();
            if (p.pending && !p.busy)
                run_body(p, [&] { hook == Hook::timer ? snap::on_timer() : snap::on_idle(); });
            break;
        case Hook::multiplex: {
            bool taken = false;
            Regs answer = r;
            if (r.ah == HOOK_MULTIPLEX_ID && !p.busy) run_body(p, [&] { taken = snap::on_multiplex(answer); });
            if (taken)
                r = answer;
            else
                go_on();
            break;
        }
        case Hook::disk:
        case Hook::absolute_read:
        case Hook::absolute_write:
        case Hook::video:
            ++p.bios_calls;
            go_on();
            --p.bios_calls;
            break;
        case Hook::critical_error: {
            uint8_t allowed = r.ah | p.critical_allowed;
            if (allowed & 0x08) {
                r.al = 3;  // Fail
            } else if (allowed & 0x20) {
                r.al = 0;  // Ignore
            } else if ((allowed & 0x10) && p.retries_left) {
                --p.retries_left;
                r.al = 1;  // Retry
            } else {
                r.al = 3;
            }
            break;
        }
        case Hook::ctrl_break: break;
    }
}

}  // namespace

uint16_t hook_entry(Hook hook) {
    running_program();  // its entries exist from its first use of the door
    return entry_offset(hook);
}

void set_work_pending(bool pending) { running_program().pending = pending; }
bool work_pending() { return running_program().pending; }
uint8_t bios_calls_in_progress() { return running_program().bios_calls; }
void reset_retries(bool dos_before_3_1) {
    Program& p = running_program();
    p.retries_left = CRITICAL_RETRIES;
    p.critical_allowed = dos_before_3_1 ? 0x30 : 0x00;
}

uint32_t& hook_chain(Hook hook) { return running_program().chain[uint8_t(hook)]; }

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
