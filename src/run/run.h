// The end of a run: the user's display put back, and the exit.
#pragma once

void restore_display();
[[noreturn]] void exit_program();
