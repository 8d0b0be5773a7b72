// run in DOSBox without keys does what a person does at the viewer's key
// wait: looks at the screen, then presses Esc. The screen comes from a run of
// the file with /N before its own run (the screen then stays as it stood at
// the wait), dumped by PROBE.COM; its own run then gets Esc.
#pragma once

#include <string>

#include "lib/reader.h"
#include "session.h"

namespace screenfile::cli {

// Whether the viewer waits for a key after the tail: it holds neither /T nor
// /N (which the viewer finds anywhere, in either case).
bool waits_for_key(const std::string& tail);

// Adds the look to the session: `program /N tail`, then PROBE.COM's dump of
// the display. Returns the look's program number.
int add_screen_look(pc::Session& session, const std::string& program, const std::string& tail);

// The file the look's dump goes into, which the session writes.
extern const char* const LOOK_DUMP;

// The screen the look saw, printed as show prints it (a graphics screen as
// its note); empty when the look showed nothing (the viewer refused, or no
// dump came back).
std::string looked_screen(const pc::Result& result, int look, const ScreenFileInfo& info);

}  // namespace screenfile::cli
