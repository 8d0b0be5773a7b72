// The DOS programs built into screenfile: viewer.stub's, SNAP.EXE's and the
// DOSBox runner's PROBE.COM's bytes,
// put into the program at build time (embed_stub.cmake) so that a copied or
// installed screenfile makes screen files and hands out SNAP on its own.
// Empty when the build had no DOS programs to put in.
#pragma once

#include <cstdint>
#include <span>

namespace screenfile::cli {

std::span<const uint8_t> embedded_stub();
std::span<const uint8_t> embedded_snap();
std::span<const uint8_t> embedded_probe();

}  // namespace screenfile::cli
