#include "video/calls.h"

namespace {

Regs kept_record;

}  // namespace

[[gnu::noinline]] Regs& call_record(uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx) {
    Regs& r = kept_record;
    r = Regs{};
    r.carry = 1;  // as Regs::for_call: a BIOS that ignores the call reads as a failure
    r.ax = ax;
    r.bx = bx;
    r.cx = cx;
    r.dx = dx;
    return r;
}

const Regs& dos_call(uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx) {
    Regs& r = call_record(ax, bx, cx, dx);
    dos(r);
    return r;
}
