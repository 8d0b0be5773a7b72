// screenfile info: every header field, the extras, the stream and the limits
// a screen file breaks, one "name: value" a line.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <string>

#include "command.h"
#include "lib/error.h"
#include "lib/files.h"
#include "lib/reader.h"

namespace screenfile::cli {
namespace {

const char* layout_name(uint8_t type) {
    switch (type) {
        case layout::LAYOUT_TEXT:
            return "text";
        case layout::LAYOUT_TWO_BANK:
            return "two-bank";
        case layout::LAYOUT_FOUR_BANK:
            return "four-bank";
        default:
            return "unknown, decoded as four-bank";
    }
}

void line(const char* name, const std::string& value) {
    std::printf("%s: %s\n", name, value.c_str());
}
void line(const char* name, unsigned value) {
    std::printf("%s: %u\n", name, value);
}
void hex2(const char* name, unsigned value) {
    std::printf("%s: %02Xh\n", name, value);
}
void hex4(const char* name, unsigned value) {
    std::printf("%s: %04Xh\n", name, value);
}

void print_file(const std::string& path, const ScreenFileInfo& i) {
    line("file", path);
    line("file_size", unsigned(i.file_size));
    line("mz_pages", i.mz_pages);
    line("mz_last_page_bytes", i.mz_last_page_bytes);
    if (!i.original_layout) line("file_pages", i.file_pages);
    line("screen_layout", i.original_layout ? "original" : "current");
    hex4("header_offset", i.header_offset);
}

void print_header(const ScreenFileInfo& i) {
    std::printf("layout_type: %02Xh (%s)\n", i.layout_type, layout_name(i.layout_type));
    hex2("screen_mode", i.screen_mode);
    hex2("colour_select", i.colour_select);
    line("screen_columns", i.screen_columns);
    line("line_count", i.line_count);
    line("bytes_per_line", i.bytes_per_line);
    line("colour_flag", i.colour_flag);
    hex4("mode_function", i.mode_function);
    hex4("vesa_mode", i.vesa_mode);
}

void print_extras(const ScreenFileInfo& i) {
    line("extras", i.has_extras() ? "yes" : "no");
    if (!i.has_extras()) return;
    hex4("palette_offset", i.palette_offset);
    line("palette_length", i.palette_length);
    line("font_length", i.font_length);
    line("font_height", unsigned(i.font_length >> 8));
    hex4("font_selectors", i.font_selectors);
    line("font_blocks", i.font_blocks);
    if (i.font_blocks > 0) hex4("font_offset", i.font_offset);
}

void print_stream(const ScreenFileInfo& i) {
    hex4("rle_position", i.rle_position);
    line("stream_length", i.stream_length);
    line("lines_decoded", i.lines_decoded);
    line("decodes_exactly", i.decodes_exactly ? "yes" : "no");
    if (!i.decode_problem.empty()) line("decode_problem", i.decode_problem);
    line("limits_broken", unsigned(i.limits_broken.size()));
    for (const std::string& limit : i.limits_broken) line("limit", limit);
}

int describe(const std::string& path) {
    if (path.empty()) throw UsageError("info takes one FILE");
    ScreenFileInfo info;
    try {
        info = read_screen_file(read_file(path));
    } catch (const Error& e) {
        throw InputError(path, e.what());
    }
    print_file(path, info);
    print_header(info);
    print_extras(info);
    print_stream(info);
    return 0;
}

}  // namespace

Command add_info_command(CLI::App& app) {
    CLI::App* info_app = app.add_subcommand(
        "info", "print a screen file's header, extras, stream and the limits it breaks");
    auto path = std::make_shared<std::string>();
    info_app->add_option("FILE", *path, "the screen file (also one whose header is at 1070h)");
    info_app->footer("Example:\n  screenfile info MENU.EXE");
    return {info_app, [path] { return describe(*path); }};
}

}  // namespace screenfile::cli
