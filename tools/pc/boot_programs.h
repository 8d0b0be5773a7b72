// The DOS programs a QEMU session puts on its copy of the boot floppy beside
// its AUTOEXEC.BAT, built into the runner (embed_stub.cmake):
//   QEXIT.COM ends the session through QEMU's debug-exit port;
//   IDLE.COM stays resident and lets the PC halt while a program waits.
#pragma once

#include <cstdint>
#include <span>

namespace pc {

std::span<const uint8_t> embedded_qexit();
std::span<const uint8_t> embedded_idle();

}  // namespace pc
