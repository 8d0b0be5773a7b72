// A screen file laid out as first made (header at file offset 1070h), rewrapped
// on the current viewer, shows its stored screen in DOSBox.
#include "lib/rewrap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "lib/test_screens.h"
#include "probe_dump.h"
#include "programs.h"
#include "session.h"
#include "viewer_stub.h"

namespace {

TEST(Rewrap, OriginalLayoutFileShowsItsScreenOnTheCurrentViewer) {
    // A 14-line font of its own, which shows only if the extras came across.
    screenfile::ScreenSpec spec = screenfile::patterned_text_screen(80, 25).with_font(14);
    screenfile::Bytes rewrapped =
        screenfile::rewrap_screen_file(viewer_stub(), screenfile::original_layout_file(spec));

    pc::Session s;
    s.machine = "vgaonly";
    s.timeout = std::chrono::seconds(30);
    s.add_file("OLD.EXE", rewrapped);
    pc::set_start_state(s, pc::StartState::text_80x25);
    int program = s.run_program("OLD /N");
    pc::probe_into(s, "OLD.D");
    pc::Result r = pc::run(s);
    ASSERT_EQ(r.error, "") << r.log;
    ASSERT_FALSE(r.timed_out) << r.log;
    EXPECT_EQ(r.exit_codes[program], 0);
    EXPECT_EQ(r.output(program), "");

    const auto* bytes = r.file("OLD.D");
    ASSERT_NE(bytes, nullptr) << "OLD.D missing";
    std::string error;
    auto d = pc::parse_probe_dump(*bytes, &error);
    ASSERT_TRUE(d) << error;
    EXPECT_EQ(d->mode, 3);
    EXPECT_EQ(d->font_height, 14u);
    ASSERT_GE(d->video_b800.size(), spec.picture.size());
    auto [seen, wanted] = std::mismatch(d->video_b800.begin(), d->video_b800.end(),
                                        spec.picture.begin(), spec.picture.end());
    EXPECT_EQ(wanted, spec.picture.end())
        << "video memory differs from the picture at byte " << (wanted - spec.picture.begin());
    // Plane 2 holds the font: character c's line l at c * 32 + l.
    for (unsigned c = 0; c < 256; ++c)
        for (unsigned l = 0; l < 14; ++l)
            ASSERT_EQ(d->font_plane.at(c * 32 + l), spec.font[c * 14 + l])
                << "character " << c << " line " << l;
}

}  // namespace
