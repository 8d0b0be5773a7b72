/*
 * Each request puts a DOS program into the session's files if its name is not there yet, then
 * appends a batch line that runs it. Repeated calls thus share one copy of the program but add a
 * line each, in call order.
 */
#include "programs.h"

#include <fstream>
#include <iterator>

namespace pc {

namespace {

struct StateLetter {
    StartState state;
    char letter;
};

constexpr StateLetter STATE_LETTERS[] = {
    {StartState::text_80x25, 'T'},  {StartState::text_80x50, 'F'},  {StartState::text_80x28, 'E'},
    {StartState::text_80x43, 'G'},  {StartState::mode_7, 'M'},      {StartState::text_132x25, 'W'},
    {StartState::text_132x43, 'X'}, {StartState::vesa_graphics, 'V'}, {StartState::break_on, 'B'},    {StartState::break_off, 'O'},
    {StartState::dac_marked, 'P'},  {StartState::little_memory, 'L'},
};

// '?' stands for a state without a row, so a new StartState needs one in the table.
char letter_of(StartState state) {
    for (const auto& row : STATE_LETTERS)
        if (row.state == state) return row.letter;
    return '?';
}

std::vector<uint8_t> read_program(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Tests the name first, so a file already in the session is kept and the disk is not read again.
void add_once(Session& session, const std::string& name, const std::string& path) {
    if (!session.files.contains(name)) session.add_file(name, read_program(path));
}

}  // namespace

std::string probe_program_path() { return DOS_PROGRAM_DIR "/PROBE.COM"; }
std::string state_program_path() { return DOS_PROGRAM_DIR "/STATE.COM"; }

void set_start_state(Session& session, StartState state) {
    add_once(session, "STATE.COM", state_program_path());
    // text_80x50 gives "STATE F".
    session.batch.push_back(std::string("STATE ") + letter_of(state));
}

void probe_into(Session& session, const std::string& dump_file) {
    add_once(session, "PROBE.COM", probe_program_path());
    session.batch.push_back("PROBE " + dump_file);
}

}  // namespace pc
