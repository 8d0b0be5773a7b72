// The capture program: `SNAP FILE.EXE` stores the display as it stands in a
// screen file (the viewer stub it carries, then the stored screen); with /H
// (page 0) or /H1 (page 1) it stores a Hercules graphics page, which the BIOS
// data cannot show. `SNAP /R` stays resident and captures on Ctrl+Alt+S into
// SNAP0000.EXE, SNAP0001.EXE, ...; `SNAP /U` removes it again. It shares the
// door (video/services.h) and the layout with the viewer.
#pragma once

#include <stdint.h>

#include "screen/layout.h"
#include "video/services.h"

namespace snap {

// What each screen is stored as.
enum class Kind : uint8_t { text, cga, hercules };

// A VGA's state that the capture's reads change, as the interrupted program
// left it.
struct KeptVga {
    uint8_t dac_reading = 0;   // the DAC was set for reads (3C7h), else for writes
    uint8_t dac_address = 0;   // 3C8h as read: the write address, or one past the read address
    uint8_t attribute_index = 0;      // with its palette-address-source bit
    uint8_t attribute_data_next = 0;  // the flip-flop: the next 3C0h write is data
};

// What the survey found, the output being written and the program's buffers.
// One static record with its initial values; the host build puts it back
// before each run.
struct SnapState {
    uint16_t psp = 0;
    uint16_t code_seg = 0;    // the program's own segment, where its entries are
    uint16_t buf_seg = 0;     // the output buffer, the names past it
    uint16_t buf_fill = 0;    // bytes in the buffer
    uint16_t file_len = 0;    // bytes of the file so far, buffered ones included
    uint16_t header_at = 0;   // the buffer offset of the ScreenHeader
    uint8_t too_large = 0;    // the stored screen would reach the viewer's stack
    uint8_t write_failed = 0; // DOS refused a write or wrote less
    Kind kind = Kind::text;
    uint8_t mode = 0;
    uint8_t mono = 0;
    uint8_t ega = 0;
    uint8_t vga = 0;
    uint8_t rows = 25;
    uint8_t char_height = 0;
    uint16_t columns = 0;
    uint16_t vesa_mode = 0;   // the VESA text mode on display, or 0
    uint16_t status_port = 0x3DA;
    uint16_t hercules_page = 0;  // /H, /H1: the graphics page's segment; 0: none asked for
    uint16_t handle = 0;
    uint16_t dos_version = 0;  // major in the high byte, minor in the low
    KeptVga kept_vga;
    // The resident part.
    uint8_t resident_asked = 0;  // /R
    uint8_t remove_asked = 0;    // /U
    uint8_t dos_3_1 = 0;         // DOS 3.1 or later: 59h, 5D06h, 5D0Ah are there
    uint16_t indos_seg = 0, indos_off = 0;        // DOS's InDOS flag
    uint16_t critical_seg = 0, critical_off = 0;  // and its critical-error flag
    uint16_t next_number = 0;    // where the search for a free SNAPnnnn.EXE begins
    uint8_t line[512] = {};     // one stored line, or a piece of a font
    uint8_t codes[1024] = {};   // its codes
};

extern SnapState snap_state;

// The buffer segment: the output buffer, then three zero-ended names (the
// target, the temporary file, the old file's name while it is replaced; DOS
// makes up the last part of the two), two bytes to write the page counts
// from, and the interrupted program's extended error while a resident
// capture runs.
constexpr uint16_t BUFFER_BYTES = 0x0800;
constexpr uint16_t TARGET_NAME = 0x0800;
constexpr uint16_t TEMP_NAME = 0x0880;
constexpr uint16_t OLD_NAME = 0x0910;
constexpr uint16_t WORD_OUT = 0x09A0;
constexpr uint16_t ERROR_INFO = 0x09A2;  // 11 words
constexpr uint16_t BUFFER_PARAGRAPHS = 0x009C;
constexpr uint16_t NAME_BYTES_MAX = 120;
// Bytes of the viewer stub every screen file begins with.
constexpr uint16_t STUB_BYTES = layout::FILE_CODE_START + layout::SCREEN_HEADER;

// The viewer stub's bytes, put into the program by the build.
extern const uint8_t VIEWER_STUB_BYTES[STUB_BYTES];

// One line "SNAP: text" and exit code 1.
[[noreturn]] void fail(const char* text);

// The survey: what is on display and whether a screen file can hold it.
// Returns a "$"-ended reason when it cannot, else 0.
const char* survey_screen();
// Puts back the adapter state the survey kept for the interrupted program.
void put_back_adapter();
// The file's bytes, from the stub to the end, through put8.
void emit_screen();
// Writes the surveyed screen under the target name, through a temporary
// name. Returns a "$"-ended reason when no file was written, else 0.
const char* write_screen_file();
// Survey and write: the whole capture. A reason, or 0 when the file is there.
const char* capture_display();

// The output: bytes go to the buffer, whole buffers to the open file.
void put8(uint8_t value);
void flush_buffer();

inline constexpr char TOO_LARGE[] = "The screen is too large for a screen file.\r\n$";

// The resident part: install (/R) and remove (/U), both of which end the
// program, and the handler bodies the platform's entries run.
[[noreturn]] void go_resident();
[[noreturn]] void remove_resident();
bool on_keyboard();            // INT 9, before the old handler: true takes the key
void on_timer();               // INT 8, after the old handler
void on_idle();                // INT 28h, after the old handler
bool on_multiplex(Regs& r);    // INT 2Fh: true when the call was for this program

// The run: from the entry to the exit. Does not return.
[[noreturn]] void run_snap();

}  // namespace snap
