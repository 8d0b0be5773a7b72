// The screenfile command: one CLI11 subcommand per command, each set up by its
// add_*_command function, which returns the code that runs it once the
// command line is parsed. Failures are thrown and turned into messages by main.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace screenfile::cli {

struct Command {
    CLI::App* app;             // the subcommand
    std::function<int()> run;  // runs it with what the parser stored
};

// Wrong use of the command line: the message and a hint to --help on
// stderr, exit 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Bad input: "screenfile: SUBJECT: problem" on stderr, exit 1.
struct InputError : std::runtime_error {
    InputError(std::string subject, const std::string& problem)
        : std::runtime_error(problem), subject(std::move(subject)) {}
    std::string subject;
};

// Decimal, 0x-prefixed hex, or hex with an h suffix (0B8h, 4F02h), at most
// max. Throws InputError naming the option.
uint32_t parse_number(const std::string& option, const std::string& text, uint32_t max);

// An option whose value is a number in parse_number's forms, at most max. A
// value that is none throws InputError naming the option out of the parse.
CLI::Option* add_number(CLI::App& app, const std::string& name, uint32_t& value, uint32_t max,
                        const std::string& description);

// The help line on number values, for the commands' footers.
extern const char* const NUMBER_HELP;

Command add_make_command(CLI::App& app);
Command add_info_command(CLI::App& app);
Command add_show_command(CLI::App& app);
Command add_run_command(CLI::App& app);
Command add_rewrap_command(CLI::App& app);
Command add_extract_command(CLI::App& app);
Command add_snap_command(CLI::App& app);
Command add_disk_command(CLI::App& app);
Command add_gallery_command(CLI::App& app);

}  // namespace screenfile::cli
