// One session on a real PC for the tests and `screenfile run`: files put on
// its C: drive, batch lines to run (each program's exit code recorded),
// optional keys, a time limit. Two PCs stand behind it:
//   - DOSBox 0.74 (dosbox.cpp): C: is a host folder; keys through xdotool on
//     an Xvfb display of the session's own; the batch ends with `exit`.
//   - QEMU booting a DOS image (qemu.cpp): C: is a disk image written and
//     read with mtools; keys through QEMU's monitor; the batch ends with a
//     write to the debug-exit port; the monitor also takes pictures; a
//     write-protected floppy can be put in drive B:.
// Everything else (the batch, the exit codes, the files back) is the same.
// Each session runs in a temporary directory of its own, so sessions run in
// parallel.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pc {

enum class Pc { dosbox, qemu };

// The machine types DOSBox knows; it runs any other name as svga_s3 without
// a word, so a DOSBox session names one of these or is refused.
inline constexpr std::array<std::string_view, 12> DOSBOX_MACHINES = {
    "hercules", "cga",         "tandy",         "pcjr",       "ega",        "vgaonly",
    "svga_s3",  "svga_et3000", "svga_et4000", "svga_paradise", "vesa_nolfb", "vesa_oldvbe"};

bool is_dosbox_machine(std::string_view name);

// QEMU's VGA cards, each with its own VGA BIOS: the standard (Bochs) VGA and
// the Cirrus card on PCI, and an ISA VGA in a PC without PCI.
inline constexpr std::array<std::string_view, 3> QEMU_VGAS = {"std", "cirrus", "isa"};

bool is_qemu_vga(std::string_view name);

// Where a QEMU session takes its DOS boot image from when none is given.
inline constexpr const char* DOS_IMAGE_VARIABLE = "SCREENFILE_DOS_IMAGE";

// File contents by DOS file name (8.3, kept in upper case).
using Files = std::map<std::string, std::vector<uint8_t>>;

struct Keys {
    std::vector<std::string> names;  // xdotool key names: "n", "Escape", "F1", "ctrl+c"
    // DOS programs flush the keyboard before they read it, so the first key
    // waits until the program is likely to be reading: counted from the
    // start of DOSBox, or on QEMU from the mark `after` (mark() below), by
    // default the one made as DOS starts the batch.
    std::chrono::milliseconds first_delay{1800};
    std::chrono::milliseconds interval{400};
    // Send the last key again and again until the PC ends: a key that came
    // before the program's flush is lost, and this one will come after it.
    bool resend_last = true;
    std::string after;  // QEMU: the mark the first key is timed from
};

// QEMU: a picture of the display (the monitor's screendump, a PPM) taken
// `delay` after the batch reached the mark `after`.
struct Picture {
    std::string name;
    std::string after;
    std::chrono::milliseconds delay{0};
};

struct Session {
    Pc pc = Pc::dosbox;
    std::string machine = "vgaonly";  // DOSBox's machine type
    std::string cycles = "fixed 10000";
    std::string vga = "std";  // QEMU's VGA card
    // QEMU: the DOS boot floppy image; "" takes $SCREENFILE_DOS_IMAGE. The
    // session works on a copy and leaves this file alone.
    std::string dos_image;
    Files files;
    // QEMU: a second floppy drive, B:, holding a 1.44 MB disk with these
    // files, write-protected: the controller refuses every write to it, so
    // DOS raises a critical error (INT 24h) for a file made there. None: the
    // PC has no drive B:. DOSBox sessions take none.
    std::optional<Files> floppy_b;
    std::vector<std::string> batch;  // lines of the batch file
    Keys keys;                       // no names: headless, nobody types
    // QEMU: more keys, each group timed from its own mark (Keys::after).
    std::vector<Keys> more_keys;
    std::vector<Picture> pictures;   // QEMU only
    // The PC opens its window on the user's own display ($DISPLAY) for a
    // person to type at; no keys are sent.
    bool window = false;
    std::chrono::milliseconds timeout{30000};

    // Adds a file to the C: drive (name upper-cased).
    void add_file(const std::string& name, std::vector<uint8_t> contents);
    // Adds a batch line that runs `command` with its standard output in
    // OUT<n>.TXT, its exit code recorded after it. Returns n, the index into
    // Result::exit_codes (0, 1, 2 ... in call order).
    int run_program(const std::string& command);
    // Adds a batch line that tells the host the batch got here (QEMU: a line
    // on COM1), for keys and pictures timed from it.
    void mark(const std::string& name);

    int programs = 0;                  // run_program calls so far
    std::vector<size_t> program_lines;  // per program: its line in `batch`
};

struct Result {
    std::string error;  // nonempty: the session was refused or the PC could not run
    bool timed_out = false;
    double wall_seconds = 0;
    Files files;                                 // the C: drive after the run
    std::vector<std::optional<int>> exit_codes;  // per run_program; nullopt when not reached
    std::map<std::string, std::vector<uint8_t>> pictures;  // by Picture::name, PPM bytes
    std::map<std::string, double> marks;  // QEMU: when each mark came, in seconds from the start
    std::string log;                             // what the PC (and Xvfb) printed, for diagnosis

    // What program n printed (OUT<n>.TXT), "" when there is no such file.
    std::string output(int program) const;
    // A file of the C: drive after the run, or nullptr.
    const std::vector<uint8_t>* file(const std::string& name) const;
};

// Why the session cannot run, or "" when it can.
std::string check(const Session& session);

Result run(const Session& session);

// The names run_program uses for program n.
std::string output_file_name(int program);
std::string code_file_name(int program);

// The name of the PC for messages: "DOSBox" or "QEMU".
const char* pc_name(Pc pc);

}  // namespace pc
