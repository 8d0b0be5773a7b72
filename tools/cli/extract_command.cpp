// screenfile extract: a screen file's stored screen out as XBin, BIN or ANSI
// art, as the raw picture make --raw takes back, or as a picture.
#include <CLI/CLI.hpp>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "batch.h"
#include "command.h"
#include "command_files.h"
#include "drawn_screen.h"
#include "lib/art/extract.h"
#include "lib/art/writers.h"
#include "lib/error.h"
#include "lib/geometry.h"
#include "lib/reader.h"
#include "lib/rewrap.h"

namespace screenfile::cli {
namespace {

namespace fs = std::filesystem;

enum class Format { xbin, bin, ansi, raw, png };

struct FormatName {
    const char* name;
    Format format;
    std::vector<const char*> extensions;
};

const FormatName OUTPUT_FORMATS[] = {
    {"xbin", Format::xbin, {".xb", ".xbin"}}, {"bin", Format::bin, {".bin"}},
    {"ansi", Format::ansi, {".ans"}},         {"raw", Format::raw, {".raw"}},
    {"png", Format::png, {".png"}},
};

struct ExtractArgs {
    std::string file, out, format;  // the one file being extracted, and its output
    std::vector<std::string> files;
    std::string out_dir;
    unsigned jobs = 0;
    CLI::App* app = nullptr;
    bool given(const char* option) const { return app->count(option) > 0; }
};

std::string lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

Format format_of(const ExtractArgs& a) {
    std::string wanted = a.given("--format") ? a.format : "";
    std::string extension = lower(fs::path(a.out).extension().string());
    for (const FormatName& f : OUTPUT_FORMATS) {
        if (f.name == wanted) return f.format;
        for (const char* e : f.extensions)
            if (wanted.empty() && extension == e) return f.format;
    }
    throw UsageError("cannot tell the format from " + a.out +
                     ": give --format xbin, bin, ansi, raw or png");
}

// ---- Art ---------------------------------------------------------------------

// Today as SAUCE dates are written.
std::string today() {
    std::time_t now = std::time(nullptr);
    char date[16] = "";
    if (std::tm* t = std::localtime(&now)) std::strftime(date, sizeof date, "%Y%m%d", t);
    return date;
}

int extract_art(const ExtractArgs& a, const ScreenFileInfo& info, Format format) {
    Bytes art;
    art::Sauce about;
    about.date = today();
    try {
        art::TextArt text = art::text_art_of(info);
        art = format == Format::xbin  ? art::write_xbin(text)
              : format == Format::bin ? art::write_bin(text, about)
                                      : art::write_ansi(text, about);
    } catch (const Error& e) {
        throw InputError(a.file, e.what());
    }
    write_output(a.out, art);
    if (format != Format::xbin && (!info.palette.empty() || info.font_blocks > 0))
        warn(a.file, std::string(format == Format::bin ? "BIN" : "ANSI") +
                         " art holds no palette or font: the screen's own are left out (XBin "
                         "keeps them)");
    std::printf("%s: %zu bytes\n", a.out.c_str(), art.size());
    return 0;
}

// ---- The raw picture ------------------------------------------------------------

// A number as parse_number reads it back: decimal below 10, else hex with an
// h suffix (and a leading 0 before a letter: 0B8h).
std::string number(unsigned v) {
    if (v < 10) return std::to_string(v);
    char text[16];
    std::snprintf(text, sizeof text, "%Xh", v);
    return std::isalpha(static_cast<unsigned char>(text[0])) ? "0" + std::string(text) : text;
}

// A word for a POSIX shell: as it stands when it holds nothing the shell
// reads, else in single quotes.
std::string shell_word(const std::string& word) {
    bool plain = !word.empty();
    for (unsigned char c : word)
        plain &= std::isalnum(c) || std::string("_-./:=+,%@").find(char(c)) != std::string::npos;
    if (plain) return word;
    std::string quoted = "'";
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

struct Written {
    std::string path;
    Bytes bytes;
    const char* option;  // make --raw's option that takes the file back
};

// The picture and the extras the screen has beside it: OUT.pal, OUT.fnt,
// OUT.fn2. A palette file also keeps extras that hold nothing.
std::vector<Written> raw_files(const std::string& out, const ScreenFileInfo& info) {
    auto beside = [&out](const char* extension) {
        return fs::path(out).replace_extension(extension).string();
    };
    std::vector<Written> files = {{out, info.picture, "--raw"}};
    if (!info.palette.empty() || (info.has_extras() && info.font_blocks == 0))
        files.push_back({beside(".pal"), info.palette, "--palette"});
    if (info.font_blocks > 0) files.push_back({beside(".fnt"), info.font, "--font"});
    if (info.font_blocks > 1) files.push_back({beside(".fn2"), info.font2, "--font2"});
    return files;
}

std::string make_command_line(const std::vector<Written>& files, const ScreenFileInfo& i) {
    std::string line = "screenfile make --raw " + shell_word(files[0].path);
    auto option = [&line](const std::string& name, const std::string& value) {
        line += " " + name + (value.empty() ? "" : " " + value);
    };
    option("--layout", layout_name(i.layout_type));
    option("--mode", number(i.screen_mode));
    option("--columns", std::to_string(i.screen_columns));
    option("--lines", std::to_string(i.line_count));
    option("--bytes-per-line", std::to_string(i.bytes_per_line));
    option("--colour-select", number(i.colour_select));
    option(i.colour_flag ? "--colour" : "--mono", "");
    option("--vesa-mode", number(i.vesa_mode));
    option("--mode-function", number(i.mode_function));
    for (size_t n = 1; n < files.size(); ++n) option(files[n].option, shell_word(files[n].path));
    option("-o", shell_word(fs::path(files[0].path).replace_extension(".EXE").string()));
    return line;
}

// Every file is written whole; when one cannot be, those written before it go.
int extract_raw(const ExtractArgs& a, const ScreenFileInfo& info) {
    std::vector<Written> files = raw_files(a.out, info);
    for (const Written& f : files)
        if (same_file(f.path, a.file))
            throw UsageError("the output " + f.path + " would replace the screen file");
    for (size_t n = 0; n < files.size(); ++n) {
        try {
            write_output(files[n].path, files[n].bytes);
        } catch (...) {
            std::error_code ec;
            for (size_t done = 0; done < n; ++done) fs::remove(files[done].path, ec);
            throw;
        }
    }
    std::printf("%s\n", make_command_line(files, info).c_str());
    return 0;
}

// ---- The picture ----------------------------------------------------------------

// The stored screen runs on the current viewer, whichever layout holds it.
int extract_png(const ExtractArgs& a, const Bytes& file, const ScreenFileInfo& info) {
    Stub stub = viewer_stub("");
    Bytes ours;
    try {
        ours = rewrap_screen_file(stub.bytes, file, info);
    } catch (const Error& e) {
        throw InputError(e.subject == "stub" ? stub.name : a.file, e.what());
    }
    // The stored screen is the file's, byte for byte: what was read of it holds.
    draw_screen_file(a.file, ours, info, card_for(info), a.out);
    std::printf("%s: %ju bytes\n", a.out.c_str(), std::uintmax_t(fs::file_size(a.out)));
    return 0;
}

// ---- The command ----------------------------------------------------------------

// Without -o the output is FILE's name with the format's extension, beside
// it, as make names its screen files: XBin for a text screen, PNG for
// graphics, unless --format says.
std::string default_output(const ExtractArgs& a, bool text) {
    std::string name = a.given("--format") ? a.format : text ? "xbin" : "png";
    for (const FormatName& f : OUTPUT_FORMATS)
        if (f.name == name) return output_path(a.file, "", f.extensions[0]);
    throw UsageError("unknown --format " + name);
}

int extract(const ExtractArgs& given) {
    if (given.file == "-" && given.out.empty())
        throw UsageError("a screen file from standard input needs -o OUT");
    Bytes file = read_input(given.file);
    ScreenFileInfo info = read_screen(given.file, file);
    ExtractArgs a = given;
    if (a.out.empty()) a.out = default_output(a, info.layout_type == layout::LAYOUT_TEXT);
    Format format = format_of(a);
    if (same_file(a.out, a.file))
        throw UsageError("the output " + a.out + " would replace the screen file");

    bool text = info.layout_type == layout::LAYOUT_TEXT;
    if (!text && format != Format::raw && format != Format::png)
        throw InputError(a.file, "a graphics screen: extract it as png or raw");
    switch (format) {
        case Format::raw:
            return extract_raw(a, info);
        case Format::png:
            return extract_png(a, file, info);
        default:
            return extract_art(a, info, format);
    }
}

// Each file's stored screen into OUT (one file), or into DIR/STEM.EXT in the
// format given (many files, or --out-dir), the files shared among worker
// processes.
int extract_files(const ExtractArgs& given) {
    if (given.files.empty()) throw UsageError("extract takes a FILE");
    bool many = given.files.size() > 1 || given.given("--out-dir");
    if (!many) {
        ExtractArgs one = given;
        one.file = given.files[0];
        return extract(one);
    }
    if (given.given("-o")) throw UsageError("-o names one output: give --out-dir DIR instead");
    if (!given.given("--format"))
        throw UsageError("many files need --format xbin, bin, ansi, raw or png");
    const char* extension = "";
    for (const FormatName& f : OUTPUT_FORMATS)
        if (f.name == given.format) extension = f.extensions[0];
    if (!given.out_dir.empty()) make_folder(given.out_dir);
    // Each file's arguments are these with its own file: the list stays out
    // of the copy, which would otherwise cost every file the whole list.
    ExtractArgs each = given;
    each.files.clear();
    KeepMachine keep;
    return for_each_file(given.files, given.jobs, [&each, extension](const std::string& file) {
        ExtractArgs one = each;
        one.file = file;
        one.out = output_path(file, each.out_dir, extension);
        extract(one);
    });
}

}  // namespace

Command add_extract_command(CLI::App& app) {
    auto a = std::make_shared<ExtractArgs>();
    a->app = app.add_subcommand(
        "extract", "write a screen file's stored screen as XBin, BIN, ANSI, raw or PNG");
    a->app->add_option("FILE", a->files, "screen files (also ones whose header is at 1070h)");
    a->app->add_option("--out-dir", a->out_dir, "for many files: write each as DIR/NAME.EXT")
        ->type_name("DIR");
    a->app->add_option("-j,--jobs", a->jobs, "files at a time (default: all cores)");
    a->app->add_option("-o,--output", a->out, "the file to write: OUT.xb, .bin, .ans, .raw, .png (default: FILE's name with .xb, "
                       ".png for graphics, or --format's extension)")
        ->type_name("OUT");
    a->app->add_option("--format", a->format, "the format to write (else from OUT's extension)")
        ->check(CLI::IsMember({"xbin", "bin", "ansi", "raw", "png"}).description(""))
        ->type_name("xbin|bin|ansi|raw|png");
    a->app->footer(
        "Examples:\n"
        "  screenfile extract MENU.EXE -o MENU.XB\n"
        "  screenfile extract MENU.EXE -o MENU.RAW\n"
        "  screenfile extract --format png --out-dir pictures archive/*.EXE\n"
        "XBin keeps the screen's palette and fonts; BIN and ANSI carry a SAUCE record with\n"
        "the width and the font's name. Raw writes the decoded picture, the palette and\n"
        "fonts beside it (OUT.pal, OUT.fnt, OUT.fn2), and prints the make --raw command\n"
        "that makes the screen again. PNG draws the screen as the simulated PC shows it\n"
        "(on a VGA, a Hercules card for Hercules graphics). Graphics screens go to raw or\n"
        "PNG only.");
    return {a->app, [a] { return extract_files(*a); }};
}

}  // namespace screenfile::cli
