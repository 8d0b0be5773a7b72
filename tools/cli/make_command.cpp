// screenfile make: a raw picture and its header fields into a screen file.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "command.h"
#include "lib/builder.h"
#include "lib/error.h"
#include "lib/files.h"
#include "lib/geometry.h"

#ifndef SCREENFILE_DEFAULT_STUB
#define SCREENFILE_DEFAULT_STUB ""
#endif

namespace screenfile::cli {
namespace {

const OptionSpec MAKE_OPTIONS[] = {
    {"--raw", true},   {"--layout", true},         {"--mode", true},          {"--columns", true},
    {"--lines", true}, {"--bytes-per-line", true}, {"--colour-select", true}, {"--colour", false},
    {"--mono", false}, {"--vesa-mode", true},      {"--mode-function", true}, {"--palette", true},
    {"--font", true},  {"--font2", true},          {"--stub", true},          {"-o", true},
};

struct LayoutName {
    const char* name;
    uint8_t type;
};

const LayoutName LAYOUTS[] = {
    {"text", layout::LAYOUT_TEXT},
    {"two-bank", layout::LAYOUT_TWO_BANK},
    {"four-bank", layout::LAYOUT_FOUR_BANK},
};

uint8_t parse_layout(const std::string& text) {
    for (const LayoutName& l : LAYOUTS)
        if (text == l.name) return l.type;
    throw InputError("--layout", "unknown layout '" + text + "' (text, two-bank, four-bank)");
}

Bytes read_input(const std::string& path) {
    try {
        return read_file(path);
    } catch (const Error& e) {
        throw InputError(path, e.what());
    }
}

// A font file given must hold a font: an empty one would silently mean none.
Bytes read_font(const std::string& path) {
    Bytes font = read_input(path);
    if (font.empty()) throw InputError(path, "font is empty");
    return font;
}

// The text screen's colour flag follows its mode (7 is the monochrome text
// mode); a CGA screen is colour, a Hercules screen monochrome.
uint8_t default_colour(uint8_t layout_type, uint8_t mode) {
    if (layout_type == layout::LAYOUT_TEXT) return mode != 7;
    return layout_type == layout::LAYOUT_TWO_BANK;
}

std::string stub_path(const ParsedArgs& a) {
    if (a.has("--stub")) return a.required("--stub");
    if (const char* env = std::getenv("SCREENFILE_STUB"); env && *env) return env;
    std::string built = SCREENFILE_DEFAULT_STUB;
    if (built.empty())
        throw InputError("stub", "no viewer stub known: give --stub FILE or set SCREENFILE_STUB");
    return built;
}

ScreenSpec header_fields(const ParsedArgs& a) {
    auto number = [&](const char* option, uint32_t max) {
        return parse_number(option, a.required(option), max);
    };
    auto optional = [&](const char* option, uint32_t max) -> uint32_t {
        return a.has(option) ? number(option, max) : 0;
    };
    ScreenSpec s;
    s.layout_type = parse_layout(a.required("--layout"));
    s.screen_mode = uint8_t(number("--mode", 0xFF));
    s.screen_columns = uint16_t(number("--columns", 0xFFFF));
    s.line_count = uint16_t(number("--lines", 0xFFFF));
    s.bytes_per_line = uint16_t(number("--bytes-per-line", 0xFFFF));
    s.colour_select = uint8_t(optional("--colour-select", 0xFF));
    s.vesa_mode = uint16_t(optional("--vesa-mode", 0xFFFF));
    s.mode_function = uint16_t(optional("--mode-function", 0xFFFF));
    if (a.has("--colour") && a.has("--mono")) throw UsageError("--colour and --mono together");
    s.colour_flag = a.has("--colour") ? 1
                    : a.has("--mono") ? 0
                                      : default_colour(s.layout_type, s.screen_mode);
    return s;
}

}  // namespace

int make_command(Args args) {
    ParsedArgs a = parse_args(args, MAKE_OPTIONS);
    if (!a.positional.empty()) throw UsageError("unexpected argument " + a.positional[0]);
    const std::string& out = a.required("-o");
    const std::string& raw = a.required("--raw");
    if (a.has("--font2") && !a.has("--font")) throw UsageError("--font2 needs --font");
    ScreenSpec spec = header_fields(a);

    std::map<std::string, std::string> paths = {{"picture", raw}};
    spec.picture = read_input(raw);
    if (a.has("--palette")) spec.palette = read_input(paths["palette"] = a.required("--palette"));
    if (a.has("--font")) spec.font = read_font(paths["font"] = a.required("--font"));
    if (a.has("--font2")) spec.font2 = read_font(paths["font2"] = a.required("--font2"));
    paths["stub"] = stub_path(a);
    Bytes stub = read_input(paths["stub"]);

    Bytes file;
    try {
        file = build_screen_file(stub, spec);
    } catch (const Error& e) {
        auto named = paths.find(e.subject);
        throw InputError(named != paths.end() ? named->second : out, e.what());
    }
    try {
        write_file_atomic(out, file);
    } catch (const Error& e) {
        throw InputError(out, e.what());
    }
    std::printf("%s: %zu bytes\n", out.c_str(), file.size());
    return 0;
}

}  // namespace screenfile::cli
