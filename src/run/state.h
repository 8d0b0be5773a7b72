// The viewer's one static record of state. Every field has its initial value
// here; the DOS build carries them in the file, the host build puts them back
// before each run.
#pragma once

#include <stdint.h>

#include "cmdline/run_options.h"
#include "screen/screen_data.h"
#include "video/video_state.h"

struct RunState {
    uint16_t psp_segment = 0;
    uint16_t work_segment = 0;
    uint8_t saved_break_state = 0;
    uint8_t break_saved = 0;  // 1 once the Ctrl-Break state has been kept
    uint8_t exit_code = 0;
    // Message templates filled in place by the resolution report. The
    // geometry has room for three-digit columns and rows before its blank.
    char geometry_text[9] = {'x', 'x', 'x', 'x', 'x', 'x', 'x', ' ', '$'};
    char mode_text[7] = {'0', '0', 'h', ')', '\r', '\n', '$'};
};

struct State {
    RunState run;
    ScreenData screen;
    RunOptions options;
    WaitState waits;
    VideoState video;
    SavedDisplay saved;
};

extern State state;

// The run: from the entry to the exit. Does not return.
[[noreturn]] void run_viewer();
