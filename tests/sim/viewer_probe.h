// Single viewer operations run on the simulated PC: a screen file on the real
// stub is loaded by DOS as usual, but a test body runs in place of the run
// sequence, calling the operations it looks at (survey_adapter, video_off,
// ...) with `state` reset as for a whole run. The trace, the machine and
// `state` stay for the checks afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "run/state.h"
#include "sim/runner.h"
#include "viewer_fixture.h"

namespace viewer_probe {

using namespace sim;
using screenfile::Bytes;
using screenfile::ScreenSpec;

// Free RAM far above the loaded program; it stands in for WorkImage, which
// the run's memory set-up would take from DOS.
constexpr uint16_t WORK_SEGMENT = 0x6000;

struct Probe {
    CardFactory card;
    Bytes file = viewer_test::screen_file();
    std::optional<Companion> companion;
};

// Runs `body` as the program; the run ends through DOS after it. A wait that
// never ends fails the run within a minute of virtual time.
inline RunResult run_probe(const Probe& p, std::function<void()> body) {
    RunConfig c;
    c.card = p.card;
    c.companion = p.companion;
    c.max_time = seconds(60);
    c.program = [&body] {
        state.run.psp_segment = entry_psp_segment();
        state.run.work_segment = WORK_SEGMENT;
        body();
        dos_exit(0);
    };
    return run(c, p.file);
}

inline RunResult run_probe(const CardConfig& card, std::function<void()> body) {
    Probe p;
    p.card = card_of_kind(card);
    return run_probe(p, std::move(body));
}

// Inside a body: the index the next trace record will have.
inline size_t mark() {
    return current_machine->trace.size();
}

// The records of [from, to) that pass the test.
inline std::vector<Record> between(const Trace& t, size_t from, size_t to, const RecordTest& test) {
    std::vector<Record> out;
    for (size_t i = from; i < to && i < t.size(); ++i)
        if (test(t[i])) out.push_back(t[i]);
    return out;
}

// Port writes as (port, value) pairs, for comparing with a row's list.
using PortValue = std::pair<uint16_t, uint16_t>;
inline std::vector<PortValue> writes_between(const Trace& t, size_t from, size_t to) {
    std::vector<PortValue> out;
    for (const Record& r : between(t, from, to, is_event(Event::port_write)))
        out.push_back({r.port, r.value});
    return out;
}

inline std::string hex(unsigned v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04Xh", v);
    return buf;
}

inline std::string describe(const std::vector<PortValue>& writes) {
    std::string s;
    for (auto [port, value] : writes) s += hex(port) + "<-" + hex(value) + " ";
    return s.empty() ? "none" : s;
}

inline CardConfig card(Adapter adapter) {
    return CardConfig{.adapter = adapter};
}

}  // namespace viewer_probe
