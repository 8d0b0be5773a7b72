// screenfile rewrap: a screen file's stored screen, byte for byte, on the
// current viewer.
#include <CLI/CLI.hpp>
#include <memory>
#include <string>

#include "command.h"
#include "command_files.h"
#include "lib/error.h"
#include "lib/rewrap.h"

namespace screenfile::cli {
namespace {

struct RewrapArgs {
    std::string file, out, stub;
    CLI::App* app = nullptr;
    bool given(const char* option) const { return app->count(option) > 0; }
};

// Puts the stored screen on the stub that viewer_stub picks. The new file is complete in memory
// before the write, so a failed build leaves the old one alone.
int rewrap(const RewrapArgs& a) {
    // FILE is not marked as required in the parser, so its absence shows up here as an empty name.
    if (a.file.empty()) throw UsageError("rewrap takes a FILE");
    if (a.file == "-" && !a.given("-o"))
        throw UsageError("a screen file from standard input needs -o OUT");
    // Without -o the file itself gets the current viewer, written whole
    // before it replaces the old one.
    const std::string out = a.given("-o") ? a.out : a.file;
    Bytes file = read_input(a.file);
    // The result is not needed; an error thrown here ends the command before a stub is looked for.
    read_screen(a.file, file);
    Stub stub = viewer_stub(a.given("--stub") ? a.stub : "");
    Bytes rewrapped;
    try {
        rewrapped = rewrap_screen_file(stub.bytes, file);
    } catch (const Error& e) {
        // Two inputs can be at fault, and the subject tells which: "stub" gives the stub's name,
        // the rest the screen file's.
        throw InputError(e.subject == "stub" ? stub.name : a.file, e.what());
    }
    write_output(out, rewrapped);
    report(out, rewrapped);
    return 0;
}

}  // namespace

// The shared_ptr keeps the fields alive for the parser, which fills them later, and for the
// returned action.
Command add_rewrap_command(CLI::App& app) {
    auto a = std::make_shared<RewrapArgs>();
    a->app = app.add_subcommand(
        "rewrap", "put a screen file's stored screen, unchanged, on the current viewer");
    a->app->add_option("FILE", a->file, "the screen file (also one whose header is at 1070h)");
    a->app->add_option("-o,--output", a->out, "the screen file to write (default: FILE itself)")
        ->type_name("OUT");
    a->app->add_option("--stub", a->stub, "the viewer stub to use instead of the built-in one")
        ->type_name("FILE");
    a->app->footer(
        "Examples:\n"
        "  screenfile rewrap OLDMENU.EXE -o MENU.EXE\n"
        "  screenfile rewrap MENU.EXE             (MENU.EXE itself on the current viewer)\n"
        "Everything from the ScreenHeader to the end of the stored screen's last line is\n"
        "kept as it is; the page counts are the new file's. The viewer stub is --stub FILE,\n"
        "else $SCREENFILE_STUB, else the one built in.");
    return {a->app, [a] { return rewrap(*a); }};
}

}  // namespace screenfile::cli
