// Reading screen files: the MZ header, the ScreenHeader, the extras, and the
// stream decoded exactly as the viewer decodes it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "builder.h"

namespace screenfile {

struct ScreenFileInfo {
    // Where the stored screen lies: our stub's offset, or the original layout.
    uint16_t header_offset = 0;  // code-segment offset of the ScreenHeader
    bool original_layout = false;
    size_t file_size = 0;
    uint16_t mz_last_page_bytes = 0;
    uint16_t mz_pages = 0;
    uint16_t file_pages = 0;

    // ScreenHeader fields as the file holds them.
    uint8_t layout_type = 0;
    uint8_t screen_mode = 0;
    uint8_t colour_select = 0;
    uint16_t screen_columns = 0;
    uint16_t line_count = 0;
    uint16_t bytes_per_line = 0;
    uint8_t colour_flag = 0;
    uint16_t mode_function = 0;
    uint16_t vesa_mode = 0;

    // What locate_screen_data finds (code-segment offsets); palette_offset 0:
    // no ScreenExtras.
    uint16_t palette_offset = 0;
    uint16_t palette_length = 0;
    uint16_t font_offset = 0;
    uint16_t font_length = 0;
    uint16_t font_selectors = 0;
    unsigned font_blocks = 0;
    uint16_t rle_position = 0;
    Bytes palette;  // the bytes palette_length covers, as far as the file has them
    Bytes font;
    Bytes font2;

    // The decoding.
    uint32_t stream_length = 0;  // bytes the decoder read for the lines it decoded
    uint32_t lines_decoded = 0;  // complete lines (the stream may end early)
    bool decodes_exactly = false;
    std::string decode_problem;  // why not, when it does not
    bool line_overrun = false;   // a line's last run went past the line's end
    std::vector<std::string> limits_broken;
    // Those of limits_broken that concern the stored screen itself, not the
    // file around it (its page counts and size).
    std::vector<std::string> screen_limits_broken;

    Bytes work_image;  // 64 KB: the work image as the viewer leaves it (16-bit offsets)
    Bytes picture;     // the decoded picture in the builder's raw layout

    bool has_extras() const { return palette_offset != 0; }
};

// Throws Error when the bytes are not a screen file (no sane MZ header, no
// "VQ" header at either place). A broken stored screen is reported, not thrown.
ScreenFileInfo read_screen_file(const Bytes& file);

// Why the stored screen is broken, or empty when it is whole: its stream ends
// before its last line, a line runs past its end, or it breaks a limit of its
// own (header counts, layout type, extras). Bytes after the last line are
// the file's, not the screen's, and break nothing.
std::string broken_screen(const ScreenFileInfo& info);

// Why the file is damaged, or empty when it is not: its stored screen is
// broken, or its stream does not decode exactly (bytes left after the last
// line). Every command refuses a damaged file alike.
std::string damage(const ScreenFileInfo& info);

// The stored screen as the file holds it: from its ScreenHeader to the end
// of its last line's codes. Throws Error for a broken stored screen.
Bytes stored_screen(const Bytes& file, const ScreenFileInfo& info);

}  // namespace screenfile
