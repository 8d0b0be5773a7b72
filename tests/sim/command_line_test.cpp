// The command tail through whole runs: what each tail sets, seen in the
// options the run kept, in the tail it left in the PSP (upper-cased, the
// recognised pairs blanked) and in the run's behaviour: one poll of the
// keyboard per tick of the timed wait, the key wait or none, the restore or
// none. Bad /T values end the run with the timer report before anything else.
#include "viewer_fixture.h"

namespace {

using namespace viewer_test;

const std::string TIMER_REPORT = PREFIX + "\rTimer value out of range (1-3600).";

TEST(CommandLine, TailsSetTheOptions) {
    struct Case {
        const char* tail;
        uint16_t timer_ticks;
        uint16_t key_list;  // PSP offset, 0 = none
        uint8_t leave_screen, no_key_wait;
        const char* left_tail;  // the tail as the run leaves it
    } cases[] = {
        {"", 1, 0, 0, 0, ""},
        {"hello /x", 1, 0, 0, 0, "HELLO /X"},
        {"/t90", 1638, 0, 0, 0, "/T90"},
        {"/T90", 1638, 0, 0, 0, "/T90"},
        {"/T1,800", 32760, 0, 0, 0, "/T1,800"},
        {"/T01234", 22458, 0, 0, 0, "/T01234"},
        {"/T12X", 218, 0, 0, 0, "/T12X"},
        {"/T3600", 65520, 0, 0, 0, "/T3600"},
        {"/T1,2,3,4,5", 22458, 0, 0, 0, "/T1,2,3,4,5"},
        {"/T5 /T0", 91, 0, 0, 0, "/T5 /T0"},
        {"/N", 1, 0, 1, 1, "  "},
        {"/F", 1, 0, 1, 0, "  "},
        {"abc/n", 1, 0, 1, 1, "ABC  "},
        {"/T30/N", 546, 0, 1, 1, "/T30  "},
        {"/N/F/KAB", 1, 0x87, 1, 1, "      AB"},
        {"/kab /kxy", 1, 0x83, 0, 0, "  AB /KXY"},
        {"/K", 1, 0x83, 0, 0, "  "},
        {"/KA/T5", 91, 0x83, 0, 0, "  A/T5"},
        {"/KA/N", 1, 0x83, 1, 1, "  A  "},
    };
    for (const Case& k : cases) {
        bool key_wait = k.timer_ticks == 1 && !k.no_key_wait;
        ViewerSetup s;
        s.tail = k.tail;
        if (key_wait) s.keys = {key(CTRL_C)};  // ends a key wait with or without a list
        ViewerRun v = run_viewer_with(s);
        ASSERT_TRUE(v.result.ended_normally) << k.tail << ": " << v.result.summary();
        const RunOptions& o = state.options;
        EXPECT_EQ(o.timer_ticks, k.timer_ticks) << k.tail;
        EXPECT_EQ(o.key_list, k.key_list) << k.tail;
        EXPECT_EQ(o.leave_screen, k.leave_screen) << k.tail;
        EXPECT_EQ(o.no_key_wait, k.no_key_wait) << k.tail;
        EXPECT_EQ(v.tail(), k.left_tail) << k.tail;

        EXPECT_EQ(v.polls().size(), k.timer_ticks) << k.tail << ": one poll per tick";
        EXPECT_EQ(v.key_waits(), key_wait ? 1u : 0u) << k.tail;
        EXPECT_EQ(v.result.exit_code, key_wait ? 255 : 0) << k.tail;
        EXPECT_EQ(v.count(0x10, 0x0600), k.leave_screen ? 0u : 1u)
            << k.tail << ": the restore's clear";
        EXPECT_EQ(v.result.output, "") << k.tail;
    }
}

// Every bad value gives the same report, before the Ctrl-Break state is
// touched and before the display is.
TEST(CommandLine, BadTimerValuesAreRefused) {
    for (const char* tail : {"/T3601", "/T9999", "/T0", "/T000", "/T12345", "/T", "ABC/t", "/T 30",
                             "/T:30", "/T65536"}) {
        ViewerSetup s;
        s.tail = tail;
        s.dos.break_state = 1;
        ViewerRun v = run_viewer_with(s);
        ASSERT_TRUE(v.result.ended_normally) << tail << ": " << v.result.summary();
        EXPECT_EQ(v.result.exit_code, 255) << tail;
        EXPECT_EQ(v.result.output, TIMER_REPORT) << tail;
        EXPECT_EQ(v.count_ah(0x21, 0x33), 0u) << tail << ": no Ctrl-Break call";
        EXPECT_EQ(v.result.break_state(), 1) << tail;
        EXPECT_EQ(v.count_ah(0x10, 0x00), 0u) << tail << ": no mode set";
        EXPECT_EQ(v.count(0x10, 0x0600), 0u) << tail << ": no clear";
        EXPECT_TRUE(v.polls().empty()) << tail;
    }
}

}  // namespace
