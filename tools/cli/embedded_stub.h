// The viewer stub built into screenfile: viewer.stub's bytes, put into the
// program at build time (embed_stub.cmake) so that a copied or installed
// screenfile makes screen files on its own. Empty when the build had no DOS
// viewer to put in.
#pragma once

#include <cstdint>
#include <span>

namespace screenfile::cli {

std::span<const uint8_t> embedded_stub();

}  // namespace screenfile::cli
