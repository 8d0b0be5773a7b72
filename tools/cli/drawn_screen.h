// The screen a screen file shows, drawn into a PNG as show --png draws it,
// and the adapter its stored screen needs.
#pragma once

#include <string>

#include "lib/art/art.h"
#include "lib/builder.h"
#include "lib/reader.h"
#include "sim/runner.h"
#include "sim/video/cards.h"
#include "sim/video/monitor.h"

namespace screenfile::cli {

// Runs the file (path names it; info is what read_screen found in it) in the
// simulated PC on the card given with /N and writes the screen it shows to
// png atomically. Throws InputError naming path when the run shows nothing,
// or png when it cannot be written.
void draw_screen_file(const std::string& path, const Bytes& file, const ScreenFileInfo& info,
                      const sim::CardConfig& card, const std::string& png,
                      const sim::DrawOptions& draw = {});

// The same picture as it is drawn.
sim::IndexedPicture draw_screen(const std::string& path, const Bytes& file,
                                const sim::CardConfig& card, const sim::DrawOptions& draw = {});

// The monitor's picture as it goes out, indexed as it was drawn: a text
// screen's 16 colours or fewer as two pixels a byte.
art::PictureArt picture_art(sim::IndexedPicture&& picture);

// The card that shows the screen as its file means it: a Hercules card for
// Hercules graphics, a VGA with a VESA BIOS for VESA and 132-column modes, else
// a VGA.
sim::CardConfig card_for(const ScreenFileInfo& info);

// The --adapter name of a card: vga, svga, ega, cga, mda or hercules.
const char* adapter_name(const sim::CardConfig& card);

// Whether Esc ends the viewer's key wait after the tail (not so for a key
// list), as the file's run in the simulated PC shows.
bool esc_ends_key_wait(const std::string& path, const Bytes& file, const ScreenFileInfo& info,
                       const std::string& tail);

// While one lives, the runs of show, extract and the pictures drawn here go
// on one machine made new again for each (sim::KeptMachine) instead of a new
// machine each: a command doing file after file keeps one.
class KeepMachine {
public:
    KeepMachine();
    ~KeepMachine();
    KeepMachine(const KeepMachine&) = delete;
    KeepMachine& operator=(const KeepMachine&) = delete;

private:
    sim::KeptMachine machine_;
    sim::KeptMachine* before_;
};

// The line show prints for a graphics screen in place of its picture.
std::string graphics_note(const ScreenFileInfo& info);

}  // namespace screenfile::cli
