// screenfile snap: writes SNAP.EXE, the DOS capture program built into
// screenfile, for a DOS machine or an emulator's disk.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <string>

#include "command.h"
#include "command_files.h"
#include "embedded_stub.h"

namespace screenfile::cli {

// Only sets up the subcommand; the file is written when the returned action is called, which must
// be after parsing has filled in the options.
Command add_snap_command(CLI::App& app) {
    // Shared ownership keeps the string alive after this function returns: the option stores into
    // it and the action reads it. Its first value stands when -o is not given.
    auto out = std::make_shared<std::string>("SNAP.EXE");
    CLI::App* snap = app.add_subcommand("snap", "write SNAP.EXE, the DOS capture program");
    snap->add_option("-o,--output", *out, "the file to write (default SNAP.EXE)")->type_name("OUT");
    snap->footer(
        "Examples:\n"
        "  screenfile snap -o SNAP.EXE\n"
        "  screenfile disk -o TOOLS.IMG SNAP.EXE MENU.EXE\n"
        "On DOS: SNAP FILE.EXE stores the display now; SNAP /R stays resident and stores\n"
        "SNAP0000.EXE, SNAP0001.EXE, ... at Ctrl+Alt+S; SNAP /U removes it.");
    return {snap, [out] {
                std::span<const uint8_t> built_in = embedded_snap();
                // Checked before write_output, so a build without the program fails here and
                // leaves the output path untouched.
                if (built_in.empty())
                    throw std::runtime_error("no SNAP.EXE built in: the build had no DOS programs");
                Bytes bytes(built_in.begin(), built_in.end());
                write_output(*out, bytes);
                std::printf("%s: %zu bytes\n", out->c_str(), bytes.size());
                return 0;
            }};
}

}  // namespace screenfile::cli
