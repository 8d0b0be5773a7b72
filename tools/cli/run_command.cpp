// screenfile run: runs a screen file in DOSBox, the real PC of the tests, and
// prints what the viewer printed and the exit code its batch file saw.
#include <chrono>
#include <cstdio>
#include <string>

#include "command.h"
#include "dos_text.h"
#include "key_names.h"
#include "lib/error.h"
#include "lib/files.h"
#include "session.h"

namespace screenfile::cli {
namespace {

constexpr OptionSpec RUN_OPTIONS[] = {{"--tail", true},
                                      {"--machine", true},
                                      {"--keys", true},
                                      {"--window", false},
                                      {"--timeout", true}};

constexpr uint32_t DEFAULT_TIMEOUT_S = 30;
// A person at the window takes their time.
constexpr uint32_t DEFAULT_WINDOW_TIMEOUT_S = 600;
constexpr uint32_t MAX_TIMEOUT_S = 24 * 3600;
// The DOS command line holds at most 127 characters after the prompt.
constexpr size_t MAX_COMMAND_LINE = 126;

std::string machine_list() {
    std::string names;
    for (std::string_view m : dosbox::MACHINES)
        names += (names.empty() ? "" : ", ") + std::string(m);
    return names;
}

// The tail goes onto a batch line: the shell's redirection and pipe signs
// would change the line itself.
void check_tail(const std::string& tail, const std::string& program) {
    if (tail.find_first_of("<>|\r\n") != std::string::npos)
        throw InputError("--tail", "a tail for DOSBox cannot hold <, >, | or a line break");
    if (program.size() + 1 + tail.size() > MAX_COMMAND_LINE)
        throw InputError("--tail", "the command line is longer than DOS takes");
}

}  // namespace

int run_command(Args args) {
    ParsedArgs parsed = parse_args(args, RUN_OPTIONS);
    if (parsed.positional.size() != 1) throw UsageError("run takes one FILE");
    const std::string& path = parsed.positional[0];
    bool window = parsed.has("--window");
    if (window && parsed.has("--keys"))
        throw UsageError("--keys and --window exclude each other: in a window you press the keys");

    dosbox::Session session;
    if (parsed.has("--machine")) session.machine = parsed.values.at("--machine");
    if (!dosbox::is_known_machine(session.machine))
        throw InputError("--machine", "unknown machine '" + session.machine + "' (one of " +
                                          machine_list() + ")");
    if (parsed.has("--keys"))
        for (const NamedKey& k : parse_key_list(parsed.values.at("--keys")))
            session.keys.names.push_back(k.xdotool);
    uint32_t timeout = window ? DEFAULT_WINDOW_TIMEOUT_S : DEFAULT_TIMEOUT_S;
    if (parsed.has("--timeout"))
        timeout = parse_number("--timeout", parsed.values.at("--timeout"), MAX_TIMEOUT_S);
    if (timeout == 0) throw InputError("--timeout", "the timeout must be at least 1 s");
    session.timeout = std::chrono::seconds(timeout);
    session.window = window;

    std::string program = dos_program_name(path);
    std::string tail = parsed.has("--tail") ? parsed.values.at("--tail") : "";
    check_tail(tail, program);
    try {
        session.add_file(program, read_file(path));
    } catch (const Error& e) {
        throw InputError(path, e.what());
    }
    int n = session.run_program(tail.empty() ? program : program + " " + tail);

    if (window)
        std::fprintf(stderr, "screenfile: the screen is in the DOSBox window; press keys there\n");
    dosbox::Result result = dosbox::run(session);
    if (!result.error.empty()) throw InputError(path, "DOSBox: " + result.error);
    if (result.timed_out)
        throw InputError(path, "DOSBox did not end within " + std::to_string(timeout) + " s");
    if (!result.exit_codes[size_t(n)])
        throw InputError(path, "DOSBox ended before the exit code was read");
    std::fputs(dos_text_lines(result.output(n)).c_str(), stdout);
    std::printf("exit code %d\n", *result.exit_codes[size_t(n)]);
    return 0;
}

}  // namespace screenfile::cli
