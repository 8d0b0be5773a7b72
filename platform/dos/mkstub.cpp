// mkstub IMAGE SCREEN_HEADER OUT: wraps the flat viewer image into the first
// bytes of every screen file: the MZ header, the banner area that serves as
// the initial stack, then the image padded with zeros to SCREEN_HEADER.
// The page counts (MZ word 04h, code word 0003h) stay 0 for the screen-file
// writer to fill in.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr size_t MZ_HEADER_BYTES = 0x30;
constexpr size_t BANNER_BYTES = 0x80;
constexpr char BANNER[] = "Screen file. Run it from DOS to show its screen.\r\n\x1A";

struct HeaderWord {
    size_t offset;
    uint16_t value;
};

// The MZ header: no relocations, a 3-paragraph header, all free memory,
// SS:SP = 0000:0080h (the banner area), CS:IP = 0008:0000h (the image past
// the banner).
constexpr HeaderWord MZ_WORDS[] = {
    {0x00, 0x5A4D},  // "MZ"
    {0x02, 0x01FF},  // bytes in the last page, fixed
    {0x04, 0x0000},  // pages in the file: the stub's own, set again per file
    {0x06, 0x0000},  // relocation entries
    {0x08, 0x0003},  // header paragraphs
    {0x0A, 0x0000},  // minimum extra paragraphs
    {0x0C, 0xFFFF},  // maximum extra paragraphs
    {0x0E, 0x0000},  // SS
    {0x10, 0x0080},  // SP
    {0x12, 0x0000},  // checksum
    {0x14, 0x0000},  // IP
    {0x16, 0x0008},  // CS
    {0x18, 0x001E},  // relocation table offset
    {0x1A, 0x0000},  // overlay number
    {0x1C, 0x0001},
};

int fail(const std::string& message) {
    std::fprintf(stderr, "mkstub: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return fail("usage: mkstub IMAGE SCREEN_HEADER OUT");
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) return fail(std::string("cannot read ") + argv[1]);
    std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t screen_header = std::stoul(argv[2], nullptr, 0);
    if (image.size() < 5 || image[0] != 0xE9) return fail("the image does not start with a near jump");
    if (image.size() > screen_header) return fail("the image is longer than SCREEN_HEADER");

    std::vector<uint8_t> stub(MZ_HEADER_BYTES + BANNER_BYTES + screen_header, 0);
    for (const HeaderWord& w : MZ_WORDS) {
        stub[w.offset] = uint8_t(w.value);
        stub[w.offset + 1] = uint8_t(w.value >> 8);
    }
    std::copy(std::begin(BANNER), std::end(BANNER) - 1, stub.begin() + MZ_HEADER_BYTES);
    std::copy(image.begin(), image.end(), stub.begin() + MZ_HEADER_BYTES + BANNER_BYTES);
    // The stub's own page count in the MZ header and in file_pages (code
    // offset 3), so that the stub run as it stands is loaded whole and ends
    // with its report; every screen file sets both again for its size.
    const uint16_t pages = uint16_t((stub.size() + 511) / 512);
    for (size_t at : {size_t(0x04), MZ_HEADER_BYTES + BANNER_BYTES + 3}) {
        stub[at] = uint8_t(pages);
        stub[at + 1] = uint8_t(pages >> 8);
    }

    const std::string out_path = argv[3];
    const std::string temp_path = out_path + ".tmp";
    {
        std::ofstream out(temp_path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(stub.data()), std::streamsize(stub.size()));
        if (!out) return fail("cannot write " + temp_path);
    }
    if (std::rename(temp_path.c_str(), out_path.c_str()) != 0) return fail("cannot write " + out_path);
    return 0;
}
