// SNAP.EXE in DOSBox: a screen file of ours is shown and left up, SNAP stores
// the display, and the file it wrote, shown again from a plain mode 3, gives
// the same display.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "lib/reader.h"
#include "lib/test_screens.h"
#include "probe_dump.h"
#include "programs.h"
#include "session.h"
#include "viewer_stub.h"

namespace {

using screenfile::Bytes;
using screenfile::ScreenSpec;

Bytes snap_exe() {
    std::ifstream in(SNAP_EXE_PATH, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

dosbox::ProbeDump dump_of(const dosbox::Result& r, const std::string& name) {
    const auto* bytes = r.file(name);
    if (!bytes) {
        ADD_FAILURE() << name << " missing";
        return {};
    }
    std::string error;
    auto dump = dosbox::parse_probe_dump(*bytes, &error);
    if (!dump) ADD_FAILURE() << name << ": " << error;
    return dump.value_or(dosbox::ProbeDump{});
}

struct RoundTrip {
    const char* name;
    ScreenSpec screen;
    unsigned font_height;  // 0: the ROM font, which the capture leaves out
};

TEST(SnapInDosbox, ShownCapturedAndShownAgainOnVga) {
    const RoundTrip cases[] = {
        {"80 x 25", screenfile::patterned_text_screen(80, 25), 0},
        {"80 x 50 with an 8-line font", screenfile::patterned_text_screen(80, 50).with_font(8), 8},
    };
    dosbox::Session s;
    s.add_file("SNAP.EXE", snap_exe());
    std::vector<int> snaps, shows;
    for (size_t n = 0; n < std::size(cases); ++n) {
        const std::string in = "IN" + std::to_string(n) + ".EXE";
        const std::string out = "OUT" + std::to_string(n) + ".EXE";
        s.add_file(in, screenfile::build_screen_file(viewer_stub(), cases[n].screen));
        dosbox::set_start_state(s, dosbox::StartState::text_80x25);
        s.run_program(in + " /T1 /F");
        dosbox::probe_into(s, "SHOWN" + std::to_string(n) + ".BIN");
        snaps.push_back(s.run_program("SNAP " + out));
        dosbox::set_start_state(s, dosbox::StartState::text_80x25);
        shows.push_back(s.run_program(out + " /T1 /F"));
        dosbox::probe_into(s, "AGAIN" + std::to_string(n) + ".BIN");
    }
    // Failures: one line, errorlevel 1, no file.
    const int no_name = s.run_program("SNAP");
    const int bad_path = s.run_program("SNAP C:\\NOWHERE\\X.EXE");
    s.timeout = std::chrono::milliseconds(60000);
    auto r = dosbox::run(s);
    ASSERT_EQ(r.error, "");
    ASSERT_FALSE(r.timed_out) << r.log;

    for (int p : {no_name, bad_path}) {
        EXPECT_EQ(r.exit_codes[size_t(p)], 1) << r.output(p);
        EXPECT_EQ(r.output(p).rfind("SNAP: ", 0), 0u) << r.output(p);
    }
    EXPECT_EQ(r.file("SNAP$TMP.$$$"), nullptr);

    for (size_t n = 0; n < std::size(cases); ++n) {
        const RoundTrip& c = cases[n];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(r.exit_codes[size_t(snaps[n])], 0) << r.output(snaps[n]);
        EXPECT_EQ(r.output(snaps[n]), "");
        EXPECT_EQ(r.exit_codes[size_t(shows[n])], 0) << r.output(shows[n]);
        const auto* file = r.file("OUT" + std::to_string(n) + ".EXE");
        ASSERT_NE(file, nullptr);
        auto info = screenfile::read_screen_file(*file);
        EXPECT_TRUE(info.decodes_exactly) << info.decode_problem;
        EXPECT_EQ(info.line_count, c.screen.line_count);
        EXPECT_EQ(info.picture, c.screen.picture);
        EXPECT_EQ(info.font_blocks, c.font_height ? 1u : 0u);

        auto shown = dump_of(r, "SHOWN" + std::to_string(n) + ".BIN");
        auto again = dump_of(r, "AGAIN" + std::to_string(n) + ".BIN");
        size_t bytes = c.screen.picture.size();
        ASSERT_GE(shown.video_b800.size(), bytes);
        ASSERT_GE(again.video_b800.size(), bytes);
        EXPECT_TRUE(std::equal(shown.video_b800.begin(), shown.video_b800.begin() + long(bytes),
                               again.video_b800.begin()))
            << "video memory";
        EXPECT_EQ(again.rows(), c.screen.line_count);
        EXPECT_EQ(shown.dac, again.dac);
        if (c.font_height) {
            for (unsigned ch = 0; ch < 256; ++ch)
                for (unsigned line = 0; line < c.font_height; ++line)
                    ASSERT_EQ(again.font_plane.at(ch * 32 + line), c.screen.font[ch * c.font_height + line])
                        << "character " << ch << " line " << line;
        }
    }
}

}  // namespace
