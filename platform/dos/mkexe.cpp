// mkexe IMAGE STACK_BYTES OUT: wraps a flat real-mode image into an MZ
// program: a 32-byte header without relocations, CS:IP = 0000:0000h at the
// image, SS:SP = 0000h:(the image rounded to a paragraph + STACK_BYTES), and
// exactly the stack's paragraphs of extra memory, so that DOS leaves the
// rest free for the program to allocate.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr size_t HEADER_BYTES = 0x20;

int fail(const std::string& message) {
    std::fprintf(stderr, "mkexe: %s\n", message.c_str());
    return 1;
}

void put16(std::vector<uint8_t>& b, size_t at, size_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return fail("usage: mkexe IMAGE STACK_BYTES OUT");
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) return fail(std::string("cannot read ") + argv[1]);
    std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t stack = std::stoul(argv[2], nullptr, 0);
    const size_t rounded = (image.size() + 15) / 16 * 16;
    const size_t stack_top = rounded + stack;
    if (image.empty() || stack == 0 || stack % 16 || stack_top > 0xFFFE)
        return fail("the image and its stack do not fit one segment");

    std::vector<uint8_t> exe(HEADER_BYTES, 0);
    const size_t total = HEADER_BYTES + image.size();
    const size_t extra = (stack_top - image.size() + 15) / 16;
    exe[0] = 'M';
    exe[1] = 'Z';
    put16(exe, 0x02, total % 512);          // bytes in the last page
    put16(exe, 0x04, (total + 511) / 512);  // pages
    put16(exe, 0x08, HEADER_BYTES / 16);    // header paragraphs
    put16(exe, 0x0A, extra);                // minimum extra paragraphs
    put16(exe, 0x0C, extra);                // maximum: no more
    put16(exe, 0x10, stack_top);            // SP (SS = 0)
    put16(exe, 0x18, 0x1C);                 // relocation table offset (empty)
    exe.insert(exe.end(), image.begin(), image.end());

    const std::string out_path = argv[3];
    const std::string temp_path = out_path + ".tmp";
    {
        std::ofstream out(temp_path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(exe.data()), std::streamsize(exe.size()));
        if (!out) return fail("cannot write " + temp_path);
    }
    if (std::rename(temp_path.c_str(), out_path.c_str()) != 0) return fail("cannot write " + out_path);
    return 0;
}
