// The two waits through whole runs: the key list that turns the key pressed
// into the exit code, Ctrl-C and Esc, the keys swallowed by the timed wait,
// and its length in ticks of the BIOS clock.
#include "viewer_fixture.h"

namespace {

using namespace viewer_test;

// In every row the last key is the one that ends the wait; the keys before
// it are read and passed over, so the keyboard is empty at the end.
TEST(KeyWait, KeyListGivesThePosition) {
    struct Case {
        const char* tail;
        std::vector<Key> keys;
        uint8_t exit_code;
    } cases[] = {
        {"/KYN", {key('a'), key(ESC), key('y')}, 1},
        {"/KYN", {key('N')}, 2},
        {"/kyn", {key('n')}, 2},
        {"/KYN", {key('a'), key(CTRL_C)}, 255},
        {"/K\\1\\2", {key('1'), key('2'), ext_key(SCAN_F1)}, 1},
        {"/K\\1\\2", {ext_key(SCAN_F2)}, 2},
        {"/K1\\1", {ext_key(SCAN_F2), key('1')}, 1},
        {"/K1\\1", {ext_key(SCAN_F1)}, 2},
        {"/K\\UU", {ext_key(SCAN_UP)}, 1},
        {"/K\\UU", {key('u')}, 2},
        {"/K\\ 1", {ext_key(SCAN_F1), key('1')}, 1},   // the blank clears the mark
        {"/K\\\\U", {key('u'), ext_key(SCAN_UP)}, 1},  // a second backslash keeps it
        {"/KAB /KXY", {key('k')}, 3},
        {"/KAB /KXY", {key('x')}, 4},
        {"/KAB;/KXY", {key('x'), key('k'), key('b')}, 2},
        // A list without entries: any key the table can name ends the wait.
        {"/K", {ext_key(SCAN_INSERT), ext_key(SCAN_ALT_X), key('q')}, 0},
        {"/K", {ext_key(SCAN_HOME)}, 0},
        {"/K;", {ext_key(SCAN_INSERT), key('q')}, 0},
        {"/K , :", {ext_key(SCAN_F1)}, 0},
        // No list: any key, an extended one taken whole.
        {"", {key('x')}, 0},
        {"", {key(CTRL_C)}, 255},
        {"", {ext_key(SCAN_F1)}, 0},
        {"", {ext_key(SCAN_INSERT)}, 0},
    };
    for (const Case& k : cases) {
        ViewerSetup s;
        s.tail = k.tail;
        s.keys = k.keys;
        ViewerRun v = run_viewer_with(s);
        ASSERT_TRUE(v.result.ended_normally) << k.tail << ": " << v.result.summary();
        EXPECT_EQ(v.result.exit_code, k.exit_code) << k.tail;
        EXPECT_EQ(v.machine().keyboard.left(), 0u) << k.tail << ": keys left unread";
        EXPECT_EQ(v.polls().size(), 1u) << k.tail;
    }
}

// An extended key that ends a key wait without a list is read whole: 00h by
// the flush-and-read, its scan code by a plain read, so nothing is left for
// the DOS prompt.
TEST(KeyWait, ExtendedKeyWithoutListReadsTheScanCode) {
    ViewerSetup s;
    s.keys = {ext_key(SCAN_F1)};
    ViewerRun v = run_viewer_with(s);
    ASSERT_TRUE(v.result.ended_normally) << v.result.summary();
    size_t wait = index_of(v.result.trace, is_int(0x21, 0x0C07));
    const Record* scan = find(v.result.trace, is_int_ah(0x21, 0x07), wait);
    ASSERT_NE(scan, nullptr) << "no read after the key wait's 00h";
    EXPECT_EQ(v.result.trace[wait].out.al, 0x00);
    EXPECT_EQ(scan->out.al, SCAN_F1);
    EXPECT_EQ(v.machine().keyboard.left(), 0u);
}

// A Ctrl-C typed before the screen came up meets the single poll of the
// timed wait; the key wait that follows flushes and waits for a new key.
TEST(KeyWait, CtrlCTypedBeforeTheScreen) {
    struct Case {
        const char* tail;
        std::vector<Key> keys;
        uint8_t exit_code;
    } cases[] = {
        {"", {key(CTRL_C, 0), key('x')}, 255},              // 255 stays
        {"/KAB", {key(CTRL_C, 0), key('x'), key('b')}, 2},  // the matching key sets its number
    };
    for (const Case& k : cases) {
        ViewerSetup s;
        s.tail = k.tail;
        s.keys = k.keys;
        ViewerRun v = run_viewer_with(s);
        ASSERT_TRUE(v.result.ended_normally) << k.tail << ": " << v.result.summary();
        const Record* poll = find_int(v.result.trace, 0x21, 0x0600);
        ASSERT_NE(poll, nullptr) << k.tail;
        EXPECT_EQ(poll->out.al, CTRL_C) << k.tail << ": the poll took the Ctrl-C";
        EXPECT_EQ(v.result.exit_code, k.exit_code) << k.tail;
        EXPECT_EQ(v.machine().keyboard.left(), 0u) << k.tail;
    }
}

// The timed wait polls once per tick and looks only for Esc and Ctrl-C; an
// extended key reaches it as 00h and, a tick later, its scan code, which is
// tested like a character.
TEST(TimedWait, EscCtrlCAndSwallowedKeys) {
    struct Case {
        const char* name;
        const char* tail;
        std::vector<Key> keys;
        uint8_t exit_code;
        std::vector<uint8_t> last_polls;  // the bytes the last polls gave, oldest first
        bool full_time;
    } cases[] = {
        {"quiet", "/T10", {}, 0, {0x00}, true},
        {"other keys", "/T10", {key('a', seconds(1)), key('b')}, 0, {0x00}, true},
        {"a /K list", "/T10/KA", {key('a', seconds(1))}, 0, {0x00}, true},
        {"Esc", "/T10", {key(ESC, seconds(1))}, 0, {ESC}, false},
        {"Ctrl-C", "/T10", {key(CTRL_C, seconds(1))}, 255, {CTRL_C}, false},
        {"scan code 1Bh", "/T10", {ext_key(ESC, seconds(1))}, 0, {0x00, ESC}, false},
        {"scan code 03h", "/T10", {ext_key(CTRL_C, seconds(1))}, 255, {0x00, CTRL_C}, false},
        {"extended F1", "/T10", {ext_key(SCAN_F1, seconds(1))}, 0, {0x00}, true},
        {"/N", "/N", {}, 0, {0x00}, true},  // a single tick
        {"/N with /T", "/N/T2", {}, 0, {0x00}, true},
    };
    for (const Case& k : cases) {
        ViewerSetup s;
        s.tail = k.tail;
        s.keys = k.keys;
        ViewerRun v = run_viewer_with(s);
        ASSERT_TRUE(v.result.ended_normally) << k.name << ": " << v.result.summary();
        EXPECT_EQ(v.result.exit_code, k.exit_code) << k.name;
        EXPECT_EQ(v.key_waits(), 0u) << k.name;
        std::vector<Record> polls = filter(v.result.trace, is_int(0x21, 0x0600));
        size_t n = k.last_polls.size();
        ASSERT_GE(polls.size(), n) << k.name;
        for (size_t i = 0; i < n; ++i)
            EXPECT_EQ(polls[polls.size() - n + i].out.al, k.last_polls[i])
                << k.name << ", poll " << i;
        if (k.full_time)
            EXPECT_EQ(polls.size(), state.options.timer_ticks) << k.name;
        else
            EXPECT_LT(polls.size(), 30u) << k.name << ": ended about a second in";
        EXPECT_EQ(v.machine().keyboard.left(), 0u) << k.name;
    }
}

// n ticks of the BIOS clock: the first poll follows the first tick change,
// the last one n - 1 tick periods later.
TEST(TimedWait, LastsItsTicks) {
    struct Case {
        const char* tail;
        size_t ticks;
    } cases[] = {{"/T1", 18}, {"/T3600", 65520}};
    for (const Case& k : cases) {
        ViewerSetup s;
        s.tail = k.tail;
        ViewerRun v = run_viewer_with(s);
        ASSERT_TRUE(v.result.ended_normally) << k.tail << ": " << v.result.summary();
        std::vector<Call> polls = v.polls();
        ASSERT_EQ(polls.size(), k.ticks) << k.tail;
        uint64_t span = polls.back().time - polls.front().time;
        uint64_t expected = (k.ticks - 1) * Clock::NS_PER_TICK;
        EXPECT_NEAR(double(span), double(expected), double(ms(1))) << k.tail;
    }
}

}  // namespace
