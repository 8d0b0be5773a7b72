// Finds the active adapter and keeps the user's display state.
#pragma once

void survey_adapter();
void refresh_video_state();
void read_text_mode_flag();
