// One DOSBox 0.74 session as the test PC: a machine type, files put into its
// C: folder, batch lines to run, optional keys, a time limit. Each session
// runs in a temporary directory of its own (configuration, HOME, the C:
// folder), so sessions can run in parallel. Without keys DOSBox runs headless;
// with keys it runs on an Xvfb display of its own and gets them via xdotool.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dosbox {

// The machine types DOSBox knows; it runs any other name as svga_s3 without
// a word, so a session names one of these or is refused.
inline constexpr std::array<std::string_view, 12> MACHINES = {
    "hercules", "cga",         "tandy",         "pcjr",       "ega",        "vgaonly",
    "svga_s3",  "svga_et3000", "svga_et4000", "svga_paradise", "vesa_nolfb", "vesa_oldvbe"};

bool is_known_machine(std::string_view name);

// File contents by DOS file name (8.3, kept in upper case).
using Files = std::map<std::string, std::vector<uint8_t>>;

struct Keys {
    std::vector<std::string> names;  // xdotool key names: "n", "Escape", "F1", "ctrl+c"
    // DOS programs flush the keyboard before they read it, so the first key
    // waits until the program is likely to be reading.
    std::chrono::milliseconds first_delay{1800};
    std::chrono::milliseconds interval{400};
    // Send the last key again and again until DOSBox ends: a key that came
    // before the program's flush is lost, and this one will come after it.
    bool resend_last = true;
};

struct Session {
    std::string machine = "vgaonly";
    std::string cycles = "fixed 10000";
    Files files;
    std::vector<std::string> batch;  // lines of the batch file; "exit" follows them
    Keys keys;                       // no names: headless
    // DOSBox opens its window on the user's own display ($DISPLAY) for a
    // person to type at; no keys are sent.
    bool window = false;
    std::chrono::milliseconds timeout{30000};

    // Adds a file to the C: folder (name upper-cased).
    void add_file(const std::string& name, std::vector<uint8_t> contents);
    // Adds batch lines that run `command` with its standard output in
    // OUT<n>.TXT and its exit code found by an errorlevel ladder. Returns n,
    // the index into Result::exit_codes (0, 1, 2 ... in call order).
    int run_program(const std::string& command);

    int programs = 0;  // run_program calls so far
};

struct Result {
    std::string error;  // nonempty: the session was refused or DOSBox could not run
    bool timed_out = false;
    double wall_seconds = 0;
    Files files;                                 // the C: folder after the run
    std::vector<std::optional<int>> exit_codes;  // per run_program; nullopt when not reached
    std::string log;                             // what DOSBox (and Xvfb) printed, for diagnosis

    // What program n printed (OUT<n>.TXT), "" when there is no such file.
    std::string output(int program) const;
    // A file of the C: folder after the run, or nullptr.
    const std::vector<uint8_t>* file(const std::string& name) const;
};

// Why the session cannot run, or "" when it can.
std::string check(const Session& session);

Result run(const Session& session);

// The names run_program uses for program n.
std::string output_file_name(int program);
std::string code_file_name(int program);

}  // namespace dosbox
