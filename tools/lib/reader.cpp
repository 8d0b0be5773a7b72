#include "reader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "error.h"
#include "geometry.h"
#include "rle.h"

namespace screenfile {

namespace {

using namespace layout;

constexpr uint32_t CODE_SEGMENT_BYTES = 0x10000;
constexpr uint16_t MZ_PARAGRAPHS = MZ_HEADER_BYTES / 16;
// Decoding a header far outside the limits can cost O(N) per stream byte;
// past this many byte moves the reader gives up on the picture.
constexpr uint64_t DECODE_BUDGET = 200'000'000;

std::string hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%04Xh", v);
    return text;
}

// The viewer's code segment as loaded from the file: offset o is file byte
// o + 0B0h; the segment ends at the file's end or at 64 KB.
class CodeSegment {
public:
    explicit CodeSegment(const Bytes& file) : file_(file) {
        size_t code = file.size() > FILE_CODE_START ? file.size() - FILE_CODE_START : 0;
        end_ = uint32_t(std::min<size_t>(code, CODE_SEGMENT_BYTES));
    }
    uint32_t end() const { return end_; }
    bool has(uint32_t at, uint32_t count = 1) const { return at + count <= end_; }
    uint8_t byte(uint32_t at) const { return file_[FILE_CODE_START + at]; }
    uint16_t word(uint32_t at) const { return uint16_t(byte(at) | byte(at + 1) << 8); }
    const uint8_t* data(uint32_t at) const { return file_.data() + FILE_CODE_START + at; }
    Bytes bytes(uint32_t at, uint32_t count) const {
        uint32_t stop = std::min(at + count, end_);
        if (at >= stop) return {};
        auto first = file_.begin() + FILE_CODE_START + at;
        return Bytes(first, first + (stop - at));
    }

private:
    const Bytes& file_;
    uint32_t end_;
};

bool sane_mz(const Bytes& file) {
    return file.size() >= FILE_CODE_START && file[0] == 'M' && file[1] == 'Z' &&
           get16(file, MZ_HEADER_PARAGRAPHS) == MZ_PARAGRAPHS;
}

bool header_at(const CodeSegment& code, uint16_t at) {
    return code.has(at, HEADER_BYTES) && code.byte(at) == 'V' && code.byte(at + 1) == 'Q';
}

bool known_layout(uint8_t type) {
    return type == LAYOUT_TEXT || type == LAYOUT_TWO_BANK || type == LAYOUT_FOUR_BANK;
}

// Our stub's place first; when both places hold "VQ", one with a known
// layout type wins.
uint16_t find_header(const CodeSegment& code) {
    const uint16_t places[] = {SCREEN_HEADER, CLASSIC_SCREEN_HEADER};
    uint16_t found = 0;
    for (uint16_t at : places) {
        if (!header_at(code, at)) continue;
        if (known_layout(code.byte(at + HDR_LAYOUT_TYPE))) return at;
        if (found == 0) found = at;
    }
    if (found == 0)
        throw Error("a DOS program, but not a screen file: no stored screen (no VQ header at code "
                    "offset " + hex(SCREEN_HEADER) + " or " +
                    hex(CLASSIC_SCREEN_HEADER) + ")");
    return found;
}

void read_header(const CodeSegment& code, ScreenFileInfo& info) {
    uint16_t h = info.header_offset;
    info.layout_type = code.byte(h + HDR_LAYOUT_TYPE);
    info.screen_mode = code.byte(h + HDR_SCREEN_MODE);
    info.colour_select = code.byte(h + HDR_COLOUR_SELECT);
    info.screen_columns = code.word(h + HDR_SCREEN_COLUMNS);
    info.line_count = code.word(h + HDR_LINE_COUNT);
    info.bytes_per_line = code.word(h + HDR_BYTES_PER_LINE);
    info.colour_flag = code.byte(h + HDR_COLOUR_FLAG);
    info.mode_function = code.word(h + HDR_MODE_FUNCTION);
    info.vesa_mode = code.word(h + HDR_VESA_MODE);
}

// locate_screen_data, with 16-bit offsets; the block's bytes are taken as far
// as the file has them.
void read_extras(const CodeSegment& code, ScreenFileInfo& info) {
    uint16_t at = uint16_t(info.header_offset + HEADER_BYTES);
    info.rle_position = at;
    if (!code.has(at, 2) || code.word(at) != EXTRAS_MARKER) return;
    // A word the file does not hold reads as 0; the end test below reports it.
    auto word = [&](uint16_t p) -> uint16_t { return code.has(p, 2) ? code.word(p) : 0; };
    info.palette_length = word(at + 2);
    info.palette_offset = uint16_t(at + 4);
    uint16_t p = uint16_t(info.palette_offset + info.palette_length);
    info.font_length = word(p);
    info.font_selectors = word(uint16_t(p + 2));
    info.font_offset = uint16_t(p + 4);
    bool two = uint8_t(info.font_selectors) != uint8_t(info.font_selectors >> 8);
    info.font_blocks = info.font_length == 0 ? 0 : two ? 2 : 1;
    p = uint16_t(info.font_offset + info.font_length);
    if (two) p = uint16_t(p + info.font_length);
    info.rle_position = p;

    info.palette = code.bytes(info.palette_offset, info.palette_length);
    if (info.font_blocks > 0) info.font = code.bytes(info.font_offset, info.font_length);
    if (info.font_blocks > 1)
        info.font2 = code.bytes(uint16_t(info.font_offset + info.font_length), info.font_length);
    if (uint32_t(info.font_offset) + uint32_t(info.font_length) * (two ? 2 : 1) > code.end())
        info.screen_limits_broken.push_back("ScreenExtras run past the end of the file");
}

// decode_screen with the viewer's placement, runs written whole, and 16-bit
// offsets in a 64 KB image; it stops where the stream leaves the file.
class Decoder {
public:
    Decoder(const CodeSegment& code, ScreenFileInfo& info)
        : code_(code), info_(info), image_(CODE_SEGMENT_BYTES, 0) {}

    void run() {
        uint32_t read = info_.rle_position;
        uint8_t type = info_.layout_type;
        uint16_t n = info_.bytes_per_line;
        for (uint32_t line = 0; line < info_.line_count; ++line) {
            uint16_t start = line_offset(type, uint16_t(line), n);
            uint16_t end = uint16_t(start + line_length(type, n));
            uint16_t out = start;
            // One code at a time until the line is full; a line whose end
            // wraps past 64 KB takes one code. Literals that fit the line
            // are copied as a stretch.
            bool first = true;
            while (first || out < end) {
                first = false;
                if (out < end) {
                    uint32_t n = literals(read, uint32_t(end - out));
                    if (n) {
                        std::memcpy(image_.data() + out, code_.data(read), n);
                        out = uint16_t(out + n);
                        read += n;
                        continue;
                    }
                }
                if (!decode_code(read, out)) return stop(line, read, "stream ends in line ");
            }
            if (out != end && problem_.empty()) {
                problem_ = "line " + std::to_string(line) + " ends " +
                           std::to_string(uint16_t(out - end)) + " bytes past its end";
                info_.line_overrun = true;
            }
            if (type == LAYOUT_TEXT) interleave(start, n);
            if (spent_ > DECODE_BUDGET)
                return stop(line + 1, read, "decoding given up after line ");
            info_.lines_decoded = line + 1;
        }
        finish(read);
    }

    Bytes take_image() { return std::move(image_); }

private:
    // How many codes from `at` on, at most `most`, are literals, as far as
    // the file holds them.
    uint32_t literals(uint32_t at, uint32_t most) const {
        uint32_t n = at < code_.end() ? std::min(most, code_.end() - at) : 0;
        return uint32_t(leading_literals({code_.data(at), n}));
    }

    // One code: a literal, or a run written whole.
    bool decode_code(uint32_t& read, uint16_t& out) {
        if (!code_.has(read)) return false;
        uint8_t c = code_.byte(read);
        if (c <= RLE_LAST_LITERAL) {
            image_[out++] = c;
            read += 1;
            return true;
        }
        if (!code_.has(read + 1)) return false;
        uint8_t v = code_.byte(read + 1);
        // The run as the viewer writes it, byte by byte with a 16-bit
        // offset: up to the image's end, then on from its start.
        unsigned count = c & RLE_COUNT_MASK;
        unsigned before_wrap = std::min(count, unsigned(CODE_SEGMENT_BYTES - out));
        std::fill_n(image_.begin() + out, before_wrap, v);
        std::fill_n(image_.begin(), count - before_wrap, v);
        out = uint16_t(out + count);
        read += 2;
        spent_ += count;
        return true;
    }

    // Row at r: N characters then N attributes, rewritten as pairs through
    // the scratch at r + 2N, which is cleared afterwards.
    void interleave(uint16_t r, uint16_t n) {
        spent_ += 6u * n;
        if (uint32_t(r) + 4u * n <= CODE_SEGMENT_BYTES) {
            // Row and scratch inside the image: no offset wraps, and the
            // row's own copy serves as the scratch.
            uint8_t* row = image_.data() + r;
            row_.assign(row, row + 2 * n);
            join_text_row(row_.data(), n, row);
            std::memset(row + 2 * n, 0, 2 * n);
            return;
        }
        uint16_t scratch = uint16_t(r + 2 * n);
        for (uint16_t i = 0; i != uint16_t(2 * n); ++i)
            image_[uint16_t(scratch + i)] = image_[uint16_t(r + i)];
        for (uint16_t i = 0; i != n; ++i) {
            image_[uint16_t(r + 2 * i)] = image_[uint16_t(scratch + i)];
            image_[uint16_t(r + 2 * i + 1)] = image_[uint16_t(scratch + n + i)];
        }
        for (uint16_t i = 0; i != uint16_t(2 * n); ++i) image_[uint16_t(scratch + i)] = 0;
    }

    void stop(uint32_t line, uint32_t read, const char* why) {
        info_.stream_length = read - info_.rle_position;
        info_.decode_problem =
            why + std::to_string(line) + " of " + std::to_string(info_.line_count);
    }

    void finish(uint32_t read) {
        info_.stream_length = read - info_.rle_position;
        uint32_t after = code_.end() - std::min(read, code_.end());
        if (problem_.empty() && after > 1)
            problem_ = std::to_string(after) + " bytes follow the last line";
        info_.decode_problem = problem_;
        info_.decodes_exactly = problem_.empty();
    }

    const CodeSegment& code_;
    ScreenFileInfo& info_;
    Bytes image_;
    Bytes row_;  // a text row's bytes while they are interleaved
    std::string problem_;
    uint64_t spent_ = 0;
};

Bytes raw_picture(const ScreenFileInfo& info) {
    uint32_t size = picture_size(info.layout_type, info.line_count, info.bytes_per_line);
    size = std::min(size, CODE_SEGMENT_BYTES);
    return Bytes(info.work_image.begin(), info.work_image.begin() + size);
}

void file_limits(const Bytes& file, ScreenFileInfo& info) {
    auto& broken = info.limits_broken;
    uint32_t pages = uint32_t((file.size() + PAGE_BYTES - 1) / PAGE_BYTES);
    if (info.mz_pages != pages)
        broken.push_back("MZ page count " + std::to_string(info.mz_pages) +
                         " does not match the file size (" + std::to_string(pages) + " pages)");
    if (info.file_pages != info.mz_pages)
        broken.push_back("file_pages " + std::to_string(info.file_pages) +
                         " differs from the MZ page count " + std::to_string(info.mz_pages));
    if (file.size() % PAGE_BYTES == 0 && info.mz_last_page_bytes == PAGE_BYTES - 1)
        broken.push_back("file size is a multiple of 512: DOS loads its last byte short");
    uint32_t last = uint32_t(file.size() - FILE_CODE_START - 1);
    // Our viewer keeps its stack past the image; the original layout only
    // needs the 64 KB segment.
    uint32_t limit = info.original_layout ? CODE_SEGMENT_BYTES - 1 : LAST_SCREEN_OFFSET;
    if (last > limit)
        broken.push_back("stored screen ends at code offset " + hex(last) + ", past " + hex(limit));
}

void screen_limits(ScreenFileInfo& info) {
    auto& broken = info.screen_limits_broken;
    if (!known_layout(info.layout_type))
        broken.push_back("layout_type " + hex(info.layout_type) + " is none of 33h, 11h, 22h");
    for (auto& text : header_limits(info.layout_type, info.line_count, info.bytes_per_line))
        broken.push_back(text);
    if (info.palette_length > PALETTE_MAX)
        broken.push_back("palette_length " + std::to_string(info.palette_length) +
                         " is more than " + std::to_string(PALETTE_MAX));
    if (info.font_length % 256 != 0 || info.font_length > 256 * FONT_HEIGHT_MAX)
        broken.push_back("font_length " + std::to_string(info.font_length) +
                         " is not 256 * a height of 1 to 32");
}

}  // namespace

ScreenFileInfo read_screen_file(const Bytes& file) {
    if (!sane_mz(file)) {
        // A DOS program of another make is named as such, not as no program.
        if (file.size() >= 2 && file[0] == 'M' && file[1] == 'Z')
            throw Error("a DOS program, but not a screen file (its MZ header is not the "
                        "viewer's 48 bytes)");
        throw Error("not an MZ executable: not a DOS program");
    }
    CodeSegment code(file);
    ScreenFileInfo info;
    info.header_offset = find_header(code);
    info.original_layout = info.header_offset == CLASSIC_SCREEN_HEADER;
    info.file_size = file.size();
    info.mz_last_page_bytes = get16(file, MZ_LAST_PAGE_BYTES);
    info.mz_pages = get16(file, MZ_PAGE_COUNT);
    info.file_pages = code.word(FILE_PAGES);

    read_header(code, info);
    read_extras(code, info);
    file_limits(file, info);
    screen_limits(info);
    info.limits_broken.insert(info.limits_broken.end(), info.screen_limits_broken.begin(),
                              info.screen_limits_broken.end());

    Decoder decoder(code, info);
    decoder.run();
    info.work_image = decoder.take_image();
    info.picture = raw_picture(info);
    return info;
}

std::string broken_screen(const ScreenFileInfo& info) {
    if (info.lines_decoded < info.line_count || info.line_overrun) return info.decode_problem;
    if (!info.screen_limits_broken.empty()) return info.screen_limits_broken.front();
    return "";
}

std::string damage(const ScreenFileInfo& info) {
    if (std::string problem = broken_screen(info); !problem.empty()) return problem;
    return info.decodes_exactly ? "" : info.decode_problem;
}

Bytes stored_screen(const Bytes& file, const ScreenFileInfo& info) {
    if (std::string problem = broken_screen(info); !problem.empty()) throw Error(problem);
    size_t begin = FILE_CODE_START + info.header_offset;
    size_t end = FILE_CODE_START + size_t(info.rle_position) + info.stream_length;
    if (info.rle_position < info.header_offset || end > file.size())
        throw Error("the stored screen's extras wrap around its code segment");
    return Bytes(file.begin() + long(begin), file.begin() + long(end));
}

}  // namespace screenfile
