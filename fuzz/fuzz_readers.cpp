// Every reader of the screen-file library on any bytes. Byte 0 gives the
// width for the readers that take one (bit 7 clear: 1 + bits 0-6; set: 129
// + bits 0-6, or with bits 1-6 all set 1024, the widest art) and, in bit 0,
// whether plain text is code page 437 already; the rest is the file. A
// reader may refuse it with screenfile::Error; whatever it returns must hold
// together: cells for every row and column within the limits, a font of 256
// or 512 glyphs, pixels for the picture's size, and a made screen that
// builds and decodes exactly.
//
// What an input costs is what keeps the executions per second up: the
// readers' loops run under ASan, UBSan and coverage counters for every byte
// and every cell they make. So the widths skip 255-1023, where no reader or
// maker decides anything that 129-254 and 1024 do not show, and the readers
// of ANSI, BIN and plain text, which walk every byte, take files of up to
// STREAM_ART_MAX bytes: each of their limits is reached in far less (257
// rows of BIN art at width 1 in 514 bytes, a 1025-character text line,
// cursor moves past row 65535 in a few bytes). The screen-file reader, whose
// 64 KB code segment needs the room, and the XBin and PNG readers, which
// look at what their headers declare, take every input.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>

#include "lib/art/ansi.h"
#include "lib/art/bin.h"
#include "lib/art/maker.h"
#include "lib/art/picture.h"
#include "lib/art/sauce.h"
#include "lib/art/text.h"
#include "lib/builder.h"
#include "lib/error.h"
#include "lib/reader.h"
#include "lib/test_screens.h"

namespace {

constexpr size_t STREAM_ART_MAX = 4096;

using screenfile::Bytes;
using namespace screenfile::art;

[[noreturn]] void finding(const std::string& what) {
    std::fprintf(stderr, "fuzz_readers: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

void check(bool ok, const char* reader, const char* what) {
    if (!ok) finding(std::string(reader) + ": " + what);
}

void check_text(const TextArt& art, const char* reader) {
    check(art.columns >= 1 && art.columns <= MAX_COLUMNS, reader, "columns past the limits");
    check(art.rows <= MAX_ROWS, reader, "rows past the limit");
    check(art.cells.size() == size_t(art.rows) * art.columns, reader, "cells do not fill the grid");
    check(art.total_rows >= art.rows, reader, "fewer rows in all than kept");
    check(art.colours.empty() || art.colours.size() == art.cells.size(), reader,
          "colours not one a cell");
    if (!art.font.empty()) {
        size_t glyphs = art.font_height ? art.font.size() / art.font_height : 0;
        check(art.font_height >= 1 && art.font_height <= 32 &&
                  art.font.size() % art.font_height == 0 && (glyphs == 256 || glyphs == 512),
              reader, "font not 256 or 512 glyphs of 1 to 32 lines");
    }
}

void check_picture(const PictureArt& p) {
    check(p.width <= PICTURE_SIDE_MAX && p.height <= PICTURE_SIDE_MAX, "read_png",
          "picture past the largest side");
    size_t pixels = size_t(p.width) * p.height;
    check(p.pixels.empty() || p.pixels.size() == pixels, "read_png", "pixels do not fit the size");
    check(p.rgb.empty() || p.rgb.size() == 3 * pixels, "read_png", "rgb does not fit the size");
    check(!p.pixels.empty() || !p.rgb.empty() || pixels == 0, "read_png", "no pixels at all");
    for (uint8_t i : p.pixels)
        if (i >= p.colours.size()) finding("read_png: a pixel indexes past the colours");
}

// Runs one reader; a refusal is its right. True when it took the bytes.
template <class F>
bool attempt(F&& read) {
    try {
        read();
        return true;
    } catch (const screenfile::Error&) {
        return false;
    }
}

// Whether a spec just like this one was made lately, by a 64-bit hash of all
// it holds. The builder and the reader are deterministic: a spec whose
// screen built and decoded exactly does so again, and a spec whose screen
// did not has ended the run. Fuzzed inputs that differ only where the maker
// does not look (past the rows a screen shows, the width byte, which the
// maker does not take) make the same spec. The hashes are kept in a table
// of fixed size, one a slot: an execution that allocated and kept memory
// would make libFuzzer run it again to look for a leak.
bool made_before(const screenfile::ScreenSpec& s) {
    auto hash = [](const void* data, size_t size) {
        return std::hash<std::string_view>{}({static_cast<const char*>(data), size});
    };
    const uint32_t header[] = {s.layout_type,    s.screen_mode,   s.colour_select,
                               s.screen_columns, s.line_count,    s.bytes_per_line,
                               s.colour_flag,    s.mode_function, s.vesa_mode,
                               s.palette.has_value(), s.empty_extras};
    uint64_t h = hash(header, sizeof header);
    const Bytes none;
    for (const Bytes* b : {&s.picture, s.palette ? &*s.palette : &none, &s.font, &s.font2})
        h = h * 0x9E3779B97F4A7C15u ^ hash(b->data(), b->size());
    static uint64_t made[1u << 16];
    uint64_t& slot = made[h % std::size(made)];
    if (slot == h) return true;
    slot = h;
    return false;
}

const char* extension(Format f) {
    switch (f) {
        case Format::ansi: return "ART.ANS";
        case Format::bin: return "ART.BIN";
        case Format::xbin: return "ART.XB";
        case Format::text: return "ART.TXT";
        case Format::png: return "ART.PNG";
    }
    return "ART";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    unsigned width = 1 + (data[0] & 0x7F);
    if (data[0] & 0x80) width = (data[0] & 0x7E) == 0x7E ? MAX_COLUMNS : 128 + width;
    Bytes file(data + 1, data + size);
    bool stream_art = file.size() <= STREAM_ART_MAX;

    attempt([&] { (void)screenfile::read_screen_file(file); });

    SauceSplit split = split_sauce(file);
    check(split.content_length <= file.size(), "split_sauce", "content past the file");
    Bytes content(file.begin(), file.begin() + long(split.content_length));
    unsigned columns = width;
    attempt([&] {
        if (split.sauce)
            if (unsigned c = sauce_columns(*split.sauce)) columns = c;
    });
    if (stream_art) {
        attempt([&] {
            Warnings w;
            TextArt art = read_ansi(content, columns, w);
            if (split.sauce) apply_sauce(*split.sauce, art);
            check_text(art, "read_ansi");
        });
        attempt([&] {
            Warnings w;
            check_text(read_bin(content, columns, w), "read_bin");
        });
    }
    bool xbin = attempt([&] {
        Warnings w;
        check_text(read_xbin(file, w), "read_xbin");
    });
    ReadOptions options;
    options.columns = width;
    options.cp437 = data[0] & 1;
    options.text_attribute = 0x1F;
    if (stream_art)
        attempt([&] {
            Warnings w;
            check_text(read_text(content, options, w), "read_text");
        });
    bool png = attempt([&] { check_picture(read_png(file)); });

    static const Bytes stub = screenfile::fake_stub();
    for (Format f : {Format::ansi, Format::bin, Format::xbin, Format::text, Format::png}) {
        // The maker reads a PNG as read_png did above, and XBin art without
        // a SAUCE record as read_xbin did: what they refused, it refuses.
        if ((f == Format::png && !png) || (f == Format::xbin && !xbin && !split.sauce)) continue;
        bool streamed = f == Format::ansi || f == Format::bin || f == Format::text;
        if (streamed && !stream_art) continue;
        MakeOptions o;
        o.from = f;
        o.read = options;
        Made made;
        try {
            made = make_from_art(file, extension(f), o);
        } catch (const screenfile::Error&) {
            continue;
        }
        // What the maker made, the builder must take and the reader decode.
        if (made_before(made.spec)) continue;
        Bytes screen;
        try {
            screen = screenfile::build_screen_file(stub, made.spec);
        } catch (const screenfile::Error& e) {
            finding(std::string("make_from_art: its screen does not build: ") + e.what());
        }
        screenfile::ScreenFileInfo info = screenfile::read_screen_file(screen);
        if (!info.decodes_exactly)
            finding("make_from_art: its screen does not decode: " + info.decode_problem);
    }
    return 0;
}
