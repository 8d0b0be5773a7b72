// Making screen files: the stored screen (ScreenHeader, optional ScreenExtras,
// RLE stream) and the wrapper that appends it to the viewer stub.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "screen/layout.h"

namespace screenfile {

using Bytes = std::vector<uint8_t>;

// What a stored screen holds. The picture is the decoded picture:
// - text: character/attribute pairs, row after row (line_count * 2 * N bytes);
// - graphics: the video-memory image, line n at its bank offset; at least up
//   to the end of the furthest line, at most the whole bank image.
struct ScreenSpec {
    uint8_t layout_type = layout::LAYOUT_TEXT;
    uint8_t screen_mode = 3;
    uint8_t colour_select = 0;
    uint16_t screen_columns = 80;
    uint16_t line_count = 25;
    uint16_t bytes_per_line = 80;
    uint8_t colour_flag = 1;
    uint16_t mode_function = 0;
    uint16_t vesa_mode = 0;
    Bytes picture;

    std::optional<Bytes> palette;  // palette image bytes, at most 785
    Bytes font;                    // 256 * h bytes, h 1..32; empty: no font
    Bytes font2;                   // a second block of the same size, or empty
    bool empty_extras = false;     // write ScreenExtras even with nothing in it

    // Fluent helpers for tests: a font block of height h (a pattern of its
    // own per block), a second one, a palette image of the given length.
    ScreenSpec& with_font(unsigned height);
    ScreenSpec& with_two_fonts(unsigned height);
    ScreenSpec& with_palette(size_t length = 17);
};

// The stored screen: header, extras when asked for, stream. A stream that
// would begin with the marker bytes begins with its first byte as a run of
// one instead. Throws Error.
Bytes build_stored_screen(const ScreenSpec& spec);

// Stub + stored screen with the MZ page count and file_pages patched; a size
// that is a multiple of 512 gets one padding byte. Throws Error.
Bytes wrap_screen(const Bytes& stub, const Bytes& stored);

inline Bytes build_screen_file(const Bytes& stub, const ScreenSpec& spec) {
    return wrap_screen(stub, build_stored_screen(spec));
}

// Size of the viewer stub every screen file begins with.
constexpr size_t STUB_BYTES = layout::FILE_CODE_START + layout::SCREEN_HEADER;

// Throws Error unless stub has the stub's size and a 48-byte MZ header.
void check_stub(const Bytes& stub);

// Offsets of the MZ header words the wrapper and reader use.
constexpr size_t MZ_LAST_PAGE_BYTES = 0x02;
constexpr size_t MZ_PAGE_COUNT = 0x04;
constexpr size_t MZ_HEADER_PARAGRAPHS = 0x08;
constexpr size_t PAGE_BYTES = 512;

inline uint16_t get16(const Bytes& b, size_t at) {
    return uint16_t(b[at] | b[at + 1] << 8);
}
inline void put16(Bytes& b, size_t at, uint16_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

}  // namespace screenfile
