// The viewer stub as the DOS build writes it: the MZ header, the banner area,
// the entry jump and file_pages, the image's extent and sections, the stack,
// and the processor check run on models of the 8086, 80286 and 386.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "screen/layout.h"
#include "snap_exe.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes read_bytes(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string read_text(const char* path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string command_output(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    std::array<char, 256> buf;
    while (fgets(buf.data(), int(buf.size()), pipe)) out += buf.data();
    pclose(pipe);
    return out;
}

uint16_t word_at(const Bytes& b, size_t off) { return uint16_t(b.at(off) | b.at(off + 1) << 8); }

const Bytes& stub() {
    static const Bytes bytes = read_bytes(VIEWER_STUB_PATH);
    return bytes;
}

// The code image: code offset 0 onwards, up to the stored screen.
Bytes code() { return Bytes(stub().begin() + layout::FILE_CODE_START, stub().end()); }

// Where the image ends, from the map of the link.
uint32_t image_end() {
    std::smatch m;
    const std::string map = read_text(VIEWER_MAP_PATH);
    static const std::regex line(R"((0x[0-9a-f]+)\s+image_end = \.)");
    return std::regex_search(map, m, line) ? uint32_t(std::stoul(m[1], nullptr, 16)) : 0xFFFFFFFF;
}

TEST(Stub, IsHeaderBannerAndImageUpToTheStoredScreen) {
    ASSERT_EQ(stub().size(), size_t(layout::FILE_CODE_START) + layout::SCREEN_HEADER);
    EXPECT_EQ(layout::MZ_HEADER_BYTES + layout::BANNER_BYTES, layout::FILE_CODE_START);
}

TEST(Stub, MzHeaderWords) {
    struct Field {
        size_t offset;
        uint16_t value;
        const char* what;
    };
    const Field fields[] = {
        {0x00, 0x5A4D, "signature MZ"}, {0x02, 0x01FF, "bytes in the last page"},
        {0x04, layout::VIEWER_PAGES, "page count: the stub's own"}, {0x06, 0x0000, "relocations"},
        {0x08, 0x0003, "header paragraphs"},      {0x0A, 0x0000, "minimum extra paragraphs"},
        {0x0C, 0xFFFF, "maximum extra paragraphs"}, {0x0E, 0x0000, "SS"},
        {0x10, 0x0080, "SP"},                      {0x12, 0x0000, "checksum"},
        {0x14, 0x0000, "IP"},                      {0x16, 0x0008, "CS"},
        {0x18, 0x001E, "relocation table"},        {0x1A, 0x0000, "overlay"},
        {0x1C, 0x0001, "word 1Ch"},
    };
    for (const Field& f : fields) EXPECT_EQ(word_at(stub(), f.offset), f.value) << f.what;
    for (size_t off = 0x1E; off < layout::MZ_HEADER_BYTES; ++off) EXPECT_EQ(stub()[off], 0) << "at " << off;
}

TEST(Stub, BannerIsOneLineEndingIn1AhThenZeros) {
    const auto first = stub().begin() + layout::FILE_BANNER;
    const Bytes banner(first, first + layout::BANNER_BYTES);
    size_t end = 0;
    while (end < banner.size() && banner[end] != 0x1A) ++end;
    ASSERT_LT(end, banner.size()) << "no 1Ah in the banner";
    ASSERT_GE(end, 3u);
    EXPECT_EQ(banner[end - 2], '\r');
    EXPECT_EQ(banner[end - 1], '\n');
    for (size_t i = 0; i + 2 < end; ++i) EXPECT_TRUE(banner[i] >= 0x20 && banner[i] < 0x7F) << "at " << i;
    for (size_t i = end + 1; i < banner.size(); ++i) EXPECT_EQ(banner[i], 0) << "at " << i;
}

TEST(Stub, EntryJumpLandsInTheImageAndFilePagesIsTheStubsOwn) {
    const Bytes c = code();
    ASSERT_EQ(c[0], 0xE9) << "not a three-byte near jump";
    const uint16_t target = uint16_t(3 + word_at(c, 1));
    EXPECT_GE(target, layout::VIEWER_START);
    EXPECT_LT(target, image_end());
    EXPECT_EQ(word_at(c, layout::FILE_PAGES), layout::VIEWER_PAGES);
    EXPECT_EQ(layout::VIEWER_PAGES, (stub().size() + 511) / 512);
}

TEST(Stub, ImageEndsBeforeTheStoredScreenAndIsZeroPaddedToIt) {
    const uint32_t end = image_end();
    ASSERT_LE(end, layout::SCREEN_HEADER);
    const Bytes c = code();
    for (size_t off = end; off < c.size(); ++off) ASSERT_EQ(c[off], 0) << "padding at " << off;
}

// Only code, read-only data and data (with the zeroed data inside it) may
// hold bytes; constructors, unwind tables or anything the linker added would
// show up as more sections with a size.
TEST(Image, HasNoStraySections) {
    const std::string table = command_output(std::string(OBJDUMP_PATH) + " -h " + VIEWER_ELF_PATH);
    static const std::regex row(R"(^\s*\d+\s+(\S+)\s+([0-9a-f]+)\s)");
    std::map<std::string, unsigned long> sizes;
    std::istringstream lines(table);
    for (std::string l; std::getline(lines, l);) {
        std::smatch m;
        if (std::regex_search(l, m, row)) sizes[m[1]] = std::stoul(m[2], nullptr, 16);
    }
    ASSERT_TRUE(sizes.count(".text")) << table;
    for (const auto& [name, size] : sizes) {
        const bool allowed = name == ".text" || name == ".rodata" || name == ".data";
        EXPECT_TRUE(allowed || size == 0) << name << " holds " << size << " bytes";
    }
}

TEST(Stack, DeepestChainFitsTheReserve) {
    const std::string report = read_text(VIEWER_STACK_REPORT_PATH);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(report, m, std::regex(R"(stack: (\d+) of)"))) << report;
    EXPECT_LE(std::stoul(m[1]), layout::STACK_RESERVE) << report;
}

// The startup puts SP at the end of the block the memory set-up keeps
// (file_pages * 32 + 40h paragraphs from the PSP, the code segment 18h
// paragraphs in), or at the top of the segment past 64 KB. Between the load
// image and that stack top there must be room for the reserve, whatever the
// file size.
TEST(Stack, TopLiesInTheKeptBlockAReserveAboveTheImage) {
    for (uint32_t pages = layout::VIEWER_PAGES; pages <= 129; ++pages) {
        const uint32_t kept = std::min<uint32_t>(pages * 32 + 0x40, layout::KEPT_PARAGRAPHS_MAX);
        const uint32_t block_end = (kept - 0x18) * 16;
        uint32_t top = pages * 512 + layout::STACK_TOP_PAST_PAGES;
        if (top >= 0x10000) top = 0x10000;
        const uint32_t image_end = pages * 512 - layout::FILE_CODE_START;
        EXPECT_LE(top, block_end) << pages << " pages";
        if (image_end + layout::STACK_RESERVE <= 0x10000) {
            EXPECT_GE(top - image_end, layout::STACK_RESERVE) << pages << " pages";
        }
    }
}

// A model of just enough of an 8086-family processor to run the startup's
// processor check from the stub's own bytes. The three kinds differ only in
// FLAGS bits 12-15: stuck at 1 (8086, 80186), stuck at 0 (80286 in real
// mode), or bits 12-14 free and 15 at 0 (386).
enum class Cpu { i8086, i286, i386 };

struct CheckResult {
    bool reached_386_code = false;
    int exit_code = -1;
    std::string printed;
    std::string fault;
};

CheckResult run_cpu_check(const Bytes& c, Cpu cpu) {
    CheckResult out;
    uint16_t ax = 0, cx = 0, dx = 0, flags = 0x0202, ip = 0;
    bool ds_is_cs = false;
    std::vector<uint16_t> stack;
    auto fix_flags = [cpu](uint16_t f) -> uint16_t {
        switch (cpu) {
            case Cpu::i8086: return uint16_t(f | 0xF000);
            case Cpu::i286: return uint16_t(f & 0x0FFF);
            case Cpu::i386: return uint16_t(f & 0x7FFF);
        }
        return f;
    };
    auto set_zero = [&](uint16_t result) { flags = uint16_t(result ? flags & ~0x40 : flags | 0x40); };
    auto pop = [&]() {
        uint16_t v = stack.empty() ? 0 : stack.back();
        if (!stack.empty()) stack.pop_back();
        return v;
    };
    flags = fix_flags(flags);
    for (int steps = 0; steps < 200; ++steps) {
        const uint8_t op = c.at(ip);
        auto imm16 = [&]() { return word_at(c, ip + 1u); };
        switch (op) {
            case 0xE9: ip = uint16_t(ip + 3 + imm16()); continue;
            case 0x9C: stack.push_back(flags); ip += 1; continue;
            case 0x9D: flags = fix_flags(pop()); ip += 1; continue;
            case 0x58: ax = pop(); ip += 1; continue;
            case 0x50: stack.push_back(ax); ip += 1; continue;
            case 0x51: stack.push_back(cx); ip += 1; continue;
            case 0x0E: stack.push_back(0xC0DE); ip += 1; continue;
            case 0x1F: ds_is_cs = pop() == 0xC0DE; ip += 1; continue;
            case 0x89:
                if (c.at(ip + 1u) == 0xC1) cx = ax;
                else if (c.at(ip + 1u) == 0xC8) ax = cx;
                else break;
                ip += 2;
                continue;
            case 0x25: ax &= imm16(); set_zero(ax); ip += 3; continue;
            case 0x0D: ax |= imm16(); set_zero(ax); ip += 3; continue;
            case 0x3D: set_zero(uint16_t(ax - imm16())); ip += 3; continue;
            case 0xA9: set_zero(ax & imm16()); ip += 3; continue;
            case 0x74: ip = uint16_t(ip + 2 + ((flags & 0x40) ? int8_t(c.at(ip + 1u)) : 0)); continue;
            case 0x75: ip = uint16_t(ip + 2 + ((flags & 0x40) ? 0 : int8_t(c.at(ip + 1u)))); continue;
            case 0xB8: ax = imm16(); ip += 3; continue;
            case 0xBA: dx = imm16(); ip += 3; continue;
            case 0xB4: ax = uint16_t((ax & 0xFF) | c.at(ip + 1u) << 8); ip += 2; continue;
            case 0xFC: out.reached_386_code = true; return out;
            case 0xCD:
                if (c.at(ip + 1u) != 0x21) break;
                if (ax >> 8 == 0x09) {
                    if (!ds_is_cs) out.fault = "prints with DS not the code segment";
                    for (uint16_t p = dx; c.at(p) != '$'; ++p) out.printed += char(c.at(p));
                } else if (ax >> 8 == 0x4C) {
                    out.exit_code = ax & 0xFF;
                    return out;
                }
                ip += 2;
                continue;
        }
        out.fault = "instruction outside the model at " + std::to_string(ip);
        return out;
    }
    out.fault = "no end after 200 steps";
    return out;
}

TEST(CpuCheck, OlderProcessorsGetTheMessageAndCode255) {
    const Bytes c = code();
    for (Cpu cpu : {Cpu::i8086, Cpu::i286}) {
        const CheckResult r = run_cpu_check(c, cpu);
        SCOPED_TRACE(cpu == Cpu::i8086 ? "8086" : "80286");
        EXPECT_EQ(r.fault, "");
        EXPECT_FALSE(r.reached_386_code);
        EXPECT_EQ(r.exit_code, 255);
        EXPECT_EQ(r.printed, "This screen needs a 386 or later.\r\n");
    }
}

TEST(CpuCheck, A386GoesOnToTheViewer) {
    const CheckResult r = run_cpu_check(code(), Cpu::i386);
    EXPECT_EQ(r.fault, "");
    EXPECT_TRUE(r.reached_386_code);
    EXPECT_EQ(r.printed, "");
}

// ---- SNAP.EXE ----

constexpr size_t SNAP_HEADER_BYTES = 0x20;

const Bytes& snap() { return snap_exe(); }

// An MZ program without relocations that starts at its image's first byte,
// with its stack past the image and exactly that much extra memory (the rest
// stays free for the buffer it allocates and for a resident stay); and the
// viewer stub's bytes, which every file it writes begins with, in it whole.
TEST(SnapImage, MzHeaderAndTheViewerItCarries) {
    const Bytes& e = snap();
    ASSERT_GT(e.size(), SNAP_HEADER_BYTES + stub().size());
    EXPECT_EQ(e[0], 'M');
    EXPECT_EQ(e[1], 'Z');
    EXPECT_EQ(word_at(e, 0x04), (e.size() + 511) / 512);
    EXPECT_EQ(word_at(e, 0x02), e.size() % 512);
    EXPECT_EQ(word_at(e, 0x06), 0) << "relocations";
    EXPECT_EQ(word_at(e, 0x08), SNAP_HEADER_BYTES / 16);
    EXPECT_EQ(word_at(e, 0x0A), word_at(e, 0x0C)) << "minimum and maximum extra memory";
    const size_t image = e.size() - SNAP_HEADER_BYTES;
    const uint32_t stack_top = word_at(e, 0x10);
    EXPECT_EQ(word_at(e, 0x0E), 0) << "SS";
    EXPECT_GT(stack_top, image);
    EXPECT_EQ(stack_top % 16, 0u);
    EXPECT_GE((image + 15) / 16 * 16 + 16u * word_at(e, 0x0A), stack_top) << "the stack is in the block";
    EXPECT_EQ(word_at(e, 0x14), 0) << "IP";
    EXPECT_EQ(word_at(e, 0x16), 0) << "CS";
    EXPECT_NE(std::search(e.begin() + SNAP_HEADER_BYTES, e.end(), stub().begin(), stub().end()), e.end());
}

TEST(SnapImage, CpuCheckRefusesOlderProcessorsWithCode1) {
    const Bytes image(snap().begin() + SNAP_HEADER_BYTES, snap().end());
    for (Cpu cpu : {Cpu::i8086, Cpu::i286, Cpu::i386}) {
        const CheckResult r = run_cpu_check(image, cpu);
        SCOPED_TRACE(cpu == Cpu::i8086 ? "8086" : cpu == Cpu::i286 ? "80286" : "386");
        EXPECT_EQ(r.fault, "");
        EXPECT_EQ(r.reached_386_code, cpu == Cpu::i386);
        EXPECT_EQ(r.exit_code, cpu == Cpu::i386 ? -1 : 1);
        EXPECT_EQ(r.printed, cpu == Cpu::i386 ? "" : "SNAP needs a 386 or later.\r\n");
    }
}

}  // namespace
