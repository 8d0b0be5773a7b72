// screenfile info: every header field, the extras, the stream and the limits
// a screen file breaks, one "name: value" a line.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <vector>
#include <string>

#include "batch.h"
#include "command.h"
#include "command_files.h"
#include "lib/error.h"
#include "lib/geometry.h"
#include "lib/files.h"
#include "lib/reader.h"

namespace screenfile::cli {
namespace {

// One line of the description, "name: text", and its JSON value.
struct Field {
    std::string name;
    std::string text;
    std::string json;        // a JSON literal: a number, true or false; empty: the text
    bool json_only = false;  // said in the text by another field
};

// Keeps the fields in the order they are added, which is the order print_text and print_json go
// through them. text and json_text leave json empty, and print_json then quotes the text instead.
class Fields {
public:
    void text(const char* name, const std::string& value) { fields_.push_back({name, value, ""}); }
    void number(const char* name, uint64_t value) {
        fields_.push_back({name, std::to_string(value), std::to_string(value)});
    }
    // JSON has no hexadecimal numbers, so the value goes there in decimal and the note is left
    // out: 1070h with 4 digits reads 1070h as text and 4208 in JSON. digits is a minimum width; a
    // larger value is printed whole.
    void hex(const char* name, unsigned value, int digits, const std::string& note = "") {
        char text[16];
        std::snprintf(text, sizeof text, "%0*Xh", digits, value);
        std::string shown = note.empty() ? text : std::string(text) + " (" + note + ")";
        fields_.push_back({name, shown, std::to_string(value)});
    }
    void flag(const char* name, bool value) {
        fields_.push_back({name, value ? "yes" : "no", value ? "true" : "false"});
    }
    void json_text(const char* name, const std::string& value) {
        fields_.push_back({name, value, "", true});
    }
    const std::vector<Field>& all() const { return fields_; }

private:
    std::vector<Field> fields_;
};

void describe_file(const std::string& path, const ScreenFileInfo& i, Fields& f) {
    f.text("file", path);
    f.number("file_size", i.file_size);
    f.number("mz_pages", i.mz_pages);
    f.number("mz_last_page_bytes", i.mz_last_page_bytes);
    f.number("file_pages", i.file_pages);
    f.text("screen_layout", i.original_layout ? "original" : "current");
    f.hex("header_offset", i.header_offset, 4);
}

void describe_header(const ScreenFileInfo& i, Fields& f) {
    f.hex("layout_type", i.layout_type, 2, layout_name(i.layout_type));
    f.json_text("layout", layout_name(i.layout_type));
    f.hex("screen_mode", i.screen_mode, 2);
    f.hex("colour_select", i.colour_select, 2);
    f.number("screen_columns", i.screen_columns);
    f.number("line_count", i.line_count);
    f.number("bytes_per_line", i.bytes_per_line);
    f.number("colour_flag", i.colour_flag);
    f.hex("mode_function", i.mode_function, 4);
    f.hex("vesa_mode", i.vesa_mode, 4);
}

void describe_extras(const ScreenFileInfo& i, Fields& f) {
    f.flag("extras", i.has_extras());
    // Without extras the fields below are absent, not zero, so a script must test extras before it
    // reads them.
    if (!i.has_extras()) return;
    f.hex("palette_offset", i.palette_offset, 4);
    f.number("palette_length", i.palette_length);
    f.number("font_length", i.font_length);
    // The height is the high byte of the length, as for 256 characters of that many bytes: 1000h
    // gives 16.
    f.number("font_height", unsigned(i.font_length >> 8));
    f.hex("font_selectors", i.font_selectors, 4);
    f.number("font_blocks", i.font_blocks);
    if (i.font_blocks > 0) f.hex("font_offset", i.font_offset, 4);
}

void describe_stream(const ScreenFileInfo& i, Fields& f) {
    f.hex("rle_position", i.rle_position, 4);
    f.number("stream_length", i.stream_length);
    f.number("lines_decoded", i.lines_decoded);
    f.flag("decodes_exactly", i.decodes_exactly);
    if (!i.decode_problem.empty()) f.text("decode_problem", i.decode_problem);
    f.number("limits_broken", i.limits_broken.size());
    // These fields share one name: the text prints a line for each, and print_json gathers them by
    // that name into its array.
    for (const std::string& limit : i.limits_broken) f.text("limit", limit);
}

std::string json_string(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);  // file names: bytes, shown as such
            out += esc;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

// One JSON object on one line; the limits as an array.
void print_json(const Fields& fields) {
    std::string out = "{";
    std::string limits;
    for (const Field& f : fields.all()) {
        if (f.name == "limit") {
            limits += (limits.empty() ? "" : ",") + json_string(f.text);
            continue;
        }
        if (out.size() > 1) out += ",";
        out += json_string(f.name) + ":" + (f.json.empty() ? json_string(f.text) : f.json);
    }
    // limits is written even when empty, as []. The comma before it relies on at least one other
    // field, which describe_file supplies.
    out += ",\"limits\":[" + limits + "]}\n";
    std::fputs(out.c_str(), stdout);
}

void print_text(const Fields& fields) {
    for (const Field& f : fields.all())
        if (!f.json_only) std::printf("%s: %s\n", f.name.c_str(), f.text.c_str());
}

struct InfoArgs {
    std::vector<std::string> files;
    bool json = false;
    // 0 stands for no -j given, which the help text describes as all cores.
    unsigned jobs = 0;
};

// A file that cannot be read, or is no screen file, is one JSON line of its
// name and the reason; a damaged one lists its fields and the reason. Either
// way the file then fails with that reason.
void describe(const std::string& path, bool json, bool many) {
    ScreenFileInfo info;
    try {
        // The try covers reading and parsing alone; a damaged file that still parses comes out of
        // it with its fields and is dealt with below.
        info = read_screen_file(read_file(path));
    } catch (const Error& e) {
        // The JSON line goes to stdout before the throw, so a script gets a line for this file
        // too.
        if (json)
            std::printf("{\"file\":%s,\"error\":%s}\n", json_string(path).c_str(),
                        json_string(e.what()).c_str());
        throw InputError(path, e.what());
    }
    Fields f;
    describe_file(path, info, f);
    describe_header(info, f);
    describe_extras(info, f);
    describe_stream(info, f);
    std::string why = damage(info);
    if (json) {
        // Added after the stream fields, so it follows them in the object; text output leaves the
        // reason to the exception thrown below.
        if (!why.empty()) f.json_text("error", damaged(why));
        print_json(f);
    } else {
        print_text(f);
        // With several files a blank line ends each description.
        if (many) std::printf("\n");
    }
    if (!why.empty()) throw InputError(path, damaged(why));
}

}  // namespace

Command add_info_command(CLI::App& app) {
    CLI::App* info_app = app.add_subcommand(
        "info", "print a screen file's header, extras, stream and the limits it breaks");
    auto a = std::make_shared<InfoArgs>();
    info_app->add_option("FILE", a->files, "screen files (also ones whose header is at 1070h)");
    info_app->add_flag("--json", a->json, "one JSON object a file, one a line, for scripts");
    info_app->add_option("-j,--jobs", a->jobs, "files at a time (default: all cores)");
    info_app->footer("Examples:\n  screenfile info MENU.EXE\n  screenfile info --json -j 8 archive/*.EXE");
    // The lambda shares ownership of the arguments with the inner one, as the parser fills them
    // after add_info_command has returned. many is worked out here since the file count is not
    // known until then.
    return {info_app, [a] {
                if (a->files.empty()) throw UsageError("info takes a FILE");
                bool many = a->files.size() > 1;
                return for_each_file(a->files, a->jobs,
                                     [a, many](const std::string& file) {
                                         describe(file, a->json, many);
                                     });
            }};
}

}  // namespace screenfile::cli
