// make_rom_fonts FONT_DIR OUT.cpp: the simulated video ROM's 8x8, 8x14 and
// 8x16 character sets in code page 437 order, from Debian's console fonts
// (console-data), written as C++ tables.
//
//   8x16: default8x16, a full 437 set; its Unicode table must say so.
//   8x14, 8x8: cp865-8x14 / cp865-8x8 (no Unicode table), whose order is 437's
//   but for 9Bh, 9Dh and AFh; those three come from cp857-8x14 / cp857-8x8,
//   found through its Unicode table (same design as the 865 sets).
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Code page 437 as Unicode; 00h has no character of its own.
// clang-format off
constexpr char16_t CP437[256] = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};
// clang-format on

// The characters where code page 865 differs from 437.
constexpr uint8_t NOT_IN_865[] = {0x9B, 0x9D, 0xAF};

// Both bytes must match at the start of the decompressed data, or read_psf1 refuses the file.
constexpr uint8_t PSF1_MAGIC[2] = {0x36, 0x04};
constexpr uint8_t PSF1_512 = 0x01;        // mode bit 0: 512 glyphs
constexpr uint8_t PSF1_HAS_TABLE = 0x02;  // mode bit 1: a Unicode table follows
// Ends one glyph's list of characters; the next word belongs to the following glyph.
constexpr uint16_t PSF1_SEPARATOR = 0xFFFF;
constexpr uint16_t PSF1_SEQUENCE = 0xFFFE;

// One decoded font. Each entry of glyphs holds height bytes, one per pixel line from the top,
// since these glyphs are 8 pixels wide. Without a Unicode table glyphs_of stays empty, so
// has_table is tested before a failed lookup is blamed on a character.
struct Psf {
    std::string name;
    unsigned height = 0;
    std::vector<std::vector<uint8_t>> glyphs;
    // Glyph numbers are appended while the table is walked upwards, so each list is ascending and
    // its front is the lowest.
    std::map<char16_t, std::vector<unsigned>> glyphs_of;  // from the Unicode table
    bool has_table = false;
};

// Does not return, so callers go on without an else branch; main catches the exception, prints it
// and exits with 1.
[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what);
}

// Returns the whole file decompressed. It grows the result chunk by chunk, because the
// decompressed size is not known beforehand.
std::vector<uint8_t> read_gzip(const std::string& path) {
    gzFile f = gzopen(path.c_str(), "rb");
    if (!f) fail(path + ": cannot open (is console-data installed?)");
    std::vector<uint8_t> bytes;
    uint8_t buffer[8192];
    int got;
    // gzread gives 0 at the end of the data and a negative number on an error, so both end the
    // loop and only the sign tells them apart.
    while ((got = gzread(f, buffer, sizeof buffer)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + got);
    // The outcome is kept until the file is closed: fail throws, and calling it first would leave
    // the handle open.
    bool bad = got < 0;
    gzclose(f);
    if (bad) fail(path + ": does not decompress");
    return bytes;
}

// Reads a PSF1 font: a 4-byte header (two magic bytes, mode, height), then the glyphs, then the
// optional Unicode table. The caller states the height it expects, and any other is refused,
// because write_table declares its array from that number.
Psf read_psf1(const std::string& dir, const std::string& name, unsigned height) {
    std::string path = dir + "/" + name + ".psf.gz";
    std::vector<uint8_t> d = read_gzip(path);
    // The size test comes first, so the header bytes read here and below are known to exist.
    if (d.size() < 4 || d[0] != PSF1_MAGIC[0] || d[1] != PSF1_MAGIC[1])
        fail(path + ": not a PSF1 font");
    Psf psf;
    psf.name = name;
    psf.height = d[3];
    if (psf.height != height)
        fail(path + ": " + std::to_string(psf.height) + " lines, not " + std::to_string(height));
    unsigned count = (d[2] & PSF1_512) ? 512 : 256;
    size_t at = 4;
    // Checked before slicing, so no glyph reaches past the data: 256 glyphs of 16 lines need 4 +
    // 4096 = 4100 bytes.
    if (d.size() < at + size_t(count) * height) fail(path + ": shorter than its glyphs");
    for (unsigned g = 0; g < count; ++g, at += height)
        psf.glyphs.emplace_back(d.begin() + at, d.begin() + at + height);
    psf.has_table = d[2] & PSF1_HAS_TABLE;
    // Here at stands just past the last glyph. The table is little-endian words, so bytes 3Ah 26h
    // give 263Ah. The words 0041h FFFFh 0042h FFFFh list 'A' for glyph 0 and 'B' for glyph 1.
    // Stopping at count keeps every recorded number a valid index into glyphs, and at + 1 leaves
    // out an odd last byte.
    for (unsigned g = 0; psf.has_table && g < count && at + 1 < d.size(); at += 2) {
        uint16_t v = uint16_t(d[at] | d[at + 1] << 8);
        if (v == PSF1_SEPARATOR)
            ++g;
        else if (v != PSF1_SEQUENCE)
            psf.glyphs_of[char16_t(v)].push_back(g);
    }
    return psf;
}

// Searches the character's whole list, as a font may draw one character with several glyphs and
// the wanted one need not be the first.
bool table_says(const Psf& psf, unsigned glyph, char16_t code) {
    auto it = psf.glyphs_of.find(code);
    if (it == psf.glyphs_of.end()) return false;
    for (unsigned g : it->second)
        if (g == glyph) return true;
    return false;
}

bool blank(const std::vector<uint8_t>& glyph) {
    for (uint8_t b : glyph)
        if (b) return false;
    return true;
}

// 8x16: all 256 as they are, checked through the font's own table.
std::vector<std::vector<uint8_t>> full_437_set(const Psf& psf) {
    // Tested first, because with an empty table the loop below would blame glyph 1 instead of
    // naming the real cause.
    if (!psf.has_table) fail(psf.name + ": no Unicode table to check the order by");
    // Entry 0 of CP437 is only a placeholder, so glyph 0 is checked by its pixels and the loop
    // starts at 1.
    if (!blank(psf.glyphs[0])) fail(psf.name + ": glyph 0 is not blank");
    for (unsigned ch = 1; ch < 256; ++ch)
        if (!table_says(psf, ch, CP437[ch]))
            fail(psf.name + ": glyph " + std::to_string(ch) + " is not code page 437's character");
    // read_psf1 gives at least 256 glyphs; the upper half of a 512-glyph font is left out.
    return {psf.glyphs.begin(), psf.glyphs.begin() + 256};
}

// 8x14 and 8x8: the 865 set with 437's three other characters from a font
// whose table names them.
std::vector<std::vector<uint8_t>> patched_865_set(const Psf& base, const Psf& donor) {
    // The base set's order is taken on trust from its name; a blank glyph 0 is the only thing
    // tested.
    if (!blank(base.glyphs[0])) fail(base.name + ": glyph 0 is not blank");
    if (!donor.has_table) fail(donor.name + ": no Unicode table");
    std::vector<std::vector<uint8_t>> set(base.glyphs.begin(), base.glyphs.begin() + 256);
    // For 9Bh, CP437 gives 00A2h; the donor's table tells which of its glyphs draws that, and the
    // glyph goes into place 9Bh. The donor's own order therefore does not matter.
    for (uint8_t ch : NOT_IN_865) {
        auto it = donor.glyphs_of.find(CP437[ch]);
        if (it == donor.glyphs_of.end())
            fail(donor.name + ": has no glyph for code page 437 character " + std::to_string(ch));
        // A list in the map is never empty, so front is valid. Base and donor were read with the
        // same height, so the row count stays right.
        set[ch] = donor.glyphs[it->second.front()];
    }
    return set;
}

// Writes one source line per character. The height goes only into the declared size, and the rows
// come from the set, so the two must agree.
void write_table(FILE* out, const char* name, const std::vector<std::vector<uint8_t>>& set,
                 unsigned height) {
    std::fprintf(out, "const uint8_t %s[256 * %u] = {\n", name, height);
    for (unsigned ch = 0; ch < 256; ++ch) {
        std::fprintf(out, "   ");
        for (uint8_t b : set[ch]) std::fprintf(out, " 0x%02X,", b);
        std::fprintf(out, "  // %02Xh\n", ch);
    }
    std::fprintf(out, "};\n\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_rom_fonts FONT_DIR OUT.cpp\n");
        return 2;
    }
    try {
        // All three sets are built before any output is opened, so a missing or unsuitable font
        // leaves an existing output file untouched.
        std::string dir = argv[1];
        auto set16 = full_437_set(read_psf1(dir, "default8x16", 16));
        auto set14 =
            patched_865_set(read_psf1(dir, "cp865-8x14", 14), read_psf1(dir, "cp857-8x14", 14));
        auto set8 = patched_865_set(read_psf1(dir, "cp865-8x8", 8), read_psf1(dir, "cp857-8x8", 8));

        // The text goes to a temporary beside the target and is renamed at the end, so a failed
        // run does not leave a half-written file under the final name.
        std::string path = argv[2], temporary = path + ".part";
        FILE* out = std::fopen(temporary.c_str(), "w");
        if (!out) fail(temporary + ": cannot write");
        std::fprintf(out,
                     "// Made by make_rom_fonts from default8x16, cp865-8x14, cp865-8x8,\n"
                     "// cp857-8x14 and cp857-8x8 (Debian's console-data). Not edited by hand.\n"
                     "#include \"sim/video/rom_fonts.h\"\n\nnamespace sim {\n\n");
        write_table(out, "ROM_GLYPHS_8x8", set8, 8);
        write_table(out, "ROM_GLYPHS_8x14", set14, 14);
        write_table(out, "ROM_GLYPHS_8x16", set16, 16);
        std::fprintf(out, "}  // namespace sim\n");
        // Asked before fclose, after which the stream may not be used.
        bool bad = std::ferror(out);
        // The order matters: fclose runs even after a write error and can itself report a failed
        // flush, and the rename happens only when both went well.
        if (std::fclose(out) != 0 || bad || std::rename(temporary.c_str(), path.c_str()) != 0) {
            std::remove(temporary.c_str());
            fail(path + ": cannot write");
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_rom_fonts: %s\n", e.what());
        return 1;
    }
    return 0;
}
