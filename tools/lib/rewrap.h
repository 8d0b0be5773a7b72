// Giving a screen file the current viewer: its stored screen, unchanged, on
// another stub.
#pragma once

#include "builder.h"
#include "reader.h"

namespace screenfile {

// The stored screen of any screen file (ours, or one with its header at file
// offset 1070h) wrapped on stub: every byte from its ScreenHeader to the end
// of its last line as it was, the page counts patched, padded as wrap_screen
// pads. Throws Error for what is no screen file, a broken stored screen, and
// one too large for the viewer's segment.
Bytes rewrap_screen_file(const Bytes& stub, const Bytes& file);
// The same for a file already read: info is what read_screen_file gave.
Bytes rewrap_screen_file(const Bytes& stub, const Bytes& file, const ScreenFileInfo& info);

}  // namespace screenfile
