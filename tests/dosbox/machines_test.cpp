// Screen files on each DOSBox machine type (or, built for QEMU, on each of
// its VGAs): what the screen leaves up after a /F run, and that a normal run
// gives the user's display back as it found it.
#include "machine_cases.h"

#include <cstdio>

namespace {

using namespace machines;


// DOSBox runs each test in a process of its own: its session alone.
const MachineRun& run_machine_now(const std::string& machine, Kind kind) {
    static std::map<std::pair<std::string, Kind>, MachineRun> done;
    auto [it, fresh] = done.try_emplace({machine, kind});
    if (fresh) it->second = run_machine(pc_table(), machine, kind);
    return it->second;
}

bool shows_picture(const ProbeDump& d, uint16_t segment, const Bytes& picture) {
    const auto& video = segment == 0xB000 ? d.video_b000 : d.video_b800;
    size_t n = std::min(picture.size(), pc::probe::VIDEO_BYTES);
    return video.size() >= n && std::equal(picture.begin(), picture.begin() + n, video.begin());
}

// Font blocks 0 and 1 as the user sees them: the character height's lines
// of each character (the lines below it may keep what a taller font left).
bool same_fonts(const ProbeDump& a, const ProbeDump& b, std::string* where) {
    unsigned h = b.bios8(0x85);
    for (size_t block : {0x0000, 0x4000})
        for (size_t ch = 0; ch < 256; ++ch)
            for (size_t line = 0; line < h; ++line) {
                size_t at = block + 32 * ch + line;
                if (a.font_plane.at(at) != b.font_plane.at(at)) {
                    *where = "plane offset " + std::to_string(at);
                    return false;
                }
            }
    return true;
}

void expect_ran(const MachineRun& run) {
    ASSERT_EQ(run.result.error, "") << run.result.log;
    ASSERT_FALSE(run.result.timed_out) << run.result.log;
    ASSERT_FALSE(run.cases.empty());
}

class Machines : public testing::TestWithParam<std::string> {};

TEST_P(Machines, LeaveRunShowsTheStoredScreen) {
    SKIP_WITHOUT_PC();
    const MachineRun& run = targets::ON_QEMU ? machine_run(GetParam(), Kind::leave)
                                             : run_machine_now(GetParam(), Kind::leave);
    expect_ran(run);
    for (size_t i = 0; i < run.cases.size(); ++i) {
        const MachineCase& c = *run.cases[i];
        SCOPED_TRACE(c.name);
        const auto& r = run.result;
        EXPECT_EQ(r.exit_codes[run.programs[i]], c.exit_code);
        EXPECT_EQ(r.output(run.programs[i]), c.exit_code == 255 ? resolution_message(c) : "");
        auto before = read_dump(r, before_dump(c, Kind::leave));
        auto after = read_dump(r, after_dump(c, Kind::leave));
        if (!before || !after) continue;
        bool refused = c.picture_segment == 0;
        EXPECT_EQ(after->mode, refused ? 3 : c.mode);
        EXPECT_EQ(after->bios8(0x49), refused ? 3 : c.mode);
        EXPECT_EQ(after->columns, refused ? 80 : c.columns);
        if (c.screen.layout_type == layout::LAYOUT_TEXT) {
            EXPECT_EQ(after->rows(), refused ? 25u : c.rows);
        }
        if (refused) {
            EXPECT_FALSE(shows_picture(*after, 0xB800, c.screen.picture)) << "the display was not put back";
        } else {
            EXPECT_TRUE(shows_picture(*after, c.picture_segment, c.screen.picture))
                << "video memory at " << std::hex << c.picture_segment << "h is not the stored screen";
        }
        if (c.check) c.check(*before, *after);
    }
}

TEST_P(Machines, NormalRunGivesBackTheUserState) {
    SKIP_WITHOUT_PC();
    const MachineRun& run = targets::ON_QEMU ? machine_run(GetParam(), Kind::restore)
                                             : run_machine_now(GetParam(), Kind::restore);
    expect_ran(run);
    // A case holds when none of its checks failed.
    const testing::TestResult& result = *testing::UnitTest::GetInstance()->current_test_info()->result();
    size_t held = 0;
    for (size_t i = 0; i < run.cases.size(); ++i) {
        int failures_before = result.total_part_count();
        const MachineCase& c = *run.cases[i];
        SCOPED_TRACE(c.name);
        const auto& r = run.result;
        EXPECT_EQ(r.exit_codes[run.programs[i]], c.exit_code);
        auto before = read_dump(r, before_dump(c, Kind::restore));
        auto after = read_dump(r, after_dump(c, Kind::restore));
        if (!before || !after) continue;
        const ProbeDump &b = *before, &a = *after;
        EXPECT_EQ(a.mode, b.mode);
        EXPECT_EQ(a.columns, b.columns);
        EXPECT_EQ(a.rows(), b.rows());
        EXPECT_EQ(a.bios8(0x85), b.bios8(0x85)) << "character height";
        EXPECT_EQ(a.cursor_shape, b.cursor_shape);
        // The resolution report leaves the cursor on its message row.
        if (!c.dosbox_differs) {
            EXPECT_EQ(a.cursor_row, c.exit_code == 255 ? 1 : b.rows() - 2) << "cursor row";
        }
        EXPECT_EQ(a.break_state, b.break_state);
        EXPECT_FALSE(shows_picture(a, a.bios16(0x63) == 0x3B4 ? 0xB000 : 0xB800, c.screen.picture))
            << "the stored screen is still up";
        if (b.ega_present && c.open_fault) {
            // Said in the table, printed each run, and checked to be still so.
            EXPECT_NE(a.attribute, b.attribute) << "no longer differs: drop the open_fault of " << c.name;
            std::printf("open on %s: %s: %s\n", GetParam().c_str(), c.name.c_str(), c.open_fault);
        } else if (b.ega_present) {
            EXPECT_EQ(a.attribute, b.attribute);
        }
        if (b.ega_present) {
            EXPECT_EQ(a.misc_output & 0xC0, b.misc_output & 0xC0) << "scan lines";
            std::string where;
            EXPECT_TRUE(same_fonts(a, b, &where)) << "the user's font differs at " << where;
        }
        if (b.vga_present) {
            EXPECT_EQ(a.dac, b.dac);
            EXPECT_EQ(a.sequencer[3] & 0x3F, b.sequencer[3] & 0x3F) << "char map select";
        }
        if (result.total_part_count() == failures_before) ++held;
    }
    std::printf("restore runs on %s: %zu held / %zu run\n", GetParam().c_str(), held, run.cases.size());
}

INSTANTIATE_TEST_SUITE_P(OnThePc, Machines, testing::ValuesIn(machine_types()),
                         [](const auto& info) { return info.param; });

}  // namespace
