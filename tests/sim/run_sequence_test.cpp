// The run sequence through whole runs: the memory set-up and its refusal,
// the choice of the display path, the two-bank path without a mode set, the
// end of the run with and without the restore, and where the cursor ends.
#include "viewer_fixture.h"

namespace {

using namespace viewer_test;

uint16_t file_pages(const Bytes& file) {
    return screenfile::get16(file, layout::FILE_CODE_START + layout::FILE_PAGES);
}

const Record* nth_int(const Trace& t, uint8_t vector, uint8_t ah, size_t n = 0) {
    size_t at = 0;
    for (;; ++at) {
        at = index_of(t, is_int_ah(vector, ah), at);
        if (at == t.size() || n-- == 0) break;
    }
    return at == t.size() ? nullptr : &t[at];
}

// The program's block cut to its pages plus 40h paragraphs, then the work
// block taken and cleared whole, WorkImage 40h paragraphs into it, all
// before the adapter is looked at.
TEST(RunSequence, SetsUpMemoryBeforeTheSurvey) {
    Bytes file = screen_file();
    ViewerSetup s;
    s.keys = {key('x')};
    ViewerRun v = run_viewer_with(s, file);
    ASSERT_TRUE(v.result.ended_normally) << v.result.summary();
    const Trace& t = v.result.trace;
    const Record* resize = nth_int(t, 0x21, 0x4A);
    const Record* allocate = nth_int(t, 0x21, 0x48);
    ASSERT_TRUE(resize && allocate);
    EXPECT_EQ(resize->in.es, v.machine().dos.program().psp);
    EXPECT_EQ(resize->in.bx, file_pages(file) * 32 + 0x40);
    EXPECT_EQ(allocate->in.bx, 0x940);
    uint16_t block = allocate->out.ax;
    auto clears_block = [block](const Record& r) {
        return r.event == Event::fill && r.seg == block && r.off == 0 && r.value == 0 &&
               r.count == 0x4A00;
    };
    EXPECT_TRUE(
        in_order(t, {is_int_ah(0x21, 0x4A), is_int_ah(0x21, 0x48), clears_block, is_int(0x10)}))
        << describe(t, 12);
    EXPECT_EQ(state.run.work_segment, block + 0x40);
    auto image_to_video = [&](const Record& r) {
        return r.event == Event::copy && r.seg == 0xB800 && r.src_seg == block + 0x40 &&
               r.src_off == 0 && r.count == 0x4000;
    };
    EXPECT_EQ(count(t, image_to_video), 1u);
}

// The size asked for is file_pages * 32 + 40h, but never below the viewer's
// own 17 pages nor past the largest file's 128 pages, whatever the word says
// (0FFFFh would wrap to 20h paragraphs); the run then stops at a refused work
// block.
TEST(RunSequence, ResizeFollowsTheFilePages) {
    struct Case {
        uint16_t pages, paragraphs;
    } cases[] = {{20, 0x2C0}, {127, 0x1020}, {1, 0x260}, {11, 0x260},
                 {129, 0x1040}, {0x07FF, 0x1040}, {0xFFFF, 0x1040}};
    for (const Case& k : cases) {
        Bytes file = screen_file();
        screenfile::put16(file, layout::FILE_CODE_START + layout::FILE_PAGES, k.pages);
        ViewerSetup s;
        s.dos.fail_allocation = 1;
        ViewerRun v = run_viewer_with(s, file);
        ASSERT_TRUE(v.result.ended_normally) << k.pages << ": " << v.result.summary();
        const Record* resize = nth_int(v.result.trace, 0x21, 0x4A);
        ASSERT_NE(resize, nullptr);
        EXPECT_EQ(resize->in.bx, k.paragraphs) << k.pages << " pages";
        EXPECT_TRUE(in_order(v.result.trace, {is_int_ah(0x21, 0x4A), is_int_ah(0x21, 0x48)}));
    }
}

// With a file_pages word that disagrees with the file the work block still
// lies past the viewer's image: the stored screen is decoded as it stands
// and shown, and the run ends as usual.
TEST(RunSequence, AWrongFilePagesWordStillShowsTheScreen) {
    for (uint16_t pages : {uint16_t(1), uint16_t(0xFFFF)}) {
        Bytes file = screen_file();
        screenfile::put16(file, layout::FILE_CODE_START + layout::FILE_PAGES, pages);
        ViewerSetup s;
        s.tail = "/T1";
        ViewerRun v = run_viewer_with(s, file);
        ASSERT_TRUE(v.result.ended_normally) << pages << ": " << v.result.summary();
        EXPECT_EQ(v.result.exit_code, 0) << pages;
        EXPECT_EQ(v.result.output, "") << pages;
        const Record* allocate = nth_int(v.result.trace, 0x21, 0x48);
        ASSERT_NE(allocate, nullptr) << pages;
        const auto& program = v.machine().dos.program();
        EXPECT_GE(allocate->out.ax, program.psp + 0x18 + 0x2080 / 16) << pages << ": work block "
                                                                       "inside the viewer";
    }
}

// DOS refusing the resize or the work block: the memory report, 255, the
// display never touched and the user's Ctrl-Break setting as it was.
TEST(RunSequence, MemoryRefusalLeavesEverythingAlone) {
    Bytes file = screen_file();
    uint16_t wanted = uint16_t(file_pages(file) * 32 + 0x40);
    for (uint8_t break_state : {0, 1}) {
        for (bool resize_fails : {true, false}) {
            std::string row = std::string(resize_fails ? "resize" : "allocation") +
                              " refused, Ctrl-Break " + std::to_string(break_state);
            ViewerSetup s;
            s.dos.break_state = break_state;
            if (resize_fails)
                s.dos.free_paragraphs = uint16_t(wanted - 1);
            else
                s.dos.fail_allocation = 1;
            ViewerRun v = run_viewer_with(s, file);
            ASSERT_TRUE(v.result.ended_normally) << row << ": " << v.result.summary();
            EXPECT_EQ(v.result.exit_code, 255) << row;
            EXPECT_EQ(v.result.output, PREFIX + "\rNot enough memory.") << row;
            EXPECT_EQ(v.count_ah(0x21, 0x48), resize_fails ? 0u : 1u) << row;
            EXPECT_EQ(count(v.result.trace, is_int(0x10)), 0u) << row << ": display touched";
            EXPECT_EQ(count(v.result.trace, is_event(Event::port_write)), 0u) << row;
            EXPECT_EQ(v.count_ah(0x21, 0x33), 0u) << row << ": Ctrl-Break call";
            EXPECT_EQ(v.result.break_state(), break_state) << row;
        }
    }
}

// A graphics screen the active adapter cannot show: the adapter report
// after the Ctrl-Break state was kept, no mode set, the cursor where it was,
// and the user's Ctrl-Break state back.
TEST(RunSequence, PathChoiceRefusesTheWrongAdapter) {
    const std::string MONO = PREFIX + "Screen requires a Monochrome Graphics Adapter.";
    const std::string COLOUR = PREFIX + "Screen requires a Color Graphics Adapter.";
    struct Case {
        const char* name;
        CardConfig card;
        ScreenSpec screen;
        std::string output;
    } cases[] = {
        {"four-bank on a CGA", {.adapter = Adapter::cga}, screenfile::four_bank_screen(), MONO},
        {"four-bank on an EGA", {.adapter = Adapter::ega}, screenfile::four_bank_screen(), MONO},
        {"four-bank on a VGA", {.adapter = Adapter::vga}, screenfile::four_bank_screen(), MONO},
        {"four-bank on an MDA", {.adapter = Adapter::mda}, screenfile::four_bank_screen(), MONO},
        {"four-bank on a Hercules that looks like an MDA",
         {.adapter = Adapter::hercules, .hercules_sync_frozen = true},
         screenfile::four_bank_screen(),
         MONO},
        {"two-bank on an MDA", {.adapter = Adapter::mda}, screenfile::two_bank_screen(), COLOUR},
        {"two-bank on a Hercules",
         {.adapter = Adapter::hercules},
         screenfile::two_bank_screen(),
         COLOUR},
        {"40 columns on an MDA",
         {.adapter = Adapter::mda},
         screenfile::text_screen(40, 25),
         COLOUR},
    };
    for (const Case& k : cases) {
        ViewerSetup s;
        s.card = k.card;
        s.dos.break_state = 1;
        ViewerRun v = run_viewer_with(s, screen_file(k.screen));
        ASSERT_TRUE(v.result.ended_normally) << k.name << ": " << v.result.summary();
        const Trace& t = v.result.trace;
        EXPECT_EQ(v.result.exit_code, 255) << k.name;
        EXPECT_EQ(v.result.output, k.output) << k.name;
        EXPECT_EQ(v.count_ah(0x10, 0x00), 0u) << k.name << ": mode set";
        EXPECT_EQ(v.count(0x10, 0x4F02), 0u) << k.name << ": VESA mode set";
        EXPECT_EQ(v.count_ah(0x10, 0x02), 0u) << k.name << ": cursor moved";
        EXPECT_EQ(v.cursor_row(), 0) << k.name;
        EXPECT_TRUE(in_order(t, {is_int(0x21, 0x3300), is_int(0x21, 0x3301), is_event(Event::print),
                                 is_int(0x21, 0x3301), is_int_ah(0x21, 0x4C)}))
            << k.name;
        EXPECT_EQ(v.result.break_state(), 1) << k.name;
    }
}

// A two-bank screen in the mode the user is in is shown without a mode
// set, and the restore still clears; in another mode it is set and the
// user's mode comes back.
TEST(RunSequence, TwoBankPathSetsOnlyAnotherMode) {
    struct Case {
        uint8_t start_mode;
        std::vector<uint8_t> mode_sets;
    } cases[] = {{6, {}}, {3, {6, 3}}};
    for (const Case& k : cases) {
        ViewerSetup s;
        s.card.adapter = Adapter::cga;
        s.card.start_mode = k.start_mode;
        s.keys = {key('x')};
        ViewerRun v = run_viewer_with(s, screen_file(screenfile::two_bank_screen()));
        ASSERT_TRUE(v.result.ended_normally) << int(k.start_mode) << ": " << v.result.summary();
        EXPECT_EQ(v.result.exit_code, 0);
        std::vector<uint8_t> sets;
        for (const Record& r : filter(v.result.trace, is_int_ah(0x10, 0x00)))
            sets.push_back(r.in.al);
        EXPECT_EQ(sets, k.mode_sets) << "user in mode " << int(k.start_mode);
        EXPECT_EQ(state.video.mode_changed, k.mode_sets.empty() ? 0 : 1);
        size_t wait = index_of(v.result.trace, is_int(0x21, 0x0C07));
        EXPECT_NE(find(v.result.trace, is_int(0x10, 0x0600), wait), nullptr)
            << "user in mode " << int(k.start_mode) << ": no clear after the wait";
        EXPECT_EQ(v.card().current_mode(), k.start_mode);
    }
}

// The end of the run: the restore unless /F or /N, then the cursor to row
// rows - 2 of the mode in force, its shape back, Ctrl-Break back.
TEST(RunSequence, EndOfRunPlacesTheCursor) {
    struct Case {
        const char* tail;
        uint8_t start_rows, screen_rows;
        bool restored;
        uint8_t cursor_row;
    } cases[] = {
        {"", 25, 25, true, 23},
        // The user's 50 rows come back.
        {"", 50, 25, true, 48},
        {"/F", 25, 50, false, 48},
        {"/N", 25, 50, false, 48},
        {"/N", 50, 25, false, 23},
    };
    for (const Case& k : cases) {
        std::string row = std::string(k.tail) + " " + std::to_string(k.start_rows) +
                          " rows, screen " + std::to_string(k.screen_rows);
        ViewerSetup s;
        s.tail = k.tail;
        s.card.start_rows = k.start_rows;
        s.dos.break_state = 1;
        s.keys = {key('x', seconds(3))};  // after any mode set
        ViewerRun v =
            run_viewer_with(s, screen_file(screenfile::text_screen(80, k.screen_rows, 'A')));
        ASSERT_TRUE(v.result.ended_normally) << row << ": " << v.result.summary();
        const Trace& t = v.result.trace;
        EXPECT_EQ(v.result.exit_code, 0) << row;
        size_t wait = index_of(t, is_int(0x21, 0x0600));
        EXPECT_EQ(find(t, is_int(0x10, 0x0600), wait) != nullptr, k.restored) << row << ": clear";
        TextSnapshot shown = v.card().text_snapshot();
        EXPECT_EQ(shown.rows, k.restored ? k.start_rows : k.screen_rows) << row;
        EXPECT_EQ(shown.row_text(0), std::string(80, k.restored ? ' ' : 'A')) << row;
        EXPECT_EQ(v.cursor_row(), k.cursor_row) << row;
        EXPECT_EQ(v.cursor_column(), 0) << row;
        const Record* shape_read = find_int(t, 0x10, 0x0300);
        std::vector<Record> shapes = filter(t, is_int_ah(0x10, 0x01));
        ASSERT_TRUE(shape_read && !shapes.empty()) << row;
        EXPECT_EQ(shapes.back().in.cx, shape_read->out.cx) << row << ": cursor shape";
        EXPECT_TRUE(in_order(t, {is_int_ah(0x10, 0x02), is_int_ah(0x10, 0x01), is_int(0x21, 0x3301),
                                 is_int_ah(0x21, 0x4C)}))
            << row;
        EXPECT_EQ(v.result.break_state(), 1) << row;
    }
}

// Ctrl-C ends either wait with 255, Esc the timed wait with 0; the display
// is put back as at any normal end: the user's mode, then the clear, the
// cursor and the Ctrl-Break state.
TEST(RunSequence, CtrlCAndEscEndWithTheRestore) {
    struct Case {
        const char* name;
        const char* tail;
        Key key;
        uint8_t exit_code;
    } cases[] = {
        {"Ctrl-C in the key wait", "", key(CTRL_C, seconds(1)), 255},
        {"Ctrl-C during /T", "/T10", key(CTRL_C, seconds(1)), 255},
        {"Esc during /T", "/T10", key(ESC, seconds(1)), 0},
    };
    for (const Case& k : cases) {
        ViewerSetup s;
        s.tail = k.tail;
        s.keys = {k.key};
        s.dos.break_state = 1;
        ViewerRun v = run_viewer_with(s, screen_file(screenfile::text_screen(80, 50, 'A')));
        ASSERT_TRUE(v.result.ended_normally) << k.name << ": " << v.result.summary();
        const Trace& t = v.result.trace;
        EXPECT_EQ(v.result.exit_code, k.exit_code) << k.name;
        EXPECT_LT(v.machine().clock.now(), seconds(3)) << k.name << ": the wait ran on";
        Trace end(t.begin() + long(index_of(t, is_int(0x21, 0x0600))), t.end());
        EXPECT_TRUE(
            in_order(end, {is_int(0x10, 0x0003), is_int(0x10, 0x0600), is_int(0x10, 0x0200),
                           is_int_ah(0x10, 0x01), is_int(0x21, 0x3301), is_int_ah(0x21, 0x4C)}))
            << k.name;
        EXPECT_EQ(v.cursor_row(), 23) << k.name;
        EXPECT_EQ(v.card().text_snapshot().rows, 25) << k.name;
        EXPECT_EQ(v.result.break_state(), 1) << k.name;
    }
}

}  // namespace
