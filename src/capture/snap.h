// The capture program: `SNAP FILE.EXE` stores the display as it stands in a
// screen file (the viewer stub it carries, then the stored screen); with /H
// (page 0) or /H1 (page 1) it stores a Hercules graphics page, which the BIOS
// data cannot show. It shares the door (video/services.h) and the layout
// with the viewer.
#pragma once

#include <stdint.h>

#include "screen/layout.h"

namespace snap {

// What the survey found, the output being built and the program's buffers.
// One static record with its initial values; the host build puts it back
// before each run.
struct SnapState {
    uint16_t psp = 0;
    uint16_t out_seg = 0;     // 64 KB: the file from offset 0, the names at its end
    uint16_t out_len = 0;     // bytes of the file built so far
    uint8_t too_large = 0;    // the stored screen would reach the viewer's stack
    uint8_t mode = 0;
    uint8_t mono = 0;
    uint8_t ega = 0;
    uint8_t vga = 0;
    uint8_t rows = 25;
    uint8_t char_height = 0;
    uint16_t columns = 0;
    uint16_t status_port = 0x3DA;
    uint16_t hercules_page = 0;  // /H, /H1: the graphics page's segment; 0: none asked for
    uint16_t handle = 0;
    uint8_t line[512] = {};     // one stored line
    uint8_t codes[1024] = {};   // its codes
};

extern SnapState snap_state;

// Where the output segment keeps the two zero-ended names, past any file.
constexpr uint16_t TARGET_NAME = 0xFE00;
constexpr uint16_t TEMP_NAME = 0xFF00;
constexpr uint16_t NAME_BYTES_MAX = 120;
// Bytes of the viewer stub every screen file begins with.
constexpr uint16_t STUB_BYTES = layout::FILE_CODE_START + layout::SCREEN_HEADER;

// The viewer stub's bytes, put into the program by the build.
extern const uint8_t VIEWER_STUB_BYTES[STUB_BYTES];

// One line "SNAP: text" and exit code 1.
[[noreturn]] void fail(const char* text);

// The capture: the stored screen after the stub in the output segment.
void capture_screen();
// Writes the output segment's file under the target name, through a
// temporary name.
void write_screen_file();

// The run: from the entry to the exit. Does not return.
[[noreturn]] void run_snap();

}  // namespace snap
