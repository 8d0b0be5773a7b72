// What a program did to the simulated PC, in order: interrupt calls with
// their registers, port reads and writes, writes to the BIOS data area,
// block copies and fills, and printed text. Tests look for sub-sequences.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "video/services.h"

namespace sim {

enum class Event : uint8_t {
    interrupt,   // vector, in, out
    port_read,   // port, value; repeat counts identical reads in a row
    port_write,  // port, value, bits (8 or 16)
    bios_data,   // offset in segment 0040h, value, bits
    copy,        // dst seg:off, src seg:off, count in words
    fill,        // dst seg:off, value, count in words
    print,       // text: bytes [text_start, text_start + text_length) of the output
};

struct Record {
    Event event{};
    uint8_t vector = 0;
    uint8_t bits = 8;
    uint16_t port = 0;
    uint16_t value = 0;
    uint32_t repeat = 1;
    uint16_t seg = 0, off = 0;          // destination of a copy or fill; BIOS data offset in off
    uint16_t src_seg = 0, src_off = 0;  // source of a copy
    uint16_t count = 0;
    uint32_t text_start = 0, text_length = 0;
    Regs in{}, out{};
};

using Trace = std::vector<Record>;
using RecordTest = std::function<bool(const Record&)>;

// Record tests, to combine with the finders below.
RecordTest is_int(uint8_t vector);                // any call of the vector
RecordTest is_int(uint8_t vector, uint16_t ax);   // with this AX on entry
RecordTest is_int_ah(uint8_t vector, uint8_t ah); // with this AH on entry
RecordTest is_port_write(uint16_t port);
RecordTest is_port_write(uint16_t port, uint16_t value);
RecordTest is_port_read(uint16_t port);
RecordTest is_bios_data(uint16_t offset);
RecordTest is_event(Event event);

// The first record at or after `from` that passes, or nullptr.
const Record* find(const Trace& trace, const RecordTest& test, size_t from = 0);
// Its index, or trace.size() when none passes.
size_t index_of(const Trace& trace, const RecordTest& test, size_t from = 0);
size_t count(const Trace& trace, const RecordTest& test);
std::vector<Record> filter(const Trace& trace, const RecordTest& test);

// Shorthands for the commonest questions.
const Record* find_int(const Trace& trace, uint8_t vector, uint16_t ax);
size_t count_int(const Trace& trace, uint8_t vector, uint16_t ax);
// The values written to a port, in order (8-bit and 16-bit writes alike).
std::vector<uint16_t> port_writes(const Trace& trace, uint16_t port);
// True when the records passing the tests occur in this order (others may lie between).
bool in_order(const Trace& trace, const std::vector<RecordTest>& tests);

// One line per record, for assertion messages.
std::string describe(const Record& record);
std::string describe(const Trace& trace, size_t limit = 200);

}  // namespace sim
