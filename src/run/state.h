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
