// A small DOS of our own: it loads an MZ program as DOS does (PSP,
// environment, load image, registers), keeps the memory blocks, and answers
// the INT 21h functions a screen file uses, over a virtual file system and
// the scripted keyboard.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "video/services.h"

namespace sim {

class Machine;

// File attributes as DOS keeps them.
constexpr uint8_t ATTR_READ_ONLY = 0x01;
constexpr uint8_t ATTR_HIDDEN = 0x02;
constexpr uint8_t ATTR_SYSTEM = 0x04;
constexpr uint8_t ATTR_DIRECTORY = 0x10;
constexpr uint8_t ATTR_ARCHIVE = 0x20;

struct DosFile {
    std::string path;  // full path, e.g. "C:\\GAMES\\INTRO.EXE"
    uint8_t attributes = ATTR_ARCHIVE;
    uint32_t size = 0;
    std::vector<uint8_t> data;  // the contents of a file a program wrote
};

struct DosConfig {
    uint8_t version_major = 5;
    uint8_t version_minor = 0;
    uint8_t break_state = 0;  // Ctrl-Break checking at start: 0 off, 1 on
    // Free conventional memory, in paragraphs from the PSP on; the loader
    // caps it at the 640 KB top.
    uint16_t free_paragraphs = 0xFFFF;
    // The Nth call of function 48h fails as if memory were short (1 = the
    // first); 0 = none fails that way.
    unsigned fail_allocation = 0;
    // The program itself, as the environment names it and the file system holds it.
    std::string program_path = "C:\\DIZE.EXE";
    uint8_t program_attributes = ATTR_ARCHIVE;
    std::vector<std::string> environment = {"PATH=C:\\", "COMSPEC=C:\\COMMAND.COM"};
    std::vector<DosFile> files;  // further files of the file system
    // Bytes the disk takes before it is full: a write past them writes what
    // fits and says so in AX, as DOS does.
    uint32_t disk_free = 0x7FFFFFFF;
    // The Nth call of function 40h fails with a write fault (1 = the first);
    // 0 = none fails.
    unsigned fail_write = 0;
    // The Nth call of function 40h meets a critical error (a drive that is
    // not ready): DOS asks INT 24h with AH = `critical_allowed` (bit 3 Fail,
    // bit 4 Retry, bit 5 Ignore allowed) and does what the answer says, as
    // DOS 3.1 and later do with an answer that is not allowed (Ignore or
    // Retry become Fail, Fail becomes Abort). Before DOS 3.1 AH shows none,
    // Ignore and Retry are allowed and there is no Fail. The error clears after
    // `critical_retries_to_clear` retries (0: never). 0 = no critical error.
    unsigned critical_write = 0;
    uint8_t critical_allowed = 0x38;
    unsigned critical_retries_to_clear = 0;
    // The critical-error flag away from InDOS's side, where some DOS
    // versions keep it: only 5D06h finds it then.
    bool critical_flag_apart = false;
};

// Where the loader put the program, and its start registers.
struct Program {
    uint16_t environment = 0;
    uint16_t psp = 0;
    uint16_t load_segment = 0;  // PSP + 10h
    uint32_t load_bytes = 0;    // bytes of the load image as the header sizes it
    uint16_t cs = 0, ip = 0, ss = 0, sp = 0;
    uint16_t block_paragraphs = 0;  // the program's block at load
};

struct MemoryBlock {
    uint16_t segment;
    uint16_t paragraphs;
    uint16_t owner = 0;  // the PSP of the program the block belongs to
};

class Dos {
public:
    // Segment of the environment block; the PSP follows it.
    static constexpr uint16_t ENVIRONMENT_SEGMENT = 0x0800;
    static constexpr uint16_t MEMORY_TOP = 0xA000;  // 640 KB
    // DOS's own data: the critical-error flag, then the InDOS flag (34h).
    static constexpr uint16_t DOS_DATA_SEGMENT = 0x0070;
    static constexpr uint16_t CRITICAL_ERROR_FLAG = 0x0010;
    static constexpr uint16_t INDOS_FLAG = 0x0011;
    static constexpr uint16_t CRITICAL_ERROR_FLAG_APART = 0x0040;
    // Where this DOS keeps the critical-error flag (5D06h: DS:SI).
    uint16_t critical_error_offset() const {
        return config_.critical_flag_apart ? CRITICAL_ERROR_FLAG_APART : CRITICAL_ERROR_FLAG;
    }

    void configure(const DosConfig& config, uint32_t program_size);

    // Loads an MZ program with its command tail. Returns an empty string,
    // or a one-line reason why DOS would not run it. The memory of programs
    // that stayed resident stays theirs; the new program's environment and
    // PSP follow it. Another program's path may be given for this load.
    std::string load(Machine& m, const std::vector<uint8_t>& file, const std::string& tail,
                     const std::string& program_path = "");

    // INT 21h. Function 4Ch ends the run through the machine.
    void call(Machine& m, Regs& r);
    // Function 09h for a text of the program's own (a host string).
    void print_host(Machine& m, const char* text);

    const Program& program() const { return program_; }
    uint8_t break_state() const { return break_state_; }
    uint16_t dta_segment() const { return dta_seg_; }
    uint16_t dta_offset() const { return dta_off_; }
    const std::vector<MemoryBlock>& blocks() const { return blocks_; }
    unsigned allocations() const { return allocations_; }
    // The file system as the program left it; a file by its full path, or null.
    const std::vector<DosFile>& files() const { return files_; }
    const DosFile* file(const std::string& path) const;
    size_t open_handles() const;
    // Programs that ended with function 31h, by PSP, in the order they did.
    const std::vector<uint16_t>& resident() const { return resident_; }
    // The PSP DOS takes as the current program's (50h, 51h, 62h).
    uint16_t current_psp() const { return current_psp_; }
    // Handles 0 to 4 a program's PSP still holds open: bit n for handle n.
    uint8_t standard_handles(uint16_t psp) const;
    // What INT 24h answered (AL), in order, over the machine's life.
    const std::vector<uint8_t>& critical_answers() const { return critical_answers_; }

private:
    void serve(Machine& m, Regs& r);
    void print_string(Machine& m, Regs& r);       // 09h
    void direct_console(Machine& m, Regs& r);     // 06h
    void read_key(Machine& m, Regs& r);           // 07h, 08h
    void flush_and_read(Machine& m, Regs& r);     // 0Ch
    void set_dta(Regs& r);                        // 1Ah
    void get_version(Regs& r);                    // 30h
    void break_check(Regs& r);                    // 33h
    void allocate(Regs& r);                       // 48h
    void resize(Regs& r);                         // 4Ah
    void find_first(Machine& m, Regs& r);         // 4Eh
    void free_block(Regs& r);                     // 49h
    void stay_resident(Machine& m, Regs& r);      // 31h
    void set_vector(Machine& m, Regs& r);         // 25h
    void get_vector(Machine& m, Regs& r);         // 35h
    void seek(Regs& r);                           // 42h
    void attributes(Machine& m, Regs& r);         // 43h
    void create(Machine& m, Regs& r);             // 3Ch
    void close(Regs& r);                          // 3Eh
    void write(Machine& m, Regs& r);              // 40h
    void remove(Machine& m, Regs& r);             // 41h
    void rename(Machine& m, Regs& r);             // 56h
    void create_unique(Machine& m, Regs& r);      // 5Ah
    void extended_error(Regs& r);                 // 59h
    void server_call(Machine& m, Regs& r);        // 5Dh: 06h, 0Ah
    bool version_at_least(uint8_t major, uint8_t minor) const;
    // A failed call: carry, AX = the error, kept as the extended error.
    void refuse(Regs& r, uint16_t error);
    // INT 24h for a write that meets the configured critical error; false
    // when the write is to fail with AX as refuse left it, true when it
    // goes on (retried until clear, or ignored: `ignored` set).
    bool critical_error(Machine& m, Regs& r, bool& ignored);
    void create_file(Regs& r, const std::string& path, uint16_t attributes);

    std::string read_path(Machine& m, uint16_t seg, uint16_t off) const;
    DosFile* find(const std::string& full_path);
    bool folder_exists(const std::string& folder) const;

    uint16_t write_environment(Machine& m, uint16_t seg);
    void write_psp(Machine& m, const std::string& tail);
    uint16_t largest_gap() const;
    uint16_t room_after(size_t block) const;

    DosConfig config_;
    std::vector<DosFile> files_;
    Program program_;
    std::vector<MemoryBlock> blocks_;  // in address order, inside [ENVIRONMENT_SEGMENT, arena_end_)
    uint32_t arena_end_ = 0;
    std::vector<uint16_t> resident_;
    uint16_t current_psp_ = 0;
    unsigned allocations_ = 0;
    unsigned writes_ = 0;
    uint32_t disk_used_ = 0;
    struct Handle {
        std::string path;  // empty when closed
        uint32_t position = 0;
    };
    std::vector<Handle> handles_;  // by handle - FIRST_HANDLE
    Handle* open_handle(uint16_t handle);  // null unless the handle is open
    uint8_t break_state_ = 0;
    uint16_t dta_seg_ = 0, dta_off_ = 0x80;
    struct ExtendedError {
        uint16_t error = 0;
        uint8_t error_class = 0, action = 0, locus = 0;
    } extended_error_;
    std::vector<std::pair<uint16_t, uint8_t>> standard_handles_;  // PSP, open handles 0-4
    std::vector<uint8_t> critical_answers_;
    unsigned unique_names_ = 0;
};

}  // namespace sim
