/*
 * Answers questions about a recorded trace. The is_ functions build tests on a single record, the
 * finders walk the trace with such a test, and describe turns records into text. index_of is the
 * base of the searches: find and in_order rest on it and take trace.size() to mean that nothing
 * passed. The trace itself is never changed here.
 */
#include "sim/trace.h"

#include <cstdio>

namespace sim {

// The test captures its arguments by value, so it can be stored and used after this function has
// returned.
RecordTest is_int(uint8_t vector) {
    return [=](const Record& r) { return r.event == Event::interrupt && r.vector == vector; };
}

// AX is compared as it was on entry; what the call returned is in r.out and plays no part.
RecordTest is_int(uint8_t vector, uint16_t ax) {
    return [=](const Record& r) {
        return r.event == Event::interrupt && r.vector == vector && r.in.ax == ax;
    };
}

// AL is left open: AH = 10h finds calls with AX = 1003h and AX = 1010h alike.
RecordTest is_int_ah(uint8_t vector, uint8_t ah) {
    return [=](const Record& r) {
        return r.event == Event::interrupt && r.vector == vector && r.in.ah == ah;
    };
}

RecordTest is_port_write(uint16_t port) {
    return [=](const Record& r) { return r.event == Event::port_write && r.port == port; };
}

// The width is not compared: 0F02h finds a word write of that value, and a test for 02h does not
// match it by its low byte.
RecordTest is_port_write(uint16_t port, uint16_t value) {
    return [=](const Record& r) {
        return r.event == Event::port_write && r.port == port && r.value == value;
    };
}

// Identical reads in a row share one record, so count() with this test gives records, not reads;
// the reads are in repeat.
RecordTest is_port_read(uint16_t port) {
    return [=](const Record& r) { return r.event == Event::port_read && r.port == port; };
}

RecordTest is_bios_data(uint16_t offset) {
    return [=](const Record& r) { return r.event == Event::bios_data && r.off == offset; };
}

RecordTest is_event(Event event) {
    return [=](const Record& r) { return r.event == event; };
}

size_t index_of(const Trace& trace, const RecordTest& test, size_t from) {
    for (size_t i = from; i < trace.size(); ++i)
        if (test(trace[i])) return i;
    return trace.size();
}

// The pointer leads into the trace itself, so it holds only as long as the vector lives and is not
// changed.
const Record* find(const Trace& trace, const RecordTest& test, size_t from) {
    size_t i = index_of(trace, test, from);
    return i < trace.size() ? &trace[i] : nullptr;
}

size_t count(const Trace& trace, const RecordTest& test) {
    size_t n = 0;
    for (const Record& r : trace) n += test(r) ? 1 : 0;
    return n;
}

// The records are copied, so unlike the pointer from find the result does not depend on the trace
// afterwards.
std::vector<Record> filter(const Trace& trace, const RecordTest& test) {
    std::vector<Record> out;
    for (const Record& r : trace)
        if (test(r)) out.push_back(r);
    return out;
}

const Record* find_int(const Trace& trace, uint8_t vector, uint16_t ax) {
    return find(trace, is_int(vector, ax));
}

size_t count_int(const Trace& trace, uint8_t vector, uint16_t ax) {
    return count(trace, is_int(vector, ax));
}

std::vector<uint16_t> port_writes(const Trace& trace, uint16_t port) {
    std::vector<uint16_t> values;
    for (const Record& r : trace)
        if (r.event == Event::port_write && r.port == port) values.push_back(r.value);
    return values;
}

bool in_order(const Trace& trace, const std::vector<RecordTest>& tests) {
    // Taking the earliest match each time leaves the most records for the tests that follow, so no
    // backtracking is needed. For records B, A, B and tests A, B: A is found at 1, the search goes
    // on from 2 and finds B there. An empty list of tests gives true.
    size_t at = 0;
    for (const RecordTest& test : tests) {
        at = index_of(trace, test, at);
        if (at == trace.size()) return false;
        // Step past the match, so that one record cannot satisfy two tests: the same test given
        // twice needs two records.
        ++at;
    }
    return true;
}

namespace {

std::string regs_text(const Regs& r) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "AX=%04X BX=%04X CX=%04X DX=%04X ES=%04X DS=%04X C=%u",
                  r.ax, r.bx, r.cx, r.dx, r.es, r.ds, r.carry);
    return buf;
}

}  // namespace

std::string describe(const Record& r) {
    char buf[128];
    switch (r.event) {
        case Event::interrupt:
            std::snprintf(buf, sizeof buf, "INT %02Xh ", r.vector);
            return buf + regs_text(r.in) + " -> " + regs_text(r.out);
        case Event::port_read:
            std::snprintf(buf, sizeof buf, "in  %03Xh = %02Xh (x%u)", r.port, r.value, r.repeat);
            break;
        case Event::port_write:
            // The number of hex digits follows the width of the write: 8 bits give 2, 16 bits give
            // 4.
            std::snprintf(buf, sizeof buf, "out %03Xh, %0*Xh", r.port, r.bits / 4, r.value);
            break;
        case Event::bios_data:
            std::snprintf(buf, sizeof buf, "BIOS data 0040:%04Xh := %0*Xh", r.off, r.bits / 4,
                          r.value);
            break;
        case Event::copy:
            std::snprintf(buf, sizeof buf, "copy %u words %04X:%04X <- %04X:%04X", r.count, r.seg,
                          r.off, r.src_seg, r.src_off);
            break;
        case Event::fill:
            std::snprintf(buf, sizeof buf, "fill %u words %04X:%04X with %04Xh", r.count, r.seg,
                          r.off, r.value);
            break;
        case Event::print:
            std::snprintf(buf, sizeof buf, "print %u bytes", r.text_length);
            break;
    }
    return buf;
}

std::string describe(const Trace& trace, size_t limit) {
    std::string text;
    for (size_t i = 0; i < trace.size() && i < limit; ++i) text += describe(trace[i]) + "\n";
    // With 250 records and a limit of 200 this adds "... 50 more".
    if (trace.size() > limit) text += "... " + std::to_string(trace.size() - limit) + " more\n";
    return text;
}

}  // namespace sim
