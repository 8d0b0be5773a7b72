/*
 * Turns a Session into batch text, validates it and hands it to the QEMU or DOSBox backend, with
 * shared helpers for host files and exit codes. A caller fills the Session first; run() then
 * passes it through check(), and only an empty error string lets it reach a backend. The number
 * returned by run_program ties the steps together: it names the OUT and CODE files and indexes
 * both program_lines and exit_codes. File names are upper-cased on the way in and on lookup, so
 * the maps behave as case-insensitive.
 */
#include "session.h"

#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>

#include "backend.h"

namespace pc {

namespace backend {

std::string upper(std::string s) {
    // toupper is undefined for negative values, which a plain char above 127 can be, hence the
    // cast to unsigned char.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

TempDir::TempDir(const char* prefix) {
    std::string pattern = (fs::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    // mkdtemp fills in the X's in place, so it needs a writable string. On failure path_ stays
    // empty and the destructor removes nothing.
    if (mkdtemp(pattern.data())) path_ = pattern;
}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
}

bool write_file(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    return static_cast<bool>(out);
}

bool write_file(const fs::path& path, std::span<const uint8_t> bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

std::vector<uint8_t> read_file(const fs::path& path) {
    // A file that cannot be opened yields an empty vector, the same as an empty file.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string read_text(const fs::path& path) {
    auto bytes = read_file(path);
    return {bytes.begin(), bytes.end()};
}

Files read_folder(const fs::path& folder) {
    Files files;
    std::error_code ec;
    // With ec, a folder that cannot be opened gives an empty map instead of an exception.
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (entry.is_regular_file()) files[upper(entry.path().filename().string())] = read_file(entry.path());
    return files;
}

std::string batch_text(const Session& session,
                       const std::function<std::vector<std::string>(int program)>& code_lines) {
    std::string text = "@echo off\r\n";
    size_t next = 0;
    for (size_t i = 0; i < session.batch.size(); ++i) {
        text += session.batch[i] + "\r\n";
        for (; next < session.program_lines.size() && session.program_lines[next] == i; ++next)
            for (const auto& line : code_lines(int(next))) text += line + "\r\n";
    }
    return text;
}

// The exit code written for program n, or nullopt when the batch never got there.
static std::optional<int> parse_code(const Files& files, int program) {
    auto it = files.find(code_file_name(program));
    if (it == files.end()) return std::nullopt;
    std::string text(it->second.begin(), it->second.end());
    try {
        // stoi skips leading blanks and stops at the first non-digit, so "3\r\n" gives 3. An empty
        // file throws and counts as not reached.
        return std::stoi(text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void read_exit_codes(const Session& session, Result& result) {
    // Needs result.files filled and exit_codes empty. An entry is pushed even for a missing code,
    // so index n still means program n.
    for (int n = 0; n < session.programs; ++n) result.exit_codes.push_back(parse_code(result.files, n));
}

Result failure(std::string error) {
    Result r;
    r.error = std::move(error);
    return r;
}

}  // namespace backend

namespace {

bool has_line_break(const std::string& s) {
    return s.find_first_of("\r\n") != std::string::npos;
}

// A DOS 8.3 name of ordinary characters.
bool is_dos_file_name(const std::string& name) {
    // Splits at the first dot: "A.B.C" leaves the extension "B.C", refused because a dot is not an
    // ordinary character. "README" has an empty extension and passes.
    auto dot = name.find('.');
    std::string base = name.substr(0, dot);
    std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    auto ordinary = [](const std::string& part) {
        return std::all_of(part.begin(), part.end(), [](unsigned char c) {
            return std::isalnum(c) || std::string_view("_-$~!#%&@^()").find(c) != std::string_view::npos;
        });
    };
    return !base.empty() && base.size() <= 8 && ext.size() <= 3 && ordinary(base) && ordinary(ext);
}

}  // namespace

bool is_dosbox_machine(std::string_view name) {
    return std::find(DOSBOX_MACHINES.begin(), DOSBOX_MACHINES.end(), name) != DOSBOX_MACHINES.end();
}

bool is_qemu_vga(std::string_view name) {
    return std::find(QEMU_VGAS.begin(), QEMU_VGAS.end(), name) != QEMU_VGAS.end();
}

const char* pc_name(Pc pc) { return pc == Pc::qemu ? "QEMU" : "DOSBox"; }

std::string output_file_name(int program) { return "OUT" + std::to_string(program) + ".TXT"; }
std::string code_file_name(int program) { return "CODE" + std::to_string(program) + ".TXT"; }

void Session::add_file(const std::string& name, std::vector<uint8_t> contents) {
    // Adding the same name again, in whatever case, replaces the earlier contents.
    files[backend::upper(name)] = std::move(contents);
}

int Session::run_program(const std::string& command) {
    int n = programs++;
    batch.push_back(command + " >" + output_file_name(n));
    // Stores the index of the line just pushed, so later code may append to batch but not insert
    // or remove lines before it.
    program_lines.push_back(batch.size() - 1);
    return n;
}

void Session::mark(const std::string& name) { batch.push_back("echo " + name + " >COM1"); }

std::string Result::output(int program) const {
    const auto* bytes = file(output_file_name(program));
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

const std::vector<uint8_t>* Result::file(const std::string& name) const {
    // The pointer refers into this Result's own map and must not outlive it.
    auto it = files.find(backend::upper(name));
    return it == files.end() ? nullptr : &it->second;
}

std::string check(const Session& session) {
    if (session.timeout.count() <= 0) return "the timeout must be positive";
    // The names are checked again here in upper case because `files` is public and can be filled
    // without add_file.
    for (const auto& [name, contents] : session.files)
        if (!is_dos_file_name(name) || backend::upper(name) == backend::BATCH_NAME)
            return "bad file name \"" + name + "\"";
    if (session.floppy_b)
        for (const auto& [name, contents] : *session.floppy_b)
            if (!is_dos_file_name(name)) return "bad file name \"" + name + "\" for drive B:";
    // A break would make one entry several DOS lines, while batch_text counts entries.
    for (const auto& line : session.batch)
        if (has_line_break(line)) return "a batch line holds a line break";
    std::vector<const Keys*> groups = {&session.keys};
    for (const Keys& k : session.more_keys) groups.push_back(&k);
    for (const Keys* keys : groups)
        for (const auto& key : keys->names)
            if (key.empty() || key.find_first_of(" \t\r\n") != std::string::npos)
                return "bad key name \"" + key + "\"";
    if (session.window && !session.keys.names.empty()) return "a window session takes no keys";
    if (session.window && !getenv("DISPLAY")) return "a window needs a display ($DISPLAY is not set)";
    // The backend's own check comes last, after the general rules have passed.
    return session.pc == Pc::qemu ? backend::check_qemu(session) : backend::check_dosbox(session);
}

Result run(const Session& session) {
    std::string error = check(session);
    if (!error.empty()) return backend::failure(error);
    return session.pc == Pc::qemu ? backend::run_qemu(session) : backend::run_dosbox(session);
}

}  // namespace pc
