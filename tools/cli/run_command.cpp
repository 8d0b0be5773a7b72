// screenfile run: runs a screen file on a real PC of the tests (DOSBox, or
// QEMU booting a DOS image) and prints what the viewer printed and the exit
// code its batch file saw. More DOS files can go onto its C: drive and more
// commands run before and after it (SNAP /R first, say); --keep brings back
// the files the run wrote.
// Headless without keys, it prints the screen at the viewer's key wait and
// presses Esc there (key_wait_look.h).
#include <CLI/CLI.hpp>
#include <chrono>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "command.h"
#include "command_files.h"
#include "dos_text.h"
#include "drawn_screen.h"
#include "key_names.h"
#include "key_wait_look.h"
#include "lib/error.h"
#include "session.h"

namespace screenfile::cli {
namespace {

// The option values of one run as typed. Empty strings and zero mean little by themselves: where a
// default exists, run asks given before it takes the value.
struct RunArgs {
    std::string path;
    std::string tail;
    std::vector<std::string> with;    // more files for C:
    std::vector<std::string> before;  // commands before the file, in order
    std::vector<std::string> after;   // and after it
    std::string keep;                 // the folder for the files the run wrote
    std::string machine;
    std::string pc;
    std::string vga;
    std::string dos_image;
    std::string keys;
    bool window = false;
    uint32_t timeout = 0;
    CLI::App* app = nullptr;
    bool given(const char* option) const { return app->count(option) > 0; }
};

constexpr uint32_t DEFAULT_TIMEOUT_S = 30;
// A person at the window takes their time.
constexpr uint32_t DEFAULT_WINDOW_TIMEOUT_S = 600;
// One day, 86400 seconds; add_number refuses more during the parse.
constexpr uint32_t MAX_TIMEOUT_S = 24 * 3600;
// The DOS command line holds at most 127 characters after the prompt.
constexpr size_t MAX_COMMAND_LINE = 126;

// Joins the names with commas for the error message and the help, so both follow DOSBOX_MACHINES
// without a second list.
std::string machine_list() {
    std::string names;
    for (std::string_view m : pc::DOSBOX_MACHINES)
        names += (names.empty() ? "" : ", ") + std::string(m);
    return names;
}

// The tail goes onto a batch line: the shell's redirection and pipe signs
// would change the line itself.
void check_tail(const std::string& tail, const std::string& program, const char* option = "--tail") {
    // Besides the signs, a line break is refused because it would end the batch line and start
    // another command.
    if (tail.find_first_of("<>|\r\n") != std::string::npos)
        throw InputError(option, "a command line for DOS cannot hold <, >, | or a line break");
    // The 1 is the space between program and tail: MENU.EXE takes 8 characters, which leaves 117
    // for the tail. An empty tail is counted with that space too.
    if (program.size() + 1 + tail.size() > MAX_COMMAND_LINE)
        throw InputError(option, "the command line is longer than DOS takes");
}

// A command of --before or --after, checked as a batch line.
void check_command(const std::string& command, const char* option) {
    // Catches a command of blanks as well as an empty one.
    if (command.find_first_not_of(' ') == std::string::npos)
        throw InputError(option, "an empty command");
    // With an empty program name the space is still counted, so a command may have 125 characters.
    check_tail(command, "", option);
}

// The QEMU session's boot image: --dos-image, else $SCREENFILE_DOS_IMAGE; one
// clear line when neither names a file that is there.
std::string dos_image(const RunArgs& a) {
    // An empty --dos-image counts as none, and the environment variable is asked next.
    std::string image = a.given("--dos-image") ? a.dos_image : "";
    const char* from_environment = getenv(pc::DOS_IMAGE_VARIABLE);
    if (image.empty() && from_environment) image = from_environment;
    if (image.empty())
        throw UsageError(std::string("--pc qemu needs a DOS boot floppy image: --dos-image FILE or $") +
                         pc::DOS_IMAGE_VARIABLE + " (the project ships none)");
    std::error_code ec;
    // The overload with an error code does not throw; a path that cannot be examined counts as not
    // there. A folder is refused too.
    if (!std::filesystem::is_regular_file(image, ec))
        throw InputError(image, "the DOS image is not there");
    return image;
}

// The files the session itself writes: the batch file, each program's output and exit code.
bool session_file(const pc::Session& session, const std::string& name) {
    // LOOK_DUMP is the dump that belongs to the screen look, which run adds when no keys are
    // given.
    if (name == "RUN.BAT" || name == LOOK_DUMP) return true;
    // Each program has its own pair of files, numbered from 0 as run_program counts them, so this
    // must be asked after the last program was added.
    for (int p = 0; p < session.programs; ++p)
        if (name == pc::output_file_name(p) || name == pc::code_file_name(p)) return true;
    return false;
}

// Writes the files of the C: folder that the run made or changed into `dir`.
void keep_files(const pc::Session& session, const pc::Result& result, const std::string& dir) {
    make_folder(dir);
    for (const auto& [name, bytes] : result.files) {
        // A file put on the drive beforehand is skipped if its bytes are the same afterwards; one
        // that was changed is kept, and so is one the run created.
        auto given = session.files.find(name);
        if (given != session.files.end() && given->second == bytes) continue;
        if (session_file(session, name)) continue;
        const std::string path = (std::filesystem::path(dir) / name).string();
        write_output(path, bytes);
        std::fprintf(stderr, "screenfile: kept %s\n", path.c_str());
    }
}

// Checks the options, fills a Session, runs it and prints the outcome. The viewer's screen, output
// and exit code go to standard output, and messages and the other commands' results to standard
// error. The viewer's exit code is printed, not returned: a finished run gives 0.
int run(const RunArgs& a) {
    if (a.path.empty()) throw UsageError("run takes one FILE");
    const std::string& path = a.path;
    bool window = a.window;
    // Refused before the session is set up, so further down --keys implies a headless run.
    if (window && a.given("--keys"))
        throw UsageError("--keys and --window exclude each other: in a window you press the keys");

    pc::Session session;
    if (a.given("--pc") && a.pc != "dosbox" && a.pc != "qemu")
        throw InputError("--pc", "unknown PC '" + a.pc + "' (dosbox or qemu)");
    // DOSBox is the choice both when --pc is absent and when it is named.
    session.pc = a.given("--pc") && a.pc == "qemu" ? pc::Pc::qemu : pc::Pc::dosbox;
    const bool qemu = session.pc == pc::Pc::qemu;
    if (qemu && a.given("--machine")) throw UsageError("--machine names a DOSBox machine; QEMU takes --vga");
    // If both QEMU options are given without --pc qemu, --vga is the one named.
    if (!qemu && (a.given("--vga") || a.given("--dos-image")))
        throw UsageError(std::string(a.given("--vga") ? "--vga" : "--dos-image") + " needs --pc qemu");
    if (a.given("--machine")) session.machine = a.machine;
    // Tests the session's value rather than the option's, so the default machine goes through the
    // same check.
    if (!qemu && !pc::is_dosbox_machine(session.machine))
        throw InputError("--machine", "unknown machine '" + session.machine + "' (one of " +
                                          machine_list() + ")");
    if (a.given("--vga")) session.vga = a.vga;
    if (qemu && !pc::is_qemu_vga(session.vga))
        throw InputError("--vga", "unknown VGA '" + session.vga + "' (std, cirrus or isa)");
    // Asked for QEMU alone, so a DOSBox run ignores the environment variable.
    if (qemu) session.dos_image = dos_image(a);
    if (a.given("--keys"))
        for (const NamedKey& k : parse_key_list(a.keys)) session.keys.names.push_back(k.xdotool);
    uint32_t timeout = window ? DEFAULT_WINDOW_TIMEOUT_S : DEFAULT_TIMEOUT_S;
    if (a.given("--timeout")) timeout = a.timeout;
    // The defaults are above zero, so this can only come from an explicit --timeout 0.
    if (timeout == 0) throw InputError("--timeout", "the timeout must be at least 1 s");
    session.timeout = std::chrono::seconds(timeout);
    session.window = window;

    // The DOS name is used for the file on the C: drive and for the command line, so both agree.
    std::string program = dos_program_name(path);
    // The command lines are checked before the files are read and long before the PC starts.
    check_tail(a.tail, program);
    for (const std::string& c : a.before) check_command(c, "--before");
    for (const std::string& c : a.after) check_command(c, "--after");
    for (const std::string& file : a.with) session.add_file(dos_program_name(file), read_input(file));
    Bytes file = read_input(path);
    ScreenFileInfo info = read_screen(path, file);
    session.add_file(program, file);
    // Pairs each extra command with the number run_program gave it, which later finds its output
    // and exit code in the result.
    std::vector<std::pair<std::string, int>> steps;
    // The order of the run_program calls is the order on the PC: the commands before, the screen
    // look if there is one, the file itself, then the commands after.
    for (const std::string& c : a.before) steps.emplace_back(c, session.run_program(c));
    // Stays -1 when no look is added; the printing below tests for that.
    int look = -1;
    // With a window or --keys the user answers the key wait, and a tail without a wait needs no
    // key.
    if (!window && !a.given("--keys") && waits_for_key(a.tail)) {
        // Esc is the one key pressed on the user's behalf. If the wait did not accept it, the run
        // would sit there until the timeout, so it is refused up front.
        if (!esc_ends_key_wait(path, file, info, a.tail))
            throw InputError(path, "Esc does not end the wait for its key list: give --keys");
        // Checks the line again with the switch added, three characters longer: for MENU.EXE the
        // tail may then have 114 characters instead of 117.
        check_tail(a.tail + " /N", program);
        look = add_screen_look(session, program, a.tail);
        session.keys.names = {"Escape"};
    }
    // The number of the viewer's own run; its output and exit code are read by it at the end.
    int n = session.run_program(a.tail.empty() ? program : program + " " + a.tail);
    for (const std::string& c : a.after) steps.emplace_back(c, session.run_program(c));

    const std::string name = pc::pc_name(session.pc);
    if (window)
        std::fprintf(stderr, "screenfile: the screen is in the %s window; press keys there\n", name.c_str());
    pc::Result result = pc::run(session);
    // A session error is reported first, then a timeout, then a missing exit code, so the message
    // names the cause rather than what followed from it.
    if (!result.error.empty()) throw InputError(path, name + ": " + result.error);
    if (result.timed_out)
        throw InputError(path, name + " did not end within " + std::to_string(timeout) + " s");
    // Guards the dereference in the last printf; the PC can end in time and still leave no code.
    if (!result.exit_codes[size_t(n)])
        throw InputError(path, name + " ended before the exit code was read");
    // A step without an exit code is no failure here: it is listed as not reached and the viewer's
    // result is still printed.
    for (const auto& [command, step] : steps) {
        std::string out = dos_text_lines(result.output(step));
        const auto& code = result.exit_codes[size_t(step)];
        // The temporary strings behind both c_str calls live until the whole call ends. A newline
        // is added only when the command printed nothing.
        std::fprintf(stderr, "screenfile: %s: %s%s", command.c_str(),
                     code ? ("exit code " + std::to_string(*code)).c_str() : "not reached",
                     out.empty() ? "\n" : (": " + out).c_str());
    }
    // Comes after the checks above, so a run that failed or timed out leaves no kept files.
    if (!a.keep.empty()) keep_files(session, result, a.keep);
    if (look >= 0) {
        // The screen as it stood at the key wait is printed ahead of the viewer's text output; if
        // it comes back empty, the note about Esc is left out.
        std::string screen = looked_screen(result, look, info);
        std::fputs(screen.c_str(), stdout);
        if (!screen.empty())
            std::fprintf(stderr,
                         "screenfile: %s: no keys given: shown as it stood at the key "
                         "wait, which Esc ended\n",
                         path.c_str());
    }
    std::fputs(dos_text_lines(result.output(n)).c_str(), stdout);
    std::printf("exit code %d\n", *result.exit_codes[size_t(n)]);
    return 0;
}

}  // namespace

// The fields sit in a shared_ptr because the parser writes to them after this function ends and
// the returned action reads them later still.
Command add_run_command(CLI::App& app) {
    auto a = std::make_shared<RunArgs>();
    a->app = app.add_subcommand(
        "run", "run a screen file in DOSBox or QEMU, headless or in a window, and print its exit code");
    a->app->add_option("FILE", a->path, "the screen file");
    a->app->add_option("--tail", a->tail, "the command line after the program name (/K123Q)")
        ->type_name("TAIL");
    // The parser has no check on --pc, --machine or --vga; run tests them, since which one is
    // allowed depends on the PC chosen.
    a->app->add_option("--pc", a->pc, "the PC: dosbox (default) or qemu (a DOS image booted in QEMU)")
        ->type_name("PC");
    a->app->add_option("--machine", a->machine, "the DOSBox machine (default vgaonly)")
        ->type_name("M");
    a->app->add_option("--vga", a->vga, "QEMU's VGA: std (default), cirrus or isa")->type_name("VGA");
    a->app->add_option("--dos-image", a->dos_image,
                       std::string("QEMU's DOS boot floppy image (default $") + pc::DOS_IMAGE_VARIABLE + ")")
        ->type_name("FILE");
    a->app->add_option("--keys", a->keys, "the keys pressed, as a comma-separated list")
        ->type_name("LIST");
    a->app->add_flag("--window", a->window, "show the PC in a window and let you press the keys");
    a->app->add_option("--with", a->with, "another file for the PC's C: drive (SNAP.EXE, say)")
        ->type_name("FILE");
    a->app->add_option("--before", a->before, "a DOS command run before the file (repeatable)")
        ->type_name("CMD");
    a->app->add_option("--after", a->after, "a DOS command run after the file (repeatable)")
        ->type_name("CMD");
    a->app->add_option("--keep", a->keep, "write the files the run made or changed into DIR")
        ->type_name("DIR");
    // The default is not stored in the field, because it depends on --window; the help builds both
    // numbers from the constants.
    add_number(*a->app, "--timeout", a->timeout, MAX_TIMEOUT_S,
               "seconds before the PC is stopped (default " + std::to_string(DEFAULT_TIMEOUT_S) +
                   ", " + std::to_string(DEFAULT_WINDOW_TIMEOUT_S) + " with --window)")
        ->type_name("S");
    a->app->footer(std::string("Examples:\n"
                               "  screenfile run MENU.EXE\n"
                               "  screenfile run MENU.EXE --tail /K123Q --keys 2 --machine ega\n"
                               "  screenfile run MENU.EXE --tail /K123Q --window\n"
                               "  screenfile run MENU.EXE --tail /K123Q --keys 2 --pc qemu --dos-image fd144.img\n"
                               "  screenfile run MENU.EXE --with SNAP.EXE --before 'SNAP /R' --keys "
                               "Ctrl-Alt-S,2 --keep caps\n"
                               "Headless without --keys, the screen at the viewer's key wait is "
                               "printed and Esc\nends the wait.\n"
                               "M: ") +
                   machine_list() + "\nLIST: comma-separated keys: " + KEY_NAME_HELP);
    return {a->app, [a] { return run(*a); }};
}

}  // namespace screenfile::cli
