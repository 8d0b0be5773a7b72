// The DOS programs the runner puts beside a session's batch, built into it
// (embed_stub.cmake):
//   QEXIT.COM ends a QEMU session through QEMU's debug-exit port (on its
//   copy of the boot floppy, beside its AUTOEXEC.BAT);
//   IDLE.COM stays resident and lets the PC halt while a program waits
//   (QEMU's AUTOEXEC.BAT and DOSBox's autoexec load it).
#pragma once

#include <cstdint>
#include <span>

namespace pc {

std::span<const uint8_t> embedded_qexit();
std::span<const uint8_t> embedded_idle();

}  // namespace pc
