// The runner against DOSBox itself: exit codes through the errorlevel ladder,
// captured output, keys through Xvfb, a hung program killed, bad sessions refused.
#include <gtest/gtest.h>

#include "session.h"
#include "test_programs.h"

using namespace std::chrono_literals;

namespace {

TEST(Runner, LadderGivesExactExitCodesAndOutputIsCaptured) {
    pc::Session s;
    s.add_file("EXITCODE.COM", test_program("EXITCODE.COM"));
    const int codes[] = {7, 0, 255, 1, 128};
    // The return values can be dropped here because results come back in the order the programs
    // were queued. Neighbouring codes differ, so a code carried over from the program before would
    // show: 0 right after 7 must read as 0, not 7.
    for (int code : codes) s.run_program("EXITCODE " + std::to_string(code));

    auto r = pc::run(s);
    ASSERT_EQ(r.error, "");
    EXPECT_FALSE(r.timed_out);
    // Stops the test if the count is off, since the loop below indexes exit_codes without a bounds
    // check.
    ASSERT_EQ(r.exit_codes.size(), std::size(codes));
    for (size_t i = 0; i < std::size(codes); ++i) {
        EXPECT_EQ(r.exit_codes[i], codes[i]) << "program " << i;
        EXPECT_EQ(r.output(static_cast<int>(i)), "hi") << "program " << i;
    }
    std::cout << "headless DOSBox run: " << r.wall_seconds << " s\n";
}

// A window on a display that refuses DOSBox: tried again, then refused with
// DOSBox's own line instead of a session that ended for no reason given.
TEST(Runner, AWindowOnARefusingDisplaySaysSo) {
    const char* kept = getenv("DISPLAY");
    // Copied before setenv, which may invalidate the pointer getenv returned; after that, kept
    // serves only to tell an unset DISPLAY from an empty one.
    std::string display = kept ? kept : "";
    setenv("DISPLAY", ":4093", 1);  // no server listens there
    pc::Session s;
    s.window = true;
    s.add_file("EXITCODE.COM", test_program("EXITCODE.COM"));
    s.run_program("EXITCODE 3");
    auto r = pc::run(s);
    // The environment belongs to the whole test process, so DISPLAY is put back before any check,
    // and later tests do not inherit the dead display.
    if (kept) setenv("DISPLAY", display.c_str(), 1);
    else unsetenv("DISPLAY");
    // rfind with position 0 can match only at the start, so this is a prefix test; the text after
    // the prefix is only searched for "SDL".
    EXPECT_EQ(r.error.rfind("cannot open its window: ", 0), 0u) << r.error;
    EXPECT_NE(r.error.find("SDL"), std::string::npos) << r.error;
}

TEST(Runner, HungProgramIsKilledAndReported) {
    pc::Session s;
    s.add_file("HANG.COM", test_program("HANG.COM"));
    s.run_program("HANG");
    s.timeout = 3s;

    auto r = pc::run(s);
    // A timeout is not a session error: error stays empty and timed_out alone reports it.
    ASSERT_EQ(r.error, "");
    EXPECT_TRUE(r.timed_out);
    EXPECT_GE(r.wall_seconds, 3.0);
    // Twice the 3 s limit, which leaves room for start-up and the kill but still catches a runner
    // that waits on.
    EXPECT_LT(r.wall_seconds, 6.0);
    ASSERT_EQ(r.exit_codes.size(), 1u);
    // The killed program keeps its slot, holding no value rather than a number that could pass for
    // a real exit code.
    EXPECT_EQ(r.exit_codes[0], std::nullopt);
}

TEST(Runner, KeysReachTheProgramThroughXvfb) {
    struct Case {
        const char* key;
        int code;
    };
    // Each run reads one key; ctrl+c arrives as 03h since function 07h does not check for a break.
    for (const Case& c : {Case{"n", 'n'}, Case{"Escape", 0x1B}, Case{"ctrl+c", 3}}) {
        pc::Session s;
        s.add_file("READKEY.COM", test_program("READKEY.COM"));
        s.run_program("READKEY");
        s.keys.names = {c.key};

        auto r = pc::run(s);
        ASSERT_EQ(r.error, "") << c.key;
        EXPECT_FALSE(r.timed_out) << c.key;
        ASSERT_EQ(r.exit_codes.size(), 1u);
        EXPECT_EQ(r.exit_codes[0], c.code) << c.key;
        std::cout << "DOSBox run under Xvfb (key " << c.key << "): " << r.wall_seconds << " s\n";
    }
}

TEST(Runner, BadSessionsAreRefusedWithoutRunning) {
    struct Case {
        const char* what;
        void (*spoil)(pc::Session&);
        const char* message;
    };
    const Case cases[] = {
        {"machine vga", [](pc::Session& s) { s.machine = "vga"; }, "unknown machine type \"vga\""},
        {"machine mda", [](pc::Session& s) { s.machine = "mda"; }, "unknown machine type \"mda\""},
        {"long name", [](pc::Session& s) { s.add_file("TOOLONGNAME.COM", {}); }, "bad file name \"TOOLONGNAME.COM\""},
        {"path", [](pc::Session& s) { s.add_file("A/B.COM", {}); }, "bad file name \"A/B.COM\""},
        {"batch break", [](pc::Session& s) { s.batch.push_back("ECHO\nX"); }, "a batch line holds a line break"},
        {"key", [](pc::Session& s) { s.keys.names = {"ctrl c"}; }, "bad key name \"ctrl c\""},
        {"timeout", [](pc::Session& s) { s.timeout = 0s; }, "the timeout must be positive"},
    };
    for (const auto& c : cases) {
        pc::Session s;
        c.spoil(s);
        auto r = pc::run(s);
        EXPECT_EQ(r.error, c.message) << c.what;
        // Exact comparison is meant: a refused session leaves the time at zero, while a run would
        // have measured some.
        EXPECT_EQ(r.wall_seconds, 0.0) << c.what;
    }
    for (auto name : pc::DOSBOX_MACHINES) EXPECT_TRUE(pc::is_dosbox_machine(name)) << name;
}

}  // namespace
