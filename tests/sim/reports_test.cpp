// The failure reports through whole runs: every report byte for byte with
// each way the name prefix can come out, exit code 255 for all, and the
// resolution report's message and the display it puts back first.
#include "viewer_fixture.h"

namespace {

using namespace viewer_test;

// The five reports, each provoked on its own.
struct Report {
    // Labels the row in failure messages and nothing else; the run itself never sees it.
    const char* name;
    ScreenSpec screen;
    Adapter adapter;
    // Command tail handed to the viewer. The timer row needs "/T0", which lies just under the
    // 1-3600 its message names; the other rows leave it empty.
    const char* tail;
    // Goes to the simulated DOS as its fail_allocation setting. The memory row has 1; the rows
    // with 0 are provoked by their tail, adapter or geometry instead.
    unsigned fail_allocation;
    // Compared byte for byte, so line ends count: the memory and timer texts start with a carriage
    // return, and the resolution text alone ends in CR LF.
    std::string text;  // what follows the prefix
};

// Takes the screen by value and changes its mode byte alone, so the geometry stays: a 132 x 43
// screen can carry mode 54h.
ScreenSpec with_mode(ScreenSpec screen, uint8_t mode) {
    screen.screen_mode = mode;
    return screen;
}

const std::vector<Report>& reports() {
    // Built at the first call and kept for the whole program, so the references the loops take
    // stay valid.
    static const std::vector<Report> all = {
        {"memory", plain_screen(), Adapter::vga, "", 1, "\rNot enough memory."},
        {"timer", plain_screen(), Adapter::vga, "/T0", 0, "\rTimer value out of range (1-3600)."},
        {"monochrome adapter", screenfile::four_bank_screen(), Adapter::vga, "", 0,
         "Screen requires a Monochrome Graphics Adapter."},
        {"colour adapter", screenfile::two_bank_screen(), Adapter::mda, "", 0,
         "Screen requires a Color Graphics Adapter."},
        {"resolution", with_mode(screenfile::text_screen(132, 43), 0x54), Adapter::ega, "", 0,
         "Screen requires 132x43 color resolution (BIOS mode 54h)\r\n"},
    };
    return all;
}

// Hides the program from the file search: the environment names a file the
// file system does not hold.
void rename_program_in_environment(Machine& m, uint8_t, const Regs&) {
    // Runs at each interrupt, but the first pass leaves no 'Z' in these 100h bytes, so later
    // passes change nothing. DIZE.EXE becomes DIQE.EXE: the length stays the same and the strings
    // around it do not move.
    for (uint16_t off = 0; off < 0x100; ++off)
        if (m.read8(Dos::ENVIRONMENT_SEGMENT, off) == 'Z')
            m.write8(Dos::ENVIRONMENT_SEGMENT, off, 'Q');
}

// Crosses six prefixes with five reports, 30 runs, each from a fresh setup so that no setting
// carries over from the row before.
TEST(Reports, EveryReportWithEachNamePrefix) {
    struct Prefix {
        const char* name;
        // DOS puts the program's path behind the environment from version 3 on. The rows with 3
        // and 2 stand on either side of that limit: the first expects the prefix, the second none.
        uint8_t dos_major;
        uint8_t attributes;
        bool hidden_from_search;
        std::string text;
    } prefixes[] = {
        {"found as DIZE.EXE", 5, ATTR_ARCHIVE, false, PREFIX},
        {"DOS 3.0", 3, ATTR_ARCHIVE, false, PREFIX},
        {"DOS 2", 2, ATTR_ARCHIVE, false, ""},
        {"hidden file", 5, ATTR_HIDDEN, false, ""},
        {"system file", 5, ATTR_SYSTEM, false, ""},
        {"not found", 5, ATTR_ARCHIVE, true, ""},
    };
    for (const Prefix& p : prefixes) {
        for (const Report& k : reports()) {
            std::string row = std::string(k.name) + ", " + p.name;
            ViewerSetup s;
            s.tail = k.tail;
            s.card.adapter = k.adapter;
            s.dos.version_major = p.dos_major;
            s.dos.program_attributes = p.attributes;
            s.dos.fail_allocation = k.fail_allocation;
            // The hook is set for the "not found" row alone; the hidden and system rows leave the
            // environment as it is and change the file's attributes.
            if (p.hidden_from_search) s.on_interrupt = rename_program_in_environment;
            ViewerRun v = run_viewer_with(s, screen_file(k.screen));
            // Stops the whole test, because the exit code and output of a run that broke off would
            // say nothing about the report.
            ASSERT_TRUE(v.result.ended_normally) << row << ": " << v.result.summary();
            EXPECT_EQ(v.result.exit_code, 255) << row;
            // Equality over the whole output also catches a report printed twice or a stray line
            // end.
            EXPECT_EQ(v.result.output, p.text + k.text) << row;
        }
    }
}

// The resolution report puts the user's display back, with /F and /N too,
// places the cursor on row 1 with its shape back, and then names the
// screen's geometry, colour and stored mode.
TEST(Reports, ResolutionFailureNamesTheScreen) {
    struct Case {
        const char* name;
        ScreenSpec screen;
        Adapter adapter;
        const char* tail;
        // Can differ from the mode in the message: the mono 80 x 60 screen on a VGA is tried in
        // mode 2, while the report names the stored 07h.
        uint8_t mode_set;  // the mode the run tried first
        // Holds the middle of the message; the check adds "Screen requires " before it and CR LF
        // after it.
        std::string text;
    } cases[] = {
        {"132 x 43, mode 54h", with_mode(screenfile::text_screen(132, 43), 0x54), Adapter::ega, "",
         0x54, "132x43 color resolution (BIOS mode 54h)"},
        {"80 x 50 mono on an MDA", screenfile::mono_text_screen(80, 50), Adapter::mda, "", 7,
         "80x50 monochrome resolution (BIOS mode 07h)"},
        {"80 x 60, mode 3", screenfile::text_screen(80, 60), Adapter::vga, "", 3,
         "80x60 color resolution (BIOS mode 03h)"},
        {"90 x 30, mode 0Dh", with_mode(screenfile::text_screen(90, 30), 0x0D), Adapter::vga, "",
         0x0D, "90x30 color resolution (BIOS mode 0Dh)"},
        {"100 x 40, mode 2Ah", with_mode(screenfile::text_screen(100, 40), 0x2A), Adapter::ega, "",
         0x2A, "100x40 color resolution (BIOS mode 2Ah)"},
        {"mode 7 set as 2", screenfile::mono_text_screen(80, 60), Adapter::vga, "", 2,
         "80x60 monochrome resolution (BIOS mode 07h)"},
        {"with /F", screenfile::text_screen(80, 60), Adapter::vga, "/F", 3,
         "80x60 color resolution (BIOS mode 03h)"},
        {"with /N", screenfile::text_screen(80, 60), Adapter::vga, "/N", 3,
         "80x60 color resolution (BIOS mode 03h)"},
    };
    for (const Case& k : cases) {
        // Version 5 gives the name prefix and version 2 none, so each case is checked with both
        // forms of the message.
        for (uint8_t dos_major : {5, 2}) {
            std::string row = std::string(k.name) + ", DOS " + std::to_string(dos_major);
            ViewerSetup s;
            s.tail = k.tail;
            s.card.adapter = k.adapter;
            s.dos.version_major = dos_major;
            // Starts at 1 so that the last check of the loop notices a run that ends with it at 0.
            s.dos.break_state = 1;
            ViewerRun v = run_viewer_with(s, screen_file(k.screen));
            ASSERT_TRUE(v.result.ended_normally) << row << ": " << v.result.summary();
            const Trace& t = v.result.trace;
            EXPECT_EQ(v.result.exit_code, 255) << row;
            std::string prefix = dos_major >= 3 ? PREFIX : "";
            EXPECT_EQ(v.result.output, prefix + "Screen requires " + k.text + "\r\n") << row;
            // This is the first mode set of the run, the attempt that failed; the one that brings
            // the user's mode back comes later and is judged by the card's final mode.
            const Record* mode_set = find(t, is_int_ah(0x10, 0x00));
            ASSERT_NE(mode_set, nullptr) << row;
            EXPECT_EQ(mode_set->in.al, k.mode_set) << row;
            // The message goes where the cursor was put: row 1, column 0.
            size_t print = index_of(t, is_event(Event::print));
            // Keeps the cursor moves made before the first print. The last of them decides where
            // the text lands: DX = 0100h is row 1 in DH and column 0 in DL.
            std::vector<Record> moves =
                filter(Trace(t.begin(), t.begin() + long(print)), is_int_ah(0x10, 0x02));
            ASSERT_FALSE(moves.empty()) << row;
            EXPECT_EQ(moves.back().in.dx, 0x0100) << row;
            EXPECT_EQ(v.cursor_row(), 1) << row;
            EXPECT_EQ(v.cursor_column(), 0) << row;

            // No start mode is asked for, so the user's mode follows from the adapter: 7 on the
            // MDA, 3 on the others.
            uint8_t user_mode = k.adapter == Adapter::mda ? 7 : 3;
            EXPECT_EQ(v.card().current_mode(), user_mode) << row;
            TextSnapshot shown = v.card().text_snapshot();
            // None of the refused screens has 25 rows, so 25 here cannot be left over from one of
            // them.
            EXPECT_EQ(shown.rows, 25) << row;
            EXPECT_EQ(shown.row_text(0), std::string(shown.columns, ' ')) << row << ": not cleared";
            EXPECT_TRUE(v.card().display_on()) << row;
            // INT 10h AH = 03h returns the cursor shape in CX; this record holds the shape the
            // user had.
            const Record* shape_read = find_int(t, 0x10, 0x0300);
            // The inner search finds the clearing scroll (AX = 0600h) and the outer one the first
            // shape call from there on, so a shape set earlier, while the screen was being tried,
            // is not mistaken for the restore.
            size_t shape = index_of(t, is_int_ah(0x10, 0x01), index_of(t, is_int(0x10, 0x0600)));
            ASSERT_TRUE(shape_read && shape < t.size()) << row;
            EXPECT_EQ(t[shape].in.cx, shape_read->out.cx) << row << ": cursor shape";
            // The shape has to be back before the text appears, as nothing after the message is
            // checked for it.
            EXPECT_LT(shape, print) << row;
            EXPECT_EQ(v.result.break_state(), 1) << row;
        }
    }
}

}  // namespace
