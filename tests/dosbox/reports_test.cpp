// The failure reports in DOSBox: a graphics or 40-column screen that the
// adapter cannot show, and too little memory for the work block. Each prints
// the file's name and its message on standard output and gives 255.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "lib/test_screens.h"
#include "probe_dump.h"
#include "programs.h"
#include "session.h"
#include "test_programs.h"
#include "viewer_stub.h"

namespace {


struct Refusal {
    const char* file;
    screenfile::ScreenSpec screen;
    const char* output;
};

// Runs each refused screen file in one session on `machine` and checks what it
// printed and its exit code; `little_memory` leaves only 24 KB free first.
void expect_refusals(const std::string& machine, const std::vector<Refusal>& refusals,
                     bool little_memory = false) {
    pc::Session s;
    s.machine = machine;
    s.timeout = std::chrono::seconds(30);
    std::vector<int> runs;
    if (little_memory) pc::set_start_state(s, pc::StartState::little_memory);
    for (const Refusal& r : refusals) {
        s.add_file(r.file, screenfile::build_screen_file(viewer_stub(), r.screen));
        runs.push_back(s.run_program(std::string(r.file) + " /T1"));
    }
    auto result = pc::run(s);
    ASSERT_EQ(result.error, "") << result.log;
    ASSERT_FALSE(result.timed_out) << result.log;
    for (size_t i = 0; i < refusals.size(); ++i) {
        SCOPED_TRACE(refusals[i].file);
        EXPECT_EQ(result.exit_codes[runs[i]], 255);
        EXPECT_EQ(result.output(runs[i]), refusals[i].output);
    }
}

TEST(DosboxReports, GraphicsScreensTheAdapterCannotShow) {
    expect_refusals("vgaonly", {{"FOUR.EXE", screenfile::four_bank_screen(),
                                 "\rFOUR.EXE: Screen requires a Monochrome Graphics Adapter."}});
    expect_refusals("hercules",
                    {{"TWO.EXE", screenfile::two_bank_screen(),
                      "\rTWO.EXE: Screen requires a Color Graphics Adapter."},
                     {"FORTY.EXE", screenfile::mono_text_screen(40, 25),
                      "\rFORTY.EXE: Screen requires a Color Graphics Adapter."}});
}

TEST(DosboxReports, TooLittleMemoryForTheWorkBlock) {
    expect_refusals("vgaonly",
                    {{"SMALL.EXE", screenfile::text_screen(80, 25),
                      "\rSMALL.EXE: \rNot enough memory."}},
                    /*little_memory=*/true);
}

// Damaged files that once stopped DOSBox or hung it: a font length that is
// no font (a palette_length of 0FFFFh puts it inside the extras' own words)
// and file_pages words that disagree with the file. Each now runs to its end
// with 0, and DOS goes on to run the next program.
TEST(DosboxDamaged, FilesThatOnceTookDosDownEndAndDosGoesOn) {
    using screenfile::put16;
    constexpr size_t PAGES_AT = layout::FILE_CODE_START + layout::FILE_PAGES;
    constexpr size_t EXTRAS_AT = layout::FILE_CODE_START + layout::EXTRAS;
    struct Damage {
        const char* file;
        size_t at;
        uint16_t value;
    };
    const Damage damages[] = {
        {"NOFONT.EXE", EXTRAS_AT + 2, 0xFFFF},
        {"PAGESMAX.EXE", PAGES_AT, 0xFFFF},
        {"PAGES1.EXE", PAGES_AT, 1},
    };
    pc::Session s;
    s.machine = "vgaonly";
    s.timeout = std::chrono::seconds(30);
    s.add_file("EXITCODE.COM", test_program("EXITCODE.COM"));
    std::vector<int> runs;
    for (const Damage& d : damages) {
        screenfile::Bytes file = screenfile::build_screen_file(
            viewer_stub(), screenfile::text_screen(80, 25, 'D', 0x1E).with_font(16));
        put16(file, d.at, d.value);
        s.add_file(d.file, file);
        runs.push_back(s.run_program(std::string(d.file) + " /T1"));
        runs.push_back(s.run_program("EXITCODE 7"));
    }
    auto result = pc::run(s);
    ASSERT_EQ(result.error, "") << result.log;
    ASSERT_FALSE(result.timed_out) << result.log;
    for (size_t i = 0; i < std::size(damages); ++i) {
        SCOPED_TRACE(damages[i].file);
        EXPECT_EQ(result.exit_codes[runs[2 * i]], 0);
        EXPECT_EQ(result.exit_codes[runs[2 * i + 1]], 7) << "DOS did not go on";
    }
}

}  // namespace
