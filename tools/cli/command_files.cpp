/*
 * Moves file contents between the disk and the commands, and turns the library's Error into an
 * InputError that carries the path, so the message names the file at fault. A command can read
 * bytes with read_input, pass them with the same path to read_screen, and finish with write_output
 * and report. Warnings share one switch for the whole process, which leaves the size line of
 * report alone.
 */
#include "command_files.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "command.h"
#include "dos_text.h"
#include "embedded_stub.h"
#include "lib/error.h"
#include "lib/files.h"

namespace screenfile::cli {

Bytes read_input(const std::string& path) {
    try {
        return read_file(path);
    } catch (const Error& e) {
        throw InputError(path, e.what());
    }
}

void write_output(const std::string& out, const Bytes& file) {
    try {
        write_file_atomic(out, file);
    } catch (const Error& e) {
        throw InputError(out, e.what());
    }
}

void make_folder(const std::string& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) throw InputError(dir, "cannot make the folder: " + ec.message());
}

std::string damaged(const std::string& why) {
    return "damaged: " + why;
}

ScreenFileInfo read_screen(const std::string& path, const Bytes& file) {
    ScreenFileInfo info;
    try {
        info = read_screen_file(file);
    } catch (const Error& e) {
        throw InputError(path, e.what());
    }
    // A file can parse and still be damaged, so its fields are returned only when damage gives no
    // reason.
    if (std::string why = damage(info); !why.empty()) throw InputError(path, damaged(why));
    return info;
}

Stub viewer_stub(const std::string& given) {
    std::string path = given;
    // A variable set to the empty string counts as unset, and a path in given wins over it.
    if (const char* env = std::getenv("SCREENFILE_STUB"); path.empty() && env && *env) path = env;
    if (!path.empty()) return {read_input(path), path};
    std::span<const uint8_t> built_in = embedded_stub();
    if (built_in.empty()) throw std::runtime_error("no viewer stub built in: give --stub FILE");
    return {Bytes(built_in.begin(), built_in.end()), "the built-in viewer stub"};
}

bool same_file(const std::string& a, const std::string& b) {
    if (a == "-" || b == "-") return false;
    std::error_code ec;
    // With ec, equivalent returns false instead of throwing, as when an output does not exist yet.
    return a == b || std::filesystem::equivalent(a, b, ec);
}

namespace {
bool warnings_off = false;
}

void set_quiet(bool quiet) { warnings_off = quiet; }

void warn(const std::string& subject, const std::string& text) {
    if (warnings_off) return;
    std::fprintf(stderr, "screenfile: %s: warning: %s\n", subject.c_str(), text.c_str());
}

void report(const std::string& out, const Bytes& file) {
    if (!is_dos_file_name(std::filesystem::path(out).filename().string()))
        warn(out, "not a DOS 8.3 file name: DOS cannot run the screen file by this name");
    // Written to standard output, the file is followed by no line of ours.
    std::fprintf(own_descriptor(out) == 1 ? stderr : stdout, "%s: %zu bytes\n", out.c_str(),
                 file.size());
}

}  // namespace screenfile::cli
