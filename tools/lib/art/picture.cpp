#include "picture.h"

#include <dlfcn.h>
#include <libdeflate.h>
#include <spng.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <span>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "lib/error.h"
#include "lib/geometry.h"
#include "palette.h"

namespace screenfile::art {

namespace {

using namespace layout;
using Rgb8 = std::array<uint8_t, 3>;

std::string count(size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string size_text(unsigned width, unsigned height) {
    return std::to_string(width) + " x " + std::to_string(height);
}

// A picture in full colour, for reading, scaling and dithering.
struct Image {
    unsigned width = 0, height = 0;
    Bytes rgb;  // red, green, blue per pixel, row after row

    Rgb8 at(size_t i) const { return {rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]}; }
    void put(size_t i, Rgb8 c) { std::copy(c.begin(), c.end(), rgb.begin() + long(3 * i)); }
};

// The indexed form of an image, counting at most limit distinct colours: past
// that, colours ends at limit + 1, pixels is empty and rgb keeps the image.
PictureArt index_colours(Image&& image, size_t limit) {
    PictureArt p;
    p.width = image.width;
    p.height = image.height;
    size_t n = size_t(image.width) * image.height;
    p.pixels.resize(n);
    std::unordered_map<uint32_t, uint8_t> index;
    uint32_t last_key = UINT32_MAX;
    uint8_t last = 0;
    for (size_t i = 0; i < n; ++i) {
        Rgb8 c = image.at(i);
        uint32_t key = uint32_t(c[0] << 16 | c[1] << 8 | c[2]);
        if (key != last_key) {
            auto [found, added] = index.try_emplace(key, uint8_t(p.colours.size()));
            if (added) {
                p.colours.push_back(c);
                if (p.colours.size() > limit) {
                    p.pixels.clear();
                    p.rgb = std::move(image.rgb);
                    return p;
                }
            }
            last_key = key;
            last = found->second;
        }
        p.pixels[i] = last;
    }
    return p;
}

// Whether every value is below count, in one pass. With SSE2 sixteen
// values at a time: the largest of each lane kept, then of the lanes.
// Without it eight at a time: adding 128 - count to a value below 128 sets
// its top bit exactly when it is count or more; a value with its top bit set
// is too large for any count up to 128 as it is. (The sum of such a value
// may carry into the next one: the answer is no all the same.)
bool all_below(const Bytes& values, size_t count) {
    if (count > 255) return true;
    size_t i = 0, n = values.size();
#ifdef __SSE2__
    __m128i most = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16)
        most = _mm_max_epu8(most, _mm_loadu_si128(reinterpret_cast<const __m128i*>(&values[i])));
    alignas(16) uint8_t lanes[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), most);
    if (*std::max_element(std::begin(lanes), std::end(lanes)) >= count) return false;
#else
    if (count <= 128) {
        constexpr uint64_t EVERY_BYTE = 0x0101010101010101ull;
        const uint64_t add = (128 - count) * EVERY_BYTE, top = 0x80 * EVERY_BYTE;
        uint64_t high = 0;
        for (; i + 8 <= n; i += 8) {
            uint64_t eight;
            std::memcpy(&eight, values.data() + i, 8);
            high |= (eight + add) | eight;
        }
        if (high & top) return false;
    }
#endif
    for (; i < n; ++i)
        if (values[i] >= count) return false;
    return true;
}

[[noreturn]] void picture_does_not_fit() {
    throw Error("the picture's pixels do not match its size and colours");
}

// The picture's size, and unless `every_pixel` is false (for a caller that
// looks at each pixel itself) that each pixel names one of its colours.
void check_picture(const PictureArt& p, bool every_pixel = true) {
    size_t n = size_t(p.width) * p.height;
    if (n == 0) throw Error("the picture is empty");
    bool fits = p.pixels.empty() ? p.rgb.size() == 3 * n
                                 : p.pixels.size() == n &&
                                       (!every_pixel || all_below(p.pixels, p.colours.size()));
    if (!fits) picture_does_not_fit();
}

Image image_of(const PictureArt& p) {
    Image image{p.width, p.height, p.rgb};
    if (!p.pixels.empty()) {
        image.rgb.resize(p.pixels.size() * 3);
        for (size_t i = 0; i < p.pixels.size(); ++i) image.put(i, p.colours[p.pixels[i]]);
    }
    return image;
}

// ---- PNG ----------------------------------------------------------------------

constexpr uint8_t PNG_SIGNATURE[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
// Offsets of the width and height in a PNG's first chunk, the header.
constexpr size_t PNG_WIDTH = 16;
constexpr size_t PNG_HEIGHT = 20;
// Room for the IDAT pieces and text chunks of any real picture, not for a
// chunk that claims gigabytes.
constexpr size_t PNG_CHUNK_LIMIT = size_t(16) << 20;
constexpr size_t PNG_CACHE_LIMIT = size_t(64) << 20;

// libspng, opened when the first PNG is read rather than at every start:
// most runs (show --png among them) write pictures and read none.
struct Spng {
    decltype(&spng_ctx_new) ctx_new;
    decltype(&spng_ctx_free) ctx_free;
    decltype(&spng_set_image_limits) set_image_limits;
    decltype(&spng_set_chunk_limits) set_chunk_limits;
    decltype(&spng_set_png_buffer) set_png_buffer;
    decltype(&spng_get_ihdr) get_ihdr;
    decltype(&spng_decoded_image_size) decoded_image_size;
    decltype(&spng_decode_image) decode_image;
    decltype(&spng_strerror) strerror;
};

Spng open_spng() {
    void* library = dlopen(SPNG_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!library) throw Error(std::string("cannot read PNG pictures: ") + dlerror());
    auto find = [library](auto& function, const char* name) {
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(
            dlsym(library, name));
        if (!function)
            throw Error(std::string("cannot read PNG pictures: ") + SPNG_LIBRARY + " lacks " + name);
    };
    Spng s{};
    find(s.ctx_new, "spng_ctx_new");
    find(s.ctx_free, "spng_ctx_free");
    find(s.set_image_limits, "spng_set_image_limits");
    find(s.set_chunk_limits, "spng_set_chunk_limits");
    find(s.set_png_buffer, "spng_set_png_buffer");
    find(s.get_ihdr, "spng_get_ihdr");
    find(s.decoded_image_size, "spng_decoded_image_size");
    find(s.decode_image, "spng_decode_image");
    find(s.strerror, "spng_strerror");
    return s;
}

// Opened once; a failure is thrown again at the next try.
const Spng& spng() {
    static const Spng opened = open_spng();
    return opened;
}

struct ContextFree {
    void operator()(spng_ctx* ctx) const { spng().ctx_free(ctx); }
};
using Context = std::unique_ptr<spng_ctx, ContextFree>;

void check_decode(int e) {
    if (e) throw Error(std::string("PNG does not decode: ") + spng().strerror(e));
}

uint32_t big_endian32(const Bytes& b, size_t at) {
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// A DOS screen's background is black: a pixel shows as much of its colour as
// its alpha says, fully transparent ones black.
uint8_t over_black(uint8_t value, uint8_t alpha) { return uint8_t((value * alpha + 127) / 255); }

}  // namespace

PictureArt read_png(const Bytes& file) {
    if (file.size() < sizeof PNG_SIGNATURE ||
        !std::equal(std::begin(PNG_SIGNATURE), std::end(PNG_SIGNATURE), file.begin()))
        throw Error("not a PNG picture");
    const Spng& png = spng();
    Context ctx(png.ctx_new(0));
    if (!ctx) throw Error("out of memory");
    check_decode(png.set_image_limits(ctx.get(), PICTURE_SIDE_MAX, PICTURE_SIDE_MAX));
    check_decode(png.set_chunk_limits(ctx.get(), PNG_CHUNK_LIMIT, PNG_CACHE_LIMIT));
    check_decode(png.set_png_buffer(ctx.get(), file.data(), file.size()));
    spng_ihdr ihdr{};
    int e = png.get_ihdr(ctx.get(), &ihdr);
    if ((e == SPNG_EUSER_WIDTH || e == SPNG_EUSER_HEIGHT) && file.size() >= PNG_HEIGHT + 4)
        throw Error("picture is " +
                    size_text(big_endian32(file, PNG_WIDTH), big_endian32(file, PNG_HEIGHT)) +
                    ", more than " + size_text(PICTURE_SIDE_MAX, PICTURE_SIDE_MAX));
    check_decode(e);
    size_t size = 0;
    check_decode(png.decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size));
    Bytes rgba(size);
    check_decode(png.decode_image(ctx.get(), rgba.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS));

    Image image{ihdr.width, ihdr.height, Bytes(size_t(ihdr.width) * ihdr.height * 3)};
    for (size_t i = 0, n = size / 4; i < n; ++i) {
        const uint8_t* px = &rgba[4 * i];
        image.put(i, {over_black(px[0], px[3]), over_black(px[1], px[3]),
                      over_black(px[2], px[3])});
    }
    rgba = Bytes();
    return index_colours(std::move(image), PICTURE_COLOURS_MAX);
}

// ---- Writing PNG -----------------------------------------------------------------

namespace {

// PNG scan-line filters: palette pixels compress best, and fastest, as they
// are; full colour as the difference from the pixel to the left.
constexpr uint8_t FILTER_NONE = 0;
constexpr uint8_t FILTER_SUB = 1;
constexpr uint8_t COLOUR_TYPE_RGB = 2;
constexpr uint8_t COLOUR_TYPE_INDEXED = 3;
// Pictures of screens have long runs and repeated cells that the quickest
// level already finds.
constexpr int PNG_COMPRESSION_LEVEL = 1;

void put32(Bytes& out, uint32_t v) {
    out.insert(out.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
}

// Closes the chunk whose length field is at `start`: its length, and the
// checksum of its type and data.
void end_chunk(Bytes& out, size_t start) {
    size_t length = out.size() - start - 8;
    for (int i = 0; i < 4; ++i) out[start + i] = uint8_t(length >> (24 - 8 * i));
    put32(out, uint32_t(libdeflate_crc32(0, &out[start + 4], length + 4)));
}

size_t begin_chunk(Bytes& out, const char (&type)[5]) {
    size_t start = out.size();
    put32(out, 0);
    out.insert(out.end(), type, type + 4);
    return start;
}

// Eight pixels of up to 16 colours into four bytes, two a byte, the first
// in the high half, all eight at once (on a little-endian host): each
// byte's pixel moved up and the next one's laid beside it, then the even
// bytes gathered.
void pack_eight(const uint8_t* in, uint8_t* out) {
    uint64_t eight;
    std::memcpy(&eight, in, 8);
    uint64_t pairs = ((eight << 4) | (eight >> 8)) & 0x00FF00FF00FF00FFull;
    pairs = (pairs | pairs >> 8) & 0x0000FFFF0000FFFFull;
    auto four = uint32_t(pairs | pairs >> 16);
    std::memcpy(out, &four, 4);
}

// The scan lines as the PNG stores them, each after its filter byte.
Bytes scan_lines(const PictureArt& p, unsigned bits) {
    size_t row = bits == 24 ? size_t(p.width) * 3 : (size_t(p.width) * bits + 7) / 8;
    Bytes lines((row + 1) * p.height);
    for (size_t y = 0; y < p.height; ++y) {
        uint8_t* out = &lines[y * (row + 1)];
        if (bits == 24) {
            const uint8_t* in = &p.rgb[y * row];
            *out++ = FILTER_SUB;
            for (size_t i = 0; i < row; ++i) out[i] = uint8_t(in[i] - (i < 3 ? 0 : in[i - 3]));
            continue;
        }
        const uint8_t* in = &p.pixels[y * p.width];
        *out++ = FILTER_NONE;
        if (bits == 8) {
            std::copy(in, in + p.width, out);
            continue;
        }
        size_t pairs = p.width / 2, i = 0;
        if constexpr (std::endian::native == std::endian::little) {
            for (; i + 4 <= pairs; i += 4) pack_eight(in + 2 * i, out + i);
        }
        for (; i < pairs; ++i) out[i] = uint8_t(in[2 * i] << 4 | in[2 * i + 1]);
        if (p.width % 2) out[pairs] = uint8_t(in[p.width - 1] << 4);
    }
    return lines;
}

// The scan lines of 16-colour pixels packed into the end of their own
// buffer, where the picture took a byte a pixel: the last line first, each
// from its right end, so that no byte is written before it has been read
// (a packed line is half as long as its pixels and ends no earlier than
// they do). Returns where the lines begin; `largest` is the largest pixel
// value seen (a value past 15 packs into nothing sensible: the caller then
// refuses the picture).
size_t pack_lines_in_place(Bytes& pixels, unsigned width, unsigned height, uint8_t& largest) {
    size_t row = (size_t(width) + 1) / 2, stride = row + 1;
    size_t start = pixels.size() - stride * height;
    uint8_t most = 0;
    // Two pixels into a byte, the first in the high half.
    auto pack = [&most](const uint8_t* two) {
        most = std::max({most, two[0], two[1]});
        return uint8_t(two[0] << 4 | two[1]);
    };
#ifdef __SSE2__
    __m128i most16 = _mm_setzero_si128();
#endif
    for (size_t y = height; y-- > 0;) {
        const uint8_t* in = &pixels[y * width];
        uint8_t* out = &pixels[start + y * stride + 1];
        size_t i = row;
        if (width % 2) {
            --i;
            most = std::max(most, in[width - 1]);
            out[i] = uint8_t(in[width - 1] << 4);
        }
#ifdef __SSE2__
        // Sixteen pixels at a time: each 16-bit pair's first pixel moved up
        // beside its second, the pairs narrowed to bytes.
        for (; i % 8; --i) out[i - 1] = pack(in + 2 * i - 2);
        const __m128i low = _mm_set1_epi16(0x00FF);
        for (; i >= 8; i -= 8) {
            __m128i pairs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * (i - 8)));
            most16 = _mm_max_epu8(most16, pairs);
            __m128i both = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(pairs, low), 4),
                                        _mm_srli_epi16(pairs, 8));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i - 8), _mm_packus_epi16(both, both));
        }
#else
        most = std::max(most, *std::max_element(in, in + width));
        if constexpr (std::endian::native == std::endian::little) {
            for (; i % 4; --i) out[i - 1] = pack(in + 2 * i - 2);
            for (; i >= 4; i -= 4) pack_eight(in + 2 * (i - 4), out + i - 4);
        }
#endif
        for (; i > 0; --i) out[i - 1] = pack(in + 2 * i - 2);
        out[-1] = FILTER_NONE;
    }
#ifdef __SSE2__
    alignas(16) uint8_t lanes[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), most16);
    most = std::max(most, *std::max_element(std::begin(lanes), std::end(lanes)));
#endif
    largest = most;
    return start;
}

struct CompressorFree {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

// The compressor, made at the first picture and kept for the next ones: it
// holds only working memory (each call starts afresh, so a picture's bytes
// are the same either way), which a batch then need not make for every file.
libdeflate_compressor* png_compressor() {
    thread_local std::unique_ptr<libdeflate_compressor, CompressorFree> kept;
    if (!kept) kept.reset(libdeflate_alloc_compressor(PNG_COMPRESSION_LEVEL));
    if (!kept) throw Error("out of memory");
    return kept.get();
}

// The image data chunk: the scan lines compressed in the zlib format.
void put_image_data(Bytes& out, const uint8_t* lines, size_t count) {
    libdeflate_compressor* compressor = png_compressor();
    size_t start = begin_chunk(out, "IDAT");
    size_t bound = libdeflate_zlib_compress_bound(compressor, count);
    out.resize(out.size() + bound);
    size_t size = libdeflate_zlib_compress(compressor, lines, count, &out[start + 8], bound);
    if (size == 0) throw Error("PNG does not encode: the image data does not compress");
    out.resize(start + 8 + size);
    end_chunk(out, start);
}

// Bits a pixel: up to 16 colours, as text screens have, two pixels a byte.
// The check of every pixel is left to the caller when `every_pixel` is false.
unsigned png_bits(const PictureArt& picture, bool every_pixel = true) {
    check_picture(picture, every_pixel);
    bool indexed = !picture.pixels.empty();
    if (indexed && (picture.colours.empty() || picture.colours.size() > 256))
        throw Error("an indexed PNG holds 1 to 256 colours, not " +
                    std::to_string(picture.colours.size()));
    return !indexed ? 24 : picture.colours.size() <= 16 ? 4 : 8;
}

// The signature and the chunks before the image data.
void put_png_header(Bytes& out, const PictureArt& picture, unsigned bits) {
    out.insert(out.end(), std::begin(PNG_SIGNATURE), std::end(PNG_SIGNATURE));
    size_t header = begin_chunk(out, "IHDR");
    put32(out, picture.width);
    put32(out, picture.height);
    // Bit depth, colour type; deflate, adaptive filtering, no interlace.
    bool indexed = bits != 24;
    out.insert(out.end(), {uint8_t(indexed ? bits : 8),
                           indexed ? COLOUR_TYPE_INDEXED : COLOUR_TYPE_RGB, 0, 0, 0});
    end_chunk(out, header);
    if (indexed) {
        size_t palette = begin_chunk(out, "PLTE");
        for (const Rgb8& c : picture.colours) out.insert(out.end(), c.begin(), c.end());
        end_chunk(out, palette);
    }
}

}  // namespace

Bytes write_png(const PictureArt& picture) {
    unsigned bits = png_bits(picture);
    Bytes lines = scan_lines(picture, bits);
    Bytes out;
    put_png_header(out, picture, bits);
    put_image_data(out, lines.data(), lines.size());
    end_chunk(out, begin_chunk(out, "IEND"));
    return out;
}

// The same PNG, made inside the picture's own pixel buffer, which a
// 16-colour picture's packed lines take half of: the lines packed into its
// end and compressed into its start after the header, so that writing a
// picture needs no more memory than drawing it did.
// Each pixel is checked against the colours as it is packed.
Bytes write_png(PictureArt&& picture) {
    unsigned bits = png_bits(picture, false);
    if (bits != 4 || picture.width < 2) return write_png(std::as_const(picture));
    Bytes header;
    put_png_header(header, picture, bits);
    Bytes out = std::move(picture.pixels);
    uint8_t largest = 0;
    size_t lines = pack_lines_in_place(out, picture.width, picture.height, largest);
    if (largest >= picture.colours.size()) picture_does_not_fit();
    size_t count = out.size() - lines;
    // Header, IDAT length and type, then the data, while it stays clear of the lines.
    size_t data = header.size() + 8;
    size_t size = lines > data ? libdeflate_zlib_compress(png_compressor(), &out[lines], count,
                                                          &out[data], lines - data)
                               : 0;
    if (size == 0) {  // no room (a picture that hardly compresses): the usual way
        Bytes whole = std::move(header);
        put_image_data(whole, &out[lines], count);
        end_chunk(whole, begin_chunk(whole, "IEND"));
        return whole;
    }
    std::copy(header.begin(), header.end(), out.begin());
    out.resize(data + size);
    size_t start = header.size();
    for (int i = 0; i < 4; ++i) out[start + i] = 0;
    std::copy_n("IDAT", 4, &out[start + 4]);
    end_chunk(out, start);
    end_chunk(out, begin_chunk(out, "IEND"));
    return out;
}

// ---- Graphics screens -----------------------------------------------------------

namespace {

struct GraphicsMode {
    Fit fit;
    const char* name;  // as --fit names it
    unsigned width, height, colours;
    uint8_t layout_type, screen_mode;
    uint16_t bytes_per_line, screen_columns;
    uint8_t colour_flag;
};

constexpr GraphicsMode GRAPHICS_MODES[] = {
    // fit      name    width height colours layout         mode bytes/line columns colour
    {Fit::cga6, "cga6", 640, 200, 2, LAYOUT_TWO_BANK,  0x06, 80, 80, 1},
    {Fit::cga4, "cga4", 320, 200, 4, LAYOUT_TWO_BANK,  0x04, 80, 40, 1},
    {Fit::herc, "herc", 720, 348, 2, LAYOUT_FOUR_BANK, 0x07, 90, 90, 0},
};

const GraphicsMode& mode_of(Fit fit) {
    for (const GraphicsMode& m : GRAPHICS_MODES)
        if (m.fit == fit) return m;
    throw Error("no graphics mode to fit the picture to");
}

// The screen with its pixel values (0 to colours - 1, one per pixel, row after
// row) in video-memory order: line n at its bank's offset, the leftmost pixel
// in the top bits of its byte.
ScreenSpec mode_screen(const GraphicsMode& m, const std::vector<uint8_t>& values) {
    ScreenSpec s;
    s.layout_type = m.layout_type;
    s.screen_mode = m.screen_mode;
    s.bytes_per_line = m.bytes_per_line;
    s.line_count = uint16_t(m.height);
    s.screen_columns = m.screen_columns;
    s.colour_flag = m.colour_flag;
    s.picture.assign(picture_size(s.layout_type, s.line_count, s.bytes_per_line), 0);
    unsigned bits = m.colours == 4 ? 2 : 1;
    unsigned per_byte = 8 / bits;
    for (unsigned y = 0; y < m.height; ++y) {
        size_t line = line_offset(s.layout_type, uint16_t(y), s.bytes_per_line);
        for (unsigned x = 0; x < m.width; ++x) {
            unsigned shift = 8 - bits * (x % per_byte + 1);
            s.picture[line + x / per_byte] |= uint8_t(values[size_t(y) * m.width + x] << shift);
        }
    }
    return s;
}

Rgb6 six_bit(Rgb8 c) { return {uint8_t(c[0] >> 2), uint8_t(c[1] >> 2), uint8_t(c[2] >> 2)}; }
// The inverse of six_bit: 42 becomes 170, 21 85, 63 255.
Rgb8 eight_bit(Rgb6 c) {
    auto level = [](uint8_t v) { return uint8_t(v << 2 | v >> 4); };
    return {level(c.r), level(c.g), level(c.b)};
}

uint32_t luminance(Rgb8 c) { return 299u * c[0] + 587u * c[1] + 114u * c[2]; }  // 0-255000

// Weighted for the eye: green counts most, blue least.
uint32_t distance(Rgb8 a, Rgb8 b) {
    int dr = a[0] - b[0], dg = a[1] - b[1], db = a[2] - b[2];
    return uint32_t(2 * dr * dr + 4 * dg * dg + 3 * db * db);
}

constexpr Rgb8 BLACK = {0, 0, 0};
constexpr Rgb8 WHITE = {255, 255, 255};

// Pixel counts of each colour index.
std::vector<uint64_t> colour_counts(const PictureArt& p) {
    std::vector<uint64_t> counts(p.colours.size(), 0);
    for (uint8_t i : p.pixels) ++counts[i];
    return counts;
}

// The picture with only the colours its pixels use, in order of first use.
PictureArt used_colours(const PictureArt& p) {
    return index_colours(image_of(p), PICTURE_COLOURS_MAX);
}

// ---- Two colours: CGA mode 6 and the Hercules card ------------------------------

// Mode 6 shows pixel value 0 through register 0 and value 1 through the rest,
// as the BIOS sets them; a VGA's colour table then holds the exact colours.
constexpr std::array<uint8_t, 16> CGA2_REGISTERS = {
    0x00, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F,
    0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F};

// values: 0 for the darker colour, 1 for the lighter.
ScreenSpec two_colour_screen(const GraphicsMode& m, const std::vector<uint8_t>& values,
                             Rgb8 dark, Rgb8 light, Warnings& warnings) {
    ScreenSpec s = mode_screen(m, values);
    if (six_bit(dark) == six_bit(BLACK) && six_bit(light) == six_bit(WHITE)) return s;
    if (m.fit == Fit::herc) {
        warnings.push_back("a Hercules card shows this picture in its one colour on black");
        return s;
    }
    const Rgb6 colours[] = {six_bit(dark), six_bit(light)};
    s.palette = palette_image(CGA2_REGISTERS, colours);
    warnings.push_back("a CGA or EGA shows this picture in black and white, a VGA in its own "
                       "two colours");
    return s;
}

// One or two colours: the darker is pixel value 0. A single colour is the
// dark one on white, or the light one on black.
ScreenSpec exact_two_colour(const GraphicsMode& m, const PictureArt& p, Warnings& warnings) {
    constexpr uint32_t HALF = 255000 / 2;
    Rgb8 dark = p.colours[0], light = WHITE;
    uint8_t value_of[2] = {0, 1};
    if (p.colours.size() == 2) {
        light = p.colours[1];
        if (luminance(light) < luminance(dark)) {
            std::swap(dark, light);
            value_of[0] = 1;
            value_of[1] = 0;
        }
    } else if (luminance(dark) >= HALF) {
        light = dark;
        dark = BLACK;
        value_of[0] = 1;
    }
    std::vector<uint8_t> values(p.pixels.size());
    for (size_t i = 0; i < values.size(); ++i) values[i] = value_of[p.pixels[i]];
    return two_colour_screen(m, values, dark, light, warnings);
}

// ---- Four colours: CGA modes 4 and 5 ----------------------------------------------

constexpr const char* CGA_COLOUR_NAMES[16] = {
    "black",     "blue",          "green",  "cyan",      "red",         "magenta",
    "brown",     "light grey",    "dark grey", "light blue", "light green", "light cyan",
    "light red", "light magenta", "yellow", "white"};

// CGA colours of pixel values 1-3 without intensity (with it, each + 8).
constexpr uint8_t CGA4_COLOURS[3][3] = {
    {2, 4, 6},  // mode 4, palette 0: green, red, brown
    {3, 5, 7},  // mode 4, palette 1: cyan, magenta, light grey
    {3, 4, 7},  // mode 5, colour burst off: cyan, red, light grey whatever the palette
};

// Mode 4 attribute registers 4-15 as the BIOS sets them (pixels never reach them).
constexpr uint8_t CGA4_UPPER_REGISTERS[12] = {0x02, 0x04, 0x06, 0x07, 0x10, 0x11,
                                              0x12, 0x13, 0x14, 0x15, 0x16, 0x17};

// What a 320 x 200 screen's colour select asks of the CGA.
struct CgaSet {
    uint8_t mode = 4;
    uint8_t palette = 0;
    uint8_t intensity = 0;
    uint8_t background = 0;  // 0-15

    uint8_t colour_select() const {
        return uint8_t(background | intensity << 4 | palette << 5);
    }
    // The CGA colour (0-15) each pixel value shows.
    std::array<uint8_t, 4> colours() const {
        const uint8_t* row = CGA4_COLOURS[mode == 5 ? 2 : palette];
        uint8_t bright = intensity ? 8 : 0;
        return {background, uint8_t(row[0] + bright), uint8_t(row[1] + bright),
                uint8_t(row[2] + bright)};
    }
    // The attribute registers an EGA or VGA BIOS sets for pixel values 0-3
    // after the colour select: the background with intensity in bit 4, and
    // the palette's colours.
    std::array<uint8_t, 4> registers() const {
        uint8_t back = background < 8 ? background : uint8_t((background & 7) | 0x10);
        uint8_t first = palette ? 3 : 2;
        uint8_t bright = intensity ? 0x10 : 0;
        return {back, uint8_t(first | bright), uint8_t((first + 2) | bright),
                uint8_t((first + 4) | bright)};
    }
};

// Every colour select worth trying, mode 4 first. In mode 5 the palette bit
// still chooses what an EGA shows: palette 1 is the nearer to mode 5's colours.
std::vector<CgaSet> cga_sets() {
    std::vector<CgaSet> sets;
    struct Choice {
        uint8_t mode, palette;
    };
    constexpr Choice CHOICES[] = {{4, 0}, {4, 1}, {5, 1}};
    for (Choice c : CHOICES)
        for (uint8_t intensity = 0; intensity < 2; ++intensity)
            for (uint8_t background = 0; background < 16; ++background)
                sets.push_back({c.mode, c.palette, intensity, background});
    return sets;
}

Rgb8 cga_rgb(uint8_t colour) { return eight_bit(standard_text_colour(colour)); }

std::string cga_colour_list(const CgaSet& set, const std::array<bool, 4>& used) {
    auto colours = set.colours();
    std::vector<std::string> names;
    for (unsigned v = 1; v < 4; ++v)
        if (used[v]) names.push_back(CGA_COLOUR_NAMES[colours[v]]);
    std::string list;
    for (size_t i = 0; i < names.size(); ++i)
        list += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    return (list.empty() ? "" : list + " on ") + CGA_COLOUR_NAMES[colours[0]];
}

// values: pixel values 0-3; shown: the colour each value stands for, where
// used says the picture has it. The palette gives a VGA those colours at the
// registers the BIOS sets after the colour select.
ScreenSpec cga4_screen(const CgaSet& set, const std::vector<uint8_t>& values,
                       const std::array<Rgb8, 4>& shown, const std::array<bool, 4>& used,
                       Warnings& warnings) {
    GraphicsMode m = mode_of(Fit::cga4);
    m.screen_mode = set.mode;
    ScreenSpec s = mode_screen(m, values);
    s.colour_select = set.colour_select();

    auto registers = set.registers();
    std::array<uint8_t, 16> all{};
    std::copy(registers.begin(), registers.end(), all.begin());
    std::copy(std::begin(CGA4_UPPER_REGISTERS), std::end(CGA4_UPPER_REGISTERS), all.begin() + 4);
    Bytes palette = palette_image(all, {});
    constexpr size_t COLOUR_TABLE = 17;
    bool exact = true;
    auto cga = set.colours();
    for (unsigned v = 0; v < 4; ++v) {
        if (!used[v]) continue;
        Rgb6 c = six_bit(shown[v]);
        size_t at = COLOUR_TABLE + 3 * registers[v];
        palette[at] = c.r;
        palette[at + 1] = c.g;
        palette[at + 2] = c.b;
        exact = exact && c == standard_text_colour(cga[v]);
    }
    s.palette = std::move(palette);
    if (!exact)
        warnings.push_back("colours reduced: a CGA or EGA shows this picture in " +
                           cga_colour_list(set, used) + ", a VGA in its own colours");
    if (set.mode == 5 && used[2])
        warnings.push_back(std::string("mode 5: an EGA shows ") +
                           CGA_COLOUR_NAMES[set.intensity ? 13 : 5] + " where a CGA shows " +
                           CGA_COLOUR_NAMES[cga[2]]);
    return s;
}

// Up to four colours: the colour select and the assignment of colours to
// pixel values whose CGA colours come nearest, pixel by pixel. Two colours
// that an EGA or VGA would show through one register never share it.
ScreenSpec exact_cga4(const PictureArt& p, Warnings& warnings) {
    auto counts = colour_counts(p);
    size_t k = p.colours.size();
    CgaSet best;
    std::array<uint8_t, 4> best_slots{};
    uint64_t best_cost = UINT64_MAX;
    for (const CgaSet& set : cga_sets()) {
        auto cga = set.colours();
        auto registers = set.registers();
        std::array<uint8_t, 4> slots = {0, 1, 2, 3};  // colour i shows as pixel value slots[i]
        do {
            bool shared = false;
            for (size_t i = 0; i < k; ++i)
                for (size_t j = i + 1; j < k; ++j)
                    shared = shared || registers[slots[i]] == registers[slots[j]];
            if (shared) continue;
            uint64_t cost = 0;
            for (size_t i = 0; i < k; ++i)
                cost += counts[i] * distance(p.colours[i], cga_rgb(cga[slots[i]]));
            if (cost < best_cost) {
                best_cost = cost;
                best = set;
                best_slots = slots;
            }
        } while (std::next_permutation(slots.begin(), slots.end()));
    }
    std::array<Rgb8, 4> shown{};
    std::array<bool, 4> used{};
    for (size_t i = 0; i < k; ++i) {
        shown[best_slots[i]] = p.colours[i];
        used[best_slots[i]] = true;
    }
    std::vector<uint8_t> values(p.pixels.size());
    for (size_t i = 0; i < values.size(); ++i) values[i] = best_slots[p.pixels[i]];
    return cga4_screen(best, values, shown, used, warnings);
}

// ---- Scaling and dithering ------------------------------------------------------

// Each new pixel the average of the old pixels it covers (at least one), so
// every old pixel is read about once: linear in the larger picture.
Image scale(const Image& in, unsigned width, unsigned height) {
    if (in.width == width && in.height == height) return in;
    Image out{width, height, Bytes(size_t(width) * height * 3)};
    for (unsigned y = 0; y < height; ++y) {
        unsigned y0 = unsigned(uint64_t(y) * in.height / height);
        unsigned y1 = std::max(y0 + 1, unsigned(uint64_t(y + 1) * in.height / height));
        for (unsigned x = 0; x < width; ++x) {
            unsigned x0 = unsigned(uint64_t(x) * in.width / width);
            unsigned x1 = std::max(x0 + 1, unsigned(uint64_t(x + 1) * in.width / width));
            uint32_t sum[3] = {0, 0, 0};
            for (unsigned sy = y0; sy < y1; ++sy)
                for (unsigned sx = x0; sx < x1; ++sx)
                    for (unsigned c = 0; c < 3; ++c)
                        sum[c] += in.rgb[(size_t(sy) * in.width + sx) * 3 + c];
            uint32_t n = (y1 - y0) * (x1 - x0);
            out.put(size_t(y) * width + x,
                    {uint8_t((sum[0] + n / 2) / n), uint8_t((sum[1] + n / 2) / n),
                     uint8_t((sum[2] + n / 2) / n)});
        }
    }
    return out;
}

void to_grey(Image& image) {
    for (size_t i = 0, n = size_t(image.width) * image.height; i < n; ++i) {
        auto l = uint8_t((luminance(image.at(i)) + 500) / 1000);
        image.put(i, {l, l, l});
    }
}

size_t nearest(Rgb8 c, std::span<const Rgb8> colours) {
    size_t best = 0;
    for (size_t i = 1; i < colours.size(); ++i)
        if (distance(c, colours[i]) < distance(c, colours[best])) best = i;
    return best;
}

// Floyd-Steinberg error diffusion to the given colours, left to right and
// top to bottom; gives each pixel's index into colours.
std::vector<uint8_t> dither(const Image& image, std::span<const Rgb8> colours) {
    unsigned w = image.width;
    std::vector<uint8_t> values(size_t(w) * image.height);
    // Errors in sixteenths, one pixel of margin each side.
    std::vector<int> here((w + 2) * 3, 0), below((w + 2) * 3, 0);
    for (unsigned y = 0; y < image.height; ++y) {
        std::fill(below.begin(), below.end(), 0);
        for (unsigned x = 0; x < w; ++x) {
            size_t i = size_t(y) * w + x;
            Rgb8 want = image.at(i);
            Rgb8 c;
            for (unsigned k = 0; k < 3; ++k)
                c[k] = uint8_t(std::clamp(want[k] + here[(x + 1) * 3 + k] / 16, 0, 255));
            size_t v = nearest(c, colours);
            values[i] = uint8_t(v);
            for (unsigned k = 0; k < 3; ++k) {
                int e = c[k] - colours[v][k];
                here[(x + 2) * 3 + k] += e * 7;
                below[x * 3 + k] += e * 3;
                below[(x + 1) * 3 + k] += e * 5;
                below[(x + 2) * 3 + k] += e;
            }
        }
        std::swap(here, below);
    }
    return values;
}

ScreenSpec dithered_two_colour(const GraphicsMode& m, Image image, Warnings& warnings) {
    to_grey(image);
    const Rgb8 colours[] = {BLACK, WHITE};
    return two_colour_screen(m, dither(image, colours), BLACK, WHITE, warnings);
}

// The colour select whose four CGA colours leave the least error over the
// picture's colours (grouped 16 levels a component, at their mean), then the
// picture dithered to them.
ScreenSpec dithered_cga4(const Image& image, const std::string& done, Warnings& warnings) {
    struct Group {
        uint64_t count = 0, sum[3] = {0, 0, 0};
    };
    std::vector<Group> groups(4096);
    for (size_t i = 0, n = size_t(image.width) * image.height; i < n; ++i) {
        Rgb8 c = image.at(i);
        Group& g = groups[(c[0] >> 4) << 8 | (c[1] >> 4) << 4 | c[2] >> 4];
        ++g.count;
        for (unsigned k = 0; k < 3; ++k) g.sum[k] += c[k];
    }
    std::vector<std::pair<Rgb8, uint64_t>> means;
    for (const Group& g : groups)
        if (g.count)
            means.push_back({{uint8_t(g.sum[0] / g.count), uint8_t(g.sum[1] / g.count),
                              uint8_t(g.sum[2] / g.count)},
                             g.count});

    CgaSet best;
    uint64_t best_cost = UINT64_MAX;
    for (const CgaSet& set : cga_sets()) {
        auto cga = set.colours();
        const Rgb8 shown[] = {cga_rgb(cga[0]), cga_rgb(cga[1]), cga_rgb(cga[2]), cga_rgb(cga[3])};
        uint64_t cost = 0;
        for (auto& [mean, n] : means) cost += n * distance(mean, shown[nearest(mean, shown)]);
        if (cost < best_cost) {
            best_cost = cost;
            best = set;
        }
    }
    auto cga = best.colours();
    std::array<Rgb8, 4> shown;
    for (unsigned v = 0; v < 4; ++v) shown[v] = cga_rgb(cga[v]);
    std::vector<uint8_t> values = dither(image, shown);
    std::array<bool, 4> used{};
    for (uint8_t v : values) used[v] = true;
    warnings.push_back(done + " (" + cga_colour_list(best, used) + ")");
    return cga4_screen(best, values, shown, used, warnings);
}

bool fits(const PictureArt& p, const GraphicsMode& m) {
    return p.width == m.width && p.height == m.height && !p.pixels.empty() &&
           p.colours.size() <= m.colours;
}

ScreenSpec exact_screen(const GraphicsMode& m, const PictureArt& p, Warnings& warnings) {
    return m.colours == 4 ? exact_cga4(p, warnings) : exact_two_colour(m, p, warnings);
}

// "picture is 800 x 600 with 5 colours; a screen file holds 640 x 200 in 2
// colours, 320 x 200 in 4, or 720 x 348 in 2: resize it, or give --fit ..."
std::string fit_advice(const PictureArt& p) {
    std::string colours = p.colours.size() > PICTURE_COLOURS_MAX
                              ? "more than " + std::to_string(PICTURE_COLOURS_MAX) + " colours"
                              : count(p.colours.size(), "colour", "colours");
    std::string sizes, names;
    constexpr size_t N = std::size(GRAPHICS_MODES);
    for (size_t i = 0; i < N; ++i) {
        const GraphicsMode& m = GRAPHICS_MODES[i];
        sizes += std::string(i == 0 ? "" : i + 1 == N ? ", or " : ", ") +
                 size_text(m.width, m.height) + " in " + std::to_string(m.colours) +
                 (i == 0 ? " colours" : "");
        names += std::string(i == 0 ? "" : i + 1 == N ? " or " : ", ") + m.name;
    }
    return "picture is " + size_text(p.width, p.height) + " with " + colours +
           "; a screen file holds " + sizes + ": resize it, or give --fit " + names +
           " to scale and dither it";
}

}  // namespace

ScreenSpec picture_screen(const PictureArt& picture, Fit fit, Warnings& warnings) {
    check_picture(picture);
    PictureArt p = picture.pixels.empty() ? picture : used_colours(picture);
    if (fit == Fit::none) {
        for (const GraphicsMode& m : GRAPHICS_MODES)
            if (fits(p, m)) return exact_screen(m, p, warnings);
        throw Error(fit_advice(p));
    }
    const GraphicsMode& m = mode_of(fit);
    if (fits(p, m)) return exact_screen(m, p, warnings);

    Image image = scale(image_of(p), m.width, m.height);
    bool scaled = p.width != m.width || p.height != m.height;
    std::string done = "picture " + (scaled ? "scaled from " + size_text(p.width, p.height) +
                                                  " to " + size_text(m.width, m.height)
                                            : std::string());
    PictureArt few = index_colours(Image(image), m.colours);
    if (!few.pixels.empty()) {
        warnings.push_back(done);
        return exact_screen(m, few, warnings);
    }
    done += std::string(scaled ? " and " : "") + "dithered to " +
            std::to_string(m.colours) + " colours";
    if (m.colours == 4) return dithered_cga4(image, done, warnings);
    warnings.push_back(done + " (black and white)");
    return dithered_two_colour(m, std::move(image), warnings);
}

}  // namespace screenfile::art
