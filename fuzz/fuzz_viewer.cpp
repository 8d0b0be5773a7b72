// The viewer in the simulated PC on any stored screen, on each adapter. The
// input is
//     byte 0     the machine: the byte modulo 6 the adapter (MDA, Hercules,
//                CGA, EGA, VGA, VGA with VESA: each drawn as often), bit 3 the
//                real viewer stub (else the stand-in), bit 4 the file made by
//                hand (else wrap_screen), bits 5-6 the rows an EGA or VGA
//                starts with, bit 7 DOS 2
//     byte 1     the command tail's length (at most 126 are taken)
//     the tail   (a carriage return in it becomes a blank)
//     by hand:   two bytes, the file_pages word as the file gives it
//     the rest   the stored screen, appended to the stub
// Whatever the file, the run must end (through DOS, or waiting for a key
// when the key script is used up), with exit code 0, 255 or a place in the
// key list; every font load must have 1 to 32 lines; and every write the
// viewer makes must fall in its own DOS blocks, video memory, the BIOS data
// area or the interrupt vectors the video BIOS keeps.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "lib/builder.h"
#include "lib/error.h"
#include "lib/test_screens.h"
#include "sim/runner.h"

namespace {

using screenfile::Bytes;

[[noreturn]] void finding(const std::string& what) {
    std::fprintf(stderr, "fuzz_viewer: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

const Bytes& real_stub() {
    static const Bytes stub = [] {
        std::ifstream in(FUZZ_VIEWER_STUB, std::ios::binary);
        Bytes b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return b.size() == screenfile::STUB_BYTES ? b : Bytes{};
    }();
    return stub;
}

const Bytes& fake_stub() {
    static const Bytes stub = screenfile::fake_stub();
    return stub;
}

sim::CardConfig card_for(uint8_t machine) {
    static constexpr sim::Adapter ADAPTERS[] = {sim::Adapter::mda, sim::Adapter::hercules,
                                                sim::Adapter::cga, sim::Adapter::ega,
                                                sim::Adapter::vga, sim::Adapter::vga};
    static constexpr uint8_t ROWS[] = {0, 28, 43, 50};
    unsigned kind = machine % 6;
    sim::CardConfig c;
    c.adapter = ADAPTERS[kind];
    c.vesa = kind == 5;
    if (c.adapter == sim::Adapter::ega || c.adapter == sim::Adapter::vga)
        c.start_rows = ROWS[(machine >> 5) & 3];
    return c;
}

// Stub + stored screen with the MZ page count patched so that DOS loads it
// all, and file_pages as the input says, whatever the size.
Bytes by_hand(const Bytes& stub, const uint8_t* stored, size_t size, uint16_t file_pages) {
    Bytes file = stub;
    file.insert(file.end(), stored, stored + size);
    screenfile::put16(file, screenfile::MZ_PAGE_COUNT,
                      uint16_t((file.size() + screenfile::PAGE_BYTES - 1) /
                               screenfile::PAGE_BYTES));
    screenfile::put16(file, layout::FILE_CODE_START + layout::FILE_PAGES, file_pages);
    return file;
}

// The most key-list places the tail can name: the characters after its
// first /K. 0 when it has none.
size_t key_list_bound(const std::string& tail) {
    for (size_t i = 0; i + 1 < tail.size(); ++i)
        if (tail[i] == '/' && (tail[i + 1] == 'K' || tail[i + 1] == 'k')) return tail.size() - i - 2;
    return 0;
}

// Where the viewer may write: its own DOS blocks, video memory, the BIOS data
// area, and the vectors the video BIOS sets (1Dh, 1Fh, 43h, 44h). A write
// must lie within one of them. The blocks change only inside INT 21h calls,
// so the map of which block each paragraph lies in is made again only when
// a write follows one that changed them.
class WriteWatch {
public:
    void dos_called() {
        stale_ = true;
        last_first_ = last_past_ = 0;
    }

    bool allowed(sim::Machine& m, uint32_t address, uint32_t bytes) {
        uint32_t end = address + bytes;
        if (address >= last_first_ && end <= last_past_ && !stale_) return true;  // as the last one
        auto inside = [&](uint32_t first, uint32_t past) {
            if (address < first || end > past) return false;
            last_first_ = first, last_past_ = past;
            return true;
        };
        if (inside(0xA0000, 0xC0000) || inside(0x400, 0x500)) return true;
        if (inside(0x1D * 4, 0x1E * 4) || inside(0x1F * 4, 0x20 * 4) || inside(0x43 * 4, 0x45 * 4))
            return true;
        if (stale_) refresh(m.dos.blocks());
        uint8_t block = block_of_[address >> 4];
        if (!block) return false;
        for (uint32_t p = (address >> 4) + 1; p <= (end - 1) >> 4; ++p)
            if (block_of_[p] != block) return false;
        last_first_ = range_[block].first, last_past_ = range_[block].second;
        return true;
    }



private:
    void refresh(const std::vector<sim::MemoryBlock>& blocks) {
        stale_ = false;
        if (blocks.size() == seen_.size() &&
            std::equal(blocks.begin(), blocks.end(), seen_.begin(), [](const auto& a, const auto& b) {
                return a.segment == b.segment && a.paragraphs == b.paragraphs;
            }))
            return;
        block_of_.fill(0);
        uint8_t id = 0;
        for (const sim::MemoryBlock& b : blocks) {
            id = uint8_t(id % 255 + 1);  // 1-255: neighbours always differ
            uint32_t first = b.segment, past = std::min<uint32_t>(first + b.paragraphs, 0x10000);
            std::fill(block_of_.begin() + first, block_of_.begin() + past, id);
            range_[id] = {first << 4, past << 4};
        }
        seen_ = blocks;
    }

    bool stale_ = true;
    uint32_t last_first_ = 0, last_past_ = 0;  // the region the last allowed write lay in
    std::vector<sim::MemoryBlock> seen_;
    std::array<uint8_t, 0x10000> block_of_{};  // by paragraph: 0 none, else which block
    std::array<std::pair<uint32_t, uint32_t>, 256> range_{};  // by block: its linear bytes
};

WriteWatch watch;

std::string hex(uint32_t v) {
    char s[16];
    std::snprintf(s, sizeof s, "%05Xh", unsigned(v));
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    uint8_t machine = data[0];
    size_t at = 2;
    std::string tail(reinterpret_cast<const char*>(data + at),
                     std::min<size_t>({data[1], 126, size - at}));
    at += tail.size();
    for (char& c : tail)
        if (c == '\r') c = ' ';

    const Bytes& stub = (machine & 0x08) && !real_stub().empty() ? real_stub() : fake_stub();
    Bytes file;
    bool hand = machine & 0x10;
    if (!hand) {
        try {
            file = screenfile::wrap_screen(stub, Bytes(data + at, data + size));
        } catch (const screenfile::Error&) {
            hand = true;  // too long for the maker: the viewer gets it all the same
        }
    }
    if (hand) {
        uint16_t file_pages = 0;
        if (at + 2 <= size) {
            file_pages = uint16_t(data[at] | data[at + 1] << 8);
            at += 2;
        }
        file = by_hand(stub, data + at, size - at, file_pages);
    }

    sim::RunConfig config;
    config.card = sim::card_of_kind(card_for(machine));
    if (machine & 0x80) config.dos.version_major = 2;
    // A few keys so that key waits end: an unlisted one, digits and letters
    // of the usual lists, an extended key, Esc.
    config.keys = {sim::key('x'), sim::key('2'), sim::ext_key(0x3B), sim::key('q'),
                   sim::key('1'), sim::key(0x1B)};
    config.trace_ports = false;  // nothing here reads them
    config.on_interrupt = [](sim::Machine& m, uint8_t vector, const Regs& in) {
        if (vector == 0x21) watch.dos_called();
        if (vector != 0x10 || in.ax != 0x1110) return;
        // The header's mode function is the file's own choice of call, made
        // with BX = the screen mode: not a font load of the viewer's.
        uint16_t cs = m.dos.program().cs;
        if (in.ax == m.read16(cs, layout::SCREEN_HEADER + layout::HDR_MODE_FUNCTION) &&
            in.bx == m.read8(cs, layout::SCREEN_HEADER + layout::HDR_SCREEN_MODE))
            return;
        if (in.bh == 0 || in.bh > 32)
            finding("font load (INT 10h AX=" + hex(in.ax) + ") of " + std::to_string(in.bh) +
                    " lines");
    };
    watch.dos_called();  // a new machine, new blocks
    config.on_write = [](sim::Machine& m, uint32_t address, uint32_t bytes) {
        if (!watch.allowed(m, address, bytes))
            finding("write of " + std::to_string(bytes) + " bytes at " + hex(address) +
                    ", outside the viewer's blocks, video memory and the BIOS data");
    };

    sim::RunResult r = sim::run(config, file, tail);
    if (r.failed()) {
        const std::string& why = r.failure;
        if (why.starts_with("DOS cannot run the file")) return 0;
        if (why.find("the key script has none left") != std::string::npos) return 0;
        bool never_ends = why.find("never ends") != std::string::npos;
        if (never_ends && r.machine->keyboard.left() == 0) return 0;
        finding("the run failed: " + why);
    }
    uint8_t code = r.exit_code;
    if (code != 0 && code != 255 && code > key_list_bound(tail))
        finding("exit code " + std::to_string(code) + " with tail \"" + tail + "\"");
    return 0;
}
