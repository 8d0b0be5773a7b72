// The runner's own DOS programs: STATE.COM sets a start state, PROBE.COM
// dumps the display state to a file (probe_dump.h reads it).
#pragma once

#include <cstdint>
#include <string>

#include "session.h"

namespace pc {

// The start states STATE.COM sets (dos/state.S lists them with their letters).
enum class StartState {
    text_80x25,    // mode 3 at 400 scan lines
    text_80x50,    // mode 3, 8x8 font
    text_80x28,    // mode 3, 8x14 font at 400 lines
    text_80x43,    // mode 3 at 350 lines, 8x8 font
    mode_7,        // at 400 scan lines
    text_132x25,   // BIOS mode 55h
    text_132x43,   // BIOS mode 54h
    vesa_graphics, // VESA mode 101h, 640 x 480 in 256 colours
    break_on,      // DOS Ctrl-Break checking on
    break_off,
    dac_marked,    // DAC entry 1 := 3Fh, 00h, 3Fh, which a mode set wipes
    little_memory, // 24 KB left free for the rest of the session: the last step
};

// DAC entry 1 as dac_marked leaves it.
inline constexpr uint8_t MARKED_DAC_ENTRY[3] = {0x3F, 0x00, 0x3F};

// Where the build put PROBE.COM and STATE.COM.
std::string probe_program_path();
std::string state_program_path();

// Puts STATE.COM into the session and runs it with the given state.
void set_start_state(Session& session, StartState state);

// Puts PROBE.COM into the session and has it dump into `dump_file`.
void probe_into(Session& session, const std::string& dump_file);

}  // namespace pc
