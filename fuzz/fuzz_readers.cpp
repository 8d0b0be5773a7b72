// One reader of the screen-file library, and the maker of its kind, on any
// bytes. The input is
//     byte 0     the reader: the byte modulo 6 the screen-file reader, ANSI,
//                BIN, XBin, plain text or PNG (each from 42 or 43 of its
//                values), so that an execution spends itself on one reader
//                and libFuzzer keeps each one's coverage apart
//     byte 1     the width for the readers that take one (bit 7 clear: 1 +
//                bits 0-6; set: 129 + bits 0-6, or with bits 1-6 all set
//                1024, the widest art) and, in bit 0, whether plain text is
//                code page 437 already
//     the rest   the file
// A reader may refuse the file with screenfile::Error; whatever it returns
// must hold together: cells for every row and column within the limits, a
// font of 256 or 512 glyphs, pixels for the picture's size. The art readers'
// maker then reads the same file as that kind of art, and what it makes must
// build and decode exactly.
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
//
// At exit the harness prints how many executions each reader had, so that a
// rate of executions can be read per reader.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <optional>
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

// The maker on the file as art of format f; what it makes must build and
// decode exactly. A refusal is its right.
void make(const Bytes& file, Format f, const ReadOptions& read) {
    MakeOptions o;
    o.from = f;
    o.read = read;
    Made made;
    try {
        made = make_from_art(file, extension(f), o);
    } catch (const screenfile::Error&) {
        return;
    }
    if (made_before(made.spec)) return;
    static const Bytes stub = screenfile::fake_stub();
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

// What the readers of an input get.
struct Input {
    Bytes file;
    unsigned width;
    ReadOptions options;  // the width, code page 437 or not, and an --attr
};

// The art readers that walk every byte: the file without its SAUCE record,
// and the width the record gives, else the input's.
struct StreamArt {
    std::optional<Sauce> sauce;
    Bytes content;
    unsigned columns;
};

SauceSplit checked_split(const Bytes& file) {
    SauceSplit split = split_sauce(file);
    check(split.content_length <= file.size(), "split_sauce", "content past the file");
    return split;
}

std::optional<StreamArt> stream_art(const Input& in) {
    SauceSplit split = checked_split(in.file);
    if (in.file.size() > STREAM_ART_MAX) return std::nullopt;
    StreamArt art{split.sauce,
                  Bytes(in.file.begin(), in.file.begin() + long(split.content_length)), in.width};
    attempt([&] {
        if (art.sauce)
            if (unsigned c = sauce_columns(*art.sauce)) art.columns = c;
    });
    return art;
}

void screen_file_reader(const Input& in) {
    attempt([&] { (void)screenfile::read_screen_file(in.file); });
}

// A reader of the art that walks every byte, then the maker of its kind.
template <class Read>
void stream_reader(const Input& in, Format f, Read&& read) {
    std::optional<StreamArt> s = stream_art(in);
    if (!s) return;
    attempt([&] {
        Warnings w;
        read(*s, w);
    });
    make(in.file, f, in.options);
}

void ansi_reader(const Input& in) {
    stream_reader(in, Format::ansi, [](const StreamArt& s, Warnings& w) {
        TextArt art = read_ansi(s.content, s.columns, w);
        if (s.sauce) apply_sauce(*s.sauce, art);
        check_text(art, "read_ansi");
    });
}

void bin_reader(const Input& in) {
    stream_reader(in, Format::bin, [](const StreamArt& s, Warnings& w) {
        check_text(read_bin(s.content, s.columns, w), "read_bin");
    });
}

void text_reader(const Input& in) {
    stream_reader(in, Format::text, [&in](const StreamArt& s, Warnings& w) {
        check_text(read_text(s.content, in.options, w), "read_text");
    });
}

// The maker reads XBin art without a SAUCE record as read_xbin does, and a
// PNG as read_png does: what they refuse, it refuses.
void xbin_reader(const Input& in) {
    bool took = attempt([&] {
        Warnings w;
        check_text(read_xbin(in.file, w), "read_xbin");
    });
    if (took || checked_split(in.file).sauce) make(in.file, Format::xbin, in.options);
}

void png_reader(const Input& in) {
    if (attempt([&] { check_picture(read_png(in.file)); })) make(in.file, Format::png, in.options);
}

struct Reader {
    const char* name;
    void (*run)(const Input&);
};

constexpr Reader READERS[] = {
    {"screen file", screen_file_reader}, {"ANSI", ansi_reader}, {"BIN", bin_reader},
    {"XBin", xbin_reader},               {"text", text_reader}, {"PNG", png_reader},
};

// Executions of each reader, printed when the process ends.
struct Executions {
    uint64_t of[std::size(READERS)] = {};
    ~Executions() {
        std::fprintf(stderr, "fuzz_readers: executions by reader:");
        for (size_t r = 0; r < std::size(READERS); ++r)
            std::fprintf(stderr, " %s %llu%s", READERS[r].name, (unsigned long long)of[r],
                         r + 1 < std::size(READERS) ? "," : "\n");
    }
} executions;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    size_t reader = data[0] % std::size(READERS);
    Input in;
    in.width = 1 + (data[1] & 0x7F);
    if (data[1] & 0x80) in.width = (data[1] & 0x7E) == 0x7E ? MAX_COLUMNS : 128 + in.width;
    in.file.assign(data + 2, data + size);
    in.options.columns = in.width;
    in.options.cp437 = data[1] & 1;
    in.options.text_attribute = 0x1F;
    ++executions.of[reader];
    READERS[reader].run(in);
    return 0;
}
