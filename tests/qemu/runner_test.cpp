// The runner against QEMU itself: exit codes through FreeCOM's %ERRORLEVEL%,
// captured output, keys through the monitor (extended ones too), a hung
// program killed, pictures taken, bad sessions refused before anything runs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>

#include "session.h"
#include "targets.h"
#include "test_programs.h"

using namespace std::chrono_literals;

namespace {

// Each test fills a pc::Session with files, programs and keys, and checks what comes back in the
// pc::Result, where exit codes and outputs stand in the order the programs were queued. The tests
// that boot QEMU use the std VGA and skip when there is no boot floppy. The refusal test boots
// nothing: it spoils sessions built by hand and compares the error text, also through pc::check
// alone.
TEST(QemuRunner, ExitCodesAndOutputComeBack) {
    SKIP_WITHOUT_PC();
    pc::Session s = targets::session("std");
    s.add_file("EXITCODE.COM", test_program("EXITCODE.COM"));
    // The 0 after 7 would show a code left over from the run before; 128 and 255 would come out
    // negative if read as a signed byte.
    const int codes[] = {7, 0, 255, 1, 128};
    for (int code : codes) s.run_program("EXITCODE " + std::to_string(code));

    auto r = pc::run(s);
    ASSERT_EQ(r.error, "");
    EXPECT_FALSE(r.timed_out) << r.log;
    // Fatal, because the loop below indexes exit_codes by position.
    ASSERT_EQ(r.exit_codes.size(), std::size(codes));
    for (size_t i = 0; i < std::size(codes); ++i) {
        EXPECT_EQ(r.exit_codes[i], codes[i]) << "program " << i;
        EXPECT_EQ(r.output(static_cast<int>(i)), "hi") << "program " << i;
    }
    std::cout << "QEMU run: " << r.wall_seconds << " s\n";
}

// READKEY ends with the byte DOS gave it: a character, or 0 for an extended key.
TEST(QemuRunner, KeysReachTheProgramThroughTheMonitor) {
    SKIP_WITHOUT_PC();
    struct Case {
        const char* key;
        int code;
    };
    // The pair n and N shows that shift gets through; ctrl+c must arrive as the character 3 and
    // not end the program.
    const Case cases[] = {{"n", 'n'}, {"N", 'N'}, {"Escape", 0x1B}, {"ctrl+c", 3}, {"F1", 0}, {"slash", '/'}};
    std::vector<std::future<pc::Result>> runs;
    for (const Case& c : cases) {
        pc::Session s = targets::session("std");
        s.add_file("READKEY.COM", test_program("READKEY.COM"));
        s.run_program("READKEY");
        s.keys.names = {c.key};
        // The lambda takes a copy of s, which goes out of scope at the end of this pass while the
        // run is still going on.
        runs.push_back(std::async(std::launch::async, [s] { return pc::run(s); }));
    }
    for (size_t i = 0; i < std::size(cases); ++i) {
        auto r = runs[i].get();
        ASSERT_EQ(r.error, "") << cases[i].key;
        EXPECT_FALSE(r.timed_out) << cases[i].key << r.log;
        EXPECT_EQ(r.exit_codes.at(0), cases[i].code) << cases[i].key;
    }
}

TEST(QemuRunner, HungProgramIsKilledAndReported) {
    SKIP_WITHOUT_PC();
    pc::Session s = targets::session("std");
    s.add_file("HANG.COM", test_program("HANG.COM"));
    s.run_program("HANG");
    // The test waits this long every time, since HANG is expected never to end by itself.
    s.timeout = 6s;
    auto r = pc::run(s);
    ASSERT_EQ(r.error, "");
    EXPECT_TRUE(r.timed_out);
    // A killed program still has its entry, but an empty one, so it cannot be mistaken for exit
    // code 0.
    ASSERT_EQ(r.exit_codes.size(), 1u);
    EXPECT_EQ(r.exit_codes[0], std::nullopt);
}

TEST(QemuRunner, PictureIsTheDisplayAtTheMark) {
    SKIP_WITHOUT_PC();
    pc::Session s = targets::session("std");
    // READKEY waits for the key that comes well after the picture.
    s.add_file("READKEY.COM", test_program("READKEY.COM"));
    // Picture and key both count from this mark: the picture at 300 ms, the key at 1500 ms, so
    // READKEY is still waiting when the picture is taken.
    s.mark("UP");
    s.run_program("READKEY");
    s.pictures.push_back({"P", "UP", 300ms});
    s.keys.names = {"x"};
    s.keys.after = "UP";
    s.keys.first_delay = 1500ms;
    auto r = pc::run(s);
    ASSERT_EQ(r.error, "");
    ASSERT_TRUE(r.pictures.contains("P")) << r.log;
    const auto& ppm = r.pictures.at("P");
    // The header is 3 + 8 + 4 = 15 bytes; 720 is 80 columns of 9 dots, 400 is 25 rows of 16 lines.
    EXPECT_EQ(std::string(ppm.begin(), ppm.begin() + 15), "P6\n720 400\n255\n") << "80 x 25 in 9-dot cells";
}

// No SKIP_WITHOUT_PC here: the refusals need no boot floppy, so they are tested without one as
// well.
TEST(QemuRunner, BadSessionsAreRefusedWithoutRunning) {
    struct Case {
        const char* what;
        void (*spoil)(pc::Session&);
        const char* message;
    };
    const Case cases[] = {
        {"vga", [](pc::Session& s) { s.vga = "vgaonly"; }, "unknown VGA \"vgaonly\" (std, cirrus or isa)"},
        {"no image", [](pc::Session& s) { s.dos_image = "/nowhere/fd.img"; }, "the DOS image /nowhere/fd.img is not there"},
        {"key", [](pc::Session& s) { s.keys.names = {"ctrl+Hyper_L"}; }, "no QEMU name for the key \"ctrl+Hyper_L\""},
        {"picture", [](pc::Session& s) { s.pictures.push_back({}); }, "a picture without a name"},
        {"path", [](pc::Session& s) { s.add_file("A/B.COM", {}); }, "bad file name \"A/B.COM\""},
        {"floppy path", [](pc::Session& s) { s.floppy_b = pc::Files{{"A/B.COM", {}}}; },
         "bad file name \"A/B.COM\" for drive B:"},
    };
    for (const auto& c : cases) {
        // A new session for each case, so that one case's spoiled field cannot cause the next
        // one's error.
        pc::Session s;
        s.pc = pc::Pc::qemu;
        // With an image that exists, the error can only come from the field the case spoils; the
        // "no image" case overwrites it.
        s.dos_image = "/proc/self/exe";  // a file that is there
        c.spoil(s);
        auto r = pc::run(s);
        EXPECT_EQ(r.error, c.message) << c.what;
        // Still zero: the session was turned down before any run was timed.
        EXPECT_EQ(r.wall_seconds, 0.0) << c.what;
    }
    // Without an image given, $SCREENFILE_DOS_IMAGE names it.
    const char* kept = std::getenv(pc::DOS_IMAGE_VARIABLE);
    // Copied because the changes to the environment below may invalidate the pointer from getenv;
    // after them kept is only tested for null.
    std::string was = kept ? kept : "";
    unsetenv(pc::DOS_IMAGE_VARIABLE);
    pc::Session s;
    s.pc = pc::Pc::qemu;
    EXPECT_EQ(pc::check(s), "no DOS image given (nor in $SCREENFILE_DOS_IMAGE)");
    setenv(pc::DOS_IMAGE_VARIABLE, "/nowhere/env.img", 1);
    EXPECT_EQ(pc::check(s), "the DOS image /nowhere/env.img is not there");
    // Put back as it was, unset rather than empty if it was unset, because targets::dos_image
    // reads it for other tests in this process.
    if (kept) setenv(pc::DOS_IMAGE_VARIABLE, was.c_str(), 1);
    else unsetenv(pc::DOS_IMAGE_VARIABLE);
    // DOSBox times keys from its start, takes no pictures and has no B: floppy.
    pc::Session d;
    d.pictures.push_back({"P", "", 0ms});
    EXPECT_EQ(pc::check(d), "DOSBox takes no pictures");
    pc::Session f;
    // An empty set of files still counts as a floppy, so its presence alone is refused.
    f.floppy_b = pc::Files{};
    EXPECT_EQ(pc::check(f), "DOSBox sessions have no floppy in drive B:");
}

}  // namespace
