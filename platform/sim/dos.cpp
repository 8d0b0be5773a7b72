#include "sim/dos.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "sim/machine.h"

namespace sim {

namespace {

// DOS error codes returned in AX with carry set.
constexpr uint16_t ERROR_NO_MORE_FILES = 0x12;
constexpr uint16_t ERROR_NOT_ENOUGH_MEMORY = 0x08;
constexpr uint16_t ERROR_BAD_BLOCK = 0x09;
constexpr uint16_t ERROR_FILE_NOT_FOUND = 0x02;
constexpr uint16_t ERROR_PATH_NOT_FOUND = 0x03;
constexpr uint16_t ERROR_ACCESS_DENIED = 0x05;
constexpr uint16_t ERROR_BAD_HANDLE = 0x06;
constexpr uint16_t ERROR_NOT_SAME_DEVICE = 0x11;
constexpr uint16_t ERROR_WRITE_FAULT = 0x1D;
constexpr uint16_t FIRST_HANDLE = 5;  // 0 to 4: the standard devices
constexpr size_t PATH_BYTES = 128;

// MZ header fields (words).
constexpr size_t MZ_LAST_PAGE_BYTES = 0x02;
constexpr size_t MZ_PAGES = 0x04;
constexpr size_t MZ_RELOCATIONS = 0x06;
constexpr size_t MZ_HEADER_PARAGRAPHS = 0x08;
constexpr size_t MZ_MIN_EXTRA = 0x0A;
constexpr size_t MZ_MAX_EXTRA = 0x0C;
constexpr size_t MZ_SS = 0x0E;
constexpr size_t MZ_SP = 0x10;
constexpr size_t MZ_IP = 0x14;
constexpr size_t MZ_CS = 0x16;
constexpr size_t MZ_RELOCATION_TABLE = 0x18;
constexpr size_t MZ_MIN_HEADER = 0x1C;

// The PSP.
constexpr uint16_t PSP_PARAGRAPHS = 0x10;
constexpr uint16_t PSP_MEMORY_TOP = 0x02;
constexpr uint16_t PSP_ENVIRONMENT = 0x2C;
constexpr uint16_t PSP_DOS_CALL = 0x50;  // INT 21h, RETF
constexpr uint16_t PSP_TAIL_LENGTH = 0x80;
constexpr uint16_t PSP_TAIL = 0x81;
constexpr size_t MAX_TAIL = 126;  // the tail, its length byte and 0Dh fill 80h..FFh

// Find data in the DTA.
constexpr uint16_t FIND_ATTRIBUTE = 0x15;
constexpr uint16_t FIND_SIZE = 0x1A;
constexpr uint16_t FIND_NAME = 0x1E;
constexpr uint16_t FIND_NAME_BYTES = 13;

uint16_t word_at(const std::vector<uint8_t>& f, size_t at) {
    return uint16_t(f[at] | (f[at + 1] << 8));
}

std::string upper(std::string s) {
    for (char& c : s) c = char(std::toupper(uint8_t(c)));
    return s;
}

// Name matching with the wildcards "?" (one character) and "*" (any run).
bool matches(const char* pattern, const char* name) {
    if (*pattern == 0) return *name == 0;
    if (*pattern == '*') return matches(pattern + 1, name) || (*name && matches(pattern, name + 1));
    if (*name == 0) return false;
    return (*pattern == '?' || *pattern == *name) && matches(pattern + 1, name + 1);
}

// Splits "C:\DIR\NAME.EXT" into its directory "C:\DIR\" and its name; a path
// without drive or directory lies in the current directory, C:\.
std::pair<std::string, std::string> split_path(const std::string& path) {
    size_t cut = path.find_last_of("\\:");
    if (cut == std::string::npos) return {"C:\\", path};
    std::string dir = path.substr(0, cut + 1);
    if (dir.size() < 2 || dir[1] != ':') dir = "C:" + dir;
    if (dir.back() == ':') dir += '\\';
    return {dir, path.substr(cut + 1)};
}

// A name DOS accepts for a new file: 1 to 8 characters, optionally a dot and
// 1 to 3 more, none of them a wildcard or a character names may not hold.
bool valid_name(const std::string& name) {
    size_t dot = name.find('.');
    std::string base = name.substr(0, dot);
    std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
    if (dot != std::string::npos && ext.empty()) return false;
    for (char c : base + ext)
        if (uint8_t(c) < 0x20 || std::string("*?\"<>|+=;,[]./:").find(c) != std::string::npos)
            return false;
    return true;
}

// The extended error's class, suggested action and locus for an error code.
constexpr uint8_t CLASS_NOT_FOUND = 0x08, CLASS_AUTHORIZATION = 0x03, CLASS_MEDIA = 0x0B,
                  CLASS_OTHER = 0x07;
constexpr uint8_t ACTION_USER = 0x04, ACTION_RETRY = 0x01;
constexpr uint8_t LOCUS_BLOCK = 0x02, LOCUS_UNKNOWN = 0x01;
constexpr uint16_t ERROR_NOT_READY = 0x15;
constexpr uint16_t ERROR_FAIL_ON_INT24 = 0x53;

// Removes "." parts: "C:.\X" and ".\X" name X in the current folder.
std::string without_dot_parts(std::string path) {
    for (size_t at; (at = path.find("\\.\\")) != std::string::npos;) path.erase(at, 2);
    size_t rest = path.size() >= 2 && path[1] == ':' ? 2 : 0;
    if (path.compare(rest, 2, ".\\") == 0) path.erase(rest, 2);
    return path;
}

}  // namespace

void Dos::refuse(Regs& r, uint16_t error) {
    r.ax = error;
    r.carry = 1;
    uint8_t error_class = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? CLASS_NOT_FOUND
                          : error == ERROR_ACCESS_DENIED                                 ? CLASS_AUTHORIZATION
                          : error == ERROR_NOT_READY || error == ERROR_WRITE_FAULT       ? CLASS_MEDIA
                                                                                         : CLASS_OTHER;
    uint8_t action = error_class == CLASS_MEDIA ? ACTION_RETRY : ACTION_USER;
    extended_error_ = {error, error_class, action, error_class == CLASS_OTHER ? LOCUS_UNKNOWN : LOCUS_BLOCK};
}

bool Dos::version_at_least(uint8_t major, uint8_t minor) const {
    return config_.version_major > major || (config_.version_major == major && config_.version_minor >= minor);
}

void Dos::configure(const DosConfig& config, uint32_t program_size) {
    config_ = config;
    break_state_ = config.break_state;
    files_ = config.files;
    files_.push_back({config.program_path, config.program_attributes, program_size, {}});
}

// ---- loading ----

uint16_t Dos::write_environment(Machine& m, uint16_t seg) {
    std::vector<uint8_t> env;
    for (const std::string& s : config_.environment) {
        env.insert(env.end(), s.begin(), s.end());
        env.push_back(0);
    }
    if (config_.environment.empty()) env.push_back(0);
    env.push_back(0);  // the empty string that ends the strings
    env.push_back(0x01);  // one string follows: the program's path
    env.push_back(0x00);
    env.insert(env.end(), config_.program_path.begin(), config_.program_path.end());
    env.push_back(0);
    for (size_t i = 0; i < env.size(); ++i) m.memory.at(seg, uint16_t(i)) = env[i];
    return uint16_t((env.size() + 15) / 16);
}

void Dos::write_psp(Machine& m, const std::string& tail) {
    uint16_t psp = program_.psp;
    for (uint16_t i = 0; i < 0x100; ++i) m.memory.at(psp, i) = 0;
    m.memory.at(psp, 0) = 0xCD;  // INT 20h
    m.memory.at(psp, 1) = 0x20;
    m.memory.set_word(linear(psp, PSP_MEMORY_TOP), uint16_t(psp + program_.block_paragraphs));
    m.memory.set_word(linear(psp, PSP_ENVIRONMENT), program_.environment);
    m.memory.at(psp, PSP_DOS_CALL) = 0xCD;
    m.memory.at(psp, PSP_DOS_CALL + 1) = 0x21;
    m.memory.at(psp, PSP_DOS_CALL + 2) = 0xCB;
    m.memory.at(psp, PSP_TAIL_LENGTH) = uint8_t(tail.size());
    for (size_t i = 0; i < tail.size(); ++i) m.memory.at(psp, uint16_t(PSP_TAIL + i)) = uint8_t(tail[i]);
    m.memory.at(psp, uint16_t(PSP_TAIL + tail.size())) = 0x0D;
}

std::string Dos::load(Machine& m, const std::vector<uint8_t>& file, const std::string& tail,
                      const std::string& program_path) {
    if (!program_path.empty() && program_path != config_.program_path) {
        config_.program_path = program_path;
        if (!this->file(program_path)) files_.push_back({program_path, ATTR_ARCHIVE, uint32_t(file.size()), {}});
    }
    if (file.size() < MZ_MIN_HEADER) return "not an MZ program: the file is shorter than its header";
    if (!((file[0] == 'M' && file[1] == 'Z') || (file[0] == 'Z' && file[1] == 'M')))
        return "not an MZ program: no MZ signature";
    if (tail.size() > MAX_TAIL) return "command tail longer than 126 characters";
    if (tail.find('\r') != std::string::npos) return "command tail holds a carriage return";

    uint32_t header = uint32_t(word_at(file, MZ_HEADER_PARAGRAPHS)) * 16;
    uint16_t pages = word_at(file, MZ_PAGES);
    uint16_t last = word_at(file, MZ_LAST_PAGE_BYTES);
    if (pages == 0) return "MZ header: the page count is 0";
    if (header > file.size()) return "MZ header: the header runs past the end of the file";
    // DOS sizes the image by the header, not by the file: the last page holds
    // `last` bytes (a whole page when 0), whatever the file really holds.
    if (last > 512) return "MZ header: more than 512 bytes in the last page";
    uint32_t sized = (uint32_t(pages) - 1) * 512 + (last ? last : 512);
    if (sized < header) return "MZ header: the image is smaller than the header";
    uint32_t image = sized - header;

    uint16_t relocations = word_at(file, MZ_RELOCATIONS);
    uint32_t table = word_at(file, MZ_RELOCATION_TABLE);
    if (relocations && table + uint32_t(relocations) * 4 > file.size())
        return "MZ header: the relocation table runs past the end of the file";

    // What the programs before this one left: only resident memory stays.
    std::erase_if(blocks_, [this](const MemoryBlock& b) {
        return std::find(resident_.begin(), resident_.end(), b.owner) == resident_.end();
    });
    uint16_t env_seg = ENVIRONMENT_SEGMENT;
    for (const MemoryBlock& b : blocks_) env_seg = std::max(env_seg, uint16_t(b.segment + b.paragraphs));

    program_ = Program{};
    program_.environment = env_seg;
    uint16_t env_paragraphs = write_environment(m, env_seg);
    program_.psp = uint16_t(env_seg + env_paragraphs);
    program_.load_segment = uint16_t(program_.psp + PSP_PARAGRAPHS);
    program_.load_bytes = image;

    uint32_t free = std::min<uint32_t>(config_.free_paragraphs, MEMORY_TOP - program_.psp);
    arena_end_ = program_.psp + free;
    uint32_t needed = PSP_PARAGRAPHS + (image + 15) / 16;
    uint32_t least = needed + word_at(file, MZ_MIN_EXTRA);
    uint32_t most = needed + word_at(file, MZ_MAX_EXTRA);
    if (least > free) return "not enough memory to load the program";
    program_.block_paragraphs = uint16_t(std::min(most, free));
    blocks_.push_back({env_seg, env_paragraphs, program_.psp});
    blocks_.push_back({program_.psp, program_.block_paragraphs, program_.psp});
    current_psp_ = program_.psp;
    m.memory.at(DOS_DATA_SEGMENT, INDOS_FLAG) = 0;
    m.memory.at(DOS_DATA_SEGMENT, critical_error_offset()) = 0;

    size_t present = std::min<size_t>(image, file.size() - header);
    uint32_t base = linear(program_.load_segment, 0);
    m.memory.write_block(base, file.data() + header, uint32_t(present));
    for (uint16_t i = 0; i < relocations; ++i) {
        uint16_t off = word_at(file, table + 4 * i);
        uint16_t seg = word_at(file, table + 4 * i + 2);
        uint32_t at = linear(uint16_t(program_.load_segment + seg), off);
        m.memory.set_word(at, uint16_t(m.memory.word(at) + program_.load_segment));
    }

    program_.cs = uint16_t(word_at(file, MZ_CS) + program_.load_segment);
    program_.ip = word_at(file, MZ_IP);
    program_.ss = uint16_t(word_at(file, MZ_SS) + program_.load_segment);
    program_.sp = word_at(file, MZ_SP);
    write_psp(m, tail);
    dta_seg_ = program_.psp;
    dta_off_ = PSP_TAIL_LENGTH;
    allocations_ = 0;
    writes_ = 0;
    disk_used_ = 0;
    handles_.clear();
    return "";
}

// ---- INT 21h ----

void Dos::call(Machine& m, Regs& r) {
    // InDOS counts the calls in progress; the two that end the program do
    // not come back to count down.
    uint8_t& indos = m.memory.at(DOS_DATA_SEGMENT, INDOS_FLAG);
    if (r.ah != 0x4C && r.ah != 0x31) ++indos;
    serve(m, r);
    if (r.ah != 0x4C && r.ah != 0x31) --indos;
}

void Dos::serve(Machine& m, Regs& r) {
    switch (r.ah) {
        case 0x06: direct_console(m, r); break;
        case 0x07:
        case 0x08: read_key(m, r); break;
        case 0x09: print_string(m, r); break;
        case 0x0C: flush_and_read(m, r); break;
        case 0x1A: set_dta(r); break;
        case 0x30: get_version(r); break;
        case 0x33: break_check(r); break;
        case 0x48: allocate(r); break;
        case 0x4A: resize(r); break;
        case 0x4C: m.exit(r.al);
        case 0x3C: create(m, r); break;
        case 0x3E: close(r); break;
        case 0x40: write(m, r); break;
        case 0x41: remove(m, r); break;
        case 0x4E: find_first(m, r); break;
        case 0x56: rename(m, r); break;
        case 0x59: extended_error(r); break;
        case 0x5A: create_unique(m, r); break;
        case 0x5D: server_call(m, r); break;
        case 0x25: set_vector(m, r); break;
        case 0x31: stay_resident(m, r); break;
        case 0x34:  // the InDOS flag's address
            r.es = DOS_DATA_SEGMENT;
            r.bx = INDOS_FLAG;
            break;
        case 0x35: get_vector(m, r); break;
        case 0x42: seek(r); break;
        case 0x43: attributes(m, r); break;
        case 0x49: free_block(r); break;
        case 0x50: current_psp_ = r.bx; break;
        case 0x51:
        case 0x62: r.bx = current_psp_; break;
        case 0x4F:  // find next: the file system answers one name per search
            r.ax = ERROR_NO_MORE_FILES;
            r.carry = 1;
            break;
        default: break;  // a function this DOS does not have leaves the registers
    }
}

namespace {

// The text printed since `start` of the output, as one trace record.
void record_print(Machine& m, size_t start) {
    Record p;
    p.event = Event::print;
    p.text_start = uint32_t(start);
    p.text_length = uint32_t(m.output.size() - start);
    m.trace.push_back(p);
}

}  // namespace

void Dos::print_string(Machine& m, Regs& r) {
    size_t start = m.output.size();
    for (uint16_t off = r.dx;; ++off) {
        uint8_t c = m.read8(r.ds, off);
        if (c == '$') break;
        m.output.push_back(char(c));
        if (uint16_t(off + 1) == r.dx) break;  // no "$" in the whole segment
    }
    record_print(m, start);
    r.al = '$';
}

void Dos::print_host(Machine& m, const char* text) {
    // Traced as the call the DOS build makes, with DX the text's place in
    // the program's own data (unknown here, so 0).
    Regs r{};
    r.ah = 0x09;
    r.ds = program_.cs;
    size_t at = m.trace.size();
    Record rec;
    rec.event = Event::interrupt;
    rec.vector = 0x21;
    rec.in = r;
    m.trace.push_back(rec);
    size_t start = m.output.size();
    for (const char* p = text; *p != '$'; ++p) m.output.push_back(*p);
    record_print(m, start);
    r.al = '$';
    m.trace[at].out = r;
}

// 06h: DL = 0FFh reads a key without waiting (AL = 0 and ZF set when none);
// any other DL is written to standard output.
void Dos::direct_console(Machine& m, Regs& r) {
    if (r.dl != 0xFF) {
        m.output.push_back(char(r.dl));
        r.al = r.dl;
        return;
    }
    std::optional<uint8_t> b = m.poll_keyboard();
    r.al = b ? *b : 0;
    r.zero = b ? 0 : 1;
}

void Dos::read_key(Machine& m, Regs& r) { r.al = m.wait_key(); }

// 0Ch: discard the keys that have arrived, then run input function AL.
void Dos::flush_and_read(Machine& m, Regs& r) {
    m.keyboard.flush(m.clock.now());
    switch (r.al) {
        case 0x06: direct_console(m, r); break;
        case 0x07:
        case 0x08: read_key(m, r); break;
        default: r.al = 0; break;
    }
}

void Dos::set_dta(Regs& r) {
    dta_seg_ = r.ds;
    dta_off_ = r.dx;
}

void Dos::get_version(Regs& r) {
    r.al = config_.version_major;
    r.ah = config_.version_minor;
    r.bx = 0;
    r.cx = 0;
}

// 33h: AL = 00h get (DL = state), 01h set (from DL).
void Dos::break_check(Regs& r) {
    if (r.al == 0x00)
        r.dl = break_state_;
    else if (r.al == 0x01)
        break_state_ = r.dl & 1;
    else
        r.al = 0xFF;
}

// ---- memory blocks ----

uint16_t Dos::room_after(size_t block) const {
    uint32_t end = block + 1 < blocks_.size() ? blocks_[block + 1].segment : arena_end_;
    return uint16_t(end - blocks_[block].segment);
}

uint16_t Dos::largest_gap() const {
    uint32_t largest = 0, at = ENVIRONMENT_SEGMENT;
    for (const MemoryBlock& b : blocks_) {
        largest = std::max(largest, b.segment - at);
        at = b.segment + b.paragraphs;
    }
    return uint16_t(std::max(largest, arena_end_ - at));
}

// 48h: BX paragraphs, first fit. AX = the block's segment, or carry with
// AX = 8 and BX = the largest block there is.
void Dos::allocate(Regs& r) {
    ++allocations_;
    bool refused = config_.fail_allocation != 0 && allocations_ == config_.fail_allocation;
    uint32_t at = ENVIRONMENT_SEGMENT;
    for (size_t i = 0; i <= blocks_.size() && !refused; ++i) {
        uint32_t end = i < blocks_.size() ? blocks_[i].segment : arena_end_;
        if (end >= at && end - at >= r.bx && r.bx != 0) {
            blocks_.insert(blocks_.begin() + long(i), {uint16_t(at), r.bx, current_psp_});
            r.ax = uint16_t(at);
            r.carry = 0;
            return;
        }
        if (i < blocks_.size()) at = blocks_[i].segment + blocks_[i].paragraphs;
    }
    r.ax = ERROR_NOT_ENOUGH_MEMORY;
    r.bx = largest_gap();
    r.carry = 1;
}

// 4Ah: ES = block, BX = its new size. It grows only into free memory right
// after it; carry with AX = 8 and BX = the most it can have when that is short.
void Dos::resize(Regs& r) {
    for (size_t i = 0; i < blocks_.size(); ++i) {
        if (blocks_[i].segment != r.es) continue;
        uint16_t room = room_after(i);
        if (r.bx > room) {
            r.ax = ERROR_NOT_ENOUGH_MEMORY;
            r.bx = room;
            r.carry = 1;
            return;
        }
        blocks_[i].paragraphs = r.bx;
        r.carry = 0;
        return;
    }
    r.ax = ERROR_BAD_BLOCK;
    r.carry = 1;
}

// ---- the file system ----

// 4Eh: CX = attributes to include beside normal files, DS:DX = path. The
// find data goes into the DTA, the name at 1Eh as "NAME.EXT", zero-ended.
void Dos::find_first(Machine& m, Regs& r) {
    std::string path;
    for (uint16_t off = r.dx; path.size() < 128; ++off) {
        uint8_t c = m.read8(r.ds, off);
        if (c == 0) break;
        path.push_back(char(c));
    }
    auto [dir, name] = split_path(upper(path));
    constexpr uint8_t SPECIAL = ATTR_HIDDEN | ATTR_SYSTEM | ATTR_DIRECTORY;
    for (const DosFile& f : files_) {
        auto [fdir, fname] = split_path(upper(f.path));
        if (fdir != dir || !matches(name.c_str(), fname.c_str())) continue;
        if (f.attributes & SPECIAL & ~r.cx) continue;  // hidden, system, directory: only when asked
        for (uint16_t i = 0; i < FIND_NAME; ++i) m.write8(dta_seg_, uint16_t(dta_off_ + i), 0);
        m.write8(dta_seg_, uint16_t(dta_off_ + FIND_ATTRIBUTE), f.attributes);
        m.write16(dta_seg_, uint16_t(dta_off_ + FIND_SIZE), uint16_t(f.size));
        m.write16(dta_seg_, uint16_t(dta_off_ + FIND_SIZE + 2), uint16_t(f.size >> 16));
        for (uint16_t i = 0; i < FIND_NAME_BYTES; ++i) {
            uint8_t c = i < fname.size() && i + 1 < FIND_NAME_BYTES ? uint8_t(fname[i]) : 0;
            m.write8(dta_seg_, uint16_t(dta_off_ + FIND_NAME + i), c);
        }
        r.ax = 0;
        r.carry = 0;
        return;
    }
    r.ax = ERROR_NO_MORE_FILES;
    r.carry = 1;
}

// ---- files written through handles ----

std::string Dos::read_path(Machine& m, uint16_t seg, uint16_t off) const {
    std::string path;
    for (; path.size() < PATH_BYTES; ++off) {
        uint8_t c = m.read8(seg, off);
        if (c == 0) break;
        path.push_back(char(c));
    }
    auto [dir, name] = split_path(without_dot_parts(upper(path)));
    return dir + name;
}

DosFile* Dos::find(const std::string& full_path) {
    for (DosFile& f : files_) {
        auto [dir, name] = split_path(upper(f.path));
        if (dir + name == full_path) return &f;
    }
    return nullptr;
}

const DosFile* Dos::file(const std::string& path) const {
    auto [want_dir, want_name] = split_path(upper(path));
    for (const DosFile& f : files_) {
        auto [dir, name] = split_path(upper(f.path));
        if (dir == want_dir && name == want_name) return &f;
    }
    return nullptr;
}

size_t Dos::open_handles() const {
    return size_t(std::count_if(handles_.begin(), handles_.end(),
                                [](const Handle& h) { return !h.path.empty(); }));
}

// The root of drive C: always; another folder when the file system holds it
// as a directory entry or holds a file in it.
bool Dos::folder_exists(const std::string& folder) const {
    if (folder == "C:\\") return true;
    for (const DosFile& f : files_) {
        auto [dir, name] = split_path(upper(f.path));
        if (dir == folder) return true;
        if ((f.attributes & ATTR_DIRECTORY) && dir + name + "\\" == folder) return true;
    }
    return false;
}

// 3Ch: DS:DX = path, CX = attributes. Creates the file, or empties one that
// is there; AX = the handle.
void Dos::create(Machine& m, Regs& r) { create_file(r, read_path(m, r.ds, r.dx), r.cx); }

void Dos::create_file(Regs& r, const std::string& path, uint16_t attributes) {
    auto [dir, name] = split_path(path);
    if (!folder_exists(dir)) return refuse(r, ERROR_PATH_NOT_FOUND);
    if (!valid_name(name)) return refuse(r, ERROR_ACCESS_DENIED);
    DosFile* f = find(path);
    if (f && (f->attributes & (ATTR_READ_ONLY | ATTR_DIRECTORY))) return refuse(r, ERROR_ACCESS_DENIED);
    if (!f) {
        files_.push_back({path, uint8_t(ATTR_ARCHIVE | (attributes & ATTR_READ_ONLY)), 0, {}});
        f = &files_.back();
    }
    disk_used_ -= std::min(disk_used_, f->size);
    f->data.clear();
    f->size = 0;
    handles_.push_back({path, 0});
    r.ax = uint16_t(FIRST_HANDLE + handles_.size() - 1);
    r.carry = 0;
}

// 5Ah (DOS 3): DS:DX = a folder's path ending in a backslash, with room after it;
// CX = attributes. Creates a file under a name no file there has, puts the
// name after the path and gives the handle in AX.
void Dos::create_unique(Machine& m, Regs& r) {
    if (!version_at_least(3, 0)) return;
    std::string folder;
    uint16_t end = r.dx;
    for (; folder.size() < PATH_BYTES; ++end) {
        uint8_t c = m.read8(r.ds, end);
        if (c == 0) break;
        folder.push_back(char(c));
    }
    if (folder.empty() || (folder.back() != '\\' && folder.back() != '/')) return refuse(r, ERROR_PATH_NOT_FOUND);
    std::string name, path;
    do {
        char hex[9];
        std::snprintf(hex, sizeof hex, "%08X", 0x5A000000u + ++unique_names_);
        name = hex;
        path = read_path(m, r.ds, r.dx) + name;
    } while (find(path));
    create_file(r, path, r.cx);
    if (r.carry) return;
    for (size_t i = 0; i <= name.size(); ++i)
        m.write8(r.ds, uint16_t(end + i), i < name.size() ? uint8_t(name[i]) : 0);
}

Dos::Handle* Dos::open_handle(uint16_t handle) {
    size_t at = size_t(handle) - FIRST_HANDLE;
    if (handle < FIRST_HANDLE || at >= handles_.size() || handles_[at].path.empty()) return nullptr;
    return &handles_[at];
}

uint8_t Dos::standard_handles(uint16_t psp) const {
    for (const auto& [owner, open] : standard_handles_)
        if (owner == psp) return open;
    return 0x1F;
}

// 3Eh: BX = handle. Handles 0 to 4 belong to the current PSP.
void Dos::close(Regs& r) {
    if (r.bx < FIRST_HANDLE) {
        uint8_t open = standard_handles(current_psp_);
        if (!(open & (1 << r.bx))) return refuse(r, ERROR_BAD_HANDLE);
        std::erase_if(standard_handles_, [this](const auto& e) { return e.first == current_psp_; });
        standard_handles_.push_back({current_psp_, uint8_t(open & ~(1 << r.bx))});
        r.carry = 0;
        return;
    }
    Handle* h = open_handle(r.bx);
    if (!h) return refuse(r, ERROR_BAD_HANDLE);
    h->path.clear();
    r.carry = 0;
}

// 40h: BX = handle, CX = bytes, DS:DX = data, written at the handle's
// position. AX = bytes written: fewer than CX when the disk is full.
void Dos::write(Machine& m, Regs& r) {
    ++writes_;
    Handle* h = open_handle(r.bx);
    if (!h) return refuse(r, ERROR_BAD_HANDLE);
    if (config_.fail_write != 0 && writes_ == config_.fail_write) return refuse(r, ERROR_WRITE_FAULT);
    if (config_.critical_write != 0 && writes_ == config_.critical_write) {
        bool ignored = false;
        if (!critical_error(m, r, ignored)) return;
        if (ignored) {
            r.ax = r.cx;  // as if written
            r.carry = 0;
            return;
        }
    }
    DosFile* f = find(h->path);
    if (!f) return refuse(r, ERROR_BAD_HANDLE);
    if (f->data.size() < h->position) f->data.resize(h->position);  // a write past the end fills the gap
    uint32_t end = h->position + r.cx;
    uint32_t growth = end > f->data.size() ? end - uint32_t(f->data.size()) : 0;
    uint32_t room = config_.disk_free - std::min(config_.disk_free, disk_used_);
    uint16_t count = uint16_t(growth <= room ? r.cx : r.cx - (growth - room));
    if (f->data.size() < h->position + count) f->data.resize(h->position + count);
    for (uint16_t i = 0; i < count; ++i) f->data[h->position + i] = m.read8(r.ds, uint16_t(r.dx + i));
    h->position += count;
    disk_used_ += uint32_t(f->data.size()) - f->size;
    f->size = uint32_t(f->data.size());
    r.ax = count;
    r.carry = 0;
}

bool Dos::critical_error(Machine& m, Regs& r, bool& ignored) {
    constexpr uint8_t FAIL = 0x08, RETRY = 0x10, IGNORE = 0x20;
    // Before DOS 3.1, AH shows no allowed actions: Ignore and Retry are.
    const uint8_t allowed = version_at_least(3, 10) ? config_.critical_allowed & (FAIL | RETRY | IGNORE)
                                                    : uint8_t(RETRY | IGNORE);
    uint8_t& flag = m.memory.at(DOS_DATA_SEGMENT, critical_error_offset());
    for (unsigned retries = 0;; ++retries) {
        if (config_.critical_retries_to_clear && retries == config_.critical_retries_to_clear) return true;
        if (retries > 1000) m.fail("INT 24h answered Retry more than 1000 times for one error");
        Regs e{};
        e.ah = uint8_t((version_at_least(3, 10) ? allowed : 0) | 0x01);  // a write, drive C:
        e.al = 0x02;
        e.di = 0x0002;                   // drive not ready
        flag = 1;
        m.interrupt(0x24, e);
        flag = 0;
        critical_answers_.push_back(e.al);
        uint8_t answer = e.al;
        if (!version_at_least(3, 10)) {
            if (answer == 3) answer = 2;  // no Fail before DOS 3.1: the answer ends the program
        } else {
            if ((answer == 0 && !(allowed & IGNORE)) || (answer == 1 && !(allowed & RETRY))) answer = 3;
            if (answer == 3 && !(allowed & FAIL)) answer = 2;
        }
        switch (answer) {
            case 0: ignored = true; return true;
            case 1: continue;
            case 3: refuse(r, ERROR_FAIL_ON_INT24); return false;
            default:
                m.fail("DOS ended the program its critical-error handler answered Abort for (AL = " +
                       std::to_string(e.al) + ", allowed " + std::to_string(allowed) + ")");
        }
    }
}

// 59h (DOS 3): the last failed call's error in AX, its class in BH, the
// suggested action in BL, the locus in CH.
void Dos::extended_error(Regs& r) {
    if (!version_at_least(3, 0)) return;
    r.ax = extended_error_.error;
    r.bh = extended_error_.error_class;
    r.bl = extended_error_.action;
    r.ch = extended_error_.locus;
    r.cl = 0;
    r.carry = 0;
}

// 5Dh (DOS 3.1): AL = 06h gives the swappable data area in DS:SI (the
// critical-error flag first, InDOS after it, unless it is kept apart); AL = 0Ah sets the extended
// error from the parameter list at DS:DX (AX, BX, CX as 59h gives them).
void Dos::server_call(Machine& m, Regs& r) {
    if (!version_at_least(3, 10)) return;
    if (r.al == 0x06) {
        r.ds = DOS_DATA_SEGMENT;
        r.si = critical_error_offset();
        r.cx = 0x0018;
        r.dx = 0x0040;  // the carry flag as it was, as DOSBox leaves it
    } else if (r.al == 0x0A) {
        uint16_t ax = m.read16(r.ds, r.dx), bx = m.read16(r.ds, uint16_t(r.dx + 2)),
                 cx = m.read16(r.ds, uint16_t(r.dx + 4));
        extended_error_ = {ax, uint8_t(bx >> 8), uint8_t(bx), uint8_t(cx >> 8)};
        r.carry = 0;
    }
}

// 42h: BX = handle, AL = from the start (0), the position (1) or the end
// (2), CX:DX = the distance. DX:AX = the new position.
void Dos::seek(Regs& r) {
    Handle* h = open_handle(r.bx);
    if (!h) return refuse(r, ERROR_BAD_HANDLE);
    const DosFile* f = find(h->path);
    int64_t base = r.al == 0 ? 0 : r.al == 1 ? int64_t(h->position) : int64_t(f ? f->size : 0);
    if (r.al > 2) return refuse(r, 0x01);  // invalid function
    int64_t to = base + int32_t(uint32_t(r.cx) << 16 | r.dx);
    if (to < 0) return refuse(r, 0x19);  // seek error
    h->position = uint32_t(to);
    r.ax = uint16_t(to);
    r.dx = uint16_t(to >> 16);
    r.carry = 0;
}

// 43h: AL = 0 reads the attributes of the file DS:DX into CX.
void Dos::attributes(Machine& m, Regs& r) {
    if (r.al != 0x00) return refuse(r, 0x01);
    std::string path = read_path(m, r.ds, r.dx);
    const DosFile* f = find(path);
    if (!f) {
        auto [dir, name] = split_path(path);
        return refuse(r, folder_exists(dir) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
    }
    r.cx = f->attributes;
    r.carry = 0;
}

// ---- vectors and resident programs ----

// 25h: AL = vector, DS:DX = the handler.
void Dos::set_vector(Machine& m, Regs& r) {
    m.memory.set_word(uint32_t(r.al) * 4, r.dx);
    m.memory.set_word(uint32_t(r.al) * 4 + 2, r.ds);
}

// 35h: AL = vector; ES:BX = the handler.
void Dos::get_vector(Machine& m, Regs& r) {
    r.bx = m.memory.word(uint32_t(r.al) * 4);
    r.es = m.memory.word(uint32_t(r.al) * 4 + 2);
}

// 49h: ES = the block to free.
void Dos::free_block(Regs& r) {
    auto b = std::find_if(blocks_.begin(), blocks_.end(),
                          [&](const MemoryBlock& x) { return x.segment == r.es; });
    if (b == blocks_.end()) return refuse(r, ERROR_BAD_BLOCK);
    blocks_.erase(b);
    r.carry = 0;
}

// 31h: ends the program with exit code AL and keeps DX paragraphs of its
// PSP block and every other block it holds.
void Dos::stay_resident(Machine& m, Regs& r) {
    for (MemoryBlock& b : blocks_)
        if (b.segment == program_.psp) b.paragraphs = std::max<uint16_t>(r.dx, 6);
    resident_.push_back(program_.psp);
    m.exit(r.al);
}

// 41h: DS:DX = path.
void Dos::remove(Machine& m, Regs& r) {
    std::string path = read_path(m, r.ds, r.dx);
    DosFile* f = find(path);
    if (!f) return refuse(r, ERROR_FILE_NOT_FOUND);
    if (f->attributes & (ATTR_READ_ONLY | ATTR_DIRECTORY)) return refuse(r, ERROR_ACCESS_DENIED);
    disk_used_ -= std::min(disk_used_, f->size);
    files_.erase(files_.begin() + (f - files_.data()));
    r.carry = 0;
}

// 56h: DS:DX = the old path, ES:DI = the new one, on the same drive; the
// new name must not be taken.
void Dos::rename(Machine& m, Regs& r) {
    std::string from = read_path(m, r.ds, r.dx);
    std::string to = read_path(m, r.es, r.di);
    DosFile* f = find(from);
    if (!f) return refuse(r, ERROR_FILE_NOT_FOUND);
    if (from.substr(0, 2) != to.substr(0, 2)) return refuse(r, ERROR_NOT_SAME_DEVICE);
    auto [dir, name] = split_path(to);
    if (!folder_exists(dir)) return refuse(r, ERROR_PATH_NOT_FOUND);
    if (!valid_name(name) || find(to)) return refuse(r, ERROR_ACCESS_DENIED);
    f->path = to;
    r.carry = 0;
}

}  // namespace sim
