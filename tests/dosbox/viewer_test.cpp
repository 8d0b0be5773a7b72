// Real screen files on the PC: an 80 x 25 colour text screen on the VGA
// machine types of DOSBox (or, built for QEMU, on its VGAs), with the exit
// code, what the viewer printed and the picture.
#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <iterator>

#include "lib/test_screens.h"
#include "dumps.h"
#include "probe_dump.h"
#include "programs.h"
#include "session.h"
#include "targets.h"
#include "viewer_stub.h"

using namespace std::chrono_literals;

namespace {

constexpr const char* VIEWER = "SHOW.EXE";
constexpr size_t PICTURE_BYTES = 80 * 25 * 2;


const screenfile::ScreenSpec& colour_screen() {
    static const screenfile::ScreenSpec spec = screenfile::patterned_text_screen(80, 25);
    return spec;
}

// A session on `machine` at 80 x 25 with the screen file in C:.
pc::Session viewer_session(const std::string& machine) {
    pc::Session s = targets::session(machine);
    // Room for a loaded machine: the limit only ends a session that hangs.
    s.timeout = std::chrono::seconds(45);
    s.add_file(VIEWER, screenfile::build_screen_file(viewer_stub(), colour_screen()));
    pc::set_start_state(s, pc::StartState::text_80x25);
    return s;
}

std::string show(const std::string& tail) { return std::string("SHOW ") + tail; }

bool shows_picture(const pc::ProbeDump& d) {
    return d.video_b800.size() >= PICTURE_BYTES &&
           std::equal(colour_screen().picture.begin(), colour_screen().picture.begin() + PICTURE_BYTES,
                      d.video_b800.begin());
}

class Viewer : public testing::TestWithParam<std::string> {};
class ViewerDisplay : public testing::TestWithParam<std::string> {};

TEST_P(ViewerDisplay, ShowsWithoutModeSetAndLeavesTheScreenUp) {
    SKIP_WITHOUT_PC();
    // /F leaves the screen but still waits for a key, so /T1 ends the wait; /N ends it at once.
    struct Case {
        const char* tail;
        const char* dump;
    };
    const Case cases[] = {{"/F /T1", "LEFT_F.BIN"}, {"/N", "LEFT_N.BIN"}};
    pc::Session s = viewer_session(GetParam());
    std::vector<int> runs;
    for (const auto& c : cases) {
        pc::set_start_state(s, pc::StartState::text_80x25);
        pc::set_start_state(s, pc::StartState::dac_marked);
        runs.push_back(s.run_program(show(c.tail)));
        pc::probe_into(s, c.dump);
    }

    auto r = pc::run(s);
    ASSERT_EQ(r.error, "") << r.log;
    ASSERT_FALSE(r.timed_out) << r.log;
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].tail);
        EXPECT_EQ(r.exit_codes[runs[i]], 0);
        EXPECT_EQ(r.output(runs[i]), "");
        auto d = dump_of(r, cases[i].dump);
        EXPECT_TRUE(shows_picture(d)) << "video memory at 0B800h is not the stored screen";
        EXPECT_EQ(d.mode, 3);
        EXPECT_EQ(d.rows(), 25u);
        EXPECT_TRUE(std::equal(d.dac.begin() + 3, d.dac.begin() + 6, pc::MARKED_DAC_ENTRY))
            << "the DAC mark is gone: a mode was set";
        EXPECT_EQ(d.cursor_row, 23) << "cursor at row rows - 2";
        EXPECT_EQ(d.cursor_column, 0);
    }
}

TEST_P(Viewer, TimerHoldsTheScreenAboutTwoSecondsThenRestores) {
    SKIP_WITHOUT_PC();
    double held = 0;
    std::string seen;
    pc::Result r;
    int run = 0;
    if (targets::ON_QEMU) {
        // Timed from the marks around each run: /T3 against /T1, both of
        // which put the display back, in one boot.
        auto timed = viewer_session(GetParam());
        timed.mark("A");
        timed.run_program(show("/T1"));
        timed.mark("B");
        run = timed.run_program(show("/T3"));
        timed.mark("C");
        pc::probe_into(timed, "AFTER.BIN");
        r = pc::run(timed);
        ASSERT_EQ(r.error, "") << r.log;
        ASSERT_EQ(r.marks.size(), 6u) << r.log;  // GO, A, B, C and the two programs' ends
        held = (r.marks["C"] - r.marks["B"]) - (r.marks["B"] - r.marks["A"]);
        seen = std::to_string(r.marks["C"] - r.marks["B"]) + " s against " + std::to_string(r.marks["B"] - r.marks["A"]) + " s";
    } else {
        auto timed = viewer_session(GetParam());
        run = timed.run_program(show("/T2"));
        pc::probe_into(timed, "AFTER.BIN");
        auto base = viewer_session(GetParam());
        base.run_program(show("/N"));
        r = pc::run(timed);
        auto b = pc::run(base);
        ASSERT_EQ(r.error, "") << r.log;
        ASSERT_EQ(b.error, "");
        held = r.wall_seconds - b.wall_seconds;
        seen = std::to_string(r.wall_seconds) + " s against " + std::to_string(b.wall_seconds) + " s";
    }
    EXPECT_EQ(r.exit_codes[run], 0) << r.log;
    EXPECT_EQ(r.output(run), "");
    // 36 ticks of 55 ms: 1.92 to 1.98 s beyond the run it is held against.
    EXPECT_GT(held, 1.5) << seen;
    EXPECT_LT(held, 3.0) << seen;
    auto d = dump_of(r, "AFTER.BIN");
    EXPECT_FALSE(shows_picture(d)) << "the display was not put back";
    EXPECT_EQ(d.mode, 3);
    EXPECT_EQ(d.cursor_row, 23);
}

TEST_P(Viewer, KeyListGivesThePositionOfTheKey) {
    SKIP_WITHOUT_PC();
    auto s = viewer_session(GetParam());
    int run = s.run_program(show("/KYN"));
    s.keys.names = {"n"};

    auto r = pc::run(s);
    ASSERT_EQ(r.error, "") << r.log;
    ASSERT_FALSE(r.timed_out) << r.log;
    EXPECT_EQ(r.exit_codes[run], 2) << r.log;
    EXPECT_EQ(r.output(run), "");
}

// Extended keys in the list: F1, an arrow, Page Down, each its place in it;
// a key not in the list is passed over.
TEST_P(Viewer, ExtendedKeysInTheListGiveTheirPlace) {
    SKIP_WITHOUT_PC();
    struct Case {
        std::vector<std::string> keys;
        int code;
    };
    const Case cases[] = {{{"F1"}, 1}, {{"Up"}, 2}, {{"x", "Next"}, 4}};
    std::vector<std::future<pc::Result>> runs;
    for (const Case& c : cases) {
        auto s = viewer_session(GetParam());
        s.run_program(show("/K\\1\\UQ\\N"));
        s.keys.names = c.keys;
        runs.push_back(std::async(std::launch::async, [s] { return pc::run(s); }));
    }
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].keys.back());
        auto r = runs[i].get();
        ASSERT_EQ(r.error, "") << r.log;
        ASSERT_FALSE(r.timed_out) << r.log;
        EXPECT_EQ(r.exit_codes[0], cases[i].code) << r.log;
        EXPECT_EQ(r.output(0), "");
    }
}

TEST_P(Viewer, CtrlCInTheKeyWaitGives255) {
    SKIP_WITHOUT_PC();
    auto s = viewer_session(GetParam());
    int run = s.run_program("SHOW");
    s.keys.names = {"ctrl+c"};

    auto r = pc::run(s);
    ASSERT_EQ(r.error, "") << r.log;
    ASSERT_FALSE(r.timed_out) << r.log;
    EXPECT_EQ(r.exit_codes[run], 255) << r.log;
    EXPECT_EQ(r.output(run), "");
}

TEST_P(Viewer, TimerZeroIsRefusedWithTheFileName) {
    SKIP_WITHOUT_PC();
    auto s = viewer_session(GetParam());
    int run = s.run_program(show("/T0"));
    pc::probe_into(s, "REFUSED.BIN");

    auto r = pc::run(s);
    ASSERT_EQ(r.error, "") << r.log;
    EXPECT_EQ(r.exit_codes[run], 255) << r.log;
    EXPECT_EQ(r.output(run), "\rSHOW.EXE: \rTimer value out of range (1-3600).");
    auto d = dump_of(r, "REFUSED.BIN");
    EXPECT_FALSE(shows_picture(d)) << "the screen came up although the timer was refused";
    EXPECT_EQ(d.mode, 3);
}

TEST_P(Viewer, EscapeEndsATimedWaitWithZero) {
    SKIP_WITHOUT_PC();
    auto s = viewer_session(GetParam());
    // A wait of 30 s would outlast the session's 20 s limit: ending in time means Escape ended it.
    int run = s.run_program(show("/T30"));
    s.keys.names = {"Escape"};

    auto r = pc::run(s);
    ASSERT_EQ(r.error, "") << r.log;
    ASSERT_FALSE(r.timed_out) << r.log;
    EXPECT_EQ(r.exit_codes[run], 0) << r.log;
    EXPECT_EQ(r.output(run), "");
}

// On QEMU the keys, the timer and the messages take the standard VGA; what
// the display shows and keeps, every VGA.
INSTANTIATE_TEST_SUITE_P(Vga, ViewerDisplay, testing::ValuesIn(targets::vgas()),
                         [](const auto& info) { return info.param; });
INSTANTIATE_TEST_SUITE_P(Vga, Viewer, testing::ValuesIn(targets::ON_QEMU ? std::vector<std::string>{"std"} : targets::vgas()),
                         [](const auto& info) { return info.param; });

}  // namespace
