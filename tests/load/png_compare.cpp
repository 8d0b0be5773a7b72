// Compares two PNG pictures pixel for pixel. Prints "equal", or the first
// difference, and exits 0 when equal, 1 when not, 2 when one does not read.
// Usage: png_compare A.png B.png
#include <spng.h>

#include <cstdio>
#include <string>
#include <vector>

#include "lib/files.h"

namespace {

// Decodes both pictures to 8-bit RGBA whatever their stored colour type, so a palette file and a
// truecolour file can match. main reads both through decode, then checks the sizes, then walks the
// two pixel buffers together and stops at the first difference.
struct Rgba {
    size_t width = 0, height = 0;
    std::vector<uint8_t> pixels;
};

// False for a file that cannot be read or decoded; out may then be partly filled, so use it only
// after true.
bool decode(const std::string& path, Rgba& out) {
    std::vector<uint8_t> file;
    try {
        file = screenfile::read_file(path);
    } catch (...) {
        return false;
    }
    spng_ctx* ctx = spng_ctx_new(0);
    spng_set_png_buffer(ctx, file.data(), file.size());
    spng_ihdr ihdr{};
    size_t size = 0;
    // The image size comes from the header, so the header is read first; && stops at the first
    // failure.
    bool ok = spng_get_ihdr(ctx, &ihdr) == 0 && spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size) == 0;
    if (ok) {
        out.width = ihdr.width;
        out.height = ihdr.height;
        out.pixels.resize(size);
        ok = spng_decode_image(ctx, out.pixels.data(), size, SPNG_FMT_RGBA8, 0) == 0;
    }
    // Reached on failure too, so the context is freed either way.
    spng_ctx_free(ctx);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: png_compare A.png B.png\n");
        return 2;
    }
    Rgba a, b;
    if (!decode(argv[1], a) || !decode(argv[2], b)) {
        std::printf("unreadable\n");
        return 2;
    }
    // Must precede the loop, which uses one index for both buffers.
    if (a.width != b.width || a.height != b.height) {
        std::printf("sizes differ: %zux%zu, %zux%zu\n", a.width, a.height, b.width, b.height);
        return 1;
    }
    // Four bytes a pixel, of which alpha is not compared.
    for (size_t i = 0; i < a.pixels.size(); i += 4)
        for (size_t k = 0; k < 3; ++k)
            if (a.pixels[i + k] != b.pixels[i + k]) {
                // At width 720, i = 4000 is pixel 1000: column 280, row 1.
                size_t p = i / 4;
                std::printf("pixel %zu,%zu differs: %02x%02x%02x, %02x%02x%02x\n", p % a.width,
                            p / a.width, a.pixels[i], a.pixels[i + 1], a.pixels[i + 2], b.pixels[i],
                            b.pixels[i + 1], b.pixels[i + 2]);
                return 1;
            }
    std::printf("equal\n");
    return 0;
}
